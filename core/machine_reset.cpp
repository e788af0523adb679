// The whole machine back to power-on, each part through the reset beside its own state.
#include "core/machine_reset.h"

#include "core/bus_devices.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/dma.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/interp_blocks.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/cpu/precise_slice.h"
#include "core/cpu/scheduler.h"
#include "core/timers.h"
#include "core/cpu/traps.h"
#include "trace/starvation.h"
#include "core/cpu/gte/gte.h"

extern "C" void psx_machine_reset(void) {
    // Nothing left running from before: no lockstep run, no replayed clock, no guest thread on a
    // fiber of its own, no precise slice.
    ls_reset();
    psx_cycle_replay_end();
    psx_scheduler_reset_threads();
    psx_precise_slice_reset();

    psx_cycles_reset_for_boot();
    starvation_ring_reset();

    // Memory with its code-coherence maps, which also drops the decoded blocks and the kernel
    // routines' verdicts.
    memory_reset();
    io_dispatch_counters_reset();

    interrupts_init();
    exception_entry_counters_reset();

    if (CPUState* cpu = psx_machine_cpu()) {
        psx_cpu_state_init(cpu);
        psx_machine_attach_cpu(cpu); // CAUSE.IP2 follows the controller again
    }
    gte_reset();
    psx_icache_reset();
    psx_dispatcher_reset();
    psx_bail_ledger_reset();
    dirty_ram_interp_reset();
    interp_blocks_stats_reset();

    // The devices, in the order start-up has always built them.
    g_bus_devices.gpu.clear_deferred_present();
    g_bus_devices.gpu.reset();
    dma_init();
    g_bus_devices.mdec.reset();
    timers_init();
    g_bus_devices.sio.reset();
    g_bus_devices.spu.reset();
    g_bus_devices.cdrom.reset();
}
