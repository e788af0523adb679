// The debug server's command handlers, each given any request line on a fresh machine, served
// as the server serves one (the reply collected, a cut reply marked). Beyond the sanitizers the
// reply must be what a client can read: JSON objects, each beginning a line (a reply may be one
// object cut into several lines), or nothing at all.
//
// Input: two bytes choosing the command from the table (unless the line names one), then the
// request line.
#include "core/cpu/cpu_state.h"
#include "core/machine_reset.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "debug/debug_commands.h"
#include "debug/debug_cpu.h"
#include "debug/debug_request.h"
#include "debug/debug_server_reply.h"
#include "debug/trace_rings.h"
#include "debug/trace_tables.h"
#include "frontend/machine_layers.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/json_text.h"
#include "gpu/gpu.h"
#include "trace/diagnostics_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

size_t command_count() {
    size_t n = 0;
    while (s_commands[n].name)
        ++n;
    return n;
}

CPUState s_cpu;

void set_up_once() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    const std::vector<uint8_t> bios(512 * 1024, 0);
    const std::string bios_path = fuzz_write_file("bios.bin", bios.data(), bios.size()).string();
    machine_layers_install();
    memory_init(bios_path.c_str());
    gpu_init();
}

// What a previous input's command left: the machine, the CPU, the trace rings and tables, and
// the files it wrote.
void fresh_machine(const std::filesystem::path& diagnostics) {
    psx_machine_reset();
    s_cpu = CPUState{};
    psx_cpu_state_init(&s_cpu);
    debug_server_set_cpu(&s_cpu);
    psx_set_frame_count(0);
    debug_trace_rings_release();
    debug_trace_tables_reset();
    debug_trace_rings_set_shift(0);
    debug_trace_rings_start();
    debug_trace_tables_start();
    std::error_code ec;
    std::filesystem::remove_all(diagnostics, ec);
    std::filesystem::create_directories(diagnostics, ec);
    debug_diagnostics_set_dir(diagnostics.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    set_up_once();
    static const size_t count = command_count();
    // The line as the server hands it over: cut at its end and at the longest request.
    std::string line(reinterpret_cast<const char*>(data + 2), size - 2);
    line = line.substr(0, std::min<size_t>(line.find_first_of("\n\r"), DEBUG_REQUEST_MAX));
    line = line.substr(0, std::strlen(line.c_str()));
    const DebugCommand* command = &s_commands[(size_t(data[0]) << 8 | data[1]) % count];
    char name[DEBUG_COMMAND_NAME_MAX + 1];
    debug_request_command_name(line.c_str(), name);
    for (const DebugCommand* c = s_commands; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) command = c;
    fresh_machine(fuzz_scratch_dir() / "diagnostics");

    const int id = debug_request_id(line.c_str());
    debug_server_reply_begin();
    command->handler(id, line.c_str());
    debug_server_reply_end_cut(id);
    size_t length = 0;
    const char* text = debug_server_reply_end(&length);
    const std::string reply(text, length);
    std::string why;
    if (!json_objects_text(reply, &why)) {
        std::fprintf(stderr, "%s: the reply is no JSON objects (%s):\n%.4000s\n", command->name,
                     why.c_str(), reply.c_str());
        std::abort();
    }
    return 0;
}
