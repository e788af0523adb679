// GPUSTAT, GP1, GPUREAD, the GP0 word state machine and the display description.
#include "gpu_fixture.h"

#include "config/env_switch.h"
#include "gpu/color_lut.h"
#include "gpu/gpu_frame_clock.h"
#include "gpu/gpu_internal.h"
#include "core/frame_timing.h"
#include "core/session_values.h"
#include "trace/device_trace.h"

#include <cstdlib>
#include <vector>

namespace {

TEST_F(GpuTest, GpustatAfterResetAndDmaDirections) {
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    for (uint32_t dir = 1; dir <= 3; ++dir) {
        gpu_write_gp1(0x04000000u | dir);
        const uint32_t s = gpu_read_gpustat();
        EXPECT_EQ((s >> 25) & 1, 1u) << dir;
        EXPECT_EQ((s >> 29) & 3, dir);
    }
    // GP1 0x00 brings back the reset values without touching VRAM.
    vram[5] = 0x1234;
    gp0({0xE1000000u | 0x7FF});
    gpu_write_gp1(0x08000000u | 0x3F);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    EXPECT_EQ(vram[5], 0x1234);
}

TEST_F(GpuTest, GpustatReflectsDrawModeAndDisplayMode) {
    gp0({0xE1000000u | 0x7FF});        // every draw-mode bit
    gpu_write_gp1(0x08000000u | 0x7F); // hres 3, 480 lines, PAL, 24-bit, interlace, hres2
    gpu_write_gp1(0x03000000u);        // display on
    gp0({0xE6000003u});                // set and check mask
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & 0xFFFF, 0x0FFFu | 1u << 11 | 1u << 12);
    EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu);
    EXPECT_EQ((s >> 23) & 1, 0u);
}

TEST_F(GpuTest, UploadOfOnePixelTakesOneWord) {
    vram[11 * 1024 + 21] = 0x7777;
    gp0({0xA0000000u, 11u << 16 | 20u, 0x00010001u, 0xBEEF1234u});
    EXPECT_EQ(px(20, 11), 0x1234);
    EXPECT_EQ(px(21, 11), 0x7777); // the high halfword is dropped
    // The next word is a command again.
    gp0({0xE1000005u});
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u);
}

TEST_F(GpuTest, UploadWithMaskCheckSkipsProtectedPixelsButAdvances) {
    vram[0] = 0x8001;
    gp0({0xE6000002u});
    gp0({0xA0000000u, 0u, 0x00010003u, 0x22221111u, 0x00003333u});
    EXPECT_EQ(px(0, 0), 0x8001);
    EXPECT_EQ(px(1, 0), 0x2222);
    EXPECT_EQ(px(2, 0), 0x3333);
    // Set-mask forces bit 15 on what is written.
    gp0({0xE6000001u, 0xA0000000u, 1u << 16, 0x00010002u, 0x00050004u});
    EXPECT_EQ(px(0, 1), 0x8004);
    EXPECT_EQ(px(1, 1), 0x8005);
}

TEST_F(GpuTest, UploadWrapsAtTheVramEdgesAndReadsBackThroughGpuread) {
    gp0({0xA0000000u, 511u << 16 | 1023u, 0x00020002u, 0x00020001u, 0x00040003u});
    EXPECT_EQ(px(1023, 511), 1);
    EXPECT_EQ(px(0, 511), 2);
    EXPECT_EQ(px(1023, 0), 3);
    EXPECT_EQ(px(0, 0), 4);
    gp0({0xC0000000u, 511u << 16 | 1023u, 0x00010003u});
    EXPECT_EQ((gpu_read_gpustat() >> 27) & 1, 1u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00020001u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00000000u | px(1, 511)); // last pixel, high half zero
    EXPECT_EQ((gpu_read_gpustat() >> 27) & 1, 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00000000u | px(1, 511)); // the latch afterwards
}

TEST_F(GpuTest, GpuInfoLatchesAndLeavesUnknownIndicesAlone) {
    gp0({0xE2012345u, 0xE3000000u | 5u << 10 | 7u, 0xE5000000u | (0x7FFu << 11) | 0x3u});
    gpu_write_gp1(0x10000002u);
    EXPECT_EQ(gpu_read_gpuread(), 0x12345u);
    gpu_write_gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), 5u << 10 | 7u);
    gpu_write_gp1(0x10000005u);
    EXPECT_EQ(gpu_read_gpuread(), 0x3FF800u | 3u);
    gpu_write_gp1(0x10000006u);
    gpu_write_gp1(0x10000000u);
    EXPECT_EQ(gpu_read_gpuread(), 0x3FF800u | 3u);
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(GpuTest, MonoPolylineSkipsLongSegmentsAndEndsOnTerminator) {
    open_draw_area();
    gp0({0x48FFFFFFu, 10u << 16 | 10u, 10u << 16 | 1034u, 20u << 16 | 1034u, 0x55555555u});
    EXPECT_EQ(calls_named("line"),
              (std::vector<std::string>{"line(" + std::to_string(gpu_sext11(1034)) + ",10," +
                                        std::to_string(gpu_sext11(1034)) + ",20,32767)"}));
    gp0({0xE1000003u});
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u);
}

TEST_F(GpuTest, ShadedPolylineColourWordMatchingTheTerminatorEndsIt) {
    open_draw_area();
    gp0({0x58000000u | 0x0000F8u, 0u, 0x00F800u, 10u << 16 | 10u, 0x50005000u});
    EXPECT_EQ(calls_named("sline"), (std::vector<std::string>{"sline(0,0,31,10,10,992)"}));
    gp0({0xE1000003u});
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 3u);
}

TEST_F(GpuTest, FramebufferListDropsTheOldest) {
    GpuCoreState* const gs = gpu_core();
    for (uint32_t x : {0u, 320u, 0u, 640u, 100u, 200u})
        gpu_write_gp1(0x05000000u | x);
    ASSERT_EQ(gs->ws_fb_n, 4u);
    EXPECT_EQ(gs->ws_fb_base[0], 320u);
    EXPECT_EQ(gs->ws_fb_base[3], 200u);
}

TEST_F(GpuTest, VerticalRangeBackwardsGivesHeightZeroAndKeepsThePreviousHeight) {
    GpuCoreState* const gs = gpu_core();
    gpu_write_gp1(0x08000010u); // 24-bit
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    EXPECT_EQ(gs->d24_prev_disp_h, 240u);
    gpu_write_gp1(0x07000000u | 16u << 10 | 256u);
    EXPECT_EQ(gs->d24_prev_disp_h, 240u);
    EXPECT_EQ(gs->d24_present_hold, 3u); // height 0 differs from 240 in 24-bit mode
}

TEST_F(GpuTest, UnknownCommandsHaltWithTheirMessages) {
    EXPECT_EXIT(gpu_write_gp0(0xF5000000u), ::testing::ExitedWithCode(1),
                "GPU GP0 unknown command 0xF5 \\(word 0xF5000000\\)");
    EXPECT_EXIT(gpu_write_gp1(0x09000001u), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x09 \\(word 0x09000001\\)");
}

TEST_F(GpuTest, InterruptRequestCommandRaisesTheGpuLine) {
    gp0({0xE0000000u, 0xFF000000u}); // accepted and ignored
    EXPECT_EQ((gpu_read_gpustat() >> 24) & 1, 0u);
    gp0({0x1F000000u});
    EXPECT_EQ((gpu_read_gpustat() >> 24) & 1, 1u);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_GPU));
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ((gpu_read_gpustat() >> 24) & 1, 0u);
}

struct DisplayCase {
    uint32_t mode, x_range, y_range;
    int width, height;
};

TEST_F(GpuTest, DisplaySizeFromTheCrtcRanges) {
    const DisplayCase cases[] = {
        {0x00, 0, 0, 256, 240},                               // reset values
        {0x40, 0x200u | 0x200u << 12, 0, 368, 240},           // hres2, x1 = x2
        {0x03, 0x200u | (0x200u + 2560u) << 12, 0, 640, 240}, // hres 3
        {0x00, 0, 0x08u | 0x0Cu << 10, 256, 240},             // range above line 16
        {0x04, 0, 0x10u | 0x100u << 10, 256, 480},            // 480 lines
        {0x0C, 0, 0x14u | 0x134u << 10, 256, 512},            // PAL 20..308 doubled
        {0x08, 0, 0x14u | 0x134u << 10, 256, 288},            // PAL 20..308
        {0x01, 0x200u | 0x204u << 12, 0, 4, 240},             // tiny range rounds up to 4
    };
    for (const DisplayCase& c : cases) {
        gpu_write_gp1(0x00000000u);
        gpu_write_gp1(0x08000000u | c.mode);
        if (c.x_range) gpu_write_gp1(0x06000000u | c.x_range);
        if (c.y_range) gpu_write_gp1(0x07000000u | c.y_range);
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        EXPECT_EQ(info.width, c.width) << std::hex << c.mode << " " << c.x_range;
        EXPECT_EQ(info.height, c.height) << std::hex << c.mode << " " << c.y_range;
        EXPECT_EQ(info.disabled, 1);
    }
}

// The CPU frame in one pass gives each pixel as the pixel-by-pixel reading does: inside VRAM,
// wrapped past its right and bottom edges, and through a screen kind's colour map; a 15-bit
// pixel's five bits become the top five of its 8-bit channel.
TEST_F(GpuTest, DisplayFrameIsItsPixelsReadOneByOne) {
    for (int i = 0; i < 1024 * 512; ++i)
        vram[i] = uint16_t(i * 2654435761u >> 7);
    vram[0] = 0x7FFF;
    vram[1] = 0x001F | 0x8000;
    const GPUDisplayInfo shapes[] = {
        {0, 0, 320, 240, 0, 0}, {900, 400, 320, 240, 0, 0}, {64, 16, 640, 480, 0, 0}};
    for (int kind : {int(SCREEN_RAW), int(SCREEN_CRT)}) {
        gpu_set_screen_kind(kind);
        for (const GPUDisplayInfo& info : shapes) {
            std::vector<uint32_t> frame(size_t(info.width) * info.height, 1);
            gpu_display_frame_argb(&info, frame.data(), info.width, info.height);
            int wrong = 0;
            for (int y = 0; y < info.height; ++y)
                for (int x = 0; x < info.width; ++x)
                    wrong +=
                        frame[size_t(y) * info.width + x] != gpu_display_pixel_argb(&info, x, y);
            EXPECT_EQ(wrong, 0) << "kind " << kind << " at " << info.x << "," << info.y;
            if (kind == SCREEN_RAW && info.x == 0) {
                EXPECT_EQ(frame[0], 0xFFF8F8F8u);
                EXPECT_EQ(frame[1], 0xFFF80000u);
            }
        }
    }
    gpu_set_screen_kind(SCREEN_RAW);
}

// Against a model of the video output: each five-bit channel c shows as the 8-bit c x 8, red
// from the low bits, the mask bit unseen; every 15-bit value, in frames whose pixel counts are
// and are not a multiple of the eight converted at a time, also past VRAM's right edge.
TEST_F(GpuTest, DisplayFrameGivesEveryFifteenBitValueAsTheModelDoes) {
    gpu_set_screen_kind(SCREEN_RAW);
    for (int i = 0; i < 1024 * 512; ++i)
        vram[i] = uint16_t(i * 40503u);
    const GPUDisplayInfo shapes[] = {{0, 0, 640, 480, 0, 0},
                                     {3, 1, 257, 13, 0, 0},
                                     {1020, 500, 7, 30, 0, 0},
                                     {5, 5, 1, 1, 0, 0}};
    for (const GPUDisplayInfo& info : shapes) {
        // Room for the 15-bit pixels the conversion reads from the frame's back half.
        std::vector<uint32_t> frame(size_t(info.width) * info.height, 1);
        gpu_display_frame_argb(&info, frame.data(), info.width, info.height);
        int wrong = 0;
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) {
                const unsigned v = vram[size_t((info.y + y) % 512) * 1024 + (info.x + x) % 1024];
                const uint32_t want =
                    0xFF000000u | (v % 32 * 8) << 16 | (v / 32 % 32 * 8) << 8 | (v / 1024 % 32 * 8);
                wrong += frame[size_t(y) * info.width + x] != want;
            }
        EXPECT_EQ(wrong, 0) << info.width << "x" << info.height << " at " << info.x << ","
                            << info.y;
    }
}

TEST_F(GpuTest, Depth24RowsStopAtTheEndOfTheVramRow) {
    for (int i = 0; i < 1024; ++i)
        vram[i] = uint16_t(i * 0x0101u);
    GPUDisplayInfo info{1023, 0, 4, 1, 1, 0};
    uint32_t out[4] = {1, 1, 1, 1};
    gpu_depth24_present_row(&info, 0, out, 4);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0xFF000000u);
    info.x = 1020; // bytes 2040..2047: two whole pixels
    gpu_depth24_present_row(&info, 0, out, 4);
    EXPECT_NE(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 2, 0, &r, &g, &b);
    EXPECT_EQ(r | g | b, 0);

    gpu_write_gp1(0x08000010u);
    gp0({0xA0000000u, 0u, 0x00010000u | 480u});
    for (int i = 0; i < 240; ++i)
        gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320);
    gpu_depth24_upload_span_reset();
    gp0({0xA0000000u, 0u, 0x00010000u | 256u});
    for (int i = 0; i < 128; ++i)
        gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 170);
    EXPECT_EQ(gpu_depth24_rgb_limit(256, 320), 0);
}

TEST_F(GpuTest, VblankRaisesTheInterruptWithoutACallback) {
    i_stat = 0;
    gpu_vblank_tick();
    EXPECT_TRUE(i_stat & 1u);
    EXPECT_EQ(gpu_core()->odd_field, 1u);
}

int g_presents = 0;

// The catch-up only makes frames ready, one per blank; the host frames run when the check point
// flushes them, each once, and the frame count moved with each blank.
TEST_F(GpuTest, EachBlankOfACatchUpMakesOneHostFrameReady) {
    g_presents = 0;
    gpu_set_vblank_callback([] { ++g_presents; });
    const uint64_t frames = psx_frame_count();
    gpu_frame_advance(PSX_VBLANK_PERIOD_CYCLES - 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 0u);
    gpu_frame_advance(1);
    EXPECT_EQ(gpu_vblank_present_pending(), 1u);
    gpu_frame_advance(3 * PSX_VBLANK_PERIOD_CYCLES);
    EXPECT_EQ(gpu_vblank_present_pending(), 4u);
    EXPECT_EQ(psx_frame_count(), frames + 4);
    EXPECT_EQ(g_presents, 0) << "a host frame ran inside the catch-up";
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, 4);
    EXPECT_EQ(gpu_vblank_present_pending(), 0u);
    gpu_set_vblank_callback(nullptr);
}

// The GPU's video standard gives the frame its length; each frame raises the interrupt once,
// seen once by the device trace.
TEST_F(GpuTest, TheVideoStandardSetsTheFrameAndEachFrameRaisesOnce) {
    struct Case {
        const char* standard;
        uint32_t gp1;
        uint32_t frame;
    };
    const Case cases[] = {{"NTSC", 0x08000000u, PSX_VBLANK_PERIOD_CYCLES},
                          {"PAL", 0x08000008u, PSX_VBLANK_PERIOD_CYCLES_PAL}};
    for (const Case& c : cases) {
        psx_machine_reset();
        g_presents = 0;
        gpu_set_vblank_callback([] { ++g_presents; });
        device_trace_reset();
        device_trace_arm(1);
        gpu_write_gp1(c.gp1);
        EXPECT_EQ(interrupts_frame_cycles(), c.frame) << c.standard;
        EXPECT_EQ(interrupts_cycles_to_vblank(), c.frame) << c.standard;
        gpu_frame_advance(c.frame - 1);
        EXPECT_EQ(gpu_vblank_present_pending(), 0u) << c.standard;
        gpu_frame_advance(1);
        EXPECT_EQ(gpu_vblank_present_pending(), 1u) << c.standard;
        gpu_frame_advance(3 * c.frame);
        EXPECT_EQ(gpu_vblank_present_pending(), 4u) << c.standard;
        gpu_vblank_flush_present();
        EXPECT_EQ(g_presents, 4) << c.standard;
        EXPECT_EQ(interrupts_vblank_raise_count(), 4u) << c.standard;
        DeviceTraceRecord seen[16];
        const uint32_t n = device_trace_get(seen, 16);
        EXPECT_EQ(n, 4u) << c.standard << ": one record per frame";
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(seen[i].source, uint32_t(PSX_IRQ_VBLANK));
        device_trace_arm(0);
        device_trace_reset();
        gpu_set_vblank_callback(nullptr);
    }
    // Back from PAL to NTSC past the NTSC frame's end: the vertical blank is due at once.
    psx_machine_reset();
    gpu_write_gp1(0x08000008u);
    gpu_frame_advance(PSX_VBLANK_PERIOD_CYCLES + 1000);
    EXPECT_EQ(interrupts_vblank_raise_count(), 0u);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    gpu_frame_advance(1);
    EXPECT_EQ(interrupts_vblank_raise_count(), 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1001u);
    psx_machine_reset();
}

TEST_F(GpuTest, DeferredPresentFlushesOnceAndNeverNests) {
    g_presents = 0;
    gpu_set_vblank_callback([] {
        ++g_presents;
        gpu_vblank_flush_present(); // a nested flush is refused by the guard
    });
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, 0);
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 1u);
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 0u);
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present(); // owed with no callback: simply cleared
    EXPECT_EQ(gpu_vblank_present_pending(), 0u);
}

TEST_F(GpuTest, PollHackSimulatesAVblankEveryThousandReads) {
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    psx_env_reset_cache();
    i_stat = 0;
    for (int i = 0; i < 999; ++i)
        gpu_read_gpustat();
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u); // composed after the toggle
    EXPECT_TRUE(i_stat & 1u);
    EXPECT_EQ(gpu_core()->odd_field, 1u);
    unsetenv("PSX_POLLHACK_VBLANK");
    psx_env_reset_cache();
}

} // namespace
