#include "frontend/post_load_probe.h"

extern "C" {

int post_load_probe_prints(int number, int frames_left, int stalled) {
    return stalled || number <= 32 || number % 15 == 0 || frames_left <= 0;
}

void probe_pc_note(ProbePcTable* t, uint32_t pc) {
    for (int i = 0; i < t->used; ++i) {
        if (t->pc[i] == pc) {
            if (t->hits[i] != 0xFFFFFFFFu) ++t->hits[i];
            return;
        }
    }
    if (t->used < PROBE_PC_SLOTS) {
        t->pc[t->used] = pc;
        t->hits[t->used] = 1;
        ++t->used;
    }
}

void probe_pc_dump(FILE* out, const char* name, const char* label, const ProbePcTable* t) {
    if (t->used <= 0) return;
    fprintf(out, "post_load_probe %s (%s):", name, label);
    for (int i = 0; i < t->used; ++i)
        fprintf(out, " 0x%08X\xC3\x97%u", t->pc[i], t->hits[i]);
    fputc('\n', out);
}

} // extern "C"

// The probe step itself: counters since the last step, the machine's state now, stall tracking
// and the line on standard error.
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "core/idle_skip.h"
#include "core/vsync_query_hle.h"
#include "config/env_switch.h"
#include "frontend/machine_session.h"
#include "gpu/gpu.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_escape.h"
#include "media/cdrom.h"
#include "render/gl_renderer.h"

#include <SDL.h>

#include <cstdlib>

namespace {

// Every counter the line reports as a difference since the previous step.
struct ProbeCounters {
    uint64_t gp0, vb_raise, vb_deliver, vb_ack, dirty_blocks, dirty_insns, dirty_pumps, stores;
    uint64_t cycles, chk[6], ci[6], adv_calls, adv_sum, svc_calls;
    uint64_t idle_skips, idle_cycles, horizon_hits, horizon_cycles;
    uint64_t ms;
};

ProbeCounters read_counters() {
    ProbeCounters c{};
    c.gp0 = gpu_get_gp0_count();
    c.vb_raise = interrupts_vblank_raise_count();
    c.vb_deliver = psx_exception_stats()->vblank_deliver_count;
    c.vb_ack = psx_io_dispatch_stats()->vblank_ack_count;
    c.dirty_blocks = dirty_ram_stats()->blocks_run;
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_pumps = dirty_ram_stats()->pump_count;
    c.stores = g_guest_store_count;
    c.cycles = psx_get_cycle_count();
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    overlay_loader_get_ci_skip_diag(&c.ci[0], &c.ci[1], &c.ci[2], &c.ci[3], &c.ci[4], &c.ci[5]);
    c.idle_skips = psx_idle_skip_stats()->skip_count;
    c.idle_cycles = psx_idle_skip_stats()->skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c.horizon_hits, &c.horizon_cycles);
    c.adv_calls = psx_catchup_probe()->adv_calls;
    c.adv_sum = psx_catchup_probe()->adv_sum;
    c.svc_calls = psx_catchup_probe()->svc_calls;
    c.ms = SDL_GetTicks64();
    return c;
}

int s_enabled = -1; // PSX_POST_LOAD_PROBE not read yet
int s_left = 0;
int s_number = 0;
uint64_t s_swap_tot = 0, s_skip_tot = 0, s_marks_tot = 0, s_gp0_tot = 0;
ProbeCounters s_base{};
int s_stall_run = 0;
bool s_in_stall = false;
ProbePcTable s_stall_pc{}, s_live_pc{};

unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

} // namespace

extern "C" {

void post_load_probe_arm_after_load(void) {
    if (s_enabled < 0) {
        s_enabled = psx_env_live_flag_or("PSX_POST_LOAD_PROBE", 0);
    }
    if (!s_enabled) {
        s_left = 0;
        psx_catchup_probe()->armed = 0;
        return;
    }
    s_left = POST_LOAD_PROBE_FRAMES;
    s_number = 0;
    *psx_catchup_probe() = CatchupProbe{};
    psx_catchup_probe()->armed = 1;
    s_base = read_counters();
    s_swap_tot = s_skip_tot = s_marks_tot = s_gp0_tot = 0;
    s_stall_run = 0;
    s_in_stall = false;
    s_stall_pc = ProbePcTable{};
    s_live_pc = ProbePcTable{};
    gl_renderer_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                         "live_pc/ci/adv diag on)\n");
}

int post_load_probe_frames_left(void) {
    return s_left;
}

void post_load_probe_stall_pc_dump(const char* label) {
    probe_pc_dump(stderr, "stall_pcs", label, &s_stall_pc);
}

void post_load_probe_live_pc_dump(const char* label) {
    probe_pc_dump(stderr, "live_pcs", label, &s_live_pc);
}

void post_load_probe_step(int turbo, int presented) {
    if (s_left <= 0) return;
    --s_left;
    ++s_number;

    uint64_t skip = 0, swap = 0, marks = 0;
    int force = 0;
    gl_renderer_present_probe_take(&skip, &swap, &marks, &force);
    s_skip_tot += skip;
    s_swap_tot += swap;
    s_marks_tot += marks;
    const ProbeCounters now = read_counters();
    ProbeCounters d{};
    d.gp0 = now.gp0 - s_base.gp0;
    d.vb_raise = now.vb_raise - s_base.vb_raise;
    d.vb_deliver = now.vb_deliver - s_base.vb_deliver;
    d.vb_ack = now.vb_ack - s_base.vb_ack;
    d.dirty_blocks = now.dirty_blocks - s_base.dirty_blocks;
    d.dirty_insns = now.dirty_insns - s_base.dirty_insns;
    d.dirty_pumps = now.dirty_pumps - s_base.dirty_pumps;
    d.stores = now.stores - s_base.stores;
    d.cycles = now.cycles - s_base.cycles;
    for (int i = 0; i < 6; ++i) {
        d.chk[i] = now.chk[i] - s_base.chk[i];
        d.ci[i] = now.ci[i] - s_base.ci[i];
    }
    d.idle_skips = now.idle_skips - s_base.idle_skips;
    d.idle_cycles = now.idle_cycles - s_base.idle_cycles;
    d.horizon_hits = now.horizon_hits - s_base.horizon_hits;
    d.horizon_cycles = now.horizon_cycles - s_base.horizon_cycles;
    d.adv_calls = now.adv_calls - s_base.adv_calls;
    d.adv_sum = now.adv_sum - s_base.adv_sum;
    d.svc_calls = now.svc_calls - s_base.svc_calls;
    const double host_ms = static_cast<double>(now.ms - s_base.ms);
    s_base = now;
    s_gp0_tot += d.gp0;

    const CPUState* cpu = machine_session_cpu();
    const uint32_t live = cpu ? cpu->pc : 0;
    const uint32_t ra = cpu ? cpu->gpr[31] : 0;
    const uint32_t sr = cpu ? cpu->cop0[12] : 0;
    const uint32_t cause = cpu ? cpu->cop0[13] : 0;
    const uint32_t tcb = cpu ? psx_sched_current_tcb(const_cast<CPUState*>(cpu)) : 0;
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t irq_pc = psx_last_irq_check_pc();
    const int unit = psx_call_unit_depth();
    const uint32_t func = psx_dispatcher()->current_func_addr;
    GPUDisplayInfo disp{};
    gpu_get_display_info(&disp);
    const int rect_dirty =
        gl_renderer_present_rect_dirty(disp.x, disp.y, disp.width, disp.height) ? 1 : 0;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    uint64_t checks = 0, entries = 0, reentry = 0, cooldown = 0;
    uint32_t dispatches = 0;
    int in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);

    const bool stalled = d.gp0 == 0;
    if (stalled) {
        ++s_stall_run;
        s_in_stall = true;
        probe_pc_note(&s_stall_pc, irq_pc ? irq_pc : resume);
        probe_pc_note(&s_stall_pc, func);
        probe_pc_note(&s_live_pc, live);
    } else if (s_in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X "
                     "resume=0x%08X func=0x%08X live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_number, s_stall_run, irq_pc, resume, func, live, ra, unit,
                     psx_dispatcher()->depth);
        post_load_probe_stall_pc_dump("end");
        post_load_probe_live_pc_dump("end");
        s_stall_run = 0;
        s_in_stall = false;
        s_stall_pc = ProbePcTable{};
        s_live_pc = ProbePcTable{};
    }

    if (post_load_probe_prints(s_number, s_left, stalled)) {
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X "
            "store=0x%08X idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu "
            "dirty_marks=%llu force=%d rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu "
            "cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d wait=%d boost=%d) exc=%d "
            "cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
            "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu "
            "irq=%llu) ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) "
            "adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu "
            "cyc=%llu)\n",
            s_number, live, ra, irq_pc, resume, func, g_debug_last_store_pc, 0u, unit,
            psx_dispatcher()->depth, turbo, presented, ull(swap), ull(skip), ull(marks), force,
            rect_dirty, static_cast<unsigned>(disp.width), static_cast<unsigned>(disp.height),
            static_cast<unsigned>(disp.x), static_cast<unsigned>(disp.y), disp.disabled ? 1 : 0,
            disp.depth24 ? 1 : 0, ull(d.gp0), cd.pending_active, cd.pending_cmd, cd.pending_delay,
            cd.reading, cd.read_delay, cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(),
            cdrom_savestate_boost_vblanks_remaining(), in_exc, static_cast<int>(cooldown), i_stat,
            i_mask, ull(d.vb_raise), ull(d.vb_deliver), ull(d.vb_ack), tcb, 0, 0,
            ull(d.dirty_blocks), ull(d.dirty_insns), ull(d.dirty_pumps), ull(d.stores), sr,
            static_cast<int>(sr & 1), static_cast<int>(sr >> 10 & 1), cause, ull(d.cycles), host_ms,
            ull(d.chk[0]), ull(d.chk[1]), ull(d.chk[2]), ull(d.chk[3]), ull(d.chk[4]),
            ull(d.chk[5]), ull(d.ci[0]), ull(d.ci[1]), ull(d.ci[2]), ull(d.ci[3]), ull(d.ci[4]),
            ull(d.ci[5]), ull(d.adv_calls), ull(d.adv_sum), psx_catchup_probe()->adv_max_chunk,
            ull(d.svc_calls), ull(d.idle_skips), ull(d.idle_cycles), ull(d.horizon_hits),
            ull(d.horizon_cycles));
    }

    if (s_left <= 0) {
        if (s_in_stall) {
            post_load_probe_stall_pc_dump("done-still-stalled");
            post_load_probe_live_pc_dump("done-still-stalled");
        }
        psx_catchup_probe()->armed = 0;
        std::fprintf(stderr,
                     "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu "
                     "gp0_tot=%llu\n",
                     s_number, ull(s_swap_tot), ull(s_skip_tot), ull(s_marks_tot), ull(s_gp0_tot));
    }
}

void post_load_probe_reset(void) {
    s_enabled = -1;
    s_left = 0;
    s_number = 0;
    s_in_stall = false;
    s_stall_run = 0;
    s_stall_pc = ProbePcTable{};
    s_live_pc = ProbePcTable{};
    psx_catchup_probe()->armed = 0;
}

} // extern "C"
