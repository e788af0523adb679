#pragma once
// A machine ready to interpret RAM code: memory over the synthetic ROM, the clock at boot with no
// instruction-fetch costs, the CPU record at power-on, and a tiny assembler for hand-made code.
#include "core/cpu/cpu_state.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_exec.h"
#include "platform/mips_isa.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "memory_fixture.h"

#include <cstring>
#include <initializer_list>

// The tests' assembler: words built through the shared encoders, by the shared names.
namespace mips {

enum Reg : uint32_t {
    zero = MIPS_R_ZERO,
    at = MIPS_R_AT,
    v0 = MIPS_R_V0,
    v1 = MIPS_R_V1,
    a0 = MIPS_R_A0,
    a1 = MIPS_R_A1,
    a2 = MIPS_R_A2,
    a3 = MIPS_R_A3,
    t0 = MIPS_R_T0,
    t1 = MIPS_R_T1,
    t2 = MIPS_R_T2,
    t3 = MIPS_R_T3,
    s0 = MIPS_R_S0,
    sp = MIPS_R_SP,
    ra = MIPS_R_RA,
};

inline uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return mips_r_type(funct, rs, rt, rd, sa);
}
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return mips_i_type(op, rs, rt, imm);
}
inline uint32_t j_type(uint32_t op, uint32_t target) {
    return mips_j_type(op, target);
}

constexpr uint32_t nop = 0;
inline uint32_t addu(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(MIPS_FN_ADDU, s, t, d);
}
inline uint32_t add(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(MIPS_FN_ADD, s, t, d);
}
inline uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) {
    return i_type(MIPS_OP_ADDIU, s, t, uint32_t(imm));
}
inline uint32_t lui(uint32_t t, uint32_t imm) {
    return i_type(MIPS_OP_LUI, 0, t, imm);
}
inline uint32_t ori(uint32_t t, uint32_t s, uint32_t imm) {
    return i_type(MIPS_OP_ORI, s, t, imm);
}
inline uint32_t div(uint32_t s, uint32_t t) {
    return r_type(MIPS_FN_DIV, s, t, 0);
}
inline uint32_t divu(uint32_t s, uint32_t t) {
    return r_type(MIPS_FN_DIVU, s, t, 0);
}
inline uint32_t mult(uint32_t s, uint32_t t) {
    return r_type(MIPS_FN_MULT, s, t, 0);
}
inline uint32_t mflo(uint32_t d) {
    return r_type(MIPS_FN_MFLO, 0, 0, d);
}
inline uint32_t mfhi(uint32_t d) {
    return r_type(MIPS_FN_MFHI, 0, 0, d);
}
inline uint32_t jr(uint32_t s) {
    return r_type(MIPS_FN_JR, s, 0, 0);
}
// Loads and stores: op t, off(base), with op one of the MIPS_OP_ load or store names.
inline uint32_t mem(uint32_t op, uint32_t t, int32_t off, uint32_t base) {
    return i_type(op, base, t, uint32_t(off));
}
inline uint32_t beq(uint32_t s, uint32_t t, int32_t words) {
    return i_type(MIPS_OP_BEQ, s, t, uint32_t(words));
}
inline uint32_t bltzal(uint32_t s, int32_t words) {
    return i_type(MIPS_OP_REGIMM, s, MIPS_RI_BLTZAL, uint32_t(words));
}
inline uint32_t j(uint32_t target) {
    return j_type(MIPS_OP_J, target);
}
inline uint32_t jalr(uint32_t s, uint32_t d = ra) {
    return r_type(MIPS_FN_JALR, s, 0, d);
}
inline uint32_t jal(uint32_t target) {
    return j_type(MIPS_OP_JAL, target);
}
// A COP0 word: the sub-operation in rs, a GPR in rt, a COP0 register in rd.
inline uint32_t cop0(uint32_t sub, uint32_t t, uint32_t d, uint32_t funct = 0) {
    return mips_i_type(MIPS_OP_COP0, sub, t, 0) | mips_r_type(funct, 0, 0, d, 0);
}
inline uint32_t mtc0(uint32_t t, uint32_t d) {
    return cop0(MIPS_COP_MT, t, d);
}
inline uint32_t mfc0(uint32_t t, uint32_t d) {
    return cop0(MIPS_COP_MF, t, d);
}
inline const uint32_t rfe = cop0(MIPS_COP_CO, 0, 0, MIPS_COP0_RFE);

} // namespace mips

class InterpTest : public MemoryTest {
  protected:
    // Game RAM at and above the overlay floor always counts as code to interpret.
    static constexpr uint32_t kCode = 0x80100000u;
    static constexpr uint32_t kData = 0x80120000u;
    static constexpr uint32_t kRet = 0x80000F00u; // a return address outside the interpreted code
    static constexpr uint32_t kStack = 0x801FFF00u;

    void SetUp() override {
        MemoryTest::SetUp();
        psx_machine_reset();
        g_psx_icache_active = 0;
        psx_cpu_state_init(&cpu);
        psx_machine_attach_cpu(&cpu);
        cpu.gpr[mips::sp] = kStack;
        cpu.gpr[mips::ra] = kRet;
    }
    void TearDown() override {
        psx_machine_attach_cpu(nullptr);
        MemoryTest::TearDown();
    }

    // Writes through the bus so that kernel-area pages become dirty as the game's would.
    void put(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            psx_write_word(address, w);
            address += 4;
        }
    }
    uint32_t word_at(uint32_t address) const {
        uint32_t w;
        std::memcpy(&w, ram + (address & PSX_RAM_MASK), 4);
        return w;
    }

    // Dispatches like the dispatcher's loop until control reaches `ret` or leaves with pc = 0.
    // Returns the number of dispatches, 0 when the interpreter declined the first target.
    int run(uint32_t target, uint32_t ret = kRet, int limit = 64) {
        for (int n = 1; n <= limit; ++n) {
            if (!dirty_ram_dispatch(&cpu, target, ret)) return n - 1;
            if (cpu.pc == ret || cpu.pc == 0) return n;
            target = cpu.pc;
        }
        ADD_FAILURE() << "no return after " << limit << " dispatches";
        return limit;
    }

    CPUState cpu{};
};
