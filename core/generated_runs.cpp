// The test a timed run of generated code makes once before it replays again from its branch,
// out of line: it is the same for every run, and the units are large enough.
#include "core/generated_runs.h"

extern "C" {

int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run, uint32_t checks,
                     uint32_t* polls_turn) {
    const int32_t active = g_psx_icache_active;
    if (!run->steady || (active != 0 && (active < 0 || run->icache_gen != g_psx_icache_gen)))
        return 0;
    // After the branch's fold the batch is empty, so no charge of the stretch can wrap it.
    if (!psx_gen_run_clock_plain(0) || !psx_check_interrupts_state_quiet(cpu) ||
        !psx_ram_stores_may_be_quiet() || cpu->write_word != psx_write_word ||
        cpu->write_half != psx_write_half || cpu->write_byte != psx_write_byte)
        return 0;
    // The polls' turn comes at the first check c with (counted + c + 1) & mask == 0: for a mask
    // of low bits that is c = -(counted + 1) & mask, so a pass then compares one count.
    const uint32_t mask =
        g_idle_skip_enabled > 0 ? g_idle_check_mask : (uint32_t)PSX_IRQ_MAINTENANCE_MASK;
    if ((mask & (mask + 1)) != 0) return 0;
    const uint32_t turn = (0u - (g_irq_fast_maintenance + 1)) & mask;
    if (turn < checks) return 0; // passed already: it is due at the next check
    *polls_turn = turn;
    return 1;
}

} // extern "C"
