// The decoded-block path against the reference executor: every guest program runs on a fresh
// machine once per path and must leave the same registers, RAM, device-visible clock and load
// timing state; code that changes under the interpreter must run as it is in RAM.
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/cpu/exception_entry.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/machine_reset.h"
#include "core/cpu/interp_blocks.h"
#include "core/cpu/interp_layers.h"
#include "core/cpu/interp_maps.h"
#include "platform/mips_isa.h"
#include "core/timers.h"
#include "config/env_switch.h"
#include "core/cpu/gte/gte.h"
#include "guest_elf.h"
#include "interp_fixture.h"

#include <stddef.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint64_t cycles = 0;
    uint64_t insns = 0;
    uint64_t aborts = 0;
    uint32_t result = 0;
    // The execution map: which instructions ran since their page was last written.
    std::vector<uint32_t> exec_words, exec_pages;
};

class InterpBlocksTest : public InterpTest {
  protected:
    void TearDown() override {
        dirty_ram_debug_logs()->callret_lo = dirty_ram_debug_logs()->callret_hi = 0;
        interp_blocks_set_enabled(1);
        InterpTest::TearDown();
    }

    // A machine at power-on whose execution map says nothing ran yet.
    void fresh_machine() {
        InterpTest::TearDown();
        InterpTest::SetUp();
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
        // The interpreter's entry-poll phase and the idle detector carry over between runs.
        dirty_ram_irq_ambient_resync_after_restore();
        psx_idle_detector_reset(psx_get_cycle_count());
    }

    // A fresh machine, the program loaded at kCode, run to its return on one path.
    Outcome run_program(const std::string& name, bool blocks, bool icache = false) {
        fresh_machine();
        if (icache) {
            psx_icache_reset();
            g_psx_icache_active = 1;
        }
        interp_blocks_set_enabled(blocks ? 1 : 0);
        const std::string image =
            read_file_bytes(std::string(CORVANE_GUEST_DIR "/") + name + ".bin");
        EXPECT_GT(image.size(), 16u) << name;
        std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
        const uint64_t insns = g_dirty_ram_insns_run, aborts = dirty_ram_stats()->aborts;
        const uint64_t built = interp_block_stats()->built;
        EXPECT_GE(run(kCode, kRet, 100000), 1) << name;
        EXPECT_EQ(cpu.pc, kRet) << name;
        if (blocks)
            EXPECT_GT(interp_block_stats()->built, built) << "the block path ran " << name;
        else
            EXPECT_EQ(interp_block_stats()->built, built) << "the reference path ran " << name;
        Outcome o = capture();
        o.insns = g_dirty_ram_insns_run - insns;
        o.aborts = dirty_ram_stats()->aborts - aborts;
        return o;
    }

    // The machine state a run left (v0 as its result).
    Outcome capture() const {
        Outcome o;
        o.cpu = cpu;
        o.ram.assign(ram, ram + PSX_RAM_SIZE);
        o.cycles = psx_get_cycle_count();
        o.result = cpu.gpr[mips::v0];
        o.exec_words.assign(std::begin(g_dirty_ram_exec_pc_bitmap),
                            std::end(g_dirty_ram_exec_pc_bitmap));
        o.exec_pages.assign(std::begin(g_dirty_ram_exec_page_bitmap),
                            std::end(g_dirty_ram_exec_page_bitmap));
        return o;
    }

    static void expect_same(const Outcome& ref, const Outcome& blk, const std::string& name) {
        for (uint32_t r = 0; r < 32; ++r)
            EXPECT_EQ(blk.cpu.gpr[r], ref.cpu.gpr[r]) << name << " r" << r;
        EXPECT_EQ(blk.cpu.hi, ref.cpu.hi) << name;
        EXPECT_EQ(blk.cpu.lo, ref.cpu.lo) << name;
        EXPECT_EQ(blk.cpu.pc, ref.cpu.pc) << name;
        // COP0 and the GTE's register file, the unit ready times and the load-latency model.
        EXPECT_EQ(0, std::memcmp(blk.cpu.cop0, ref.cpu.cop0, sizeof ref.cpu.cop0)) << name;
        EXPECT_EQ(0, std::memcmp(blk.cpu.cop2_data, ref.cpu.cop2_data, sizeof ref.cpu.cop2_data))
            << name;
        EXPECT_EQ(0, std::memcmp(blk.cpu.cop2_ctrl, ref.cpu.cop2_ctrl, sizeof ref.cpu.cop2_ctrl))
            << name;
        EXPECT_EQ(blk.cpu.muldiv_ready_cycle, ref.cpu.muldiv_ready_cycle) << name;
        EXPECT_EQ(blk.cpu.gte_ready_cycle, ref.cpu.gte_ready_cycle) << name;
        const size_t ld_bytes = sizeof(CPUState) - offsetof(CPUState, ld_credit);
        EXPECT_EQ(0, std::memcmp(blk.cpu.ld_credit, ref.cpu.ld_credit, ld_bytes)) << name;
        EXPECT_EQ(blk.cycles, ref.cycles) << name << ": guest cycles";
        EXPECT_EQ(blk.insns, ref.insns) << name << ": instructions";
        EXPECT_EQ(blk.aborts, ref.aborts) << name;
        // Two megabytes compared a byte at a time in this unoptimised file were most of a case's
        // time: the bytes are walked only to name where they differ.
        size_t first_diff = ref.ram.size();
        if (blk.ram.size() != ref.ram.size() ||
            std::memcmp(blk.ram.data(), ref.ram.data(), ref.ram.size()) != 0) {
            first_diff = 0;
            while (first_diff < ref.ram.size() && ref.ram[first_diff] == blk.ram[first_diff])
                ++first_diff;
        }
        EXPECT_EQ(first_diff, ref.ram.size()) << name << ": RAM differs from offset " << first_diff;
        EXPECT_TRUE(blk.exec_words == ref.exec_words) << name << ": execution map";
        EXPECT_TRUE(blk.exec_pages == ref.exec_pages) << name << ": execution map pages";
    }
};

// Programs by name, with the instruction-cache model off and on.
class InterpBlocksDiffTest : public InterpBlocksTest,
                             public testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(InterpBlocksDiffTest, BothPathsEndInTheSameMachineState) {
    const std::string name = std::get<0>(GetParam());
    const bool icache = std::get<1>(GetParam());
    const Outcome ref = run_program(name, false, icache);
    const Outcome blk = run_program(name, true, icache);
    expect_same(ref, blk, name);
}

INSTANTIATE_TEST_SUITE_P(
    GuestPrograms, InterpBlocksDiffTest,
    testing::Combine(testing::Values("interp_crc", "interp_sort", "interp_arith", "interp_memops",
                                     "interp_lcg", "gte_sequence", "dma_ot_clear", "self_modify",
                                     "load_delay"),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
        return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_icache" : "");
    });

// Each speed layer over the decoded ops has a switch of its own, so that a fault can be pinned on
// one by turning it off: with any one off the blocks still end where the reference does.
class InterpBlocksLayerTest
    : public InterpBlocksTest,
      public testing::WithParamInterface<std::tuple<const char*, const char*>> {
  protected:
    void TearDown() override {
        unsetenv(std::get<0>(GetParam()));
        psx_env_reset_cache();
        InterpBlocksTest::TearDown();
    }
};

TEST_P(InterpBlocksLayerTest, EachLayerOffKeepsTheReferenceState) {
    const char* layer = std::get<0>(GetParam());
    const std::string name = std::get<1>(GetParam());
    const Outcome ref = run_program(name, false);
    setenv(layer, "0", 1);
    psx_env_reset_cache();
    const Outcome blk = run_program(name, true);
    EXPECT_FALSE(strcmp(layer, "PSX_INTERP_REPLAY") == 0 && interp_blocks_replay_enabled());
    EXPECT_FALSE(strcmp(layer, "PSX_INTERP_CHAIN") == 0 && interp_blocks_chain_enabled());
    expect_same(ref, blk, name + " with " + layer + "=0");
}

INSTANTIATE_TEST_SUITE_P(
    GuestPrograms, InterpBlocksLayerTest,
    testing::Combine(testing::Values("PSX_INTERP_REPLAY", "PSX_INTERP_CHAIN"),
                     testing::Values("interp_crc", "interp_sort", "interp_arith", "interp_memops",
                                     "interp_lcg", "self_modify", "load_delay")),
    [](const testing::TestParamInfo<std::tuple<const char*, const char*>>& info) {
        return std::string(std::get<0>(info.param) + 11) + "_" + std::get<1>(info.param);
    });

// The self-modifying program checks itself: every call saw the code then in RAM.
TEST_F(InterpBlocksTest, SelfModifyingCodeRunsAsStored) {
    const Outcome blk = run_program("self_modify", true);
    const int sum = 20 * 5 + 5 * 7 + 5 * 1 + (9 + 10 + 11 + 12) * 2 + (9 + 10);
    EXPECT_EQ(int32_t(blk.result), sum) << "negative: the failing step";
    EXPECT_GT(interp_block_stats()->dropped, 0u);
}

// The load-delay cases built with the guest toolchain leave the values worked out by hand beside
// them, on either path.
TEST_F(InterpBlocksTest, LoadDelayCasesLeaveTheHandWorkedValues) {
    const uint32_t want[] = {0x11111111u, 0x1Fu, 0x2211CCDDu, 0x44332211u, 5u, 7u};
    const std::string elf = read_file_bytes(CORVANE_GUEST_DIR "/load_delay.elf");
    const uint32_t results = guest_elf::elf_symbol(elf, "load_delay_results");
    ASSERT_NE(results, 0u);
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "reference");
        const Outcome o = run_program("load_delay", blocks);
        EXPECT_EQ(o.result, 0x7756002Au) << "the sum of the six";
        for (uint32_t k = 0; k < 6; ++k) {
            uint32_t got;
            std::memcpy(&got, o.ram.data() + ((results + 4 * k) & PSX_RAM_MASK), 4);
            EXPECT_EQ(got, want[k]) << "case " << k;
        }
    }
}

// The compute loop stores into the pages that hold its code, but never into a decoded word: no
// block is dropped, and the loop body is decoded once.
TEST_F(InterpBlocksTest, StoresBesideCodeKeepItsBlocks) {
    const uint64_t dropped = interp_block_stats()->dropped;
    const uint64_t built = interp_block_stats()->built;
    const Outcome blk = run_program("interp_lcg", true);
    EXPECT_EQ(interp_block_stats()->dropped, dropped);
    EXPECT_LT(interp_block_stats()->built - built, 200u);
    EXPECT_GT(blk.insns, 8u * 4096u * 5u);
}

// The counters count from the machine's reset; the switches and the table stay across it.
TEST_F(InterpBlocksTest, MachineResetZeroesTheCountersAndKeepsTheSwitch) {
    for (const int on : {1, 0}) {
        SCOPED_TRACE(on ? "blocks on" : "blocks off");
        run_program("interp_crc", true);
        const InterpBlockStats ran = *interp_block_stats();
        EXPECT_GT(ran.built, 0u);
        EXPECT_GT(ran.runs, ran.built) << "the loop body's block runs again and again";
        interp_blocks_set_enabled(on);
        psx_machine_reset();
        EXPECT_EQ(interp_block_stats()->built, 0u);
        EXPECT_EQ(interp_block_stats()->dropped, 0u);
        EXPECT_EQ(interp_block_stats()->runs, 0u);
        EXPECT_EQ(interp_blocks_enabled(), on);
    }
}

// A hook that must see every instruction (here the call/return watch, armed on a window the
// program never calls from) sends the run to the reference executor: no block is decoded, and
// the result is the same.
TEST_F(InterpBlocksTest, AnArmedWatchRunsTheReferencePath) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    const Outcome blk = run_program("interp_crc", true);
    EXPECT_GT(interp_block_stats()->built, 0u);
    InterpTest::TearDown();
    InterpTest::SetUp();
    const uint64_t built = interp_block_stats()->built; // the machine's reset zeroes the counters
    logs->callret_lo = 0x1000;
    logs->callret_hi = 0x1004;
    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/interp_crc.bin");
    std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
    EXPECT_GE(run(kCode, kRet, 100000), 1);
    logs->callret_lo = logs->callret_hi = 0;
    EXPECT_EQ(interp_block_stats()->built, built);
    EXPECT_EQ(cpu.gpr[2], blk.result);
    EXPECT_EQ(psx_get_cycle_count(), blk.cycles);
}

// A return address in the page of a loop, reached by a branch from a block the loop falls into:
// the dispatch hands back there on both paths, though every block on the way is decoded and the
// step between them is quiet.
TEST_F(InterpBlocksTest, AReturnAddressBesideALoopEndsTheDispatch) {
    using namespace mips;
    constexpr uint32_t kInside = kCode + 32;
    Outcome outcomes[2];
    for (const bool blocks : {false, true}) {
        fresh_machine();
        interp_blocks_set_enabled(blocks ? 1 : 0);
        put(kCode, {addiu(t1, zero, 5), addiu(v0, v0, 1), addiu(t1, t1, -1),
                    mips_i_type(MIPS_OP_BNE, t1, zero, uint32_t(-3)), nop, beq(zero, zero, 2), nop,
                    nop, addiu(v0, v0, 100), jr(ra), nop});
        // The first call runs through kInside, so that its block is decoded too.
        ASSERT_GE(run(kCode, kRet), 1);
        EXPECT_EQ(cpu.gpr[v0], 105u);
        cpu.gpr[v0] = 0;
        const uint64_t insns = g_dirty_ram_insns_run;
        EXPECT_EQ(run(kCode, kInside), 1);
        EXPECT_EQ(cpu.pc, kInside) << (blocks ? "blocks" : "reference");
        EXPECT_EQ(cpu.gpr[v0], 5u) << (blocks ? "blocks" : "reference");
        outcomes[blocks] = capture();
        outcomes[blocks].insns = g_dirty_ram_insns_run - insns;
    }
    expect_same(outcomes[0], outcomes[1], "return address beside a loop");
}

// A link between two blocks kept from an earlier dispatch, taken again in the next once the chain
// is quiet: what the link found then no longer holds. A return address inside the block it leads
// to ends the dispatch there; the block's cache lines dropped between the dispatches are fetched
// again.
struct KeptLinkCase {
    const char* name;
    uint32_t stop_word;     // the second dispatch's return address, in words from kCode (0: kRet)
    bool drop_linked_lines; // the lines of the linked block leave the cache between dispatches
};

void PrintTo(const KeptLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class InterpBlocksKeptLinkTest : public InterpBlocksTest,
                                 public testing::WithParamInterface<KeptLinkCase> {};

TEST_P(InterpBlocksKeptLinkTest, BothPathsAgree) {
    using namespace mips;
    const KeptLinkCase& c = GetParam();
    constexpr uint32_t kLinked = kCode + 4 * 16;
    Outcome outcomes[2];
    for (const bool blocks : {false, true}) {
        fresh_machine();
        psx_icache_reset();
        g_psx_icache_active = 1;
        interp_blocks_set_enabled(blocks ? 1 : 0);
        // A loop block that branches to one of two blocks on alternate passes (each in its own
        // cache line), each branching back to it; the first pass goes to the one that returns.
        put(kCode, {addiu(t1, zero, 5),
                    beq(zero, zero, 2),
                    nop,
                    nop,
                    addiu(t1, t1, -1),
                    i_type(MIPS_OP_ANDI, t1, t2, 1),
                    i_type(MIPS_OP_BNE, t2, zero, 9),
                    nop,
                    addiu(v0, v0, 10),
                    i_type(MIPS_OP_BNE, t1, zero, uint32_t(-6) & 0xFFFF),
                    nop,
                    jr(ra),
                    nop,
                    nop,
                    nop,
                    nop,
                    addiu(v0, v0, 1),
                    i_type(MIPS_OP_BNE, t1, zero, uint32_t(-14) & 0xFFFF),
                    nop,
                    nop});
        // Until every block has replayed once (its lines fetched, then its tags noted, then its
        // runs timed): the last call keeps its links.
        for (int k = 0; k < 4; ++k) {
            cpu.gpr[v0] = 0;
            ASSERT_GE(run(kCode, kRet), 1);
            EXPECT_EQ(cpu.gpr[v0], 32u);
        }
        cpu.gpr[v0] = 0;
        if (c.drop_linked_lines) {
            for (uint32_t pc = kLinked; pc < kLinked + 16; pc += 4)
                g_psx_icache_tv[psx_icache_index(pc)] = ~0u;
            psx_icache_tags_changed();
        }
        const uint32_t stop = c.stop_word ? kCode + 4 * c.stop_word : kRet;
        const uint64_t insns = g_dirty_ram_insns_run;
        EXPECT_GE(run(kCode, stop), 1);
        EXPECT_EQ(cpu.pc, stop) << c.name << (blocks ? ", blocks" : ", reference");
        outcomes[blocks] = capture();
        outcomes[blocks].insns = g_dirty_ram_insns_run - insns;
    }
    expect_same(outcomes[0], outcomes[1], c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatches, InterpBlocksKeptLinkTest,
    testing::Values(KeptLinkCase{"return_address_in_the_linked_block", 17, false},
                    KeptLinkCase{"linked_block_left_the_cache", 0, true}),
    [](const testing::TestParamInfo<KeptLinkCase>& info) { return std::string(info.param.name); });

// The load-latency model carries state into a run of decoded instructions: credits left by
// earlier loads, a load still in flight, a batch about to fold. Hand-made code from hand-made
// timing states must end identically on both paths.
struct TimingCase {
    const char* name;
    uint8_t t0_credit;
    uint8_t absorb_reg;
    uint8_t pending_reg;
    uint32_t batch_room; // 0: leave the clock alone; else open a batch this far below its limit
};

class InterpBlocksTimingTest : public InterpBlocksTest,
                               public testing::WithParamInterface<TimingCase> {
  protected:
    Outcome run_case(const TimingCase& c, bool blocks) {
        fresh_machine();
        interp_blocks_set_enabled(blocks ? 1 : 0);
        using namespace mips;
        // A counted loop whose body, branch and delay slot are all register arithmetic.
        put(kCode, {addiu(t1, zero, 4), addu(t2, t2, t0), addiu(t1, t1, -1),
                    mips_i_type(MIPS_OP_BNE, t1, zero, uint32_t(-3)),
                    mips_r_type(MIPS_FN_SLL, 0, t2, t3, 1), addu(v0, t3, zero), jr(ra), nop});
        psx_advance_cycles(1); // the devices catch up once: the clock has a deadline ahead
        cpu.gpr[t0] = 7;
        cpu.ld_credit[t0] = c.t0_credit;
        cpu.ld_absorb_reg = c.absorb_reg;
        cpu.ld_pending_reg = c.pending_reg;
        cpu.ld_pending_credit = 5;
        if (c.batch_room) {
            psx_cyc_charge(1); // opens a batch
            g_psx_cyc_batch = g_psx_cyc_batch_limit - c.batch_room;
        }
        EXPECT_GE(run(kCode, kRet, 100), 1);
        return capture();
    }
};

TEST_P(InterpBlocksTimingTest, BothPathsAgree) {
    const TimingCase& c = GetParam();
    const Outcome ref = run_case(c, false);
    const uint64_t runs = interp_block_stats()->runs;
    const Outcome blk = run_case(c, true);
    EXPECT_GT(interp_block_stats()->runs, runs) << "the loop ran as decoded blocks";
    EXPECT_EQ(ref.result, 7u * 4u * 2u);
    expect_same(ref, blk, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    States, InterpBlocksTimingTest,
    testing::Values(TimingCase{"quiet", 0, 0, PSX_LD_NO_REG, 0},
                    TimingCase{"credit_elsewhere", 3, 0, PSX_LD_NO_REG, 0},
                    TimingCase{"credit_absorbing", 3, mips::t0, PSX_LD_NO_REG, 0},
                    TimingCase{"load_in_flight", 0, 0, mips::t0, 0},
                    TimingCase{"batch_nearly_full", 0, 0, PSX_LD_NO_REG, 3},
                    TimingCase{"batch_full_at_the_branch", 0, 0, PSX_LD_NO_REG, 5},
                    TimingCase{"batch_with_room", 2, 0, PSX_LD_NO_REG, 40}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// Hand-made code for what the block loop executes itself: guest exceptions in and out of delay
// slots, the multiply unit's stall, loads of every width into registers with loads in flight, a
// device deadline falling inside a block, and a store into a later word of the running block.
// Each starts from the same state on both paths and must end identically.
struct LoopCase {
    const char* name;
    std::vector<uint32_t> code;
    uint32_t deadline_in = 0; // non-zero: the devices fall due this many cycles after the start
};

class InterpBlocksLoopTest : public InterpBlocksTest, public testing::WithParamInterface<LoopCase> {
  protected:
    Outcome run_case(const LoopCase& c, bool blocks) {
        fresh_machine();
        interp_blocks_set_enabled(blocks ? 1 : 0);
        for (uint32_t k = 0; k < 16; ++k)
            psx_write_word(kData + 4 * k, 0x80F0E0D0u + 0x01030507u * k);
        for (size_t k = 0; k < c.code.size(); ++k)
            psx_write_word(kCode + 4 * uint32_t(k), c.code[k]);
        psx_advance_cycles(1); // the devices catch up once: the clock has a deadline ahead
        if (c.deadline_in) psx_next_service_cycle = psx_get_cycle_count() + c.deadline_in;
        cpu.gpr[mips::s0] = kData;
        cpu.gpr[mips::t0] = 0x7FFFFFF0u;
        cpu.gpr[mips::t1] = 0x12345;
        const uint64_t runs = interp_block_stats()->runs;
        run(kCode, kRet, 8);
        if (blocks) {
            EXPECT_GT(interp_block_stats()->runs, runs) << c.name;
        }
        return capture();
    }
};

TEST_P(InterpBlocksLoopTest, BothPathsAgree) {
    const LoopCase& c = GetParam();
    const Outcome ref = run_case(c, false);
    const Outcome blk = run_case(c, true);
    expect_same(ref, blk, c.name);
}

namespace loop_code {
using namespace mips;
constexpr uint32_t kCodeAt = 0x80100000u;
const uint32_t ret[] = {jr(ra), nop};
std::vector<uint32_t> with_return(std::vector<uint32_t> body) {
    body.insert(body.end(), std::begin(ret), std::end(ret));
    return body;
}
// Twenty register operations: room for a deadline to fall among them.
std::vector<uint32_t> alu_run(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k)
        v.push_back(addiu(v0, v0, int32_t(k + 1)));
    return v;
}
std::vector<uint32_t> deadline_code() {
    std::vector<uint32_t> v = alu_run(20);
    v.push_back(mem(MIPS_OP_LW, a0, 4, s0));
    v.push_back(addu(v0, v0, a0));
    const std::vector<uint32_t> more = alu_run(12);
    v.insert(v.end(), more.begin(), more.end());
    return with_return(v);
}
const uint32_t kNewWord = addiu(v0, v0, 7);
constexpr uint32_t t4 = 12;
inline uint32_t subu(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(MIPS_FN_SUBU, s, t, d);
}
inline uint32_t bne(uint32_t s, uint32_t t, int32_t words) {
    return i_type(MIPS_OP_BNE, s, t, uint32_t(words) & 0xFFFF);
}
// A loop whose multiplicand alternates between a small and a large magnitude: the product is
// read after a load and so the stall, and the credit it absorbs from, differ pass by pass.
std::vector<uint32_t> alternating_stall_loop() {
    return with_return({lui(t2, 0x7FFF), ori(t2, t2, 0xFFF0), addiu(t3, zero, 0x10),
                        addu(a3, t2, t3), addiu(t1, zero, 200),
                        // loop:
                        mult(t2, t0), mem(MIPS_OP_LW, a0, 0, s0), addiu(v0, v0, 1), mflo(v1),
                        addu(v0, v0, a0), subu(t2, a3, t2), addiu(t1, t1, -1), bne(t1, zero, -8),
                        addu(v0, v0, v1)});
}
// A loop led by a byte load, with another in its delay slot: both fold the clock.
std::vector<uint32_t> byte_load_loop() {
    return with_return({addu(a1, s0, zero), addiu(t1, zero, 100),
                        // loop:
                        mem(MIPS_OP_LBU, a0, 0, a1), addiu(t1, t1, -1), addu(v0, v0, a0),
                        mem(MIPS_OP_LH, a2, 2, s0), addu(v0, v0, a2), bne(t1, zero, -6),
                        mem(MIPS_OP_LBU, t4, 1, s0)});
}
// A product read right after a load: the read's own step retires the load, and the stall is
// shorter than the credit it absorbs from.
std::vector<uint32_t> product_after_load_loop() {
    return with_return({lui(t2, 0x7FFF), ori(t2, t2, 0xFFF0), addiu(t1, zero, 60),
                        // loop:
                        mult(t2, t0), addiu(v0, v0, 1), addiu(v0, v0, 2),
                        mem(MIPS_OP_LW, a0, 0, s0), mflo(v1), addu(v0, v0, v1), addiu(t1, t1, -1),
                        bne(t1, zero, -8), addu(v0, v0, a0)});
}
// A loop whose store lands beside its code on every other pass and in the data page between:
// a pass that starts with every execution-map bit set clears them mid-block.
std::vector<uint32_t> alternating_store_loop() {
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 0x800), addu(a3, t2, s0),
                        addiu(t1, zero, 40),
                        // loop:
                        addiu(v0, v0, 1), mem(MIPS_OP_SW, t1, 0, t2), addu(v0, v0, t1),
                        subu(t2, a3, t2), addiu(t1, t1, -1), bne(t1, zero, -6), addiu(v0, v0, 2)});
}
// A two-instruction loop entered with a load's credit still absorbing its issue cycles: the
// record its block starts from differs over the first passes, then settles.
std::vector<uint32_t> credit_draining_loop() {
    return with_return({mem(MIPS_OP_LW, a0, 0, s0), addiu(t1, zero, 10),
                        // loop:
                        bne(t1, zero, -1), addiu(t1, t1, -1)});
}
// A loop whose block starts with a divide, which runs with its steps before the rest replays.
std::vector<uint32_t> divide_loop() {
    return with_return({addiu(t1, zero, 12),
                        // loop:
                        divu(t0, t1), addiu(v0, v0, 1), addiu(t1, t1, -1), bne(t1, zero, -4),
                        addu(v0, v0, t1)});
}
// A loop that loads from and stores to the scratchpad among register arithmetic, in two blocks:
// neither is an access the loop makes itself.
std::vector<uint32_t> scratchpad_loop() {
    return with_return({lui(a2, 0x1F80), addiu(t1, zero, 20),
                        // loop:
                        addiu(v0, v0, 3), mem(MIPS_OP_LW, a0, 0, a2), addu(v0, v0, a0),
                        beq(zero, zero, 1), nop, addiu(v0, v0, 5), mem(MIPS_OP_SW, t1, 0, a2),
                        addiu(t1, t1, -1), bne(t1, zero, -9), addiu(v0, v0, 1)});
}
// A loop through four blocks of one page that reaches its third block from two others, one of
// which leaves a load in flight: the record the third block's branch leaves, and so the one the
// fourth block starts from, alternates pass by pass.
std::vector<uint32_t> alternating_entry_loop() {
    constexpr uint32_t t5 = 13;
    return with_return({addiu(t1, zero, 20),
                        // loop: odd passes go on at 4, even ones at 7
                        i_type(MIPS_OP_ANDI, t1, t5, 1), beq(t5, zero, 4), addiu(v0, v0, 1),
                        addiu(v0, v0, 2), beq(zero, zero, 4), mem(MIPS_OP_LW, a0, 0, s0),
                        addiu(v0, v0, 5), beq(zero, zero, 1), addiu(v0, v0, 7),
                        // 10: the block both reach
                        addiu(v1, v1, 1), addiu(v1, v1, 2), beq(zero, zero, 1), addiu(v1, v1, 3),
                        // 14: the block it branches to
                        addiu(v1, v1, 4), addiu(v1, v1, 5), addiu(t1, t1, -1), bne(t1, zero, -17),
                        addu(v0, v0, a0)});
}
// A loop that rewrites a word of a block it branches to on every other pass (and stores into
// the data page between), so that the block found there on one pass is dropped before the
// branch is taken again on the next.
std::vector<uint32_t> rewritten_target_loop() {
    constexpr uint32_t t5 = 13;
    const uint32_t w0 = addiu(v1, v1, 0);
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 20 * 4), addu(a3, t2, s0),
                        addiu(t1, zero, 12), lui(t5, w0 >> 16), ori(t5, t5, w0 & 0xFFFF),
                        // 6: loop
                        i_type(MIPS_OP_ANDI, t1, t3, 0xFF), r_type(MIPS_FN_OR, t3, t5, t3),
                        mem(MIPS_OP_SW, t3, 0, t2), subu(t2, a3, t2), beq(zero, zero, 1),
                        addiu(v0, v0, 1),
                        // 12
                        addiu(v0, v0, 3), beq(zero, zero, 1), addiu(v0, v0, 4),
                        // 15
                        addiu(v1, v1, 1), addiu(v1, v1, 2), beq(zero, zero, 1), addiu(v0, v0, 2),
                        // 19: the rewritten block (its word 20)
                        addiu(v1, v1, 4), addiu(v1, v1, 9), addiu(t1, t1, -1), bne(t1, zero, -17),
                        addu(v0, v0, v1)});
}
// A loop whose delay slot rewrites the first word of the block its branch goes to, on every
// pass: from the second pass on, the replayed store drops that block, and the replay leaves in
// the slot with the branch still to be taken.
std::vector<uint32_t> slot_rewriting_target_loop() {
    constexpr uint32_t t5 = 13;
    const uint32_t w0 = addiu(v1, v1, 0);
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 11 * 4), addiu(t1, zero, 12),
                        lui(t5, w0 >> 16), ori(t5, t5, w0 & 0xFFFF),
                        // 5: loop
                        addiu(v0, v0, 1), i_type(MIPS_OP_ANDI, t1, t3, 0xFF),
                        r_type(MIPS_FN_OR, t3, t5, t3), beq(zero, zero, 2),
                        mem(MIPS_OP_SW, t3, 0, t2), addiu(v0, v0, 9),
                        // 11: the rewritten block
                        addiu(v1, v1, 0), addiu(t1, t1, -1), bne(t1, zero, -9), addu(v0, v0, v1)});
}
// A loop through two blocks of a page whose second branches to a block cut short by the page's
// end: the replay stepping into that block ends where its ops end, or, when the block reads the
// scratchpad, leaves the replay there, and the ops run with their steps end where the block does.
// The loop's back branch lies in the next page.
std::vector<uint32_t> page_end_target_loop(bool reads_scratchpad) {
    std::vector<uint32_t> v(1029, nop);
    v[0] = addiu(t1, zero, 30);
    v[1] = beq(zero, zero, 1008); // to 1010
    v[2] = lui(a2, 0x1F80);
    // 1010: loop
    v[1010] = addiu(v0, v0, 1);
    v[1011] = beq(zero, zero, 2); // to 1014
    v[1012] = addiu(v1, v1, 1);
    v[1014] = addiu(v0, v0, 5);
    v[1015] = beq(zero, zero, 4); // to 1020
    v[1016] = addiu(v1, v1, 2);
    // 1020: the block the page's end cuts short
    v[1020] = addiu(v0, v0, 2);
    v[1021] = reads_scratchpad ? mem(MIPS_OP_LW, a0, 0, a2) : addu(a0, a0, v0);
    v[1022] = addu(v1, v1, v0);
    v[1023] = addiu(v0, v0, 4);
    // 1024: the next page
    v[1024] = addiu(t1, t1, -1);
    v[1025] = bne(t1, zero, -16); // to 1010
    v[1027] = jr(ra);
    return v;
}
// A loop on its own block whose delay slot loads alternately from the scratchpad and from RAM:
// every other pass leaves the replay at its last op, and the record it then leaves differs from
// the one the replayed passes leave.
std::vector<uint32_t> alternating_slot_load_loop() {
    return with_return({lui(a2, 0x1F80), addu(a3, a2, s0), addu(t2, s0, zero), addiu(t1, zero, 20),
                        // 4: loop
                        addiu(v0, v0, 1), subu(t2, a3, t2), addiu(t1, t1, -1), bne(t1, zero, -4),
                        mem(MIPS_OP_LW, a0, 0, t2)});
}
// A loop on its own block whose delay slot reads the product of a multiplicand alternating
// between a large and a small magnitude: the stall at the block's end varies pass by pass.
std::vector<uint32_t> slot_stall_loop() {
    return with_return({lui(t2, 0x7FFF), ori(t2, t2, 0xFFF0), addiu(t3, zero, 0x10),
                        addu(a3, t2, t3), addiu(t1, zero, 40),
                        // 5: loop
                        mult(t2, t0), mem(MIPS_OP_LW, a0, 0, s0), addiu(v0, v0, 1),
                        subu(t2, a3, t2), addiu(t1, t1, -1), bne(t1, zero, -6), mflo(v1)});
}
// A loop on its own block that stores beside its code late in every pass, clearing the page's
// execution-map bits, and whose load faults (a misaligned address) earlier in its last pass: the
// ops between the load and the store never run again after the clear, so their bits stay clear.
std::vector<uint32_t> store_then_fault_loop() {
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 0x800), addiu(t1, zero, 10),
                        addu(a1, s0, zero),
                        // 4: loop
                        addiu(v0, v0, 1), mem(MIPS_OP_LW, a0, 0, a1), addiu(v0, v0, 2),
                        addiu(t1, t1, -1), i_type(MIPS_OP_SLTIU, t1, t3, 2), addu(a1, s0, t3),
                        mem(MIPS_OP_SW, t1, 0, t2), bne(t1, zero, -8), addiu(v0, v0, 3)});
}
// As above, but the store lands beside the code only on every other pass, and the load faults
// on a pass after one whose store went to the data page: the bits of that pass stand.
std::vector<uint32_t> alternate_store_then_fault_loop() {
    return with_return({lui(a2, kCodeAt >> 16), ori(a2, a2, 0x800), addu(a3, a2, s0),
                        addu(t2, s0, zero), addiu(t1, zero, 10), addu(a1, s0, zero),
                        // 6: loop
                        addiu(v0, v0, 1), mem(MIPS_OP_LW, a0, 0, a1), addiu(v0, v0, 2),
                        addiu(t1, t1, -1), i_type(MIPS_OP_SLTIU, t1, t3, 2), addu(a1, s0, t3),
                        mem(MIPS_OP_SW, t1, 0, t2), subu(t2, a3, t2), bne(t1, zero, -9),
                        addiu(v0, v0, 3)});
}
// Loops on their own block whose delay slot stores beside their code: a pass's store clears
// every execution-map bit it set, so only the ops after the last such store keep theirs.
// Every pass stores beside the code.
std::vector<uint32_t> slot_store_loop() {
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 0x800), addiu(t1, zero, 300),
                        // 3: loop
                        addiu(v0, v0, 1), addu(v0, v0, t1), addiu(t1, t1, -1), bne(t1, zero, -4),
                        mem(MIPS_OP_SW, t1, 0, t2)});
}
// The store lands in the data page on every other pass, the last one included, and beside the
// code between.
std::vector<uint32_t> alternating_slot_store_loop() {
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 0x800), addu(a3, t2, s0),
                        addiu(t1, zero, 41),
                        // 4: loop
                        addiu(v0, v0, 1), addu(v0, v0, t1), subu(t2, a3, t2), addiu(t1, t1, -1),
                        bne(t1, zero, -5), mem(MIPS_OP_SW, t1, 0, t2)});
}
// The load faults (a misaligned address) early in the last pass, after a pass that stored
// beside the code: only the ops before the load ran since the clear.
std::vector<uint32_t> slot_store_then_fault_loop() {
    return with_return({lui(t2, kCodeAt >> 16), ori(t2, t2, 0x800), addiu(t1, zero, 10),
                        addu(a1, s0, zero),
                        // 4: loop
                        addiu(v0, v0, 1), mem(MIPS_OP_LW, a0, 0, a1), addiu(v0, v0, 2),
                        addiu(t1, t1, -1), i_type(MIPS_OP_SLTIU, t1, t3, 2), addu(a1, s0, t3),
                        bne(t1, zero, -7), mem(MIPS_OP_SW, t1, 0, t2)});
}
// The product's stall varies pass by pass, so some passes leave the replay at the read.
std::vector<uint32_t> slot_store_stall_loop() {
    return with_return(
        {lui(t2, 0x7FFF), ori(t2, t2, 0xFFF0), addiu(t3, zero, 0x10), addu(a3, t2, t3),
         addiu(t1, zero, 60), lui(a2, kCodeAt >> 16), ori(a2, a2, 0x800),
         // 7: loop
         mult(t2, t0), mem(MIPS_OP_LW, a0, 0, s0), addiu(v0, v0, 1), mflo(v1), addu(v0, v0, a0),
         subu(t2, a3, t2), addiu(t1, t1, -1), bne(t1, zero, -8), mem(MIPS_OP_SW, v1, 0, a2)});
}
} // namespace loop_code

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpBlocksLoopTest,
    testing::Values(
        LoopCase{"misaligned_load_in_a_delay_slot",
                 loop_code::with_return({mips::addiu(mips::a0, mips::s0, 1),
                                         mips::beq(mips::zero, mips::zero, 2),
                                         mips::mem(MIPS_OP_LW, mips::a1, 0, mips::a0),
                                         mips::addiu(mips::v0, mips::zero, 9)})},
        LoopCase{"misaligned_store",
                 loop_code::with_return({mips::addiu(mips::v0, mips::zero, 3),
                                         mips::mem(MIPS_OP_SW, mips::t1, 2, mips::s0),
                                         mips::addiu(mips::v0, mips::zero, 9)})},
        LoopCase{"misaligned_jump_register",
                 {mips::addiu(mips::a0, mips::s0, 2), mips::jr(mips::a0), mips::nop}},
        LoopCase{"overflow_in_a_delay_slot",
                 loop_code::with_return({mips::beq(mips::zero, mips::zero, 2),
                                         mips::add(mips::v0, mips::t0, mips::t0),
                                         mips::addiu(mips::v0, mips::zero, 9)})},
        LoopCase{
            "multiply_read_at_once",
            loop_code::with_return({mips::mult(mips::t0, mips::t1), mips::mflo(mips::v0),
                                    mips::mfhi(mips::v1), mips::divu(mips::t0, mips::t1),
                                    mips::addiu(mips::a0, mips::a0, 1), mips::mfhi(mips::a1)})},
        LoopCase{"loads_of_every_width",
                 loop_code::with_return({mips::mem(MIPS_OP_LB, mips::a0, 3, mips::s0),
                                         mips::mem(MIPS_OP_LB, mips::a0, 1, mips::s0),
                                         mips::mem(MIPS_OP_LBU, mips::a1, 7, mips::s0),
                                         mips::mem(MIPS_OP_LH, mips::a2, 2, mips::s0),
                                         mips::addu(mips::v0, mips::a2, mips::a0),
                                         mips::mem(MIPS_OP_LHU, mips::a3, 6, mips::s0),
                                         mips::mem(MIPS_OP_LW, mips::v1, 8, mips::s0),
                                         mips::addu(mips::v0, mips::v0, mips::v1),
                                         mips::mem(MIPS_OP_SB, mips::a0, 12, mips::s0),
                                         mips::mem(MIPS_OP_SH, mips::a2, 14, mips::s0)})},
        LoopCase{"multiply_read_in_the_next_block",
                 loop_code::with_return({mips::mult(mips::t0, mips::t1),
                                         mips::addiu(mips::v0, mips::v0, 1),
                                         mips::beq(mips::zero, mips::zero, 1), mips::nop,
                                         mips::mflo(mips::v1), mips::mfhi(mips::a0)})},
        LoopCase{"deadline_inside_a_block", loop_code::deadline_code(), 9},
        LoopCase{"store_into_a_later_word_of_the_block",
                 loop_code::with_return(
                     {mips::lui(mips::t2, loop_code::kCodeAt >> 16),
                      mips::lui(mips::t3, loop_code::kNewWord >> 16),
                      mips::ori(mips::t3, mips::t3, loop_code::kNewWord & 0xFFFF),
                      mips::mem(MIPS_OP_SW, mips::t3, 24, mips::t2),
                      mips::addiu(mips::v0, mips::zero, 1), mips::addiu(mips::v0, mips::v0, 2),
                      mips::addiu(mips::v0, mips::v0, 100)})},
        // A loop on its own block whose first op stores beside its code: each store clears the
        // page's execution-map bits and the ops after it must set theirs again on every pass.
        LoopCase{"loop_storing_beside_its_code",
                 loop_code::with_return(
                     {mips::lui(mips::t2, loop_code::kCodeAt >> 16),
                      mips::ori(mips::t2, mips::t2, 0x800), mips::addiu(mips::t1, mips::zero, 300),
                      mips::mem(MIPS_OP_SW, mips::t1, 0, mips::t2),
                      mips::addu(mips::v0, mips::v0, mips::t1), mips::addiu(mips::t1, mips::t1, -1),
                      mips_i_type(MIPS_OP_BNE, mips::t1, mips::zero, uint32_t(-4)),
                      mips::addiu(mips::t2, mips::t2, 4)})},
        LoopCase{"multiply_stall_varies_in_a_loop", loop_code::alternating_stall_loop()},
        LoopCase{"multiply_stall_loop_across_a_deadline", loop_code::alternating_stall_loop(), 777},
        LoopCase{"byte_loads_in_a_loop", loop_code::byte_load_loop()},
        LoopCase{"byte_loads_in_a_loop_across_a_deadline", loop_code::byte_load_loop(), 333},
        LoopCase{"product_read_right_after_a_load", loop_code::product_after_load_loop()},
        LoopCase{"scratchpad_accesses_in_a_loop", loop_code::scratchpad_loop()},
        LoopCase{"store_beside_code_on_alternate_passes", loop_code::alternating_store_loop()},
        LoopCase{"loop_entered_with_a_credit_to_absorb", loop_code::credit_draining_loop()},
        LoopCase{"loop_led_by_a_divide", loop_code::divide_loop()},
        LoopCase{"block_reached_with_alternating_records", loop_code::alternating_entry_loop()},
        LoopCase{"product_read_in_the_delay_slot", loop_code::slot_stall_loop()},
        LoopCase{"loop_storing_beside_its_code_faults_on_its_last_pass",
                 loop_code::store_then_fault_loop()},
        LoopCase{"loop_storing_beside_its_code_on_alternate_passes_faults",
                 loop_code::alternate_store_then_fault_loop()},
        LoopCase{"slot_loading_from_the_scratchpad_on_alternate_passes",
                 loop_code::alternating_slot_load_loop()},
        LoopCase{"loop_rewriting_a_block_it_branches_to", loop_code::rewritten_target_loop()},
        LoopCase{"branch_to_a_block_the_page_end_cuts_short",
                 loop_code::page_end_target_loop(false)},
        LoopCase{"branch_to_a_block_the_page_end_cuts_short_reading_the_scratchpad",
                 loop_code::page_end_target_loop(true)},
        LoopCase{"delay_slot_rewriting_the_block_its_branch_goes_to",
                 loop_code::slot_rewriting_target_loop()},
        LoopCase{"delay_slot_storing_beside_its_code", loop_code::slot_store_loop()},
        LoopCase{"delay_slot_storing_beside_its_code_across_a_deadline",
                 loop_code::slot_store_loop(), 1234},
        LoopCase{"delay_slot_storing_beside_its_code_on_alternate_passes",
                 loop_code::alternating_slot_store_loop()},
        LoopCase{"delay_slot_storing_beside_its_code_faults_on_its_last_pass",
                 loop_code::slot_store_then_fault_loop()},
        LoopCase{"delay_slot_storing_beside_its_code_with_a_varying_stall",
                 loop_code::slot_store_stall_loop()}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// A device deadline at each cycle of several passes of loops that stall on a product or fold
// the clock at a byte load: wherever it falls (before a fold, inside a stall, short of the rest
// of a block), both paths agree.
TEST_F(InterpBlocksLoopTest, ADeadlineAtEachCycleOfLoopsThatFoldTheClock) {
    const std::vector<uint32_t> loops[] = {loop_code::product_after_load_loop(),
                                           loop_code::alternating_stall_loop(),
                                           loop_code::byte_load_loop()};
    for (const std::vector<uint32_t>& code : loops) {
        for (uint32_t in = 300; in < 330; ++in) {
            const LoopCase c{"deadline", code, in};
            const Outcome ref = run_case(c, false);
            const Outcome blk = run_case(c, true);
            expect_same(ref, blk, "deadline after " + std::to_string(in) + " cycles");
        }
    }
}

// The check point at every loop branch, taken by the block chain's own quiet path when nothing is
// pending and by the general path otherwise: from each interrupt state the loop must end in the
// same machine state with the same check bookkeeping (counts, the last check's cycle).
struct CheckCase {
    const char* name;
    uint32_t i_stat, i_mask;
    uint32_t sr, cause;
    uint32_t
        maintenance_due_in; // 0: far away; else the periodic polls fall due this many checks on
    int32_t idle_skip;
    uint32_t passes = 40; // a long loop crosses the interpreter's debug polls
    // The loop branches over an instruction on odd passes, so that every pass runs through two
    // of three blocks, each ending at a check point that leads to another block of the page.
    bool branchy = false;
    // Non-zero: the first root counter counts the clock and raises its line this many cycles
    // after the loop starts, once.
    uint16_t timer_target = 0;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

struct CheckCounts {
    uint64_t entries, fast_none, fast_sr, total;
    uint32_t fast_maintenance;
    uint64_t last_cycle;
    uint32_t last_pc;
    int dispatches; // the guard hands back to the caller after a fixed count of instructions
};

class InterpBlocksCheckTest : public InterpBlocksTest,
                              public testing::WithParamInterface<CheckCase> {
  protected:
    void TearDown() override {
        i_stat = i_mask = 0;
        psx_idle_skip_set(-1);
        InterpBlocksTest::TearDown();
    }

    Outcome run_case(const CheckCase& c, bool blocks, CheckCounts* counts) {
        fresh_machine();
        interp_blocks_set_enabled(blocks ? 1 : 0);
        using namespace mips;
        // Passes of a loop whose branch is a check point, with a store in its delay slot.
        if (c.branchy)
            put(kCode, {lui(t1, c.passes >> 16), ori(t1, t1, c.passes & 0xFFFF),
                        lui(s0, kData >> 16), addu(t2, t2, t1), i_type(MIPS_OP_ANDI, t1, t3, 1),
                        beq(t3, zero, 2), nop, addiu(t2, t2, 3), addiu(t1, t1, -1),
                        mips_i_type(MIPS_OP_BNE, t1, zero, uint32_t(-7)),
                        mem(MIPS_OP_SW, t2, 0, s0), addu(v0, t2, zero), jr(ra), nop});
        else
            put(kCode, {lui(t1, c.passes >> 16), ori(t1, t1, c.passes & 0xFFFF),
                        lui(s0, kData >> 16), addu(t2, t2, t1), addiu(t1, t1, -1),
                        mips_i_type(MIPS_OP_BNE, t1, zero, uint32_t(-3)),
                        mem(MIPS_OP_SW, t2, 0, s0), addu(v0, t2, zero), jr(ra), nop});
        psx_advance_cycles(1);
        i_stat = c.i_stat;
        i_mask = c.i_mask;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause;
        psx_idle_skip_set(c.idle_skip);
        g_irq_fast_maintenance =
            c.maintenance_due_in ? PSX_IRQ_MAINTENANCE_MASK + 1 - c.maintenance_due_in : 0;
        if (c.timer_target) {
            psx_write_word(PSX_TIMERS_BASE + 8, c.timer_target);
            psx_write_word(PSX_TIMERS_BASE + 4, PSX_TIMER_MODE_IRQ_ON_TARGET);
        }
        const CheckCounts before{s_irq_path_entry,
                                 s_irq_path_fast_none,
                                 psx_exception_stats()->irq_path_fast_sr,
                                 psx_interrupt_total_checks(),
                                 0,
                                 0,
                                 0,
                                 0};
        const int dispatches = run(kCode, kRet, 1000);
        EXPECT_GE(dispatches, 1);
        *counts = CheckCounts{s_irq_path_entry - before.entries,
                              s_irq_path_fast_none - before.fast_none,
                              psx_exception_stats()->irq_path_fast_sr - before.fast_sr,
                              psx_interrupt_total_checks() - before.total,
                              psx_interrupt_fast_maintenance(),
                              psx_last_irq_check_cycle(),
                              psx_last_irq_check_pc(),
                              dispatches};
        return capture();
    }
};

TEST_P(InterpBlocksCheckTest, BothPathsAgree) {
    const CheckCase& c = GetParam();
    CheckCounts ref_counts{}, blk_counts{};
    const Outcome ref = run_case(c, false, &ref_counts);
    const uint64_t runs = interp_block_stats()->runs;
    const Outcome blk = run_case(c, true, &blk_counts);
    EXPECT_GT(interp_block_stats()->runs, runs) << "the loop ran as decoded blocks";
    // Odd passes add 3 more in the branchy loop.
    EXPECT_EQ(ref.result, uint32_t(uint64_t(c.passes) * (c.passes + 1) / 2 +
                                   (c.branchy ? 3ull * ((c.passes + 1) / 2) : 0)));
    expect_same(ref, blk, c.name);
    EXPECT_GE(ref_counts.entries, c.passes) << "every pass checked";
    EXPECT_EQ(blk_counts.entries, ref_counts.entries);
    EXPECT_EQ(blk_counts.fast_none, ref_counts.fast_none);
    EXPECT_EQ(blk_counts.fast_sr, ref_counts.fast_sr);
    EXPECT_EQ(blk_counts.total, ref_counts.total);
    EXPECT_EQ(blk_counts.fast_maintenance, ref_counts.fast_maintenance);
    EXPECT_EQ(blk_counts.last_cycle, ref_counts.last_cycle);
    EXPECT_EQ(blk_counts.last_pc, ref_counts.last_pc);
    EXPECT_EQ(blk_counts.dispatches, ref_counts.dispatches);
    // Three instructions of each pass count towards the guard (the delay slots do not); five
    // or six in the branchy loop.
    if ((c.branchy ? 5ull : 3ull) * c.passes > 1000000) {
        EXPECT_GE(ref_counts.dispatches, 2) << "the guard fell in the loop";
    }
}

constexpr uint32_t kSrOpen = 0x401;        // IEc and the hardware line's mask bit
constexpr uint32_t kSrSoftware = 0x100;    // the first software interrupt's mask bit, IEc closed
constexpr uint32_t kCauseSoftware = 0x100; // the first software interrupt raised

INSTANTIATE_TEST_SUITE_P(
    States, InterpBlocksCheckTest,
    testing::Values(
        CheckCase{"nothing_pending", 0, 0, kSrOpen, 0, 0, 0},
        CheckCase{"line_raised_but_masked", 1, 0, kSrOpen, 0, 0, 0},
        CheckCase{"line_pending_sr_closed", 1, 1, 0, 0, 0, 0},
        CheckCase{"software_interrupt_masked_by_iec", 0, 0, kSrSoftware, kCauseSoftware, 0, 0},
        CheckCase{"polls_fall_due_in_the_loop", 0, 0, kSrOpen, 0, 17, 0},
        CheckCase{"idle_skip_on", 0, 0, kSrOpen, 0, 0, 1},
        CheckCase{"long_loop_across_debug_polls", 0, 0, kSrOpen, 0, 0, 0, 3000},
        CheckCase{"polls_fall_due_in_a_long_loop", 0, 0, kSrOpen, 0, 2500, 0, 3000},
        // Past the interpreter's guard: the dispatch hands back at the same place.
        CheckCase{"loop_across_the_guard", 0, 0, kSrOpen, 0, 0, 0, 340000},
        // The same through blocks that branch to one another.
        CheckCase{"branchy_nothing_pending", 0, 0, kSrOpen, 0, 0, 0, 40, true},
        CheckCase{"branchy_line_pending_sr_closed", 1, 1, 0, 0, 0, 0, 40, true},
        CheckCase{"branchy_polls_fall_due_in_a_long_loop", 0, 0, kSrOpen, 0, 2500, 0, 3000, true},
        CheckCase{"branchy_loop_across_the_guard", 0, 0, kSrOpen, 0, 0, 0, 200000, true},
        // The line rises between two check points with the interrupt closed in SR: from the
        // first check after it, each counts the closed state instead of a quiet one.
        CheckCase{"timer_line_rises_in_the_loop", 0, 1u << PSX_TIMER_IRQ_LINE_0, 0, 0, 0, 0, 60,
                  false, 150},
        CheckCase{"branchy_timer_line_rises_in_the_loop", 0, 1u << PSX_TIMER_IRQ_LINE_0, 0, 0, 0, 0,
                  60, true, 150}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

} // namespace
