#pragma once
/* The handlers of the machine, memory, GPU, renderer, interrupt, interpreter and kernel debug
   commands (contract in debug/debug_commands.h). */

#ifdef __cplusplus
extern "C" {
#endif

/* Parity and device traces. */
void handle_parity_dump(int id, const char* line);
void handle_parity_ctl(int id, const char* line);
void handle_devtrace_dump(int id, const char* line);
void handle_devtrace_ctl(int id, const char* line);

/* Frame records, registers and guest memory. */
void handle_frame_fingerprint(int id, const char* line);
void handle_record_frame(int id, const char* line);
void handle_record_frame_dump(int id, const char* line);
void handle_record_reads_dump(int id, const char* line);
void handle_get_registers(int id, const char* line);
void handle_read_ram(int id, const char* line);
void handle_write_ram(int id, const char* line);
void handle_mem_words(int id, const char* line);

/* GPU, geometry corrections and the widescreen layer. */
void handle_gpu_state(int id, const char* line);
void handle_geom_correction(int id, const char* line);
void handle_pgxp(int id, const char* line);
void handle_ws_aspect_cone_site(int id, const char* line);
void handle_ws_margin(int id, const char* line);
void handle_ws_hud_mode(int id, const char* line);
void handle_kernel_bless(int id, const char* line);
void handle_ws_aspect(int id, const char* line);
void handle_ws_nw(int id, const char* line);
void handle_ws_backdrop_ring(int id, const char* line);
void handle_ws_backdrop_margin(int id, const char* line);
void handle_ws_backdrop_stretch(int id, const char* line);
void handle_ws_dbg_stretch(int id, const char* line);
void handle_ws_far_threshold(int id, const char* line);
void handle_ws_dome(int id, const char* line);
void handle_ws_dome_probe(int id, const char* line);
void handle_ws_census(int id, const char* line);
void handle_kel7_freshfix(int id, const char* line);

/* VRAM and the presentation rings. */
void handle_vram_peek(int id, const char* line);
void handle_gl_coh_ring(int id, const char* line);
void handle_gl_present_ring(int id, const char* line);
void handle_present_ring(int id, const char* line);

/* The OpenGL renderer's diagnostics. */
void handle_frame_perf(int id, const char* line);
void handle_gl_ws_ablate(int id, const char* line);
void handle_gl_interp(int id, const char* line);
void handle_gl_wide_fast(int id, const char* line);
void handle_synth_recurse(int id, const char* line);
void handle_gl_fbo_peek(int id, const char* line);
void handle_gl_vram_diff(int id, const char* line);

/* Interrupts and timers. */
void handle_irq_state(int id, const char* line);
void handle_vblank_rate(int id, const char* line);
void handle_cycles_to_next_event(int id, const char* line);
void handle_timers_state(int id, const char* line);

/* The RAM-code interpreter. */
void handle_dirty_ram_stats(int id, const char* line);
void handle_dirty_ram_unsupported(int id, const char* line);
void handle_dirty_block_log(int id, const char* line);
void handle_dirty_flow_log(int id, const char* line);
void handle_dirty_insn_log(int id, const char* line);
void handle_dirty_insn_dump_file(int id, const char* line);
void handle_dirty_block_dump_file(int id, const char* line);

/* The function-entry trace. */
void handle_fntrace_arm(int id, const char* line);
void handle_fntrace_arm_clear(int id, const char* line);
void handle_fntrace_armed(int id, const char* line);
void handle_fntrace_clear(int id, const char* line);
void handle_fntrace_dump(int id, const char* line);

/* The guest kernel and the BIOS. */
void handle_unknown_dispatch_log(int id, const char* line);
void handle_bioscall_dump(int id, const char* line);
void handle_bios_info(int id, const char* line);
void handle_hle_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif
