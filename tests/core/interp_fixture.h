#pragma once
// A machine ready to interpret RAM code: memory over the synthetic ROM, the clock at boot with no
// instruction-fetch costs, the CPU record at power-on, and a tiny assembler for hand-made code.
#include "core/cpu_state.h"
#include "core/dirty_ram_interp.h"
#include "core/dispatcher.h"
#include "core/icache.h"
#include "core/interp_exec.h"
#include "machine_reset.h"
#include "memory_fixture.h"

#include <cstring>
#include <initializer_list>

namespace mips {

enum Reg : uint32_t {
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    s0 = 16,
    sp = 29,
    ra = 31,
};

inline uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
inline uint32_t j_type(uint32_t op, uint32_t target) {
    return (op << 26) | ((target >> 2) & 0x3FFFFFF);
}

constexpr uint32_t nop = 0;
inline uint32_t addu(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(0x21, s, t, d);
}
inline uint32_t add(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(0x20, s, t, d);
}
inline uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) {
    return i_type(0x09, s, t, uint32_t(imm));
}
inline uint32_t lui(uint32_t t, uint32_t imm) {
    return i_type(0x0F, 0, t, imm);
}
inline uint32_t ori(uint32_t t, uint32_t s, uint32_t imm) {
    return i_type(0x0D, s, t, imm);
}
inline uint32_t div(uint32_t s, uint32_t t) {
    return r_type(0x1A, s, t, 0);
}
inline uint32_t divu(uint32_t s, uint32_t t) {
    return r_type(0x1B, s, t, 0);
}
inline uint32_t mult(uint32_t s, uint32_t t) {
    return r_type(0x18, s, t, 0);
}
inline uint32_t mflo(uint32_t d) {
    return r_type(0x12, 0, 0, d);
}
inline uint32_t mfhi(uint32_t d) {
    return r_type(0x10, 0, 0, d);
}
inline uint32_t jr(uint32_t s) {
    return r_type(0x08, s, 0, 0);
}
// Loads and stores: op t, off(base).
enum MemOp : uint32_t { kLh = 0x21, kLwl = 0x22, kLw = 0x23, kSw = 0x2B };
inline uint32_t mem(MemOp op, uint32_t t, int32_t off, uint32_t base) {
    return i_type(op, base, t, uint32_t(off));
}
inline uint32_t beq(uint32_t s, uint32_t t, int32_t words) {
    return i_type(0x04, s, t, uint32_t(words));
}
inline uint32_t bltzal(uint32_t s, int32_t words) {
    return i_type(0x01, s, 0x10, uint32_t(words));
}
inline uint32_t j(uint32_t target) {
    return j_type(0x02, target);
}
inline uint32_t jalr(uint32_t s, uint32_t d = ra) {
    return r_type(0x09, s, 0, d);
}
inline uint32_t jal(uint32_t target) {
    return j_type(0x03, target);
}
inline uint32_t mtc0(uint32_t t, uint32_t d) {
    return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11);
}
inline uint32_t mfc0(uint32_t t, uint32_t d) {
    return (0x10u << 26) | (t << 16) | (d << 11);
}
constexpr uint32_t rfe = 0x42000010u;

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
        reset_clock_and_devices();
        g_psx_icache_active = 0;
        psx_cpu_state_init(&cpu);
        psx_machine_attach_cpu(&cpu);
        cpu.gpr[mips::sp] = kStack;
        cpu.gpr[mips::ra] = kRet;
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        g_unsupported_seen = 0;
        dirty_ram_ld_delay_discard();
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
