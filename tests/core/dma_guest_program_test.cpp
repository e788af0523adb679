// The ordering-table clear a guest program makes through DMA channel 6. The program is built with
// the guest toolchain; until RAM code can run, its same source runs on the host with every access
// going through the guest bus, so it drives the controller exactly as the guest would.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "core/machine_reset.h"
#include "memory_fixture.h"
#include "tests/support/guest_disc_run.h"
#include "tests/support/temp_dir.h"

namespace host_ot_clear {
#define GUEST_READ(a) psx_read_word(a)
#define GUEST_WRITE(a, v) psx_write_word((a), (v))
#define main ot_clear_main
#include "tests/core/guest/dma_ot_clear.c"
#undef main
#undef GUEST_READ
#undef GUEST_WRITE
} // namespace host_ot_clear

namespace host_readback {
// Every load also lets a cycle of guest time pass, as the guest's polling loop does.
inline uint32_t timed_read(uint32_t a) {
    psx_advance_cycles(1);
    return psx_read_word(a);
}
#define GUEST_READ(a) timed_read(a)
#define GUEST_WRITE(a, v) psx_write_word((a), (v))
#define main readback_main
#include "tests/core/guest/dma_readback.c"
#undef main
#undef GUEST_READ
#undef GUEST_WRITE
} // namespace host_readback

namespace {

class DmaGuestProgramTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        psx_machine_reset();
    }
};

TEST_F(DmaGuestProgramTest, GuestProgramIsBuiltForItsLoadAddress) {
    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/dma_ot_clear.bin");
    ASSERT_GT(image.size(), 64u);
    ASSERT_LT(image.size(), size_t(OT_BASE - 0x80100000u));
    uint32_t first;
    std::memcpy(&first, image.data(), 4);
    EXPECT_EQ(first, 0x27BDFFF8u); // the start-up code's addiu sp, sp, -8
}

TEST_F(DmaGuestProgramTest, OrderingTableClearLeavesAWalkableChain) {
    EXPECT_EQ(host_ot_clear::ot_clear_main(), OT_LEN);
    EXPECT_EQ(psx_read_word(OT_BASE), LIST_END);
    EXPECT_EQ(psx_read_word(OT_BASE + 4), OT_BASE & LIST_END);
    EXPECT_EQ(psx_read_word(OT_BASE - 4), 0u); // nothing written below the table
    EXPECT_NE(i_stat & (1u << PSX_IRQ_DMA), 0u);
    EXPECT_EQ(dma_get_dicr(), 0x00C00000u);
}

// The values the console keeps after each kind of transfer: block count counted down, address
// advanced, a list's end pointer, a flag without the master enable, a disabled channel untouched.
TEST_F(DmaGuestProgramTest, RegistersReadBackAsTheConsoleKeepsThem) {
    gpu_init();
    const int failed = host_readback::readback_main();
    std::string values;
    for (int i = 0; i < host_readback::checks; i++)
        values += " " + std::to_string(psx_read_word(RESULTS + 4u * uint32_t(i)));
    EXPECT_EQ(failed, 0) << "check " << failed << " failed; values read:" << values;
    EXPECT_EQ(host_readback::checks, 10);
    EXPECT_EQ(read_file_bytes(CORVANE_GUEST_DIR "/dma_readback.bin").size() > 64, true);
}

// The same program booted from a disc by the real program, its code run as the console runs it:
// the values it read back are the console's, in check order.
class DmaGuestProgramRun : public TempDirTest {};

TEST_F(DmaGuestProgramRun, RegistersReadBackAsTheConsoleKeepsThemOnTheRealProgram) {
    const GuestDiscRun r =
        run_guest_disc(CORVANE_PROGRAM, dir(), CORVANE_GUEST_DIR "/dma_readback.exe");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const uint32_t shown = 0x801FFF00u;
    EXPECT_EQ(exit_trace_word(r.exit_trace, shown), 0) << "the first failed check";
    const int64_t console[] = {
        0x00000001, // sync mode 1: the block count counted down, the block size kept
        0x00120004, // the address past the word moved, 24 bits
        0x04040000, // the channel's flag; no master flag without the master enable
        0x00040000, // the flag acknowledged
        0x00800000, 0x00800001, 0x00FFFFF0, // each list end kept as the address
        0x00120000, 0x00010001, 0x00840000, // a start on a disabled channel changes nothing
    };
    EXPECT_EQ(exit_trace_word(r.exit_trace, shown + 4), int64_t(std::size(console)));
    for (size_t i = 0; i < std::size(console); ++i)
        EXPECT_EQ(exit_trace_word(r.exit_trace, shown + 8 + 4 * uint32_t(i)), console[i])
            << "check " << i + 1;
}

// The CD-ROM channel asked for more words than a sector holds, on the real program: the guest
// (tests/media/guest/cd_dma_overrun.c) booted from a disc makes a 585-word DMA of the primary
// volume descriptor in 2,048-byte mode, then Setloc and ReadN at once. Every step is answered,
// the 73 words past the sector hold its padding byte, and the next sector (the descriptor set's
// terminator) arrives.
TEST_F(DmaGuestProgramRun, ACdromTransferPastTheSectorsEndEndsAndTheNextReadIsAnswered) {
    const GuestDiscRun r =
        run_guest_disc(CORVANE_PROGRAM, dir(), CORVANE_GUEST_DIR "/cd_dma_overrun.exe");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const uint32_t seen = 0x801FFF00u;
    EXPECT_EQ(exit_trace_word(r.exit_trace, seen), 1) << "the failing step's code";
    EXPECT_EQ(exit_trace_word(r.exit_trace, seen + 4), 73) << "padding words";
    EXPECT_EQ(exit_trace_word(r.exit_trace, seen + 8), 0x30444301) << "\\1CD0";
    EXPECT_EQ(exit_trace_word(r.exit_trace, seen + 12), 0x304443FF) << "\\xFFCD0";
}

} // namespace
