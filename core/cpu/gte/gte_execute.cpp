// Command execution: the operation code selects the command's own runner.
#include <cstdio>

#include "trace/fatal_halt.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_internal.h"
#include "core/cpu/gte/gte_state.h"

namespace Corvane::GTE {
GteVertexFlags g_gte_vertex_flags = {};
} // namespace Corvane::GTE

using namespace Corvane::GTE;

namespace {

// Out of line, so that the command path keeps a small frame.
[[noreturn, gnu::cold, gnu::noinline]] void halt_on_undefined_command(uint32_t cmd) {
    // Silently ending the run would leave no clue which guest word was at fault.
    char reason[64];
    std::snprintf(reason, sizeof reason, "GTE undefined command 0x%08X", cmd);
    psx_fatal_halt(reason);
}

} // namespace

extern "C" void gte_execute(CPUState* cpu, uint32_t cmd) {
    const CommandRunner run = kCommandRunners[cmd & kCmdOpMask];
    if (!run) halt_on_undefined_command(cmd);
    run(cpu, cmd);
}

extern "C" int gte_replay_side_effects_begin(void) {
    if (g_gte_vertex_flags.replay_sandbox) return 0;
    g_gte_vertex_flags.replay_sandbox = 1;
    return 1;
}

extern "C" void gte_replay_side_effects_end(void) {
    g_gte_vertex_flags.replay_sandbox = 0;
}

extern "C" uint64_t gte_get_exec_count(void) {
    return 0;
}
