// C programs built with the guest toolchain run in the interpreter and must compute what the
// same C source computes on the host.
#include "core/util/crc32.h"
#include "core/dma.h"
#include "core/cpu/gte/gte.h"
#include "tests/gpu/guest/gte_sequence.h"
#include "guest_elf.h"
#include "interp_fixture.h"

#include <stdint.h>

#include <cstring>
#include <string>

namespace host_crc {
#define main crc_main
#include "tests/guest/interp/crc.c"
#undef main
} // namespace host_crc
namespace host_sort {
#define main sort_main
#include "tests/guest/interp/sort.c"
#undef main
} // namespace host_sort
namespace host_arith {
#define main arith_main
#include "tests/guest/interp/arith.c"
#undef main
} // namespace host_arith
namespace host_memops {
#define main memops_main
#include "tests/guest/interp/memops.c"
#undef main
} // namespace host_memops

namespace {

struct GuestCase {
    const char* name;
    int (*host_main)();
};

class InterpGuestTest : public InterpTest, public testing::WithParamInterface<GuestCase> {
  protected:
    // Loads the program's image at its load address and runs it to its return.
    uint32_t run_program(const std::string& name) {
        const std::string image =
            read_file_bytes(std::string(CORVANE_GUEST_DIR "/") + name + ".bin");
        const std::string elf = read_file_bytes(std::string(CORVANE_GUEST_DIR "/") + name + ".elf");
        EXPECT_GT(image.size(), 16u);
        std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
        result_address = guest_elf::elf_symbol(elf, "__guest_result");
        EXPECT_NE(result_address, 0u);
        EXPECT_GE(run(kCode, kRet, 1000), 1);
        EXPECT_EQ(cpu.pc, kRet);
        EXPECT_EQ(cpu.gpr[sp_reg], kStack);
        return cpu.gpr[v0_reg];
    }
    static constexpr uint32_t sp_reg = 29, v0_reg = 2;
    uint32_t result_address = 0;
};

TEST_P(InterpGuestTest, LeavesTheHostBuildsResult) {
    DirtyRamStats* const st = dirty_ram_stats();
    const GuestCase& c = GetParam();
    const uint64_t aborts = st->aborts;
    const uint32_t guest = run_program(std::string("interp_") + c.name);
    const uint32_t host = uint32_t(c.host_main());
    EXPECT_EQ(guest, host);
    EXPECT_EQ(word_at(result_address), host);
    EXPECT_EQ(st->aborts, aborts) << "no instruction was left unexecuted";
}

INSTANTIATE_TEST_SUITE_P(Programs, InterpGuestTest,
                         testing::Values(GuestCase{"crc", host_crc::crc_main},
                                         GuestCase{"sort", host_sort::sort_main},
                                         GuestCase{"arith", host_arith::arith_main},
                                         GuestCase{"memops", host_memops::memops_main}),
                         [](const testing::TestParamInfo<GuestCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(InterpTest, GuestCrcEqualsTheRuntimesCrc32) {
    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/interp_crc.bin");
    std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
    ASSERT_GE(run(kCode, kRet, 1000), 1);
    host_crc::crc_fill();
    EXPECT_EQ(cpu.gpr[2], crc32_compute(host_crc::crc_buffer, CRC_BYTES));
}

// The ordering-table clear by DMA channel 6, now as MIPS code: the interpreter's stores reach the
// controller through the bus, and the program walks the chain the controller left.
TEST_F(InterpTest, GuestProgramClearsAnOrderingTableByDma) {
    dma_init();
    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/dma_ot_clear.bin");
    ASSERT_GT(image.size(), 16u);
    std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
    ASSERT_GE(run(kCode, kRet, 1000), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[2], 256u) << "entries walked, or the negative code of the first fault";
}

// Every GTE command issued as COP2 instructions by a guest program, against the same commands
// made as direct calls on a fresh bank: the banks after each step must agree word for word.
TEST_F(InterpTest, GuestGteSequenceEqualsDirectCalls) {
    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/gte_sequence.bin");
    const std::string elf = read_file_bytes(CORVANE_GUEST_DIR "/gte_sequence.elf");
    constexpr uint32_t kLoad = kCode; // the program is built for it
    ASSERT_GT(image.size(), 16u);
    std::memcpy(ram + (kLoad & PSX_RAM_MASK), image.data(), image.size());
    ASSERT_GE(run(kLoad, kRet, 1000), 1);
    ASSERT_EQ(cpu.pc, kRet);
    ASSERT_EQ(cpu.gpr[2], uint32_t(GTE_SEQUENCE_STEPS));
    const uint32_t out = guest_elf::elf_symbol(elf, "gte_sequence_out");
    const uint32_t swc2 = guest_elf::elf_symbol(elf, "gte_sequence_swc2_word");
    ASSERT_NE(out, 0u);

    CPUState direct{};
    for (uint32_t r = 0; r < 32; ++r)
        gte_write_ctrl(&direct, r, gte_sequence_in[32 + r]);
    for (uint32_t r = 0; r < 32; ++r)
        gte_write_data(&direct, r, gte_sequence_in[r]);
    const uint32_t commands[] = {
#define GTE_SEQUENCE_LIST(cmd) cmd,
        GTE_SEQUENCE_COMMANDS(GTE_SEQUENCE_LIST)
#undef GTE_SEQUENCE_LIST
    };
    auto expect_bank = [&](int step) {
        for (uint32_t r = 0; r < 64; ++r) {
            const uint32_t want =
                r < 32 ? gte_read_data(&direct, r) : gte_read_ctrl(&direct, r - 32);
            ASSERT_EQ(word_at(out + uint32_t(step) * 256 + r * 4), want)
                << "step " << step << " register " << (r < 32 ? "data " : "ctrl ") << (r % 32);
        }
    };
    int step = 0;
    for (uint32_t cmd : commands) {
        gte_execute(&direct, cmd);
        expect_bank(step++);
    }
    gte_write_data(&direct, 0, gte_sequence_in[12]);
    gte_execute(&direct, 0x00080001);
    EXPECT_EQ(word_at(swc2), gte_read_data(&direct, 14));
    expect_bank(step);
}

} // namespace
