// A textured pixel's mask bit as the console keeps it, read back through GPUREAD by a guest program
// (tests/render/guest/mask_bit.c) that the real program boots from a disc, on the software
// renderer and on OpenGL (in a window on a private virtual display, Mesa).
#include "tests/support/guest_disc_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The console's semi-transparent raw texel over a grey (8, 8, 8) pixel: a texel with bit 15 is
// blended B + F (each channel clamped at 31), one without is drawn as it is; the pixel's bit 15
// is the texel's, or set by the set-mask setting.
uint16_t console_pixel(uint16_t texel, bool set_mask) {
    const uint16_t back = 8 | 8 << 5 | 8 << 10;
    uint16_t out = texel & 0x7FFF;
    if (texel & 0x8000) {
        out = 0;
        for (int shift = 0; shift <= 10; shift += 5) {
            const int c = ((back >> shift) & 31) + ((texel >> shift) & 31);
            out |= uint16_t((c > 31 ? 31 : c) << shift);
        }
    }
    return uint16_t(out | (texel & 0x8000) | (set_mask ? 0x8000 : 0));
}

class MaskBitProgram : public TempDirTest {
  protected:
    // The run, after its four words were checked against the console's pixels.
    GuestDiscRun check(bool opengl) {
        const GuestDiscRun r =
            run_guest_disc(CORVANE_PROGRAM, dir(), CORVANE_GUEST_DIR "/mask_bit.exe", opengl);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const uint16_t texels[4] = {0x801F, 0x03E0, 0xFC00, 0x001F};
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t pair = 0; pair < 2; ++pair) {
                const int64_t word =
                    exit_trace_word(r.exit_trace, 0x801FFF00u + 8 * row + 4 * pair);
                EXPECT_GE(word, 0) << r.exit_trace;
                for (uint32_t half = 0; half < 2; ++half)
                    EXPECT_EQ(uint16_t(word >> (16 * half)),
                              console_pixel(texels[2 * pair + half], row == 1))
                        << "row " << row << " texel " << 2 * pair + half;
            }
        return r;
    }
};

TEST_F(MaskBitProgram, SoftwareRendererKeepsTheTexelsMaskBit) {
    check(false);
}

TEST_F(MaskBitProgram, OpenGlRendererKeepsTheTexelsMaskBit) {
    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(&why)) << why;
    const GuestDiscRun r = check(true);
    EXPECT_NE((r.out + r.err).find("GL GPU pipeline ready"), std::string::npos) << r.out << r.err;
}

} // namespace
