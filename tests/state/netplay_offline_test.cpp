// The fixed answers of the netplay and lobby entry points without a transport.
#include "state/netplay_offline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IntAnswer {
    const char* name;
    int (*entry)(void);
    int answer;
};

const IntAnswer kIntAnswers[] = {
    {"psx_netplay_rb_top_level_resume_active", psx_netplay_rb_top_level_resume_active, 0},
    {"psx_netplay_rb_begin_rewind", psx_netplay_rb_begin_rewind, 0},
    {"psx_netplay_rb_tip_extend", psx_netplay_rb_tip_extend, 0},
    {"psx_netplay_rb_rewind_suppressed", psx_netplay_rb_rewind_suppressed, 0},
    {"psx_netplay_rb_fmv_defer_rewind", psx_netplay_rb_fmv_defer_rewind, 0},
    {"psx_netplay_rb_fmv_media_active", psx_netplay_rb_fmv_media_active, 0},
    {"psx_netplay_rb_lockstep_no_invent", psx_netplay_rb_lockstep_no_invent, 0},
    {"psx_netplay_rb_fmv_settle_active", psx_netplay_rb_fmv_settle_active, 0},
    {"psx_netplay_rb_fmv_desync_hold", psx_netplay_rb_fmv_desync_hold, 0},
    {"psx_netplay_rb_post_fmv_heal_eligible", psx_netplay_rb_post_fmv_heal_eligible, 0},
    {"psx_netplay_rb_fmv_episode_unsafe", psx_netplay_rb_fmv_episode_unsafe, 0},
    {"psx_netplay_rb_media_kf_probe_match", psx_netplay_rb_media_kf_probe_match, 0},
    {"psx_netplay_rb_media_kf_on_ready", psx_netplay_rb_media_kf_on_ready, 0},
    {"psx_netplay_rb_media_kf_busy", psx_netplay_rb_media_kf_busy, 0},
    {"psx_netplay_rb_take_promote_sweep", psx_netplay_rb_take_promote_sweep, 0},
    {"psx_netplay_rb_fmv_unlock_grace_active", psx_netplay_rb_fmv_unlock_grace_active, 0},
    {"psx_netplay_rb_boot_dig0_gate", psx_netplay_rb_boot_dig0_gate, 0},
    {"psx_netplay_rb_tip_holding", psx_netplay_rb_tip_holding, 0},
    {"psx_netplay_rb_episode_target", psx_netplay_rb_episode_target, 0},
    {"psx_netplay_rb_tip_hold_invent_slack", psx_netplay_rb_tip_hold_invent_slack, 0},
    {"psx_netplay_rb_tip_hold_rereplay_pending", psx_netplay_rb_tip_hold_rereplay_pending, 0},
    {"psx_netplay_rb_tip_hold_rereplay_from", psx_netplay_rb_tip_hold_rereplay_from, 0},
    {"psx_netplay_rb_tip_runway", psx_netplay_rb_tip_runway, 0},
    {"psx_netplay_rb_ignore_peer_frame_commit", psx_netplay_rb_ignore_peer_frame_commit, 0},
    {"psx_netplay_rb_abort_resim_core_mismatch", psx_netplay_rb_abort_resim_core_mismatch, 0},
    {"psx_netplay_rb_load_pending", psx_netplay_rb_load_pending, 0},
    {"psx_netplay_rb_baseline_fork_cap", psx_netplay_rb_baseline_fork_cap, 0},
    {"psx_netplay_rb_try_admit", psx_netplay_rb_try_admit, 0},
    {"psx_netplay_rb_confirmed_frontier", psx_netplay_rb_confirmed_frontier, 0},
    {"psx_netplay_rb_confirmed_remaining", psx_netplay_rb_confirmed_remaining, 0},
    {"psx_netplay_rb_episode_count", psx_netplay_rb_episode_count, 0},
    {"psx_netplay_rb_take_replay_ticks", psx_netplay_rb_take_replay_ticks, 0},
    {"psx_netplay_rb_replay_ticks_total", psx_netplay_rb_replay_ticks_total, 0},
    {"psx_netplay_rb_phase", psx_netplay_rb_phase, 0},
    {"psx_netplay_rb_snap_count", psx_netplay_rb_snap_count, 0},
    {"psx_netplay_rb_rtt_estimate_ms", psx_netplay_rb_rtt_estimate_ms, 0},
    {"np_sched_pre_admit", np_sched_pre_admit, 0},
    {"psx_netplay_ice_failed", psx_netplay_ice_failed, 0},
    {"psx_netplay_input_player", psx_netplay_input_player, 0},
    {"psx_netplay_cd_bisect_active", psx_netplay_cd_bisect_active, 0},
    {"psx_netplay_needs_local_sample", psx_netplay_needs_local_sample, 0},
    {"psx_netplay_input_desync", psx_netplay_input_desync, 0},
    {"psx_netplay_peer_disconnected", psx_netplay_peer_disconnected, 0},
    {"psx_netplay_request_save", psx_netplay_request_save, 0},
    {"psx_netplay_request_load", psx_netplay_request_load, 0},
    {"psx_netplay_in_load_barrier", psx_netplay_in_load_barrier, 0},
    {"psx_netplay_consume_load_apply_failed", psx_netplay_consume_load_apply_failed, 0},
    {"psx_netplay_remote_lead", psx_netplay_remote_lead, 0},
    {"psx_netplay_catchup_budget", psx_netplay_catchup_budget, 0},
    {"psx_netplay_resolved_through", psx_netplay_resolved_through, 0},
    {"psx_netplay_hash_confirm_through", psx_netplay_hash_confirm_through, 0},
    {"psx_netplay_rollback_mode", psx_netplay_rollback_mode, 0},
    {"psx_lobby_connected", psx_lobby_connected, 0},
    {"psx_lobby_connecting", psx_lobby_connecting, 0},
    {"psx_lobby_list_count", psx_lobby_list_count, 0},
    {"psx_lobby_list_get", psx_lobby_list_get, 0},
    {"psx_lobby_in_lobby", psx_lobby_in_lobby, 0},
    {"psx_lobby_is_host", psx_lobby_is_host, 0},
    {"psx_lobby_member_count", psx_lobby_member_count, 0},
    {"psx_lobby_member_get", psx_lobby_member_get, 0},
    {"psx_lobby_member_is_host", psx_lobby_member_is_host, 0},
    {"psx_lobby_poll_signal", psx_lobby_poll_signal, 0},
    {"psx_lobby_local_ready", psx_lobby_local_ready, 0},
    {"psx_lobby_all_ready", psx_lobby_all_ready, 0},
    {"psx_lobby_launch_pending", psx_lobby_launch_pending, 0},
    {"psx_lobby_connect", psx_lobby_connect, -1},
    {"psx_lobby_create", psx_lobby_create, -1},
    {"psx_lobby_join", psx_lobby_join, -1},
    {"psx_lobby_leave", psx_lobby_leave, -1},
    {"psx_lobby_kick", psx_lobby_kick, -1},
    {"psx_lobby_move_member", psx_lobby_move_member, -1},
    {"psx_lobby_set_match_caps", psx_lobby_set_match_caps, -1},
    {"psx_lobby_member_latency_ms", psx_lobby_member_latency_ms, -1},
    {"psx_lobby_send_signal", psx_lobby_send_signal, -1},
    {"psx_lobby_request_turn_credentials", psx_lobby_request_turn_credentials, -1},
    {"psx_lobby_set_ready", psx_lobby_set_ready, -1},
    {"psx_lobby_request_start", psx_lobby_request_start, -1},
    {"np_sched_real_delay_enabled", np_sched_real_delay_enabled, 1},
    {"psx_netplay_poll_admit", psx_netplay_poll_admit, 1},
    {"psx_netplay_running_liveness_timeout_ms", psx_netplay_running_liveness_timeout_ms, 1500},
};

struct TextAnswer {
    const char* name;
    const char* (*entry)(void);
};

const TextAnswer kTextAnswers[] = {
    {"np_sched_admit_stall_tag", np_sched_admit_stall_tag},
    {"psx_lobby_display_name", psx_lobby_display_name},
    {"psx_lobby_player_id", psx_lobby_player_id},
    {"psx_lobby_disc_fp", psx_lobby_disc_fp},
    {"psx_lobby_host_player_id", psx_lobby_host_player_id},
    {"psx_lobby_join_info", psx_lobby_join_info},
    {"psx_lobby_match_caps", psx_lobby_match_caps},
    {"psx_lobby_turn_credentials", psx_lobby_turn_credentials},
    {"psx_lobby_bios_offer", psx_lobby_bios_offer},
};

void (*const kNothing[])(void) = {
    psx_netplay_rb_bind,
    psx_netplay_rb_start,
    psx_netplay_rb_shutdown,
    psx_netplay_rb_cold_reset,
    psx_netplay_rb_poll,
    psx_netplay_rb_flush_resume,
    psx_netplay_rb_request_snap,
    psx_netplay_rb_clear_fmv_desync_hold,
    psx_netplay_rb_request_post_fmv_heal_kf,
    psx_netplay_rb_poll_replay_stall,
    psx_netplay_rb_pump,
    psx_netplay_rb_boot_dig0_note_local,
    psx_netplay_rb_boot_dig0_note_peer,
    psx_netplay_rb_tip_hold_block_quiet,
    psx_netplay_rb_finish_frame,
    psx_netplay_rb_ownership_step,
    np_sched_bind,
    np_sched_reset_session,
    np_sched_sync_delay_from_session,
    np_sched_note_remote_hit,
    np_sched_post_admit,
    np_sched_set_admit_stall,
    np_sched_clear_admit_stall,
    np_sched_note_mispredict,
    np_sched_note_episode_boundary,
    psx_netplay_timesync_on_episode_boundary,
    np_sched_arm_absurd_invent_catchup,
    psx_netplay_diag_tick,
    psx_netplay_cold_reset,
    psx_netplay_stage_local,
    psx_netplay_pad_trace_dev,
    psx_netplay_hc_fork_recovery_restart,
    psx_netplay_hc_fork_recovery_clear,
    psx_netplay_cd_bisect_arm,
    psx_netplay_touch_peer_liveness,
    psx_netplay_bind_guest_saves,
    psx_netplay_pump,
    psx_netplay_finish_frame,
    psx_netplay_catchup_consume_frame,
    psx_netplay_wait_recv,
    psx_netplay_bind_cpu,
    psx_lobby_disconnect,
    psx_lobby_set_display_name,
    psx_lobby_pump,
    psx_lobby_request_list,
    psx_lobby_set_game_identity,
    psx_lobby_set_disc_fp,
    psx_lobby_set_max_slots,
    psx_lobby_resume_waiting_room_rtt,
    psx_lobby_clear_signals,
    psx_lobby_set_ice_signal_accept,
    psx_lobby_set_bios_offer,
    psx_lobby_clear_launch_pending,
};

} // namespace

TEST(NetplayOffline, EveryEntryPointGivesItsOfflineAnswer) {
    for (const IntAnswer& a : kIntAnswers)
        EXPECT_EQ(a.entry(), a.answer) << a.name;
    for (const TextAnswer& a : kTextAnswers) {
        ASSERT_NE(a.entry(), nullptr) << a.name;
        EXPECT_STREQ(a.entry(), "") << a.name;
    }
    // The entry points that act have nothing to act on; calling each twice changes no answer.
    for (int round = 0; round < 2; ++round)
        for (void (*entry)(void) : kNothing)
            entry();
    for (const IntAnswer& a : kIntAnswers)
        EXPECT_EQ(a.entry(), a.answer) << a.name;
    EXPECT_EQ(sizeof kIntAnswers / sizeof kIntAnswers[0] +
                  sizeof kTextAnswers / sizeof kTextAnswers[0] +
                  sizeof kNothing / sizeof kNothing[0],
              142u);
}
