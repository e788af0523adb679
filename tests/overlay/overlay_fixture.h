#pragma once
// A clean loader, data-shard store, clock and RAM per test, a cache tree in a temporary
// directory, and fixture libraries compiled into it by the system C compiler.
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "core/memory.h"
#include "overlay/data_shard.h"
#include "overlay/overlay_loader_state.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Standard output of a shell command (run through a file, so that its exit status is checked).
inline std::string shell_output(const std::string& command, int* status = nullptr) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("overlay_cmd_" + std::to_string(getpid()));
    const int rc = std::system((command + " > '" + out.string() + "'").c_str());
    if (status) *status = rc;
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::filesystem::remove(out);
    return ss.str();
}

// The loader's switches that tests set; image warm-up stays off unless a test turns it on, so that
// no warm thread outlives its test's cache tree.
inline void reset_overlay_world() {
    for (const char* name :
         {"PSX_NATIVE_BLOCK", "PSX_OVERLAY_NATIVE_OFF", "PSX_OVERLAY_IRQ_SUPPRESS",
          "PSX_OVERLAY_IRQ_RATELIMIT", "PSX_OVERLAY_IRQ_BUDGET", "PSX_OVERLAY_DIFF_ADDR",
          "PSX_OVERLAY_CACHE_INVENTORY"})
        unsetenv(name);
    setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
    overlay_loader_reset();
    ds_reset();
    psx_machine_reset();
    sr_ptr = nullptr;
}

class OverlayTest : public TempDirTest {
  protected:
    static constexpr uint32_t kConfigHash = 0x1234;
    void SetUp() override {
        TempDirTest::SetUp();
        reset_overlay_world();
        root_ = std::filesystem::canonical(dir()) / "cache";
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        reset_overlay_world();
        TempDirTest::TearDown();
    }
    const std::filesystem::path& root() const { return root_; }
    // The tier directory the loader reads for game "GAME" and the test's configuration hash.
    std::filesystem::path tier_dir(const char* tier) const {
        char tag[64];
        std::snprintf(tag, sizeof tag, "cg10_02d0cdcc_gc%08x_f0", kConfigHash);
        return root_ / "GAME" / tier / "linux-x64" / tag;
    }
    void init_loader() { overlay_loader_init(root_.c_str(), "GAME", kConfigHash); }

    // Compiles the fixture library with the given -D options; fails the test when it cannot.
    static void build_library(const std::filesystem::path& out, const std::string& defines) {
        std::filesystem::create_directories(out.parent_path());
        const std::string cmd = std::string(CORVANE_CC) + " -shared -fPIC -O1 -I" +
                                CORVANE_SOURCE_DIR + " " + defines + " -o '" + out.string() + "' " +
                                CORVANE_OVERLAY_TESTS + "/fixture_overlay.c";
        int status = 0;
        shell_output(cmd, &status);
        ASSERT_EQ(status, 0) << cmd;
    }
    static void write_text(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The manifest beside a library.
    static std::filesystem::path manifest_of(const std::filesystem::path& library) {
        std::filesystem::path m = library;
        return m.replace_extension(".ranges");
    }

  private:
    std::filesystem::path root_;
};
