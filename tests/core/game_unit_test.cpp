// The game's generated unit in the dispatcher: taken only for the executable it was generated
// from, run only once the game started, and only while the function's code in RAM is still
// that executable's; otherwise the address runs in the interpreter.
#include "core/code_coherence.h"
#include "core/cpu/game_unit.h"
#include "core/session_values.h"
#include "core/util/crc32.h"
#include "dispatch_fixture.h"
#include "platform/mips_isa.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kText = 0x10000, kTextSize = 0x400;
constexpr uint32_t kFuncA = 0x10000, kFuncB = 0x10100, kData = 0x10108;
constexpr uint32_t kReturn = 0x80010300; // where the callers' calls return to

int s_native_runs = 0;

// The generated form of `jr ra; nop` with a mark that it ran natively.
void native_return(CPUState* cpu) {
    ++s_native_runs;
    cpu->pc = cpu->gpr[MIPS_R_RA];
}

const PsxDispatchEntry kTable[] = {{kFuncA, native_return}, {kFuncB, native_return}};
const uint32_t kEnds[] = {kFuncA + 8, kFuncB + 8};

class GameUnitTest : public DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        psx_set_overlay_region_floor(kText + kTextSize);
        const uint32_t jr_ra = mips_r_type(MIPS_FN_JR, MIPS_R_RA, 0, 0, 0);
        // B sets v0 before it returns, so an interpreted run shows in v0.
        put_words(kFuncA, {jr_ra, 0});
        put_words(kFuncB, {jr_ra, mips_i_type(MIPS_OP_ADDIU, 0, MIPS_R_V0, 5), 0x12345678});
        text.assign(ram + kText, ram + kText + kTextSize);
        unit = PsxGameUnit{
            kTable, kEnds, 2, kText, kTextSize, crc32_compute(text.data(), kTextSize), "test_game"};
        psx_game_unit_offer(&unit);
        s_native_runs = 0;
    }
    void TearDown() override {
        psx_game_unit_offer(nullptr);
        psx_game_unit_match_text(0, nullptr, 0);
        unsetenv("PSX_FORCE_INTERP");
        psx_env_reset_cache();
        DispatchTest::TearDown();
    }

    // Each case of a table on a machine of its own (the first has the fixture's).
    void fresh_machine(bool first) {
        if (first) return;
        TearDown();
        SetUp();
    }

    // The project registers the executable's text; the game starts at A's entry.
    void boot(uint32_t game_entry = 0x80010000) {
        dirty_ram_register_text_image(kText, text.data(), kTextSize);
        fntrace_set_game_range(game_entry);
    }

    // A call of the function at `target` from code that continues at kReturn.
    void call(uint32_t target) {
        cpu.gpr[MIPS_R_RA] = kReturn;
        cpu.gpr[MIPS_R_SP] = 0x801FFF00;
        psx_dispatch_call(&cpu, target, kReturn);
    }

    PsxGameUnit unit{};

  public:
    // What the cases' changes reach.
    using DispatchTest::put_words;
    std::vector<uint8_t> text;
};

TEST_F(GameUnitTest, UnchangedFunctionsRunNativelyOnceTheGameStarted) {
    boot();
    ASSERT_EQ(psx_game_unit_active(), &unit);
    call(0x80010000); // the game's entry: it starts here
    call(0x80010100);
    EXPECT_EQ(s_native_runs, 2);
    EXPECT_EQ(cpu.gpr[MIPS_R_V0], 0u) << "B's delay slot ran interpreted";
    EXPECT_EQ(psx_game_unit_stats()->native, 2u);
    EXPECT_EQ(psx_game_unit_stats()->refused, 0u);
}

// Each case changes the machine before B is called; B runs natively only while its own code
// is the executable's.
TEST_F(GameUnitTest, ChangedCodeRunsInTheInterpreterAndChangedDataDoesNot) {
    const struct {
        const char* what;
        void (*change)(GameUnitTest&);
        bool native;
        uint64_t refused;
    } cases[] = {
        {"nothing changed", [](GameUnitTest&) {}, true, 0},
        {"the data word after B changed",
         [](GameUnitTest&) { psx_write_word(0x80000000 | kData, 0xCAFEF00D); }, true, 0},
        {"B's delay slot overwritten by a store",
         [](GameUnitTest&) {
             psx_write_word(0x80000000 | (kFuncB + 4), mips_i_type(MIPS_OP_ADDIU, 0, MIPS_R_V0, 9));
         },
         false, 1},
        {"B's page loaded by DMA with other code",
         [](GameUnitTest& t) {
             const uint32_t other = mips_i_type(MIPS_OP_ADDIU, 0, MIPS_R_V0, 9);
             t.put_words(kFuncB + 4, {other});
             dirty_ram_mark_executable_range(kFuncB, 8);
         },
         false, 1},
        {"the same bytes loaded again by DMA",
         [](GameUnitTest&) { dirty_ram_mark_executable_range(kFuncB, 8); }, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine(&c == cases);
        boot();
        call(0x80010000);
        cpu.gpr[MIPS_R_V0] = 0;
        s_native_runs = 0;
        c.change(*this);
        call(0x80010100);
        EXPECT_EQ(s_native_runs, c.native ? 1 : 0);
        EXPECT_EQ(cpu.gpr[MIPS_R_V0], c.native ? 0u : 9u) << "the interpreter ran the new code";
        EXPECT_EQ(psx_game_unit_stats()->refused, c.refused);
        EXPECT_EQ(cpu.pc, 0u) << "the call returned to its caller";
    }
}

// Code of the text the unit has no entry for (a walk's gap, a slice's stop inside a block) runs
// in the interpreter; the functions beside it stay native.
TEST_F(GameUnitTest, AnAddressWithoutAnEntryRunsInTheInterpreter) {
    const uint32_t jr_ra = mips_r_type(MIPS_FN_JR, MIPS_R_RA, 0, 0, 0);
    put_words(0x10200, {mips_i_type(MIPS_OP_ADDIU, 0, MIPS_R_V0, 7), jr_ra, 0});
    text.assign(ram + kText, ram + kText + kTextSize);
    unit.text_crc32 = crc32_compute(text.data(), kTextSize);
    boot();
    call(0x80010000);
    call(0x80010200);
    EXPECT_EQ(cpu.gpr[MIPS_R_V0], 7u);
    EXPECT_EQ(psx_game_unit_stats()->unlisted, 1u);
    call(0x80010100);
    EXPECT_EQ(s_native_runs, 2) << "B, in the same page, still runs natively";
    EXPECT_EQ(psx_game_unit_stats()->refused, 0u);
}

// A game whose executable is not the unit's runs its text interpreted once it started.
TEST_F(GameUnitTest, AnotherExecutablesTextRunsInTheInterpreterOnceTheGameStarted) {
    unit.text_crc32 ^= 1;
    boot();
    ASSERT_EQ(psx_game_unit_active(), nullptr);
    call(0x80010000);
    call(0x80010100);
    EXPECT_EQ(s_native_runs, 0);
    EXPECT_EQ(cpu.gpr[MIPS_R_V0], 5u) << "B ran in the interpreter";
    EXPECT_EQ(cpu.pc, 0u) << "the call returned to its caller";
}

TEST_F(GameUnitTest, NoNativeCodeForAnotherExecutableBeforeTheGameOrWithTheInterpreterForced) {
    const struct {
        const char* what;
        void (*prepare)(GameUnitTest&);
        uint32_t game_entry;
        bool active;
    } cases[] = {
        {"another executable's text", [](GameUnitTest& t) { t.text[0x200] ^= 1; }, 0x80010200,
         false},
        {"before the game started", [](GameUnitTest&) {}, 0x80010200, true},
        {"PSX_FORCE_INTERP",
         [](GameUnitTest&) {
             setenv("PSX_FORCE_INTERP", "1", 1);
             psx_env_reset_cache();
         },
         0x80010000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_machine(&c == cases);
        c.prepare(*this);
        // As the BIOS's load leaves it: the text to be interpreted until the game starts.
        dirty_ram_mark_executable_range(kText, kTextSize);
        boot(c.game_entry);
        EXPECT_EQ(psx_game_unit_active() != nullptr, c.active);
        call(0x80010000);
        call(0x80010100);
        EXPECT_EQ(s_native_runs, 0);
        EXPECT_EQ(cpu.gpr[MIPS_R_V0], 5u) << "B ran in the interpreter";
        EXPECT_EQ(psx_game_unit_stats()->native, 0u);
    }
}

} // namespace
