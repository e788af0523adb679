#include "core/cpu/unit_latency.h"

#include "core/cpu/cycle_clock.h"
#include "platform/mips_isa.h"

extern "C" {

const uint8_t PSX_MULT_LATENCY_BY_TOP[32] = {
    0,  0,  0,  0,  0,  0,  0,  0,                  // unreachable: 0x400 is always or-ed in
    7,  7,  7,                                      // below 0x800
    10, 10, 10, 10, 10, 10, 10, 10, 10,             // magnitude >= 0x800
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, // magnitude >= 0x100000
};

// RTPS 14, NCLIP 7, OP 5, DPCS/INTPL/MVMVA 7, NCDS 18, CDP 12, NCDT 43, NCCS 16, CC 10, NCS 13,
// NCT 29, SQR 4, DPCL 7, DPCT 16, AVSZ3/AVSZ4 4, RTPT 22, GPF/GPL 4, NCCT 38.
const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0,  0,  0,  0, 7,  0,  // 0x00
    0,  0,  0,  0,  5,  0, 0,  0,  // 0x08
    7,  7,  7,  18, 12, 0, 43, 0,  // 0x10
    0,  0,  7,  16, 10, 0, 13, 0,  // 0x18
    29, 0,  0,  0,  0,  0, 0,  0,  // 0x20
    4,  7,  16, 0,  0,  4, 4,  0,  // 0x28
    22, 0,  0,  0,  0,  0, 0,  0,  // 0x30
    0,  0,  0,  0,  0,  4, 4,  38, // 0x38
};

} // extern "C"

namespace {

uint32_t gte_wait(CPUState* cpu) {
    const uint32_t d = psx_cycles_until(cpu->gte_ready_cycle);
    if (d) psx_advance_cycles(d);
    return d;
}

} // namespace

extern "C" uint32_t psx_mult_latency_u(uint32_t rs) {
    return psx_mult_latency_u_inline(rs);
}

extern "C" uint32_t psx_mult_latency_s(int32_t rs) {
    return psx_mult_latency_s_inline(rs);
}

extern "C" void psx_muldiv_set(CPUState* cpu, uint32_t cycles) {
    psx_muldiv_set_inline(cpu, cycles);
}

extern "C" void psx_muldiv_stall(CPUState* cpu) {
    psx_muldiv_stall_inline(cpu);
}

extern "C" uint32_t psx_gte_cmd_latency(uint32_t command) {
    return PSX_GTE_LAT_M1[mips_funct(command)];
}

extern "C" void psx_gte_set(CPUState* cpu, uint32_t cycles) {
    gte_wait(cpu);
    cpu->gte_ready_cycle = psx_cycle_now() + cycles;
}

extern "C" void psx_gte_stall(CPUState* cpu) {
    gte_wait(cpu);
}

extern "C" void psx_gte_read(CPUState* cpu, uint32_t rt) {
    cpu->ld_pending_credit = static_cast<uint8_t>(gte_wait(cpu));
    cpu->ld_pending_reg = static_cast<uint8_t>(rt);
}
