#pragma once
/* Debug commands over the devices' own diagnostics: CD-ROM, DMA, serial port and memory cards,
   SPU and audio, the thread context ring, and interrupts around the serial port. Each takes the
   request's id and whole line and answers through debug_server_send_fmt. */

#ifdef __cplusplus
extern "C" {
#endif

/* CD-ROM. */
void handle_cdrom_state(int id, const char* line);
void handle_cdrom_sector_dump(int id, const char* line);
void handle_cdrom_sector_history(int id, const char* line);
void handle_cdrom_sector_history_clear(int id, const char* line);
void handle_cdrom_command_history(int id, const char* line);
void handle_cdrom_command_history_clear(int id, const char* line);
void handle_cdrom_trace_dump(int id, const char* line);
void handle_cdrom_trace_clear(int id, const char* line);

/* DMA. */
void handle_dma_state(int id, const char* line);
void handle_dma_trace_dump(int id, const char* line);
void handle_dma_trace_clear(int id, const char* line);
void handle_dma_cdrom_history(int id, const char* line);

/* Serial port, pads and memory cards (the byte trace and the pacing model). */
void handle_sio_state(int id, const char* line);
void handle_mc_status(int id, const char* line);
void handle_card_buffer_dump(int id, const char* line);
void handle_sio_arm_audit(int id, const char* line);
void handle_sio_burst_stats(int id, const char* line);
void handle_pace_state(int id, const char* line);
void handle_chain_trace(int id, const char* line);
void handle_sio_trace(int id, const char* line);
void handle_sio_trace_window(int id, const char* line);
void handle_sio_pc_trace(int id, const char* line);
void handle_sio_pc_window(int id, const char* line);
void handle_sio_ctrl_reg_trace(int id, const char* line);
void handle_sio_ctrl_reg_window(int id, const char* line);
void handle_sio_ctrl_reg_clear(int id, const char* line);

/* SPU and the audio trace (error replies use the key "err"); "audio_wav" writes a plain file name
 * in the diagnostics folder. */
void handle_spu_status(int id, const char* line);
void handle_spu_voices(int id, const char* line);
void handle_spu_ram(int id, const char* line);
void handle_spu_events(int id, const char* line);
void handle_spu_events_reset(int id, const char* line);
void handle_audio_stats(int id, const char* line);
void handle_audio_wav(int id, const char* line);
void handle_audio_events(int id, const char* line);

/* Thread context ring and the trace families without a ring in this build. */
void handle_restore_trace(int id, const char* line);
void handle_restore_trace_window(int id, const char* line);
void handle_restore_trace_clear(int id, const char* line);
void handle_thread_trace(int id, const char* line);
void handle_thread_trace_clear(int id, const char* line);
void handle_thread_ctx_ring(int id, const char* line);
void handle_sreg_trace_dump(int id, const char* line);
void handle_sreg_trace_find(int id, const char* line);
void handle_sreg_trace_stats(int id, const char* line);
void handle_sreg_trace_clear(int id, const char* line);
void handle_probe_trace(int id, const char* line);
void handle_probe_clear(int id, const char* line);

/* Memory-card traffic. */
void handle_card_trace_dump(int id, const char* line);
void handle_card_txn_dump(int id, const char* line);
void handle_card_read_summary(int id, const char* line);
void handle_card_read_summary_reset(int id, const char* line);
void handle_card_data_writes(int id, const char* line);
void handle_card_data_writes_reset(int id, const char* line);
void handle_card_handoff(int id, const char* line);

/* SIO interrupts, the guest's event control blocks and interrupt-mask writes. */
void handle_sio_irq_dump(int id, const char* line);
void handle_sio_irq_window(int id, const char* line);
void handle_evcb_snapshot(int id, const char* line);
void handle_evcb_walk_dump(int id, const char* line);
void handle_evcb_walk_stats(int id, const char* line);
void handle_imask_trace(int id, const char* line);

#ifdef __cplusplus
}
#endif
