// The liveness snapshot: every counter the machine core keeps about checks, dispatches,
// exceptions, the interpreter and the precise slice, read in one pass into one line.
#include "debug/freeze_diag_commands.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/interp_probes.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/cpu/precise_slice.h"
#include "core/session_values.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/frame_capture.h"
#include "input/sio.h"

#include <cstdio>

namespace {

constexpr size_t kReplyChars = 8192;

using ull = unsigned long long;

} // namespace

// The window names frames of the frame history, so it is bounded by what that ring holds.
extern "C" void handle_freeze_check(int id, const char* line) {
    InterpProbes* const pr = interp_probes();
    const ExceptionStats* const es = psx_exception_stats();
    const DirtyRamStats* const st = dirty_ram_stats();
    const int32_t window = debug_key_count(line, "window", 256, DEBUG_FRAME_HISTORY);
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0;
    int in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int32_t sio_pending = 0, sio_countdown = 0, sio_card = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &sio_card);
    void* irq_base = nullptr;
    int32_t irq_index = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_base, &irq_index);

    char buf[kReplyChars];
    int at = std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\","
        "\"total_checks\":%llu,\"dispatch_count\":%u,\"in_exception\":%d,"
        "\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,"
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,"
        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"async_rfe_resume_pc\":\"0x%08X\","
        "\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,\"async_rfe_fire\":%llu,"
        "\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
        "\"dirty_ram_guard_yields\":%llu,",
        id, psx_dispatcher()->current_func_addr, g_debug_last_store_pc, ull(checks), dispatches,
        in_exc, int(cooldown), ull(entries), ull(reentry), sio_pending, sio_countdown,
        unsigned(sio_stat), unsigned(sio_ctrl), sio_card, i_stat, i_mask, pr->async_rfe_resume_pc,
        dirty_ram_safe_resume_pc(), ull(pr->async_rfe_set_count), ull(st->async_rfe_fire_count),
        ull(st->sentinel_reach_dirty), ull(st->sentinel_reach_traps), pr->sentinel_reach_async,
        ull(st->blocks_run), ull(g_dirty_ram_insns_run), ull(st->aborts), ull(st->guard_yields));
    const PreciseSliceStats* sl = psx_precise_slice_stats();
    at += std::snprintf(
        buf + at, sizeof buf - size_t(at),
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\","
        "\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\","
        "\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
        "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":0,"
        "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,"
        "\"mc_read_done\":%d,\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,",
        ull(sl->fired), ull(sl->irq_taken), sl->last_block, sl->last_first_pc, sl->last_first_insn,
        sl->last_committed, sl->last_istat, sl->last_imask, sl->last_sr,
        unsigned(sl->entry_deliverable), sio_irq_total, sio_get_seq(), sio_get_mc_max_state(),
        sio_get_mc_abort_count(), sio_get_mc_read_done(), sio_get_tx_writes(),
        ull(psx_get_cycle_count()), ull(psx_frame_count()));
    // Run control (pause, step, run-to) is not built and no client stays connected: those
    // members are always 0, as are the recent-function summaries this build does not keep.
    std::snprintf(buf + at, sizeof buf - size_t(at),
                  "\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,"
                  "\"window\":%d,\"recent_func_min\":\"0x00000000\","
                  "\"recent_func_max\":\"0x00000000\",\"recent_total\":0,\"pczero_count\":%llu,"
                  "\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
                  "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\","
                  "\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,"
                  "\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
                  window, ull(st->pczero_count), st->pczero_addr, st->pczero_ra, st->pczero_in_exc,
                  pr->pczero_async_rfe, st->pczero_dirty_safe, ull(es->nestgate_depth),
                  ull(es->nestgate_rfepend), ull(es->nestgate_escreason), ull(es->nestgate_iec));
    debug_server_send_line(buf);
}
