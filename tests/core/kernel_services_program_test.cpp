// Programs using the bundled kernel's services, booted from a disc by the real program. First, a
// program that takes its own interrupts through the kernel's hook (tests/core/guest/hook_irq.c):
// its handler must be entered after the kernel's own handling, see every vertical blank, DMA
// completion, drive answer and root counter interrupt the kernel was told to leave to it, and give
// the interrupted code back every register it had.
#include "tests/support/guest_disc_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr uint32_t kShown = 0x801FFF00u;
constexpr uint32_t kRunVblanks = 30;
constexpr uint32_t kDone = 0x4B1Du;

// The program's register-heavy loop, computed here the same way.
uint32_t mix() {
    uint32_t a = 1, b = 0x9E3779B9u, c = 7;
    for (uint32_t i = 0; i < 200000u; ++i) {
        a = a * 1664525u + 1013904223u;
        b ^= a >> 7;
        c += (b * 31u) ^ i;
    }
    return a ^ b ^ c;
}

// The kernel's RAM code native (as it matches the BIOS image), then run by the interpreter.
class HookIrqProgram : public TempDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HookIrqProgram, HandlerEnteredThroughTheHookCountsVblanksAndDmaCompletions) {
    ScopedEnv rewind("PSX_REWIND", "0");
    ScopedEnv bless("PSX_KERNEL_BLESS", GetParam());
    const GuestDiscRun r =
        run_guest_disc(CORVANE_PROGRAM, dir(), CORVANE_GUEST_DIR "/hook_irq.exe");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto word = [&](int i) { return exit_trace_word(r.exit_trace, kShown + 4u * uint32_t(i)); };
    ASSERT_EQ(word(13), int64_t(kDone)) << "the program did not reach its end\n" << r.exit_trace;

    // The main loop ends on seeing the last one (one more may come before it is read).
    EXPECT_GE(word(0), int64_t(kRunVblanks)) << "vertical blanks the program's handler counted";
    EXPECT_LE(word(0), int64_t(kRunVblanks + 1));
    // A transfer is started on each vertical blank the main loop sees: the first 29 at least
    // (the loop ends on seeing the 30th), every one completed and acknowledged.
    EXPECT_GE(word(1), int64_t(kRunVblanks - 1)) << "transfers started";
    EXPECT_LE(word(1), int64_t(kRunVblanks));
    EXPECT_EQ(word(2), word(1)) << "DMA completions the handler acknowledged";
    EXPECT_EQ(word(3), 0) << "the kernel counted vertical blanks it was told to leave alone";
    EXPECT_EQ(word(4), int64_t(mix())) << "the interrupted code's registers were not given back";
    EXPECT_EQ(word(5), 0) << "interrupts of lines the program did not enable";
    // Root counter 2 interrupts every 0x2000 cycles; told to leave it, the kernel must not take
    // them before the program's handler: at least half of those in the 29 frames between the
    // first and the last vertical blank counted reach it, and none the kernel.
    EXPECT_GE(word(6), int64_t((kRunVblanks - 1) * 564480 / 0x2000 / 2)) << "root counter 2";
    EXPECT_EQ(word(7), 0) << "root counter 2 interrupts the kernel took itself";
    // The kernel's pad driver read port 1 on those vertical blanks: a digital pad (id 0x41)
    // answered, no button held; nothing answered in port 2.
    EXPECT_EQ(word(8), int64_t(0xFFFF4100u)) << "pad 1's buffer: status, id, buttons";
    EXPECT_EQ(word(9), 0xFF) << "pad 2's status";
    // The program starts as on the console, with no root counter interrupting: the kernel's own
    // counter 2 is stopped and its line masked (a program enabling the line before setting the
    // counter up would otherwise be interrupted by it).
    EXPECT_EQ(word(10), 0) << "root counter 2 left armed (mode bits << 8) or unmasked (0x40)";
    // Getstat answered once by INT3, the status byte with the motor on (bit 1).
    EXPECT_EQ(word(11), 1) << "drive interrupts the handler took";
    EXPECT_EQ(word(12) & 0x702, 0x302) << "the answer's flags << 8 | its status byte";
}

// A child run through the kernel's Exec (tests/core/guest/kernel_exec.c), as a program that loads
// another executable does: argc and argv handed over, its BSS cleared, its own stack, 1 returned
// and the parent's stack back.
class KernelExecProgram : public TempDirTest {};

TEST_F(KernelExecProgram, ChildRunsWithItsArgumentsBssAndStackAndExecReturnsOne) {
    const GuestDiscRun r =
        run_guest_disc(CORVANE_PROGRAM, dir(), CORVANE_GUEST_DIR "/kernel_exec.exe");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto word = [&](int i) { return exit_trace_word(r.exit_trace, kShown + 4u * uint32_t(i)); };
    ASSERT_EQ(word(6), 0xE8EC) << "the program did not reach its end\n" << r.exit_trace;
    const char* what[6] = {"Exec's result", "argc",          "argv",
                           "BSS cleared",   "child's stack", "parent's stack back"};
    const int64_t expected[6] = {1, 2, 1, 1, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(word(i), expected[i]) << what[i];
}

INSTANTIATE_TEST_SUITE_P(KernelCode, HookIrqProgram, ::testing::Values("1", "0"),
                         [](const auto& info) {
                             return std::string(info.param[0] == '1' ? "Native" : "Interpreted");
                         });

} // namespace
