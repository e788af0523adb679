/*
 * Answers debug requests about disc loading by reading keys from the request line, asking the
 * CD-ROM code, the transition log or the host's diagnostic callbacks, and sending JSON. Handlers
 * that list entries send the head, each entry and the closing brackets separately, so the pieces
 * must go out in that order. Handlers that change a setting do so first, so their reply shows the
 * state after the change.
 */
#include "debug/cd_load_commands.h"

#include "core/dma_diagnostics.h"
#include "core/fntrace.h"
#include "core/host_services.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "debug/diagnostic_rings.h"
#include "media/cdrom.h"
#include "media/cdrom_diagnostics.h"

#include <cstdint>

// Picks the newest entries by tail, then filters them by sector range; max_entries limits only
// those that pass the filter.
extern "C" void handle_cd_read_log(int id, const char* line) {
    const int32_t tail = json_get_int(line, "tail", 256);
    const int32_t lba_lo = json_get_int(line, "lba_lo", -1);
    const int32_t lba_hi = json_get_int(line, "lba_hi", -1);
    const int32_t max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    // A negative tail compares as a huge unsigned number: no limit besides the ring.
    uint32_t count = total < 65536 ? total : 65536;
    // Narrows the window to the last tail entries: with a total of 5000 and a tail of 100, the
    // loop runs from 4900 to 4999. A tail of 0 lists nothing.
    if (uint32_t(tail) < count) count = uint32_t(tail);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id,
                          total, count);
    int32_t written = 0;
    for (uint32_t i = total - count; i < total && written < max_entries; ++i) {
        // Starts negative so that an entry the log does not fill in is dropped by the test below.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        // The default upper limit of -1 becomes the largest unsigned value and so excludes
        // nothing, and the default lower limit of -1 lets every non-negative sector through.
        if (lba < 0 || lba < lba_lo || uint32_t(lba) > uint32_t(lba_hi)) continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", written ? "," : "",
                              lba, dest, size);
        ++written;
    }
    debug_server_send_fmt("]}");
}

extern "C" void handle_cdrom_instant_rate(int id, const char* line) {
    const int32_t n = json_get_int(line, "n", 0);
    // A missing, zero or negative n leaves the rate alone, which makes the command a plain query.
    // The reply reads the rate back from the drive code instead of repeating n.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id,
                          cdrom_get_instant_rate());
}

extern "C" void handle_cd_overwrite(int id, const char*) {
    // Nothing records interrupt overwrites, so the record stays at its start.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,"
                          "\"new_int\":0,\"frame\":0},\"last\":{\"prev_int\":0,\"new_int\":0,"
                          "\"frame\":0}}",
                          id);
}

extern "C" void handle_cdrom_bursts(int id, const char* line) {
    const int32_t count = debug_key_count(line, "count", 32, CDROM_BURSTS);
    CdromBurst bursts[CDROM_BURSTS];
    uint32_t n = cdrom_get_bursts(bursts, uint32_t(count));
    // The local array bounds the loop, so a returned number above the requested count is cut back.
    if (n > uint32_t(count)) n = uint32_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,"
                          "\"bursts\":[",
                          id, cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (uint32_t i = 0; i < n; ++i) {
        const CdromBurst& b = bursts[i];
        // Both end frames belong to the burst: start 100 and end 102 make 3 frames.
        debug_server_send_fmt(
            "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,"
            "\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
            i ? "," : "", b.start_frame, b.end_frame, b.end_frame - b.start_frame + 1,
            (unsigned long long)(b.end_ms - b.start_ms), b.sectors, b.rate, b.divisor);
    }
    debug_server_send_fmt("]}");
}

extern "C" void handle_cdrom_timing(int id, const char* line) {
    // The reset comes before the statistics are read, so the same reply already shows them after
    // it.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char members[2048];
    // Makes the text empty in case nothing is written. The reply puts a comma before the members
    // only when there are some, which keeps the JSON valid either way.
    members[0] = 0;
    cdrom_timing_stats_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

extern "C" void handle_turbo_loads(int id, const char* line) {
    // Without the key the host callback receives -1. What it returns is reported as the switch's
    // state, not the number requested.
    const int32_t n = json_get_int(line, "n", -1);
    uint64_t frames = 0;
    const int enabled = psx_host_services().diagnostics.turbo_loads(n, &frames);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,"
                          "\"game_started\":%d,\"turbo_frames\":%llu}",
                          id, enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                          (unsigned long long)frames);
}

extern "C" void handle_turbo_audio_sink(int id, const char* line) {
    const int32_t n = json_get_int(line, "n", -1);
    // Both results start at 0, which is what the reply shows if the callback does not set them.
    int active = 0;
    uint64_t discarded = 0;
    const int enabled = psx_host_services().diagnostics.turbo_audio_sink(n, &active, &discarded);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,"
                          "\"discarded_spu_frames\":%llu}",
                          id, enabled, active, (unsigned long long)discarded);
}

extern "C" void handle_load_transitions(int id, const char* line) {
    const int32_t count = debug_key_count(line, "count", 128, LOAD_TRANSITION_RING_SIZE);
    const uint64_t total = load_transition_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id,
                          (unsigned long long)total);
    // First sequence number of the window: 172 for a total of 300 and a count of 128, or 0 while
    // the total does not exceed the count.
    const uint64_t first = total > uint64_t(count) ? total - uint64_t(count) : 0;
    bool any = false;
    for (uint64_t seq = first; seq < total; ++seq) {
        LoadTransition t{};
        // An entry that can no longer be fetched is left out. The separator therefore depends on
        // whether something was sent, not on the sequence number.
        if (!load_transition_get(seq, &t)) continue;
        debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,"
                              "\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                              any ? "," : "", (unsigned long long)seq, t.frame, t.ms,
                              unsigned(t.data_read), unsigned(t.loading), unsigned(t.turbo),
                              unsigned(t.load_run));
        any = true;
    }
    debug_server_send_fmt("]}");
}
