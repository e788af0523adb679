// The fixture unit: every function written exactly as the generator would emit it.
#include "fixture_bios.h"

#include "core/cpu/generated_contract.h"
#include "overlay/overlay_loader.h"
#include "tests/core/reg_numbers.h"

namespace fixture {

uint32_t g_inner_ra = 0;
uint32_t g_inner_sp = 0;

} // namespace fixture

namespace {

constexpr uint32_t R(uint32_t r) {
    return 1u << r;
}

} // namespace

extern "C" {

// reset: s0 = 0xBFC00010 (where the kernel routine returns to); jal 0x80000540; then store the
// result and end the run.
void Fixture_func_1FC00000(CPUState* cpu) {
    psx_gen_prologue(0x1FC00000);
    switch (psx_gen_resume_label(cpu)) {
    case 0xBFC00010:
        goto L_BFC00010;
    default:
        break;
    }
    psx_icache_fetch(cpu, 0xBFC00000);
    psx_cyc_step(cpu, R(kS0)); // lui s0, 0xBFC0
    cpu->gpr[kS0] = 0xBFC00000;
    psx_cyc_step(cpu, R(kS0)); // ori s0, s0, 0x0010
    cpu->gpr[kS0] |= 0x0010;
    psx_cyc_step(cpu, R(kRa)); // jal 0x80000540
    cpu->gpr[kRa] = 0xBFC00010;
    psx_cyc_step(cpu, R(0)); // nop
    cpu->gpr[kRa] = 0xBFC00010;
    psx_gen_leave(cpu, 0x80000540);
    psx_gen_epilogue();
    return;
L_BFC00010:
    psx_icache_fetch(cpu, 0xBFC00010);
    psx_cyc_step(cpu, R(kV0)); // sw v0, 0x100(zero)
    psx_gen_store_word(cpu, 0x80000100, cpu->gpr[kV0], 0xBFC00010);
    psx_cyc_step(cpu, R(0)); // jr zero
    psx_cyc_step(cpu, R(0)); // nop
    psx_gen_leave(cpu, 0);
    psx_gen_epilogue();
}

void Fixture_func_1FC00000_cont_BFC00010(CPUState* cpu) {
    psx_gen_continue(cpu, Fixture_func_1FC00000, 0xBFC00010);
}

// Kernel routine copied to RAM 0x540 (ROM 0xBFC1E514). Its keys, fetches, checks and return
// addresses are RAM addresses; its label and stub use the ROM form.
void Fixture_func_00000540(CPUState* cpu) {
    psx_gen_prologue(0x540);
    switch (psx_gen_resume_label(cpu)) {
    case 0xBFC1E51C:
        goto L_BFC1E51C;
    default:
        break;
    }
    psx_icache_fetch(cpu, 0x80000540);
    psx_cyc_step(cpu, R(kRa)); // jal 0x80030000
    cpu->gpr[kRa] = 0x80000548;
    psx_cyc_step(cpu, R(kA0)); // addiu a0, zero, 5
    cpu->gpr[kA0] = 5;
    cpu->gpr[kRa] = 0x80000548;
    psx_gen_leave(cpu, 0x80030000);
    psx_gen_epilogue();
    return;
L_BFC1E51C:
    psx_icache_fetch(cpu, 0x80000548);
    psx_cyc_step(cpu, R(kV0)); // addiu v0, v0, 1
    cpu->gpr[kV0] += 1;
    psx_cyc_step(cpu, R(kS0)); // jr s0
    {
        const uint32_t target = cpu->gpr[kS0];
        psx_cyc_step(cpu, R(0)); // nop
        psx_gen_leave(cpu, target);
    }
    psx_gen_epilogue();
}

void Fixture_func_00000540_cont_BFC1E51C(CPUState* cpu) {
    psx_gen_continue(cpu, Fixture_func_00000540, 0xBFC1E51C);
}

// The B0h handler: v0 = t1 + 100.
void Fixture_func_00000600(CPUState* cpu) {
    psx_gen_prologue(0x600);
    psx_icache_fetch(cpu, 0x80000600);
    psx_cyc_step(cpu, R(kV0) | R(kT1)); // addiu v0, t1, 100
    cpu->gpr[kV0] = cpu->gpr[kT1] + 100;
    psx_cyc_step(cpu, R(kRa)); // jr ra
    const uint32_t target = cpu->gpr[kRa];
    psx_cyc_step(cpu, R(0)); // nop
    psx_gen_leave(cpu, target);
    psx_gen_epilogue();
}

// Native code at the B0h vector itself, for when the vector holds no jump stub.
void Fixture_func_000000B0(CPUState* cpu) {
    psx_gen_prologue(0xB0);
    psx_icache_fetch(cpu, 0x800000B0);
    psx_cyc_step(cpu, R(kV0)); // ori v0, zero, 0xB0B0
    cpu->gpr[kV0] = 0xB0B0;
    psx_cyc_step(cpu, R(kRa)); // jr ra
    const uint32_t target = cpu->gpr[kRa];
    psx_cyc_step(cpu, R(0)); // nop
    psx_gen_leave(cpu, target);
    psx_gen_epilogue();
}

// The shell, generated at its ROM address 0x1FC0A500 and run from its RAM copy at 0x30000.
void Fixture_func_1FC0A500(CPUState* cpu) {
    psx_gen_prologue(0x1FC0A500);
    psx_icache_fetch(cpu, 0x80030000);
    psx_cyc_step(cpu, R(kV0) | R(kA0)); // sll v0, a0, 1
    cpu->gpr[kV0] = cpu->gpr[kA0] << 1;
    psx_cyc_step(cpu, R(kRa)); // jr ra
    const uint32_t target = cpu->gpr[kRa];
    psx_cyc_step(cpu, R(0)); // nop
    psx_gen_leave(cpu, target);
    psx_gen_epilogue();
}

static void adjust_sp_and_return(CPUState* cpu, uint32_t key, uint32_t address, uint32_t new_sp) {
    psx_gen_prologue(key);
    psx_icache_fetch(cpu, address);
    psx_cyc_step(cpu, R(kSp)); // addiu sp, sp, n  (or lui/ori)
    cpu->gpr[kSp] = new_sp;
    psx_cyc_step(cpu, R(kRa)); // jr ra
    const uint32_t target = cpu->gpr[kRa];
    psx_cyc_step(cpu, R(0)); // nop
    psx_gen_leave(cpu, target);
    psx_gen_epilogue();
}

void Fixture_func_1FC01000(CPUState* cpu) {
    adjust_sp_and_return(cpu, 0x1FC01000, fixture::kPushStack, cpu->gpr[kSp] - 16);
}
void Fixture_func_1FC01100(CPUState* cpu) {
    adjust_sp_and_return(cpu, 0x1FC01100, fixture::kPopStack, cpu->gpr[kSp] + 16);
}
void Fixture_func_1FC01200(CPUState* cpu) {
    adjust_sp_and_return(cpu, 0x1FC01200, fixture::kToScratchpad, 0x1F800300);
}

// Calls into the runtime that dispatch nested guest code (as event delivery and interpreted
// calls do): sp and ra set for the callee, then a nested dispatch that must come back to `ret`.
static void nested_call(CPUState* cpu, uint32_t key, uint32_t address, uint32_t sp, uint32_t callee,
                        uint32_t ret) {
    psx_gen_prologue(key);
    psx_icache_fetch(cpu, address);
    cpu->gpr[kSp] = sp;
    cpu->gpr[kRa] = ret;
    psx_dispatch_call(cpu, callee, ret);
    // Back here either normally (pc 0) or because the call was abandoned (pc = where the
    // guest went instead): leave for the dispatcher either way.
    if (!psx_dispatcher()->call_bail && cpu->pc == 0) psx_gen_leave(cpu, 0);
    psx_gen_epilogue();
}

void Fixture_func_1FC02000(CPUState* cpu) {
    nested_call(cpu, 0x1FC02000, fixture::kOuter, fixture::kOuterSp, fixture::kMiddle,
                fixture::kOuterReturn);
}
void Fixture_func_1FC03000(CPUState* cpu) {
    nested_call(cpu, 0x1FC03000, fixture::kMiddle, fixture::kMiddleSp, fixture::kInner,
                fixture::kMiddleReturn);
}

// Leaves without reaching its caller's return point: control goes wherever ra says.
void Fixture_func_1FC04000(CPUState* cpu) {
    psx_gen_prologue(0x1FC04000);
    psx_icache_fetch(cpu, fixture::kInner);
    psx_cyc_step(cpu, R(kSp));
    cpu->gpr[kSp] = fixture::g_inner_sp;
    psx_cyc_step(cpu, R(kRa));
    cpu->gpr[kRa] = fixture::g_inner_ra;
    psx_cyc_step(cpu, R(0)); // jr zero
    psx_cyc_step(cpu, R(0));
    psx_gen_leave(cpu, 0);
    psx_gen_epilogue();
}

void Fixture_func_1FC05000(CPUState* cpu) {
    psx_gen_prologue(0x1FC05000);
    psx_icache_fetch(cpu, fixture::kLanding);
    psx_cyc_step(cpu, R(kV0)); // ori v0, zero, 0x1A4D
    cpu->gpr[kV0] = 0x1A4D;
    psx_cyc_step(cpu, R(0)); // jr zero
    psx_cyc_step(cpu, R(0));
    psx_gen_leave(cpu, 0);
    psx_gen_epilogue();
}

// A function the generator did not build.
void Fixture_func_1FC095F8(CPUState* cpu) {
    psx_unknown_dispatch(cpu, 0xBFC095F8, 0x1FC095F8);
}

static const PsxDispatchEntry dispatch_table[] = {
    {0x000000B0, Fixture_func_000000B0},
    {0x00000540, Fixture_func_00000540},
    {0x00000548, Fixture_func_00000540_cont_BFC1E51C},
    {0x00000600, Fixture_func_00000600},
    {0x1FC00000, Fixture_func_1FC00000},
    {0x1FC00010, Fixture_func_1FC00000_cont_BFC00010},
    {0x1FC01000, Fixture_func_1FC01000},
    {0x1FC01100, Fixture_func_1FC01100},
    {0x1FC01200, Fixture_func_1FC01200},
    {0x1FC02000, Fixture_func_1FC02000},
    {0x1FC03000, Fixture_func_1FC03000},
    {0x1FC04000, Fixture_func_1FC04000},
    {0x1FC05000, Fixture_func_1FC05000},
    {0x1FC095F8, Fixture_func_1FC095F8},
    {0x1FC0A500, Fixture_func_1FC0A500},
};

static const PsxDispatchUnit s_unit = {
    dispatch_table, sizeof dispatch_table / sizeof dispatch_table[0],
    0x1FC1E4D4, // kernel window: ROM copy of RAM 0x500..0x4BA0
    0x46A0,         0x1FC1DFD4,
    0x30000, // shell window: RAM copy of ROM 0x1FC0A500
    0x13D44,        0x1FBDA500,
    0x500, // bless-gated keys
    0x4B9F,
};

PSX_DEFINE_DISPATCH_ENTRY_POINTS(Fixture, s_unit)

const PsxKernelBody Fixture_psx_bios_kernel_bodies[] = {
    {0x540, 0x540, 0x554},
    {0x548, 0x540, 0x554},
    {0x600, 0x600, 0x60C},
};

const PsxBiosImage Fixture_psx_bios_image = {
    fixture::kKernelRamLo,
    fixture::kKernelRamHi,
    fixture::kKernelRomOff,
    fixture::kShellEntry,
    0, // no DeliverEvent anchor
    0x80000,
    0,
    0,
    "0000000000000000000000000000000000000000000000000000000000000000",
    "FIXTURE",
    1,
};

const PsxBiosBackend Fixture_psx_bios_backend = {
    &Fixture_psx_bios_image,
    Fixture_psx_dispatch,
    Fixture_psx_dispatch_call,
    Fixture_psx_bios_kernel_bodies,
    sizeof Fixture_psx_bios_kernel_bodies / sizeof(PsxKernelBody),
    Fixture_psx_has_native_code,
};

} // extern "C"

namespace {

// The unit's static initialiser: its native code resumes functions through continuation entries.
struct CpsMark {
    CpsMark() { g_psx_cps_mode = 1; }
} psx_cps_mark_bios_ctor;

} // namespace
