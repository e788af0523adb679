#include "core/traps.h"

#include "core/trap_crash.h"

#include <cstdio>

namespace {

constexpr uint32_t kRa = 31;

} // namespace

// No system call is carried out in host code yet: the caller continues with the next instruction.
extern "C" int psx_syscall(CPUState*) {
    return 0;
}

extern "C" void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    char text[128];
    std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFF);
    trap_crash(text);
}

extern "C" void psx_arith_overflow(CPUState* cpu) {
    char text[128];
    std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(text);
}

extern "C" void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc) {
    char text[128];
    std::snprintf(text, sizeof text, "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X", address, pc,
                  cpu->gpr[kRa]);
    trap_crash(text);
}

// No trampoline is recognised yet: the target is survived, ending the current dispatch level.
extern "C" void psx_unknown_dispatch(CPUState* cpu, uint32_t, uint32_t) {
    cpu->pc = 0;
}

// The ledger does not exist yet.
extern "C" void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
