// The debug command table. A command that is not built yet is simply not listed: its name gets
// the "unknown command" reply.
#include "debug/debug_commands.h"

#include "debug/autocompile_commands.h"
#include "debug/event_ring_commands.h"
#include "debug/input_commands.h"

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
    // overlay capture and autocompile
    {"autocompile_run", handle_autocompile_run},
    {"autocompile_status", handle_autocompile_status},
    {nullptr, nullptr},
};
