#pragma once
// A hand-written BIOS unit in the form the generator emits, run over the synthetic ROM of
// memory_fixture.h (whose kernel window the tests copy to RAM as the BIOS would), with the
// kernel and shell windows of the built-in image so that both mappings can be exercised:
//
//   reset 0xBFC00000   s0 = 0xBFC00010; jal 0x80000540                  (label 0xBFC00010)
//                      sw v0, 0x100(zero); jr zero                       -> the run ends
//   kernel 0x80000540  jal 0x80030000; addiu a0, zero, 5                (label 0xBFC1E51C)
//                      addiu v0, v0, 1; jr s0
//   shell  0x80030000  sll v0, a0, 1; jr ra                              (ROM 0x1FC0A500)
//   kernel 0x80000600  addiu v0, t1, 100; jr ra                          (the B0h handler)
//   RAM    0x800000B0  v0 = 0xB0B0; jr ra                                (native code at a vector)
//
// and a few ROM functions that only the dispatcher tests call (stack moves, nested calls).
#include "core/bios_module.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dispatcher.h"

#include <stdint.h>

extern "C" {
void Fixture_func_1FC00000(CPUState* cpu);
void Fixture_psx_dispatch(CPUState* cpu, uint32_t target);
void Fixture_psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret);
int Fixture_psx_has_native_code(uint32_t address);
extern const PsxBiosImage Fixture_psx_bios_image;
extern const PsxKernelBody Fixture_psx_bios_kernel_bodies[];
extern const PsxBiosBackend Fixture_psx_bios_backend;
}

namespace fixture {

constexpr uint32_t kKernelRomOff = 0x1E4D4, kKernelRamLo = 0x500, kKernelRamHi = 0x4BA0;
constexpr uint32_t kShellEntry = 0x30000;
constexpr uint32_t kMarker = 0x80000100; // where the reset code stores its result

// ROM functions of the dispatcher tests.
constexpr uint32_t kPushStack = 0xBFC01000;    // sp -= 16; jr ra
constexpr uint32_t kPopStack = 0xBFC01100;     // sp += 16; jr ra
constexpr uint32_t kToScratchpad = 0xBFC01200; // sp = 0x1F800300; jr ra
constexpr uint32_t kOuter = 0xBFC02000;        // nested call of kMiddle returning to 0xBFC02010
constexpr uint32_t kOuterReturn = 0xBFC02010;
constexpr uint32_t kMiddle = 0xBFC03000; // nested call of kInner returning to 0xBFC03010
constexpr uint32_t kMiddleReturn = 0xBFC03010;
constexpr uint32_t kInner = 0xBFC04000;   // leaves pc 0 with ra and sp as the test sets them
constexpr uint32_t kLanding = 0xBFC05000; // v0 = 0x1A4D; jr zero
constexpr uint32_t kUnbuilt = 0xBFC095F8; // a function the generator could not build

// What kInner leaves in ra and sp.
extern uint32_t g_inner_ra;
extern uint32_t g_inner_sp;
// The stack pointers kOuter and kMiddle run their nested calls with.
constexpr uint32_t kOuterSp = 0x801FF000, kMiddleSp = 0x801FE000;

} // namespace fixture
