// The test a timed run of generated code makes once before it replays again from its branch,
// out of line: it is the same for every run, and the units are large enough.
#include "core/generated_runs.h"

extern "C" {

int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run) {
    const int32_t active = g_psx_icache_active;
    if (!run->steady || (active != 0 && (active < 0 || run->icache_gen != g_psx_icache_gen)))
        return 0;
    // After the branch's fold the batch is empty, so no charge of the stretch can wrap it.
    return psx_gen_run_clock_plain(0) && psx_check_interrupts_state_quiet(cpu) &&
           psx_ram_stores_may_be_quiet() && cpu->write_word == psx_write_word &&
           cpu->write_half == psx_write_half && cpu->write_byte == psx_write_byte;
}

} // extern "C"
