// A branch or jump in the delay slot of a branch in generated code. Where the second transfer's
// own delay slot lies (the first one's destination) is only known at run time, so the pair is
// handed to the instruction executor, which runs it as the R3000A does; control then goes back
// to the dispatcher at the address the pair ends at.
#include "core/cpu/generated_contract.h"
#include "core/cpu/interp_exec.h"
#include "core/memory.h"

#include <cstring>

namespace {

// The word at a code address in RAM (and its mirrors) or in the BIOS ROM; false elsewhere.
bool fetch_code(uint32_t pc, uint32_t* word) {
    if (interp_fetch(pc, word)) return true;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < 0x1FC00000u || phys - 0x1FC00000u >= PSX_BIOS_SIZE) return false;
    std::memcpy(word, psx_memory()->bios_rom + ((phys - 0x1FC00000u) & ~3u), 4);
    return true;
}

} // namespace

extern "C" void psx_gen_slot_branch(CPUState* cpu, uint32_t pc, uint32_t dest) {
    uint32_t word = 0, dest_word = 0;
    fetch_code(pc + 4, &word);
    const int fetched = fetch_code(dest, &dest_word) ? 1 : 0;
    interp_exec_state()->unsupported_seen = 0;
    exec_slot_transfer(cpu, pc, word, dest, fetched, dest_word);
    // A load in the slot the executor ran lands now: compiled code keeps no load in flight at
    // the places the dispatcher enters, and left armed it would land later, over whatever the
    // compiled code wrote to that register meanwhile.
    dirty_ram_ld_delay_flush(cpu->gpr);
    if (interp_exec_state()->unsupported_seen) {
        interp_exec_state()->unsupported_seen = 0;
        psx_run_give_up(cpu, interp_unsupported()->pc, interp_unsupported()->insn,
                        interp_unsupported()->reason);
        return;
    }
    psx_gen_leave(cpu, cpu->pc);
}
