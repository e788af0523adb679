// The frontend's part of a state load: the mods' executable writes go back over the restored RAM
// and the per-frame state of the picture before the load starts again.
#include "frontend/frame_pacing.h"
#include "frontend/host_audio.h"
#include "frontend/post_load_probe.h"
#include "frontend/savestate_notify.h"
#include "core/idle_skip.h"
#include "mods/mod_guest_bus.h"
#include "mods/mod_runtime_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace CorvaneV4;

std::map<uint32_t, uint8_t> g_ram; // physical address -> byte
uint32_t ram_read(uint32_t address) {
    const auto it = g_ram.find(address & 0x1FFFFFFFu);
    return it == g_ram.end() ? 0 : it->second;
}
void ram_write(uint32_t address, uint32_t value) {
    g_ram[address & 0x1FFFFFFFu] = uint8_t(value);
}
void ram_mark(uint32_t, uint32_t) {}
const ModGuestBus kRam = {ram_read, ram_write, ram_mark};

class SavestateLoaded : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        mod_set_guest_bus(nullptr);
        unsetenv("PSX_POST_LOAD_PROBE");
    }
    static void reset() {
        runtime_mods() = RuntimeMods();
        g_ram.clear();
        post_load_probe_reset();
        s_frame_pacer.deadline = 0;
        g_audio_cycle_resync = false;
    }
};

TEST_F(SavestateLoaded, ModWritesReturnAndThePictureStateStartsAgain) {
    for (const bool probe : {false, true}) {
        SCOPED_TRACE(probe);
        reset();
        if (probe)
            setenv("PSX_POST_LOAD_PROBE", "1", 1);
        else
            unsetenv("PSX_POST_LOAD_PROBE");
        mod_set_guest_bus(&kRam);
        // An active plan that changes one byte of the executable, over stock RAM.
        RuntimeMods& mods = runtime_mods();
        ModResolution::Write w;
        w.target = ModPatchTarget::main_exe;
        w.offset = 0x80020000u;
        w.expected = {0x11};
        w.replace = {0x99};
        mods.active.writes.push_back(w);
        mods.active.ok = true;
        mods.active.fingerprint = "f00d";
        mods.initialized = true;
        g_ram[0x00020000u] = 0x11;
        s_frame_pacer.deadline = 12345;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        psx_frontend_on_savestate_loaded();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(g_ram[0x00020000u], 0x99);
        EXPECT_NE(out.find("reapplied mod plan f00d after savestate restore"), std::string::npos)
            << out;
        EXPECT_EQ(s_frame_pacer.deadline, 0u);
        EXPECT_TRUE(g_audio_cycle_resync);
        EXPECT_EQ(post_load_probe_frames_left(), probe ? POST_LOAD_PROBE_FRAMES : 0);
        EXPECT_EQ(err.find("savestate: post_load_probe armed (300 vblanks;") != std::string::npos,
                  probe)
            << err;
    }
}

// The probe's line after a load counts what happened since its previous step: the idle skips and
// the event-horizon jumps come from their own counters, not left at 0.
TEST_F(SavestateLoaded, TheProbeLineCountsIdleSkipsAndHorizonJumpsSinceItsLastStep) {
    const IdleSkipStats before = *psx_idle_skip_stats();
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    psx_idle_skip_stats()->skip_count += 3;
    psx_idle_skip_stats()->skip_cycles += 4500;
    post_load_probe_step(0, 1);
    post_load_probe_step(0, 1); // nothing more happened
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    *psx_idle_skip_stats() = before;
    const size_t first = err.find("post_load_probe #1: ");
    const size_t second = err.find("post_load_probe #2: ");
    ASSERT_NE(first, std::string::npos) << err;
    ASSERT_NE(second, std::string::npos) << err;
    const std::string one = err.substr(first, second - first), two = err.substr(second);
    EXPECT_NE(one.find(" idle_skip(n=3 cyc=4500) hz(n=0 cyc=0)\n"), std::string::npos) << one;
    EXPECT_NE(two.find(" idle_skip(n=0 cyc=0) hz(n=0 cyc=0)\n"), std::string::npos) << two;
}

} // namespace
