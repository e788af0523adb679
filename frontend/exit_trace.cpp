#include "frontend/exit_trace.h"

#include "core/cpu/game_unit.h"
#include "core/fntrace.h"
#include "trace/diagnostics_files.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

void append(std::string& out, const char* fmt, auto... args) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, fmt, args...);
    if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

} // namespace

std::string exit_trace_text(const CPUState& cpu) {
    std::string out;
    const uint64_t seq = fntrace_state()->seq;
    append(out,
           "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": "
           "\"0x%08X\",\n  \"fntrace_seq\": %llu,\n",
           cpu.pc, cpu.gpr[31], cpu.gpr[29], static_cast<unsigned long long>(seq));
    // How much of the game's own code ran natively, and how often its changed code was refused.
    const PsxGameUnit* game = psx_game_unit_active();
    append(out,
           "  \"game_unit\": \"%s\",\n  \"game_native_dispatches\": %llu,\n"
           "  \"game_native_refused\": %llu,\n  \"tail\": [\n",
           game ? game->name : "", static_cast<unsigned long long>(psx_game_unit_stats()->native),
           static_cast<unsigned long long>(psx_game_unit_stats()->refused));
    // The ring is taken at its first entry, so a nonzero sequence means it exists.
    const uint64_t held = std::min<uint64_t>(fntrace_ring_capacity(), 128);
    const uint64_t n = (fntrace_state()->ring && seq) ? std::min(seq, held) : 0;
    for (uint64_t s = seq - n; s < seq; s++) {
        const PsxFntraceEntry& e = fntrace_state()->ring[s & (fntrace_ring_capacity() - 1)];
        append(out,
               "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":"
               "\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
               static_cast<unsigned long long>(s), e.frame, e.target, e.ra, e.sp, e.a0, e.a1,
               s + 1 < seq ? "," : "");
    }
    out += "  ],\n  \"stack\": [\n";
    const uint32_t base = (cpu.gpr[29] & 0xFFFFFFFCu) - 64;
    for (uint32_t i = 0; i < 40; i++) {
        const uint32_t addr = base + 4 * i;
        const uint32_t val = cpu.read_word ? cpu.read_word(addr) : 0;
        append(out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
               i + 1 < 40 ? "," : "");
    }
    out += "  ]\n}\n";
    return out;
}

void write_exit_trace(const CPUState& cpu) {
    const std::string text = exit_trace_text(cpu);
    char path[4200];
    if (!debug_report_path("psx_cps_exit_trace.json", path, sizeof path)) return;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}
