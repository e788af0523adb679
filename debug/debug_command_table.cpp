// The debug command table. A command that is not built yet is simply not listed: its name gets
// the "unknown command" reply.
#include "debug/debug_commands.h"

#include "debug/event_ring_commands.h"
#include "debug/input_commands.h"
#include "debug/tuning_commands.h"

// Each row pairs the name a client sends with the handler that answers it, so changing a string
// changes the protocol while renaming a handler does not. The header declares the array without a
// length, so a search has to stop at the null row; new rows go before it. The ping row still
// matters although the I/O thread answers lines holding the quoted word: a bare ping line has no
// quotes, and its whole text is taken as the command name.
extern "C" const DebugCommand s_commands[] = {
    {"phase_profile", handle_phase_profile},
    {"phase_hot", handle_phase_hot},
    {"ping", handle_ping},
    {"frame", handle_frame},
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pad_status", handle_pad_status},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"quit", handle_quit},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    // Profiling and runtime tuning
    {"starv_ring", handle_starv_ring},
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"idle_skip", handle_idle_skip},
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"xlate", handle_xlate},
    {"latency", handle_latency},
    {"vk_perf", handle_vk_perf},
    {"game_options", handle_game_options},
    {"stack_profile", handle_stack_profile},
    {"xprobe", handle_xprobe},
    {"xprobe_arm", handle_xprobe_arm},
    {"xprobe_watch", handle_xprobe_watch},
    {"ce_profile", handle_ce_profile},
    {nullptr, nullptr},
};
