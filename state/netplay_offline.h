#pragma once
/* The rest of the netplay and lobby entry points, each with the fixed answer of a machine that
 * plays offline: no transport, lobby client or rollback engine is built in, and nothing in this
 * program calls these yet. They keep the seams a transport would fill; every argument its callers
 * would pass is left out, as the answers ignore them. */

#ifdef __cplusplus
extern "C" {
#endif

/* Do nothing. */
void psx_netplay_rb_bind(void);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(void);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(void);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(void);
void np_sched_note_episode_boundary(void);
void psx_netplay_timesync_on_episode_boundary(void);
void np_sched_arm_absurd_invent_catchup(void);
void psx_netplay_diag_tick(void);
void psx_netplay_cold_reset(void);
void psx_netplay_stage_local(void);
void psx_netplay_pad_trace_dev(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(void);
void psx_netplay_bind_cpu(void);
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(void);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(void);
void psx_lobby_set_disc_fp(void);
void psx_lobby_set_max_slots(void);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(void);
void psx_lobby_set_bios_offer(void);
void psx_lobby_clear_launch_pending(void);

/* 0: not active, none, an empty count or a null entry. */
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_tip_holding(void);
int psx_netplay_rb_episode_target(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
int psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
int psx_netplay_rb_confirmed_frontier(void);
int psx_netplay_rb_confirmed_remaining(void);
int psx_netplay_rb_episode_count(void);
int psx_netplay_rb_take_replay_ticks(void);
int psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
int psx_netplay_rb_snap_count(void);
int psx_netplay_rb_rtt_estimate_ms(void);
int np_sched_pre_admit(void);
int psx_netplay_ice_failed(void);
int psx_netplay_input_player(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(void);
int psx_netplay_peer_disconnected(void);
int psx_netplay_request_save(void);
int psx_netplay_request_load(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_remote_lead(void);
int psx_netplay_catchup_budget(void);
int psx_netplay_resolved_through(void);
int psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(void);
int psx_lobby_member_is_host(void);
int psx_lobby_poll_signal(void);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_launch_pending(void);

/* -1: refused, nothing to connect to. */
int psx_lobby_connect(void);
int psx_lobby_create(void);
int psx_lobby_join(void);
int psx_lobby_leave(void);
int psx_lobby_kick(void);
int psx_lobby_move_member(void);
int psx_lobby_set_match_caps(void);
int psx_lobby_member_latency_ms(void);
int psx_lobby_send_signal(void);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(void);
int psx_lobby_request_start(void);

/* 1: the delay is real and every frame is admitted. */
int np_sched_real_delay_enabled(void);
int psx_netplay_poll_admit(void);

/* 1500 ms. */
int psx_netplay_running_liveness_timeout_ms(void);

/* An empty text. */
const char* np_sched_admit_stall_tag(void);
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
const char* psx_lobby_disc_fp(void);
const char* psx_lobby_host_player_id(void);
const char* psx_lobby_join_info(void);
const char* psx_lobby_match_caps(void);
const char* psx_lobby_turn_credentials(void);
const char* psx_lobby_bios_offer(void);

#ifdef __cplusplus
}
#endif
