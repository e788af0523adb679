#include "core/scheduler.h"

#include "core/memory.h"

extern "C" uint32_t psx_sched_current_tcb(CPUState* cpu) {
    const uint32_t pcb = cpu->read_word(0xA0000000u | PSX_KERNEL_PCB_PTR);
    // The kernel keeps its PCB in RAM; anything else is a table not yet set up.
    if (pcb == 0 || (pcb & 0x1FFFFFFF) >= 4 * PSX_RAM_SIZE) return 0;
    return cpu->read_word(pcb & ~3u);
}
