// The rollback self-check's windows: arming, the snapshot, the recording, the loads and the
// re-simulations compared frame by frame, and the report of each window.
#include "state/selfcheck.h"

#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/exception_entry.h"
#include "core/fntrace.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/cpu/scheduler.h"
#include "core/session_values.h"
#include "core/host_services.h"
#include "gpu/gpu.h"
#include "media/spu_cd_audio.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "state/savestate_slots.h"
#include "state/selfcheck_state.h"
#include "state/state_polls.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SelfcheckState g_selfcheck;

namespace {

SelfcheckState& sc() {
    return g_selfcheck;
}

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

void drop_snapshot() {
    std::free(sc().blob);
    sc().blob = nullptr;
    sc().blob_len = 0;
}

void clear_staged() {
    std::memset(sc().staged, 0, sizeof sc().staged);
}

// The window ends without a verdict; the next one comes an interval later.
void cancel(const char* why) {
    SelfcheckState& s = sc();
    say("corvane: selfcheck win#%u aborted (%s)\n", s.window_no, why);
    drop_snapshot();
    overlay_loader_set_load_freeze(0);
    s.load_after_present = 0;
    s.warming = 0;
    s.phase = SC_IDLE;
    s.next_window = s.boundary + s.cfg.interval;
}

void arm() {
    SelfcheckState& s = sc();
    ++s.window_no;
    clear_staged();
    s.recorded = 0;
    // No library may change the code under test while the window is open.
    overlay_loader_set_load_freeze(1);
    s.phase = SC_ARMED;
    s.arm_deadline = s.boundary + 10;
}

void reserve_load() {
    SelfcheckState& s = sc();
    s.phase = SC_LOAD;
    s.load_after_present = 1;
    s.arm_deadline = s.boundary + 10;
}

void record_frame(uint32_t i) {
    SelfcheckState& s = sc();
    // Frames arrive in order from the snapshot; a frame out of that order means the recording
    // does not describe what a replay will run, so the window is given up before any load.
    if (i != s.recorded) {
        cancel("recording out of order");
        return;
    }
    sc_capture_digests(s.cpu, &s.rec[i]);
    std::memcpy(s.rec[i].pads, s.staged, sizeof s.staged);
    s.recorded = i + 1;
}

// The PC a snapshot may resume at: safe for a load, and in the BIOS ROM or in main RAM above its
// first 4 KiB, where nothing but code the scheduler can enter again lives.
bool snapshot_pc_ok(uint32_t pc) {
    if (!savestate_pc_is_safe(pc)) return false;
    if ((pc & 0xFFF00000u) == 0xBFC00000u) return true;
    const uint32_t phys = pc & 0x1FFFF000u;
    return phys >= 0x1000u && phys <= 0x1FFFFFu;
}

void take_snapshot(CPUState* cpu, uint32_t hint) {
    SelfcheckState& s = sc();
    const uint32_t candidates[] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(),
                                   cpu->gpr[31], cpu->pc};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (snapshot_pc_ok(c)) {
            pc = c;
            break;
        }
    if (pc == 0) return; // a later poll may find one before the deadline
    // The image records one instant: the devices are brought up to the clock first.
    psx_devices_mmio_sync();
    psx_devices_mmio_done();
    static CPUState copy;
    copy = *cpu;
    copy.pc = pc;
    drop_snapshot();
    if (!boot_state_save_buffer_raw(&copy, s.bios_checksum, s.entry_pc, &s.blob, &s.blob_len)) {
        cancel("snap save failed");
        return;
    }
    s.snap_boundary = s.boundary;
    s.snap_csv = interrupts_get_cycles_since_vblank();
    s.snap_host_frame = psx_frame_count();
    s.recorded = 0;
    s.phase = SC_RECORDING;
    say("corvane: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u "
        "host_f=%llu%s\n",
        s.window_no, s.snap_boundary, pc, s.blob_len, s.cfg.span, s.snap_csv,
        ull(s.snap_host_frame), pc == hint ? "" : " (picked)");
}

void reset_results() {
    SelfcheckState& s = sc();
    s.drift = s.drift_first_idx = 0;
    s.drift_parts[0] = 0;
    s.cold_mismatches = s.cold_first_idx = 0;
    s.mismatches = s.first_bad_idx = 0;
    s.post_load_r1_valid = 0;
}

void pre_load_line(const char* via) {
    SelfcheckState& s = sc();
    KernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    say("corvane: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x "
        "irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u "
        "stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u "
        "kb_clean=%llu kb_mism=%llu\n",
        s.window_no, s.warming ? 0 : s.pass + 1, via, dirty_ram_safe_resume_pc(),
        psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), ull(psx_last_irq_check_cycle()),
        ull(psx_interrupt_total_checks()), psx_interrupt_fast_maintenance(), dirty_ram_code_gen(),
        ull(g_guest_store_count), ull(psx_irqctx_log()->seq), ls_suppress_depth(), g_ls_mode,
        int(g_idle_skip_enabled), overlay_loader_registered_count(),
        dirty_ram_text_diverged_pages(), ull(kb.clean), ull(kb.mismatch));
}

// The first counted pass keeps the machine right after the load as the reference; every later
// pass must start from the very same machine.
void note_post_load(CPUState* cpu) {
    SelfcheckState& s = sc();
    SelfcheckFrame now;
    sc_capture_digests(cpu, &now);
    const uint64_t cyc = psx_get_cycle_count();
    if (s.pass == 1) {
        s.post_load_r1 = now;
        std::memcpy(s.post_load_r1_gpr, cpu->gpr, sizeof s.post_load_r1_gpr);
        s.post_load_r1_pc = cpu->pc;
        s.post_load_r1_cyc = cyc;
        s.post_load_r1_host_frame = psx_frame_count();
        s.post_load_r1_valid = 1;
        say("corvane: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x "
            "ram=%08x cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
            s.window_no, cpu->pc, s.cfg.span, now.core.total, now.core.ram, now.core.cpu,
            now.core.clk, ull(cyc), ull(psx_frame_count()), overlay_loader_registered_count(),
            overlay_loader_load_frozen());
        return;
    }
    if (!s.post_load_r1_valid) return;
    char parts[128];
    const int n = sc_diff_parts(&s.post_load_r1, &now, parts, sizeof parts);
    const SelfcheckFrame& r = s.post_load_r1;
    say("corvane: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
        "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu "
        "host_f=%llu/%llu ovl=%d freeze=%d\n",
        s.window_no, s.pass, cpu->pc, s.cfg.span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
        r.core.total, now.core.total, r.core.ram, now.core.ram, r.core.cpu, now.core.cpu,
        r.core.clk, now.core.clk, ull(s.post_load_r1_cyc), ull(cyc), ull(s.post_load_r1_host_frame),
        ull(psx_frame_count()), overlay_loader_registered_count(), overlay_loader_load_frozen());
    char label[48];
    if (n) {
        std::snprintf(label, sizeof label, "win#%u post_load", s.window_no);
        sc_dump_gpr_diff(s.post_load_r1_gpr, cpu, label);
    } else if (std::memcmp(s.post_load_r1_gpr, cpu->gpr, sizeof cpu->gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s.window_no);
        sc_dump_gpr_diff(s.post_load_r1_gpr, cpu, label);
    }
    if (cpu->pc != s.post_load_r1_pc)
        say("corvane: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s.window_no, cpu->pc,
            s.post_load_r1_pc);
}

// Loads the snapshot and resumes the guest there; returns only when the window was given up.
void do_load(const char* via) {
    SelfcheckState& s = sc();
    CPUState* cpu = s.cpu;
    if (!cpu) return cancel("load with null cpu");
    if (!s.blob) return cancel("no snap blob");
    // The whole window is checked before anything of the machine changes: a recording that does
    // not cover the span cannot be replayed, and an image the loader would refuse leaves the
    // running game as it is.
    if (s.recorded != s.cfg.span) return cancel("recording incomplete");
    char why[160];
    if (!boot_state_check_buffer(s.blob, s.blob_len, s.bios_checksum, s.entry_pc, why, sizeof why))
        return cancel("snap load failed");
    s.load_after_present = 0;
    pre_load_line(via);
    // The loader reads and checks every section before it restores any, so a refusal leaves the
    // machine exactly as it was.
    if (!boot_state_load_buffer(s.blob, s.blob_len, s.bios_checksum, s.entry_pc, cpu))
        return cancel("snap load failed");
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    interrupts_set_cycles_since_vblank(s.snap_csv);
    psx_set_frame_count(s.snap_host_frame);
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_host_services().savestate.rollback_snapshot_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s.replay_idx = 0;
    s.phase = SC_REPLAY;
    if (s.warming) {
        say("corvane: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s.window_no,
            cpu->pc, s.cfg.span, via);
    } else {
        if (s.pass == 0) reset_results();
        ++s.pass;
        note_post_load(cpu);
    }
    psx_scheduler_resume_at(cpu->pc);
}

void report() {
    SelfcheckState& s = sc();
    const uint32_t span = s.cfg.span;
    char drift[200];
    if (s.drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%.127s)",
                      s.drift, span, s.drift_first_idx, s.drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    if (s.mismatches) {
        ++s.windows_fail;
        std::fprintf(stderr,
                     "corvane: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u "
                     "first_idx=%u; cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u "
                     "fail=%u)",
                     s.window_no, s.mismatches, span, s.first_bad_idx, s.cold_mismatches, span,
                     s.cold_first_idx, drift, s.windows_pass, s.windows_fail);
    } else {
        ++s.windows_pass;
        std::fprintf(stderr,
                     "corvane: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) "
                     "mismatched=%u/%u; %s (pass=%u fail=%u)",
                     s.window_no, span, span, s.cold_mismatches, span, drift, s.windows_pass,
                     s.windows_fail);
    }
    if (s.cfg.mash) std::fprintf(stderr, " mash_edges=%u", s.mash.edges);
    say("\n");
    overlay_loader_set_load_freeze(0);
}

void keep_pass_one(uint32_t i, const SelfcheckFrame& c) {
    SelfcheckState& s = sc();
    s.r1[i] = c;
    std::memcpy(s.r1_gpr[i], s.cpu->gpr, sizeof s.r1_gpr[i]);
    s.r1_cyc[i] = psx_get_cycle_count();
    s.r1_csv[i] = interrupts_get_cycles_since_vblank();
    s.r1_pc[i] = s.cpu->pc;
}

void replay_frame() {
    SelfcheckState& s = sc();
    const uint32_t i = s.replay_idx;
    if (i < s.cfg.span) {
        sc_apply_rows(s.rec[i].pads);
        SelfcheckFrame c;
        sc_capture_digests(s.cpu, &c);
        char parts[128], label[48];
        if (s.warming) {
            // the warm-up only runs the frames
        } else if (s.pass == 1) {
            std::memcpy(c.pads, s.rec[i].pads, sizeof c.pads);
            keep_pass_one(i, c);
            if (sc_diff_parts(&s.rec[i], &c, parts, sizeof parts) && s.drift++ == 0) {
                s.drift_first_idx = i;
                std::snprintf(s.drift_parts, sizeof s.drift_parts, "%s", parts);
            }
        } else if (s.pass == 2) {
            if (sc_diff_parts(&s.r1[i], &c, parts, sizeof parts) && s.cold_mismatches++ == 0) {
                s.cold_first_idx = i;
                say("corvane: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n",
                    s.window_no, i, parts, s.r1_pc[i], s.cpu->pc);
                std::snprintf(label, sizeof label, "win#%u cold idx=%u", s.window_no, i);
                sc_dump_gpr_diff(s.r1_gpr[i], s.cpu, label);
                interrupts_log_last_vblank_irqctx(label);
            }
            // The third pass is compared with this one.
            keep_pass_one(i, c);
        } else if (sc_diff_parts(&s.r1[i], &c, parts, sizeof parts)) {
            const SelfcheckFrame& r = s.r1[i];
            const uint64_t cyc = psx_get_cycle_count();
            const bool first = s.mismatches++ == 0;
            if (first) s.first_bad_idx = i;
            say("corvane: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x "
                "cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                s.window_no, i, parts, r.core.total, c.core.total, r.core.ram, c.core.ram,
                r.core.cpu, c.core.cpu, r.core.clk, c.core.clk, r.av, c.av, r.cd, c.cd,
                r.sio.protocol, c.sio.protocol, ull(s.r1_cyc[i]), ull(cyc),
                static_cast<long long>(cyc - s.r1_cyc[i]), s.r1_csv[i],
                interrupts_get_cycles_since_vblank(), ull(psx_frame_count()), s.r1_pc[i],
                s.cpu->pc);
            if (first) {
                std::snprintf(label, sizeof label, "win#%u idx=%u", s.window_no, i);
                sc_dump_gpr_diff(s.r1_gpr[i], s.cpu, label);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
        ++s.replay_idx;
    }
    if (s.replay_idx < s.cfg.span) return;
    if (s.warming) {
        if (s.prime_left > 0) --s.prime_left;
        if (s.prime_left > 0) {
            say("corvane: selfcheck win#%u ambient-prime pass done (%u left)\n", s.window_no,
                s.prime_left);
        } else {
            say("corvane: selfcheck win#%u ambient-prime done — starting counted resims\n",
                s.window_no);
            s.warming = 0;
            s.pass = 0;
        }
        return reserve_load();
    }
    if (s.pass == 1 && s.cfg.fault) {
        const uint32_t at = s.cfg.span / 2;
        s.r1[at].core.ram ^= 1u;
        say("corvane: selfcheck win#%u fault injected idx=%u\n", s.window_no, at);
    }
    if (s.pass < 3) return reserve_load();
    report();
    drop_snapshot();
    s.load_after_present = 0;
    s.phase = SC_IDLE;
    s.next_window = s.boundary + s.cfg.interval;
}

} // namespace

extern "C" {

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!sc_switch_on()) return;
    if (!psx_hle_scheduler_enabled()) {
        say("corvane: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    psx_selfcheck_reset();
    SelfcheckState& s = sc();
    s.cfg = sc_read_settings();
    s.cpu = cpu;
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    s.mash = SelfcheckMash{};
    s.mash.rng = s.cfg.mash_seed;
    // Skipping idle loops jumps the clock by what the host saw, which a replay need not see.
    const bool idle_was_on = psx_idle_skip_is_enabled() != 0;
    psx_idle_skip_set(0);
    state_layer_hooks_install();
    s.phase = SC_IDLE;
    s.next_window = SELFCHECK_FIRST_WINDOW;
    if (idle_was_on) say("corvane: selfcheck — idle_skip forced off\n");
    say("corvane: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u "
        "seed=%u\n",
        s.cfg.interval, s.cfg.span, s.cfg.fault, s.cfg.prime, s.cfg.mash, s.cfg.mash_rate,
        s.cfg.mash_seed);
}

int psx_selfcheck_enabled(void) {
    return sc().phase != SC_OFF ? 1 : 0;
}
int psx_selfcheck_defer_present(void) {
    return sc().phase >= SC_ARMED ? 1 : 0;
}
int psx_selfcheck_resim_active(void) {
    return sc().phase >= SC_RECORDING ? 1 : 0;
}
int psx_selfcheck_replay_input(void) {
    return sc().phase >= SC_LOAD ? 1 : 0;
}

void psx_selfcheck_finish_frame(int hold) {
    SelfcheckState& s = sc();
    if (s.phase == SC_OFF) return;
    if (psx_netplay_active()) {
        say("corvane: selfcheck off (netplay active)\n");
        drop_snapshot();
        overlay_loader_set_load_freeze(0);
        s.phase = SC_OFF;
        return;
    }
    if (s.phase == SC_REPLAY) psx_scheduler_top_level_resume_clear();
    const uint32_t before = s.boundary++;
    switch (s.phase) {
    case SC_IDLE:
        if (hold == 0 && s.boundary >= s.next_window && fntrace_is_game_started() &&
            !gpu_display_is_depth24() && !savestate_pending())
            arm();
        break;
    case SC_ARMED:
        clear_staged();
        if (s.boundary > s.arm_deadline) cancel("no BB-edge save opportunity");
        break;
    case SC_RECORDING: {
        if (savestate_pending()) return cancel("user savestate during record");
        const uint32_t i = before - s.snap_boundary;
        if (i < s.cfg.span) record_frame(i);
        clear_staged();
        if (s.phase == SC_RECORDING && s.recorded == s.cfg.span) {
            s.pass = 0;
            s.prime_left = s.cfg.prime;
            s.warming = s.cfg.prime != 0;
            reserve_load();
        }
        break;
    }
    case SC_LOAD:
        if (s.boundary > s.arm_deadline) cancel("no BB-edge load opportunity");
        break;
    case SC_REPLAY:
        if (savestate_pending()) return cancel("user savestate during replay");
        replay_frame();
        break;
    default:
        break;
    }
}

void psx_selfcheck_poll(CPUState* cpu, uint32_t pc) {
    SelfcheckState& s = sc();
    if (s.phase == SC_ARMED && cpu && !psx_netplay_active()) take_snapshot(cpu, pc);
    if (s.phase == SC_LOAD && !s.load_after_present) do_load("poll");
}

void psx_selfcheck_flush_load(void) {
    SelfcheckState& s = sc();
    if (s.phase == SC_LOAD && s.load_after_present && !psx_netplay_active()) do_load("present");
}

void psx_selfcheck_totals(SelfcheckTotals* out) {
    if (!out) return;
    const SelfcheckState& s = sc();
    *out = SelfcheckTotals{s.phase,          s.window_no,  s.windows_pass,
                           s.windows_fail,   s.drift,      s.cold_mismatches,
                           s.cold_first_idx, s.mismatches, s.first_bad_idx};
}

uint8_t* psx_selfcheck_snapshot(size_t* size) {
    if (size) *size = sc().blob_len;
    return sc().blob;
}

void psx_selfcheck_reset(void) {
    drop_snapshot();
    static const SelfcheckState kFresh{};
    g_selfcheck = kFresh;
}

} // extern "C"
