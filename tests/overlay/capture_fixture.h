/*
 * Clears the process-wide capture state around each test and gives tests the means to plant
 * execution evidence, start a game and inspect results with Python. The state lives in globals
 * outside the fixture, so SetUp and TearDown both go through reset_capture_world. Tests that need
 * live capture call activate; the others can use the clean state and the folder alone.
 */
#pragma once
// Overlay capture with a clean state per test: its records, history and writers, autocapture
// and the compile provider, the evidence maps, and a game that has started, with the capture
// file in the test's folder.
#include "overlay_fixture.h"

#include "core/cpu/cpu_state.h"
#include "core/fntrace.h"
#include "core/cpu/interp_maps.h"
#include "core/session_values.h"
#include "overlay/capture_dma.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"

inline void reset_capture_world() {
    overlay_autocapture_reset();
    overlay_autocapture_set_clock(nullptr);
    overlay_autocapture_set_provider(nullptr);
    autocompile_reset();
    autocompile_set_clock(nullptr);
    overlay_capture_reset();
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    psx_set_overlay_region_floor(PSX_OVERLAY_REGION_FLOOR_DEFAULT);
    fntrace_set_game_range(0);
    psx_set_frame_count(0);
}

class CaptureTest : public OverlayTest {
  public:
    static void mark(uint32_t* map, uint32_t address) {
        // One bit per 4-byte word of the 2 MB RAM, with the segment bits masked off. 0x80010004
        // becomes offset 0x10004, word 0x4001, so bit 1 of map[0x200].
        const uint32_t w = (address & 0x1FFFFF) >> 2;
        map[w >> 5] |= 1u << (w & 31);
    }
    static void executed(uint32_t address) {
        mark(g_dirty_ram_exec_pc_bitmap, address);
        // One bit per 4 KB page: 0x80010000 is page 16, bit 16 of the first element.
        const uint32_t page = (address & 0x1FFFFF) >> 12;
        g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    }
    static void dispatched(uint32_t address) { mark(g_dirty_ram_dispatch_pc_bitmap, address); }

  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        reset_capture_world();
        capture_ = dir() / "caps" / "overlay_captures.json";
        std::filesystem::create_directories(capture_.parent_path());
        ASSERT_EQ(overlay_capture_set_path(capture_.c_str()), 1);
    }
    void TearDown() override {
        // Runs before the base teardown, the reverse of the order in SetUp.
        reset_capture_world();
        OverlayTest::TearDown();
    }
    // The game starts and its first DMA load makes capture active.
    void activate() {
        CPUState cpu{};
        fntrace_set_game_range(0x80010000);
        fntrace_mark_game_started(&cpu);
        overlay_capture_set_enabled(1);
        // The load comes last, since it activates capture only after the game has started and
        // capture is enabled.
        overlay_capture_on_dma(0x1F0000, 4, ram + 0x1F0000);
        ASSERT_EQ(overlay_capture_active(), 1);
    }
    const std::filesystem::path& capture() const { return capture_; }
    std::filesystem::path history() const { return capture_.string() + ".d"; }
    std::filesystem::path addendum() const {
        return capture_.parent_path() / "overlay_captures.addendum.jsonl";
    }
    // A Python script's standard output, given the arguments.
    std::string python(const std::string& script, const std::string& args) {
        // Each call overwrites the same script file. `args` goes to the shell as given, so callers
        // quote their own paths.
        write_text(dir() / "check.py", script);
        return shell_output(std::string(CORVANE_PYTHON) + " '" + (dir() / "check.py").string() +
                            "' " + args);
    }
    static std::string hex16(uint64_t v) {
        char text[24];
        std::snprintf(text, sizeof text, "%016llX", (unsigned long long)v);
        return text;
    }

  private:
    std::filesystem::path capture_;
};
