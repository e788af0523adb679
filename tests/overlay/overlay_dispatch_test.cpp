// Dispatch of native overlay functions against guest code assembled by the cross toolchain:
// validation against live RAM as bus stores change it, the delay-slot rule as the cross objdump
// reads the code, and escapes by long jump out of native calls.
#include "overlay_fixture.h"

#include "core/bios_module.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "core/session_values.h"
#include "debug/debug_server_reply.h"
#include "debug/overlay_loader_commands.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_escape.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_native.h"
#include "overlay/overlay_native_state.h"
#include "overlay/overlay_range_entry.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct GuestFunc {
    const char* name;
    uint32_t address; // KSEG0
    const char* source;
    bool valid; // what the delay-slot rule must answer
};

// Each function is assembled on its own; the last three break the rule in the ways the generated
// code cannot follow.
const GuestFunc kFuncs[] = {
    {"loop", 0x80100000u,
     "addu $v0,$zero,$zero\n addiu $t0,$zero,8\n1: addu $v0,$v0,$a0\n addiu $t0,$t0,-1\n"
     " bne $t0,$zero,1b\n addiu $a0,$a0,3\n jr $ra\n nop\n",
     true},
    {"last_word_branch", 0x80100100u, "addiu $v0,$zero,1\n jr $ra\n", false},
    {"branch_likely", 0x80100200u, ".set mips2\n beql $a0,$zero,1f\n nop\n1: jr $ra\n nop\n",
     false},
    {"cop_branch", 0x80100300u, "bc2t 1f\n nop\n1: jr $ra\n nop\n", false},
    {"branch_in_slot", 0x80100400u, "beq $a0,$zero,1f\n j 1f\n1: jr $ra\n nop\n", false},
    {"leaf", 0x80100500u, "addiu $v0,$zero,5\n jr $ra\n nop\n", true},
};
constexpr uint32_t kLeaf = 0x80100500u;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// What the cross objdump says the delay-slot rule must answer: no branch-likely or coprocessor
// branch, and every branch followed, inside the code, by a word that is not one.
bool objdump_says_valid(const std::string& listing) {
    static const std::vector<std::string> branches = {
        "j",    "jal",  "jr",   "jalr", "b",    "bal",  "beq",    "bne",
        "beqz", "bnez", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"};
    std::vector<std::string> ops;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string word, op;
        fields >> word >> op;
        if (!op.empty()) ops.push_back(op);
    }
    auto is_branch = [&](const std::string& op) {
        return std::find(branches.begin(), branches.end(), op) != branches.end();
    };
    static const std::vector<std::string> likely = {
        "beql", "bnel", "blezl", "bgtzl", "bltzl", "bgezl", "beqzl", "bnezl", "bltzall", "bgezall"};
    auto is_refused = [&](const std::string& op) {
        return (op.size() > 3 && op.rfind("bc", 0) == 0 && op[2] >= '0' && op[2] <= '3') ||
               std::find(likely.begin(), likely.end(), op) != likely.end();
    };
    for (size_t i = 0; i < ops.size(); ++i) {
        if (is_refused(ops[i])) return false;
        if (!is_branch(ops[i])) continue;
        if (i + 1 >= ops.size() || is_branch(ops[i + 1]) || is_refused(ops[i + 1])) return false;
    }
    return !ops.empty();
}

std::jmp_buf g_escape;
uint64_t g_handler_epoch;
int g_hook_mode;
uint32_t g_inner_address;

struct Observed {
    int depth;
    uint32_t inprogress;
    uint32_t phase;
};
Observed g_in_handler;

enum {
    kHookNone,
    kHookSchedulerEscape,
    kHookEnterException,
    kHookExceptionEscape,
    kHookGuestException,
};

// The guest code of tests/guest/overlay/exc_escape.S and its places.
constexpr uint32_t kExcCode = 0x80110000u;
constexpr uint32_t kExcLanding = kExcCode + 0x18;
constexpr uint32_t kExcNative = kExcCode + 0x100;
constexpr uint32_t kExcReturn = kExcCode + 0x200;
enum { kLeaveByRfe, kLeaveByLongjmp };
int g_leave_by;
uint32_t g_raiser; // the native function that raises the interrupt

// The native functions' hook: escapes the way the runtime does, through the loader's fix-ups.
void hook(CPUState* cpu, uint32_t address) {
    if (g_hook_mode == kHookSchedulerEscape) {
        overlay_loader_shadow_scheduler_escape_fixup();
        std::longjmp(g_escape, 1);
    }
    (void)address;
    if (g_hook_mode == kHookEnterException) {
        // A guest exception taken inside the outer call: its handler runs a native call that
        // leaves by the exception frame's long jump.
        std::jmp_buf outer;
        std::memcpy(outer, g_escape, sizeof outer);
        g_handler_epoch = psx_exception_setjmp_epoch_advance();
        const uint32_t phase = psx_exec_phase();
        if (setjmp(g_escape) == 0) {
            g_hook_mode = kHookExceptionEscape;
            overlay_loader_dispatch(cpu, g_inner_address);
            ADD_FAILURE() << "the inner call returned";
        }
        g_hook_mode = kHookEnterException;
        g_in_handler = {overlay_loader_active_depth(), overlay_loader_native_inprogress(),
                        psx_exec_phase()};
        psx_exec_phase_set(phase);
        std::memcpy(g_escape, outer, sizeof outer);
        return;
    }
    if (g_hook_mode == kHookExceptionEscape) {
        overlay_loader_shadow_escape_fixup(g_handler_epoch);
        std::longjmp(g_escape, 1);
    }
    if (g_hook_mode == kHookGuestException && address == g_raiser) {
        // The vertical blank, enabled, taken at the native code's own check point.
        i_mask = 1u;
        i_stat |= 1u;
        cpu->cop0[PSX_COP0_SR] = 0x401u;
        overlay_ci_at_wrapper(cpu, g_raiser + 8);
        return;
    }
    if (g_hook_mode == kHookGuestException && address == kExcNative) {
        // Called by the guest handler: the handler is left from inside this native call.
        g_in_handler = {overlay_loader_active_depth(), overlay_loader_native_inprogress(),
                        psx_exec_phase()};
        if (g_leave_by == kLeaveByRfe) {
            overlay_dispatch_call_probed(cpu, kExcReturn, cpu->gpr[31]);
        } else {
            cpu->pc = kExcLanding;
            psx_restore_state_escape();
        }
        ADD_FAILURE() << "the native call was not left";
    }
}

class DispatchTest : public OverlayTest {
  protected:
    void SetUp() override {
        OverlayTest::SetUp();
        g_hook_mode = kHookNone;
    }
    // Assembles a function into RAM at its address; returns the objdump listing.
    std::string assemble(const GuestFunc& f) {
        const fs::path s = dir() / (std::string(f.name) + ".S"),
                       o = dir() / (std::string(f.name) + ".o"),
                       b = dir() / (std::string(f.name) + ".bin");
        write_text(s, std::string(".set noreorder\n.set noat\n.text\n") + f.source +
                          "\n.globl fixture_end\nfixture_end:\n");
        int status = 0;
        shell_output(std::string(CORVANE_MIPS_AS_PATH) + " -EL -mips1 -o '" + o.string() + "' '" +
                         s.string() + "' 2>&1",
                     &status);
        EXPECT_EQ(status, 0) << f.name;
        shell_output(std::string(CORVANE_MIPS_OBJCOPY_PATH) + " -O binary -j .text '" + o.string() +
                         "' '" + b.string() + "'",
                     &status);
        EXPECT_EQ(status, 0) << f.name;
        // The section is padded; the function ends at its end label.
        const std::string symbols =
            shell_output(std::string(CORVANE_MIPS_OBJDUMP_PATH) + " -t '" + o.string() + "'");
        const size_t at = symbols.find("fixture_end");
        EXPECT_NE(at, std::string::npos);
        const uint32_t size =
            uint32_t(std::stoul(symbols.substr(symbols.rfind('\n', at) + 1, 8), nullptr, 16));
        const std::string code = slurp(b).substr(0, size);
        std::memcpy(ram + (f.address & 0x1FFFFF), code.data(), code.size());
        sizes_[f.address] = size;
        // The listing up to the end label.
        std::string listing = shell_output(std::string(CORVANE_MIPS_OBJDUMP_PATH) +
                                           " -d -m mips:6000 '" + o.string() + "'");
        const size_t end = listing.find("<fixture_end>:");
        return end == std::string::npos ? listing : listing.substr(0, end);
    }
    std::string python_crc(uint32_t address) {
        write_text(dir() / "code.bin",
                   std::string(reinterpret_cast<const char*>(ram + (address & 0x1FFFFF)),
                               sizes_[address]));
        return shell_output(std::string(CORVANE_PYTHON) +
                            " -c \"import zlib,sys; print('%08x' % "
                            "zlib.crc32(open(sys.argv[1],'rb').read()))\" " +
                            (dir() / "code.bin").string())
            .substr(0, 8);
    }
    // Every function of kFuncs in one library with a matching manifest.
    fs::path load_library(const std::string& extra = "", const char* name = "00100000_00000001",
                          bool load = true) {
        for (const GuestFunc& f : kFuncs)
            if (!sizes_.count(f.address)) assemble(f);
        std::ostringstream funcs, manifest;
        for (const GuestFunc& f : kFuncs) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08X", f.address);
            funcs << "X(" << hex << ") ";
            manifest << "F " << hex << " " << python_crc(f.address) << "\nR " << hex << " "
                     << std::hex << sizes_[f.address] << std::dec << "\n";
        }
        const fs::path lib = tier_dir("gcc") / (std::string(name) + ".so");
        build_library(lib, "-DFIX_HOOK " + extra + " '-DFIX_FUNCS=" + funcs.str() + "'");
        write_text(manifest_of(lib), manifest.str());
        if (!s_active) init_loader();
        if (!load) return lib;
        EXPECT_GE(load_one_dll(lib.c_str(), nullptr), 1);
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr);
        if (h) {
            auto** slot =
                reinterpret_cast<void (**)(CPUState*, uint32_t)>(dlsym(h, "fixture_hook"));
            EXPECT_NE(slot, nullptr);
            if (slot) *slot = &hook;
            hook_slot_ = slot;
            dlclose(h);
        }
        return lib;
    }
    void TearDown() override {
        psx_machine_attach_cpu(nullptr);
        if (hook_slot_) *hook_slot_ = nullptr;
        OverlayTest::TearDown();
    }
    // The machine's CPU for interpreted runs, with the guest functions in RAM.
    CPUState& attach_machine_cpu() {
        for (const GuestFunc& f : kFuncs)
            assemble(f);
        static CPUState cpu;
        psx_cpu_state_init(&cpu);
        psx_machine_attach_cpu(&cpu);
        return cpu;
    }
    static int call_leaf(CPUState& cpu) {
        cpu.gpr[31] = 0x80001000u;
        cpu.gpr[2] = 0;
        cpu.pc = 0;
        return overlay_loader_dispatch(&cpu, kLeaf);
    }
    static const OverlayDispatchCounters& counters() { return g_overlay_dispatch_counters; }

    std::map<uint32_t, uint32_t> sizes_;
    void (**hook_slot_)(CPUState*, uint32_t) = nullptr;
};

TEST_F(DispatchTest, DelaySlotRuleAgreesWithTheCrossObjdump) {
    for (const GuestFunc& f : kFuncs) {
        const std::string listing = assemble(f);
        EXPECT_EQ(objdump_says_valid(listing), f.valid) << f.name << "\n" << listing;
        const uint32_t start = f.address & 0x1FFFFF, len = sizes_[f.address];
        EXPECT_EQ(ranges_delay_slots_hashed(&start, &len, 1), f.valid ? 1 : 0) << f.name;
    }
    load_library();
    CPUState cpu{};
    for (const GuestFunc& f : kFuncs) {
        const uint64_t native = counters().native;
        EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), f.valid ? 1 : 0) << f.name;
        EXPECT_EQ(counters().native - native, f.valid ? 1u : 0u) << f.name;
    }
}

// The first dispatch into run-time code loads the cached library built from it; a miss where no
// library matches is remembered until code is written.
TEST_F(DispatchTest, FirstDispatchLoadsTheMatchingLibraryOnDemand) {
    load_library("", "00100000_00000001", false);
    ASSERT_GT(s_lazy_man_n, 0);
    ASSERT_EQ(s_nloaded_paths, 0);
    CPUState cpu{};
    EXPECT_EQ(overlay_loader_dispatch(&cpu, kFuncs[0].address), 1);
    EXPECT_EQ(s_nloaded_paths, 1);
    EXPECT_EQ(counters().native, 1u);
    uint32_t regions[4] = {};
    int found = 0, copied = 0;
    overlay_loader_get_status(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, regions, 4,
                              &copied, nullptr, &found);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(regions[0], 0x100000u);
    EXPECT_EQ(found, 1);

    // Nothing is built from this address: one miss, then the negative cache answers.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80180000u), 0);
    const uint64_t interpreted = counters().interpreted;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80180000u), 0);
    EXPECT_EQ(counters().interpreted, interpreted + 1);
    EXPECT_EQ(s_nloaded_paths, 1);
}

// A bus store into the code makes it stale; writing the compiled bytes back revalidates it.
TEST_F(DispatchTest, StoresDecideBetweenNativeAndInterpreted) {
    const GuestFunc& f = kFuncs[0];
    load_library();
    CPUState cpu{};
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 1);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 1);
    EXPECT_GE(counters().gen_fastpath, 1u);
    EXPECT_EQ(counters().native, 2u);
    EXPECT_EQ(s_native.ring[1].addr, f.address & 0x1FFFFFFFu);
    EXPECT_EQ(s_native.ring[1].seq, 2u);
    EXPECT_EQ(s_native.ring[1].returned, 1);

    const uint32_t target = f.address + 8;
    const uint8_t original = ram[target & 0x1FFFFF];
    psx_write_byte(target, original ^ 0x40);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 0);
    EXPECT_EQ(counters().invalidations, 1);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 0) << "stale and unchanged: no rehash";
    const uint64_t rehashes = counters().rehashes;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 0);
    EXPECT_EQ(counters().rehashes, rehashes);

    psx_write_byte(target, original);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 1);
    EXPECT_EQ(counters().revalidations, 1);
    EXPECT_EQ(counters().native, 3u);

    // A restore makes every candidate rehash once, and a valid one stays valid.
    overlay_loader_resync_validation_after_restore();
    const uint64_t before = counters().rehashes;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 1);
    EXPECT_EQ(counters().rehashes, before + 1);
    // The loader's getters read what dispatch counted.
    uint32_t reload[8] = {};
    overlay_loader_get_reload_debug(&reload[0], &reload[1], &reload[2], &reload[3], &reload[4],
                                    &reload[5], &reload[6], &reload[7]);
    EXPECT_EQ(reload[0], uint32_t(s_valid_cand_n));
    EXPECT_EQ(reload[2], uint32_t(s_cand_n));
    EXPECT_EQ(reload[3], uint32_t(s_ndlls));
    EXPECT_EQ(reload[5], before + 1);
    EXPECT_EQ(reload[6], counters().rehash_misses);
    EXPECT_EQ(reload[4], counters().last_crc);
    EXPECT_EQ(reload[7], reload[4]);
    EXPECT_EQ(overlay_loader_gen_fastpath(), counters().gen_fastpath);
    EXPECT_GE(overlay_loader_gen_fastpath(), 1u);
    overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);

    // Native execution off: would-run, interpreted.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 0);
    EXPECT_EQ(counters().would_run, 1u);

    overlay_loader_set_native_exec(1);
    // A blocked address is refused and counted; the list reads back whole.
    overlay_loader_native_block_add(f.address);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 0);
    EXPECT_GE(overlay_loader_native_block_hits(), 1u);
    uint32_t blocked[2] = {};
    EXPECT_EQ(overlay_loader_native_block_list(blocked, 2), 1);
    EXPECT_EQ(blocked[0], f.address & 0x1FFFFFFFu);
    overlay_loader_native_block_clear();
    EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
    EXPECT_EQ(overlay_loader_native_block_list(nullptr, 0), 0);
}

// A store into a function's code while it runs blacklists it for good; once it has returned (or
// was unwound), stores never blacklist it.
TEST_F(DispatchTest, OnlyRunningCallsAreBlacklistedBySelfModification) {
    const GuestFunc& f = kFuncs[0];
    load_library();
    CPUState cpu{};
    for (int i = 0; i < 100; ++i) {
        g_hook_mode = kHookSchedulerEscape;
        if (setjmp(g_escape) == 0) overlay_loader_dispatch(&cpu, f.address);
    }
    g_hook_mode = kHookNone;
    overlay_loader_active_write_check(f.address & 0x1FFFFF, 4);
    EXPECT_EQ(counters().selfmod_blacklists, 0u);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, f.address), 1);
}

TEST_F(DispatchTest, EscapesLeaveTheActiveCallStackAsBefore) {
    load_library();
    CPUState cpu{};
    const uint32_t outer = kFuncs[0].address;
    psx_exec_phase_set(PSX_PHASE_INTERPRETER);

    // Scheduler escapes straight out of a native call.
    for (int i = 0; i < 100; ++i) {
        g_hook_mode = kHookSchedulerEscape;
        if (setjmp(g_escape) == 0) overlay_loader_dispatch(&cpu, outer);
        psx_exec_phase_set(PSX_PHASE_INTERPRETER); // the scheduler's own
    }
    EXPECT_EQ(overlay_loader_active_depth(), 0);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);

    // Exception escapes: the handler's native call is unwound, the interrupted call goes on.
    g_inner_address = outer; // the same function, entered again from the handler
    for (int i = 0; i < 100; ++i) {
        g_hook_mode = kHookEnterException;
        g_in_handler = {-1, 0, 0};
        ASSERT_EQ(overlay_loader_dispatch(&cpu, outer), 1);
        ASSERT_EQ(g_in_handler.depth, 1) << "the interrupted call is still running";
        ASSERT_EQ(g_in_handler.inprogress, outer & 0x1FFFFFFFu);
        ASSERT_EQ(g_in_handler.phase, uint32_t(PSX_PHASE_OVERLAY));
        ASSERT_EQ(overlay_loader_active_depth(), 0) << i;
        ASSERT_EQ(overlay_loader_native_inprogress(), 0u) << i;
        ASSERT_EQ(psx_exec_phase(), uint32_t(PSX_PHASE_INTERPRETER)) << i;
    }
    EXPECT_EQ(s_native.escapes, 200u);
    EXPECT_EQ(s_native.calls_total, 300u);
}

// Diff mode: the leaf's library computes v0 = 5 with the interpreter's cycles and passes 32
// shadowed calls, then runs without comparison; a library computing 6 diverges in v0.
TEST_F(DispatchTest, ShadowModeComparesNativeWithTheInterpreter) {
    CPUState& cpu = attach_machine_cpu();
    auto call = [&] { return call_leaf(cpu); };
    load_library("-DFIX_V0=6", "00100000_00000001");
    overlay_loader_set_diff_mode(1);
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(cpu.gpr[2], 5u) << "the interpreter's result stands";
    ASSERT_EQ(s_shadow.calls, 1u);
    ASSERT_EQ(s_shadow.nrecords, 1) << "skipped " << s_shadow.skipped;
    const ShadowDivergence& r = s_shadow.records[0];
    EXPECT_EQ(r.entry, kLeaf & 0x1FFFFFFFu);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.reg, 2);
    EXPECT_EQ(r.reg_native, 6u);
    EXPECT_EQ(r.reg_interp, 5u);
    // Routed to the interpreter from now on.
    const uint64_t native = g_overlay_dispatch_counters.native;
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(g_overlay_dispatch_counters.native, native);
    psx_machine_attach_cpu(nullptr);
}

TEST_F(DispatchTest, CleanShadowPassesEndComparison) {
    CPUState& cpu = attach_machine_cpu();
    auto call = [&] { return call_leaf(cpu); };
    // The leaf's instruction-cache lines are filled first, so that every interpreted run costs
    // the same.
    auto warm = [&] {
        overlay_loader_set_native_exec(0);
        cpu.gpr[31] = 0x80001000u;
        cpu.pc = 0;
        dirty_ram_dispatch(&cpu, kLeaf, 0x80001000u);
        overlay_loader_set_native_exec(1);
    };
    // The interpreter's cycles for the leaf, learnt from a first library that charges none.
    load_library("-DFIX_V0=5", "00100000_00000001");
    warm();
    overlay_loader_set_diff_mode(1);
    call();
    ASSERT_EQ(s_shadow.nrecords, 1);
    ASSERT_EQ(s_shadow.records[0].kind, 15)
        << s_shadow.records[0].kind << " " << s_shadow.records[0].reg_native << " "
        << s_shadow.records[0].reg_interp;
    const uint64_t cycles = s_shadow.records[0].cycle_interp;
    psx_machine_attach_cpu(nullptr);
    reset_overlay_world();
    attach_machine_cpu();
    load_library("-DFIX_V0=5 -DFIX_CYCLES=" + std::to_string(cycles), "00100000_00000002");
    warm();
    overlay_loader_set_diff_mode(1);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(call(), 1);
        ASSERT_EQ(s_shadow.nrecords, 0)
            << s_shadow.records[0].kind << " " << s_shadow.records[0].reg_native << " "
            << s_shadow.records[0].reg_interp << " " << cycles;
        EXPECT_EQ(cpu.gpr[2], 5u);
    }
    EXPECT_EQ(s_shadow.calls, 32u);
    EXPECT_EQ(s_shadow.divergences, 0u);
    const uint64_t native = g_overlay_dispatch_counters.native;
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(s_shadow.calls, 32u) << "no more shadowing after 32 clean passes";
    EXPECT_EQ(g_overlay_dispatch_counters.native, native + 1);
    EXPECT_EQ(cpu.gpr[2], 5u);
    psx_machine_attach_cpu(nullptr);
}

// Suppression with a rate limit of 3 performs every third check point of native code.
TEST_F(DispatchTest, RateLimitPerformsEveryThirdCheck) {
    static CPUState cpu;
    psx_cpu_state_init(&cpu);
    overlay_loader_set_irq_suppress(1, 3);
    for (int i = 0; i < 6; ++i)
        overlay_ci_wrapper(&cpu);
    EXPECT_EQ(s_native.ci[OVERLAY_CI_SUPPRESSED], 4u);
    EXPECT_EQ(s_native.ci[OVERLAY_CI_NOTHING_PENDING], 2u);
    uint64_t suppressed = 0;
    int enabled = 0;
    uint32_t rate = 0;
    overlay_loader_get_irq_suppress(&enabled, &rate, &suppressed);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(rate, 3u);
    EXPECT_EQ(suppressed, 4u);
}

// Every dump, at every buffer size, stays inside its buffer and parses with Python's json.
TEST_F(DispatchTest, DumpsStayInsideTheirBufferAndParse) {
    CPUState& cpu = attach_machine_cpu();
    load_library("-DFIX_V0=6", "00100000_00000001");
    overlay_loader_set_diff_mode(1);
    call_leaf(cpu);
    overlay_loader_set_diff_mode(0);
    overlay_loader_dispatch(&cpu, kFuncs[0].address);
    overlay_loader_dispatch(&cpu, kFuncs[0].address);
    ASSERT_EQ(s_shadow.nrecords, 1);

    using Dump = std::function<int(char*, int)>;
    const std::vector<std::pair<const char*, Dump>> dumps = {
        {"shadow", overlay_loader_dump_shadow},
        {"detail", overlay_loader_dump_shadow_detail},
        {"ring", overlay_loader_dump_native_ring},
        {"candidates", overlay_loader_dump_candidates},
        {"at", [](char* b, int n) { return overlay_loader_dump_candidates_at(kLeaf, b, n); }},
    };
    std::string lines;
    std::map<std::string, int> full;
    for (const auto& [name, dump] : dumps) {
        for (int size : {0, 1, 16, 100, 250, 400, 700, 1200, 4096, 65536}) {
            std::vector<char> buf(size_t(size) + 64, char(0xAB));
            const int n = dump(buf.data(), size);
            for (size_t i = size_t(size); i < buf.size(); ++i)
                ASSERT_EQ(buf[i], char(0xAB)) << name << " size " << size;
            if (size == 0) {
                EXPECT_EQ(n, 0);
                continue;
            }
            ASSERT_LT(n, size) << name;
            ASSERT_EQ(std::strlen(buf.data()), size_t(n)) << name;
            if (n > 0) lines += std::string(buf.data(), size_t(n)) + "\n";
            full[name] = std::max(full[name], n);
        }
    }
    write_text(dir() / "dumps.txt", lines);
    int status = 0;
    const std::string out = shell_output(
        std::string(CORVANE_PYTHON) +
            " -c \"import json,sys\nfor l in open(sys.argv[1]): json.loads(l)\nprint('ok')\" " +
            (dir() / "dumps.txt").string() + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "ok\n");
    EXPECT_GT(full["shadow"], 300) << "the divergence record fits a large buffer";
    char big[65536];
    overlay_loader_dump_shadow(big, sizeof big);
    EXPECT_NE(std::string(big).find("\"kind\":2,\"index\":2,\"reg\":2"), std::string::npos) << big;
    overlay_loader_dump_shadow_detail(big, sizeof big);
    EXPECT_NE(std::string(big).find("{\"r\":2,\"name\":\"v0\",\"native\":\"0x00000006\","
                                    "\"interp\":\"0x00000005\"}"),
              std::string::npos)
        << big;
}

// The debug commands carry the dumps as JSON values of their one-line replies.
TEST_F(DispatchTest, DebugCommandsReplyWithTheDumps) {
    CPUState& cpu = attach_machine_cpu();
    load_library("-DFIX_V0=6", "00100000_00000001");
    auto serve = [&](void (*handler)(int, const char*), const char* line) {
        debug_server_reply_begin();
        handler(7, line);
        size_t n = 0;
        const char* text = debug_server_reply_end(&n);
        return std::string(text, n);
    };
    EXPECT_EQ(serve(handle_overlay_diff, "{\"on\":1}"), "{\"id\":7,\"ok\":true,\"diff_mode\":1}\n");
    call_leaf(cpu);
    std::string replies =
        serve(handle_overlay_shadow, "{}") + serve(handle_overlay_shadow_detail, "{}") +
        serve(handle_overlay_native_ring, "{}") + serve(handle_overlay_candidates, "{}") +
        serve(handle_overlay_candidates, "{\"pc\":\"0x80100500\"}");
    write_text(dir() / "replies.txt", replies);
    int status = 0;
    const std::string out = shell_output(
        std::string(CORVANE_PYTHON) +
            " -c \"import json,sys\nr=[json.loads(l) for l in open(sys.argv[1])]\n"
            "print(len(r), r[0]['dump']['divergences'], r[0]['dump']['records'][0]['kind'], "
            "r[1]['detail']['regs'][0]['name'], 'recent' in r[2]['ring'], "
            "len(r[3]['candidates']), r[4]['candidates'][0]['addr'], "
            "r[4]['candidates'][0]['device_touch'])\" " +
            (dir() / "replies.txt").string() + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "5 1 2 v0 True 6 0x00100500 1\n");
    EXPECT_EQ(serve(handle_overlay_stats, "{\"native_exec\":0,\"irq_suppress\":1,\"rate\":3}")
                  .substr(0, 129),
              "{\"id\":7,\"ok\":true,\"native_exec\":0,\"shadow_calls\":1,\"divergences\":1,"
              "\"first_divergence\":\"0x00100500\",\"bad_entry_owner\":\"0x00000000\"");
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    EXPECT_EQ(s_irq_policy.ratelimit, 3u);
}

// The fingerprint file holds every logged dispatch up to the ring's size, oldest first.
TEST_F(DispatchTest, FingerprintFileHoldsTheNewestRecordsOldestFirst) {
    setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    overlay_fp_reset();
    EXPECT_EQ(overlay_fp_enabled(), 1);
    CPUState cpu{};
    OverlayRegsSnapshot in{};
    auto check = [&](int logged, int expect_count) {
        for (int i = 0; i < logged; ++i) {
            cpu.gpr[2] = uint32_t(i);
            overlay_fp_log(0x80100000u + uint32_t(i) * 4, &in, &cpu, i & 1);
        }
        const fs::path file = dir() / "fp.json";
        EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), expect_count);
        int status = 0;
        const std::string out =
            shell_output(std::string(CORVANE_PYTHON) +
                             " -c \"import json,sys\nr=json.load(open(sys.argv[1]))\n"
                             "s=[x['seq'] for x in r]\nassert s==sorted(s)\n"
                             "print(len(r), s[0], r[0]['out_regs'][2], r[-1]['native'])\" " +
                             file.string() + " 2>&1",
                         &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    EXPECT_EQ(check(5, 5), "5 0 0x00000000 0\n");
    overlay_fp_reset();
    EXPECT_EQ(check(65540, 65536), "65536 4 0x00000004 1\n");
    unsetenv("PSX_OVERLAY_FP_LOG");
    overlay_fp_reset();
    EXPECT_EQ(overlay_loader_write_fp_file("/nonexistent-dir/fp.json"), -1);
}

} // namespace

// Continuation mode: a dispatch into the middle of a function's code enters its native form at
// the continuation label there; an address it has no label for is reported and interpreted; a
// write into its code, native execution switched off or continuation mode off leave the address
// to the interpreter. The probe armed at the address says what each dispatch decided.
TEST_F(DispatchTest, ContinuationModeEntersANativeFunctionInsideItsRanges) {
    struct CpsMode {
        int saved = g_psx_cps_mode;
        ~CpsMode() { g_psx_cps_mode = saved; }
    } restore;
    const fs::path lib = load_library("-DFIX_CONT=8");
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto* entered = static_cast<uint32_t*>(dlsym(h, "fixture_entered_pc"));
    dlclose(h);
    ASSERT_NE(entered, nullptr);
    const GuestFunc& f = kFuncs[0];
    const uint32_t label = f.address + 8, no_label = f.address + 12;
    CPUState cpu{};
    OverlayCpsProbe probe;
    auto dispatch = [&](uint32_t address) {
        cpu.pc = 0;
        return overlay_loader_dispatch(&cpu, address);
    };

    g_psx_cps_mode = 1;
    overlay_loader_cps_probe_set(label);
    const struct {
        uint32_t address;
        int result;
        uint64_t native, interpreted, bad_reports;
    } cases[] = {
        {label, 1, 1, 0, 0},
        {label, 1, 1, 0, 0}, // the cached range lookup, the generation's fast path
        {no_label, 0, 0, 1, 1},
        {f.address + uint32_t(sizes_[f.address]), 0, 0, 1, 0}, // just past its code
    };
    for (const auto& c : cases) {
        const uint64_t native = counters().native, interpreted = counters().interpreted;
        const uint64_t bad = s_native.bad_reports;
        *entered = 0;
        EXPECT_EQ(dispatch(c.address), c.result) << std::hex << c.address;
        EXPECT_EQ(counters().native - native, c.native) << std::hex << c.address;
        EXPECT_EQ(counters().interpreted - interpreted, c.interpreted) << std::hex << c.address;
        EXPECT_EQ(s_native.bad_reports - bad, c.bad_reports) << std::hex << c.address;
        EXPECT_EQ(*entered, c.native ? c.address : 0u) << std::hex << c.address;
    }
    EXPECT_EQ(s_native.bad_pc, no_label);
    EXPECT_EQ(s_native.bad_owner, f.address & 0x1FFFFFFFu);
    EXPECT_EQ(s_native.ring[0].addr, label) << "a range call is recorded at its address";
    EXPECT_EQ(overlay_loader_active_depth(), 0);
    overlay_cps_probe_read(&probe);
    EXPECT_EQ(probe.address, label & 0x1FFFFFFFu);
    EXPECT_EQ(probe.count, 2u);
    EXPECT_EQ(probe.chosen_entry, f.address & 0x1FFFFFFFu);
    EXPECT_EQ(probe.range_count, 1);
    EXPECT_EQ(probe.match, 1);
    EXPECT_EQ(probe.outcome, OVERLAY_CPS_RAN_NATIVE);
    EXPECT_EQ(probe.in_range, 1);

    // Native execution off: would-run, interpreted.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(dispatch(label), 0);
    EXPECT_EQ(counters().would_run, 1u);
    overlay_cps_probe_read(&probe);
    EXPECT_EQ(probe.outcome, OVERLAY_CPS_NATIVE_OFF);
    overlay_loader_set_native_exec(1);

    // A store into the function's code: no candidate holds the address any more.
    const uint32_t word = f.address + 4;
    const uint8_t original = ram[word & 0x1FFFFF];
    psx_write_byte(word, original ^ 0x40);
    EXPECT_EQ(dispatch(label), 0);
    overlay_cps_probe_read(&probe);
    EXPECT_EQ(probe.outcome, OVERLAY_CPS_NO_CANDIDATE);
    EXPECT_EQ(probe.chosen_index, -1);
    psx_write_byte(word, original);
    EXPECT_EQ(dispatch(label), 1) << "the compiled bytes back: it runs natively again";
    EXPECT_EQ(*entered, label);
    overlay_cps_probe_read(&probe);
    EXPECT_EQ(probe.count, 5u);
    EXPECT_EQ(probe.outcome, OVERLAY_CPS_RAN_NATIVE);

    g_psx_cps_mode = 0;
    const uint64_t native = counters().native;
    EXPECT_EQ(dispatch(label), 0) << "without continuation mode only entries run natively";
    EXPECT_EQ(counters().native, native);
}

// A native call takes a real guest interrupt at its check point; the guest handler (interpreted,
// tests/guest/overlay/exc_escape.S) calls a function run natively, which leaves the handler by
// a return from the exception reached through guest code, or by a guest longjmp to the
// handler's landing place. Either way the native call begun inside the handler is unwound, the
// interrupted call goes on and returns, and after 100 such escapes the active-call stack is as
// it was before the first.
TEST_F(DispatchTest, GuestExceptionsLeaveTheActiveCallStackAsBefore) {
    CPUState& cpu = attach_machine_cpu();
    // RAM above the kernel holds no compiled code here: the handler runs in the interpreter.
    struct Floor {
        uint32_t saved = psx_overlay_region_floor();
        ~Floor() { psx_set_overlay_region_floor(saved); }
    } floor;
    psx_set_overlay_region_floor(0x10000);
    // The exception entry runs the handler through the active BIOS record's dispatcher: here
    // one without native code, so every guest address is interpreted.
    struct Bios {
        const PsxBiosBackend* saved = psx_bios()->active;
        ~Bios() { psx_bios()->active = saved; }
    } bios;
    static const PsxBiosImage kNoImage{};
    static const PsxBiosBackend kInterpretAll{
        &kNoImage,
        [](CPUState* c, uint32_t target) { dirty_ram_dispatch(c, target, 0); },
        [](CPUState* c, uint32_t target, uint32_t ret) { dirty_ram_dispatch(c, target, ret); },
        nullptr,
        0,
        nullptr};
    ASSERT_EQ(psx_bios_activate(&kInterpretAll), 1);
    load_library();
    const std::string source =
        slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/guest/overlay/exc_escape.S");
    assemble(GuestFunc{"exc_escape", kExcCode, source.c_str(), true});
    // The kernel's exception vector: lui k0 / addiu k0 with the handler's address.
    psx_write_word(0x80000080u, 0x3C1A0000u | (kExcCode >> 16));
    psx_write_word(0x80000084u, 0x275A0000u | (kExcCode & 0xFFFF));
    psx_write_word(0x80000088u, 0x03400008u); // jr k0
    psx_write_word(0x8000008Cu, 0);

    // The escaping function in a library of its own, its range its two guest words.
    sizes_[kExcNative] = 8;
    const fs::path lib = tier_dir("gcc") / "00110000_00000002.so";
    build_library(lib, "-DFIX_HOOK '-DFIX_FUNCS=X(80110100)'");
    write_text(manifest_of(lib), "F 80110100 " + python_crc(kExcNative) + "\nR 80110100 8\n");
    ASSERT_GE(load_one_dll(lib.c_str(), nullptr), 1);
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto** slot = reinterpret_cast<void (**)(CPUState*, uint32_t)>(dlsym(h, "fixture_hook"));
    dlclose(h);
    ASSERT_NE(slot, nullptr);
    *slot = &hook;

    g_raiser = kFuncs[0].address;
    g_hook_mode = kHookGuestException;
    const uint64_t escapes = s_native.escapes;
    for (int leave : {kLeaveByRfe, kLeaveByLongjmp}) {
        SCOPED_TRACE(leave == kLeaveByRfe ? "return from exception" : "guest longjmp");
        g_leave_by = leave;
        for (int i = 0; i < 100; ++i) {
            g_in_handler = {-1, 0, 0};
            const uint64_t entries = psx_exception_stats()->entries_total;
            cpu.pc = 0;
            cpu.gpr[31] = 0x80001000u;
            ASSERT_EQ(overlay_loader_dispatch(&cpu, g_raiser), 1) << i;
            ASSERT_EQ(psx_exception_stats()->entries_total, entries + 1)
                << i << ": no exception was taken";
            ASSERT_EQ(g_in_handler.depth, 2) << i << ": the interrupted call and the handler's";
            ASSERT_EQ(g_in_handler.inprogress, kExcNative & 0x1FFFFFFFu) << i;
            ASSERT_EQ(overlay_loader_active_depth(), 0) << i;
            ASSERT_EQ(overlay_loader_native_inprogress(), 0u) << i;
            ASSERT_EQ(g_overlay_flush_pending_cycles, nullptr) << i;
            ASSERT_EQ(psx_call_unit_depth(), 0) << i;
            ASSERT_EQ(psx_get_in_exception(), 0) << i;
            // The next interrupt may be taken once the handler's cool-down has passed.
            psx_advance_cycles(100000);
        }
    }
    EXPECT_EQ(s_native.escapes - escapes, 200u);
    EXPECT_EQ(i_stat & 1u, 0u) << "the guest handler acknowledged the line";
    *slot = nullptr;
}
