// The root counters against the beam, as a guest program booted from a disc by the real program
// reads them (tests/core/guest/timer_sync.c), checked against a model of the console's documented
// timing: the video clock's cycles per line and lines per frame of each standard, the dot clock's
// divider of each horizontal resolution, and the four sync modes of timers 0 and 1. The runtime
// keeps the frame at its vertical blank period, so the model splits that frame into the
// standard's lines.
#include "tests/support/guest_disc_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 564480.0; // CPU cycles from one vertical blank to the next
constexpr uint32_t kOut = 0x801FFF00u;
constexpr int kValues = 54; // 10 dot counts, 24 timer 0 counts, 20 line counts (bytes)
constexpr uint32_t kTimerDone = 0x7135u;

struct VideoStandard {
    const char* name;
    double lines, video_per_line;
};
constexpr VideoStandard kNtscStandard{"NTSC", 263, 3413}, kPalStandard{"PAL", 314, 3406};

struct Width {
    int pixels, divider; // video cycles per dot
};
constexpr Width kWidths[5] = {{256, 10}, {320, 8}, {368, 7}, {512, 5}, {640, 4}};

double line_cycles(const VideoStandard& s) {
    return kFrame / s.lines;
}
double video_per_cpu(const VideoStandard& s) {
    return s.video_per_line / line_cycles(s);
}

// A counter synchronised to a blank that recurs every `period` CPU cycles from time 0 and lasts
// `blank`. Ticks come at the times `tick(k)`, k = 1, 2, ...; the counter is written (and so
// cleared) at `written` and read at `read`. Sync modes: 0 pauses inside the blank, 1 resets at
// its start, 2 resets at its start and counts only inside it, 3 waits for the blank to start
// once and then runs freely. A tick at the very instant the blank starts or ends sees the state
// after it, a reset at that instant coming first.
int64_t model_count(int sync, double period, double blank, const std::function<double(int)>& tick,
                    double written, double read) {
    int64_t count = 0;
    bool released = false;
    double last = written;
    for (int k = 1;; ++k) {
        const double at = tick(k);
        if (at <= written) continue;
        if (at > read) break;
        // Blank starts in (last, at]: resets, or the release of mode 3.
        if (std::floor(at / period) > std::floor(last / period)) {
            if (sync == 1 || sync == 2) count = 0;
            if (sync == 3) released = true;
        }
        const bool in_blank = std::fmod(at, period) < blank;
        const bool counting = sync == 0   ? !in_blank
                              : sync == 1 ? true
                              : sync == 2 ? in_blank
                                          : released;
        if (counting) count = (count + 1) & 0xFFFF;
        last = at;
    }
    return count;
}

class TimerProgram : public TempDirTest {
  protected:
    // The program's values, or an empty list (with the failure said) when the run went wrong.
    std::vector<int64_t> run_program() {
        const GuestDiscRun r =
            run_guest_disc(CORVANE_PROGRAM, dir(), fs_path(CORVANE_GUEST_DIR "/timer_sync.exe"));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<int64_t> halves;
        for (int i = 0; i < 23; ++i) {
            const int64_t w = exit_trace_word(r.exit_trace, kOut + 4u * uint32_t(i));
            if (w < 0) {
                ADD_FAILURE() << "the exit trace does not show word " << i << ":\n" << r.exit_trace;
                return {};
            }
            halves.push_back(w & 0xFFFF);
            halves.push_back(w >> 16);
        }
        EXPECT_EQ(halves[44], kTimerDone) << "the program did not reach its end\n" << r.out;
        std::vector<int64_t> values(halves.begin(), halves.begin() + 34);
        for (int i = 34; i < 44; ++i) {
            values.push_back(halves[size_t(i)] & 0xFF);
            values.push_back(halves[size_t(i)] >> 8);
        }
        return values;
    }
    static std::filesystem::path fs_path(const char* p) { return p; }
};

TEST_F(TimerProgram, CountsFollowTheBeamAsTheConsoleDocumentsIt) {
    const std::vector<int64_t> v = run_program();
    ASSERT_EQ(v.size(), size_t(kValues));
    size_t at = 0;

    // Dots over 64 lines: 64 x video cycles per line / divider. The two reads at each end come
    // a loop turn or two after the line start; 64 CPU cycles covers both, and stays under half
    // the gap between the standards.
    for (const VideoStandard& s : {kNtscStandard, kPalStandard})
        for (const Width& w : kWidths) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(w.pixels));
            const double expected = 64.0 * s.video_per_line / w.divider;
            const double tolerance = 64.0 * video_per_cpu(s) / w.divider;
            EXPECT_NEAR(double(v[at]), expected, tolerance);
            ++at;
        }

    // Timer 0 against the horizontal blank (NTSC, 320 pixels, 853 of 3,413 video cycles blank):
    // read at the middle of the shown part of the line, the middle of the next blank, and the
    // shown part two lines on. The stopwatch starts a loop turn after the line start; 48 CPU
    // cycles cover it.
    const double line = line_cycles(kNtscStandard), hblank = line * 853.0 / 3413.0;
    const double at_cycles[3] = {1341, 2146 + 268, 2 * 2146 + 1341};
    const double dot = 8.0 / video_per_cpu(kNtscStandard);
    for (int source = 0; source < 2; ++source)
        for (int sync = 0; sync < 4; ++sync)
            for (double read : at_cycles) {
                SCOPED_TRACE((source ? "dots, sync " : "system clock, sync ") +
                             std::to_string(sync) + " at " + std::to_string(read));
                const double step = source ? dot : 1.0;
                const int64_t expected = model_count(
                    sync, line, hblank, [&](int k) { return k * step; }, 0.0, read);
                EXPECT_NEAR(double(v[at]), double(expected), 48.0 / step);
                ++at;
            }

    // Timer 1 counting lines against the vertical blank (23 lines: 263 less the 240 shown), at
    // the middle of lines 10, 40 and 200 of the frame it is written in, then lines 5 and 30 of
    // the next; it is written just after the frame starts. Line counts are exact.
    const double frame = line * 263, vblank = 23 * line;
    const double reads[5] = {10.5 * line, 40.5 * line, 200.5 * line, frame + 5.5 * line,
                             frame + 30.5 * line};
    for (int sync = 0; sync < 4; ++sync)
        for (double read : reads) {
            SCOPED_TRACE("lines, sync " + std::to_string(sync) + " at line " +
                         std::to_string(read / line));
            const int64_t expected = model_count(
                sync, frame, vblank, [&](int k) { return k * line; }, 1.0, read);
            EXPECT_EQ(v[at], expected & 0xFF);
            ++at;
        }
    EXPECT_EQ(at, size_t(kValues));
}

} // namespace
