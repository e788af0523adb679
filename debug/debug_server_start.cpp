// The server's start beyond the listener: switches, probes, the sampler and the frame rings.
#include "debug/debug_server_start.h"

#include "core/fntrace.h"
#include "config/env_switch.h"
#include "debug/debug_server.h"
#include "trace/device_trace.h"
#include "debug/diag_hooks.h"
#include "debug/fn_trace_filter.h"
#include "debug/evcb_ring.h"
#include "debug/frame_capture.h"
#include "debug/phase_sampler.h"
#include "debug/trace_rings.h"
#include "debug/trace_tables.h"
#include "media/cdrom_diagnostics.h"

#include <cstdio>
#include <cstring>

void debug_server_read_start_switches() {
    pc_probe_arm_from_env();
}

void debug_server_start_sampler_and_rings() {
    phase_sampler_start();
    debug_frame_capture_start();
    cdrom_trace_set_recording(1);
    // PSX_FNTRACE_RING lowers the function-entry ring's size (tests reach its wrap with it).
    if (const long long entries = psx_env_int("PSX_FNTRACE_RING", 0); entries > 0)
        fntrace_ring_set_capacity(
            entries < PSX_FNTRACE_RING_SIZE ? uint32_t(entries) : uint32_t(PSX_FNTRACE_RING_SIZE));
    fntrace_ring_reserve();
    device_trace_reserve();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    debug_trace_rings_start();
    fn_trace_filter_from_env();
    debug_trace_tables_start();
    evcb_ring_allocate();
}

namespace {

const char* layer_name(PsxSwitchLayer layer) {
    switch (layer) {
    case PSX_SWITCH_USER_FILE:
        return "settings.toml [switches]";
    case PSX_SWITCH_GAME_FILE:
        return "game.toml [switches]";
    case PSX_SWITCH_DEBUG_SERVER:
        return "the debug server";
    default:
        return "the environment";
    }
}

// PSX_DEBUG_PORT's port; 0 (no server) when it is unset, "0", or not a port, the last said once.
int switch_port() {
    const char* text = psx_env_str("PSX_DEBUG_PORT");
    if (!text || !*text || !std::strcmp(text, "0")) return 0;
    const long long port = psx_env_int("PSX_DEBUG_PORT", -1);
    if (port >= 1 && port <= 65535) return int(port);
    static bool said = false;
    if (said) return 0;
    said = true;
    std::fprintf(stderr,
                 "corvane: PSX_DEBUG_PORT=%s from %s ignored (a port is 1..65535); the debug "
                 "server is not started\n",
                 text, layer_name(psx_switch_state("PSX_DEBUG_PORT").layer));
    return 0;
}

} // namespace

extern "C" int debug_server_port_asked(int command_line_port) {
    const int port = command_line_port > 0 ? command_line_port : switch_port();
    return port > 0 && port <= 65535 ? port : 0;
}

extern "C" int debug_server_start_if_asked(int command_line_port) {
    const int port = debug_server_port_asked(command_line_port);
    if (port == 0) return 0;
    debug_server_init(port);
    return debug_server_is_running();
}
