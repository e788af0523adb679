/*
 * Answers debug requests about the MDEC, the movie settings and the GTE, each with one line of
 * JSON. A handler reads its limits from the request line, takes a snapshot or a copy from the
 * module concerned, formats it and sends it. The GTE ring and frame dumps share gte_dump, to which
 * they pass an entry size, a reply shape and a writer; the MDEC trace builds its own text. Heap
 * buffers live for one request and are freed before the handler returns.
 */
#include "debug/state_view_commands.h"

#include "core/cpu/exception_entry.h"
#include "core/host_services.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "debug/trace_rings.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/cdrom_diagnostics.h"
#include "media/mdec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One MDEC log event as the decoder's copy function hands it out.
struct MdecTraceEvent {
    // The array is handed straight to mdec_debug_copy_events, so field order and widths must match
    // the records it writes; a moved field would put values under the wrong names.
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos,
        macroblocks, blocks, stop_reason, underruns;
};

// Kinds count from 1 while the table counts from 0: kind 1 is "reset", 11 is "read_underflow", and
// 0 or 12 is "unknown".
const char* mdec_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"reset",          "ctrl_write",    "cmd_begin",
                                         "cmd_done",       "decode_done",   "dma_in_start",
                                         "dma_in_end",     "dma_out_start", "dma_out_end",
                                         "output_drained", "read_underflow"};
    return kind >= 1 && kind <= 11 ? kNames[kind - 1] : "unknown";
}

// A GTE dump: the writer's text between the brackets of one line; "oom" when a buffer fails.
template <typename Writer>
void gte_dump(int id, size_t per_entry, int count, size_t extra, const char* head_fmt,
              uint64_t total, int offset, bool with_total, bool with_offset, Writer writer) {
    // per_entry is the allowance for one printed entry: 64 entries of 720 bytes give 46336. The
    // reply buffer adds extra for the text around them.
    const size_t entries_cap = size_t(count) * per_entry + 256;
    char* entries = static_cast<char*>(std::malloc(entries_cap));
    // The second buffer is only tried when the first exists, so the one null test below covers
    // both failures, and freeing a null entries does nothing.
    char* reply = entries ? static_cast<char*>(std::malloc(entries_cap + extra)) : nullptr;
    if (!reply) {
        std::free(entries);
        debug_send_error(id, "oom");
        return;
    }
    // Keeps the buffer a valid empty string if the writer puts nothing in it, so the reply then
    // shows an empty array.
    entries[0] = 0;
    // The writer is told the byte limit, not the count. For the ring dumps count therefore acts
    // only through the buffer size; the frame statistics capture their own frame count.
    const int emitted = writer(entries, entries_cap);
    (void)head_fmt;
    // The offset shape wins when both flags are set and has the fixed key "total". In the second
    // shape head_fmt is the key name for the total, not a format string. The last shape has no
    // total and calls its array "frames".
    if (with_offset)
        std::snprintf(reply, entries_cap + extra,
                      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,"
                      "\"entries\":[%s]}",
                      id, (unsigned long long)total, emitted, offset, entries);
    else if (with_total)
        std::snprintf(reply, entries_cap + extra,
                      "{\"id\":%d,\"ok\":true,\"%s\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                      head_fmt, (unsigned long long)total, emitted, entries);
    else
        std::snprintf(reply, entries_cap + extra,
                      "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted,
                      entries);
    debug_server_send_line(reply);
    std::free(reply);
    std::free(entries);
}

// Quote and backslash escaped, control bytes as \u00XX; stops before the first character whose
// escape would not fit. Returns the bytes written.
size_t escape_path(char* dst, size_t cap, const char* text) {
    size_t at = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char piece[8];
        int n;
        if (*p == '"' || *p == '\\')
            n = std::snprintf(piece, sizeof piece, "\\%c", *p);
        else if (*p < 0x20)
            n = std::snprintf(piece, sizeof piece, "\\u%04X", *p);
        else
            n = std::snprintf(piece, sizeof piece, "%c", *p);
        // Tested on the whole piece before copying, so an escape is never cut in half. No
        // terminator is written; the caller has to leave room and add it.
        if (at + size_t(n) > cap) break;
        std::memcpy(dst + at, piece, size_t(n));
        at += size_t(n);
    }
    return at;
}

} // namespace

extern "C" void handle_gp1_dump(int id, const char* line) {
    if (!debug_trace_ring_exists(DEBUG_RING_GP1)) {
        debug_send_error(id, "gp1 trace not initialized");
        return;
    }
    (void)json_get_int(line, "frame_lo", 0);
    (void)json_get_int(line, "frame_hi", 0);
    (void)json_get_int(line, "newest", 0);
    const int count = debug_key_count(line, "count", 4096, 524288);
    // Nothing is allocated, the size only decides the reply: 262143 entries come to 134217472
    // bytes and pass, while 262144 come to 134217984, over the 134217728 limit, and get "oom".
    const uint64_t bytes = uint64_t(count) * 512 + 256;
    // Nothing records GP1 writes, so the reply is the empty window; the buffer bound still holds.
    if (bytes > 128ull * 1024 * 1024) {
        debug_send_error(id, "oom");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":["
                          "],\"emitted\":%u}",
                          id, (unsigned long long)debug_trace_ring_total(DEBUG_RING_GP1), 0u, 0u);
}

extern "C" void handle_mdec_state(int id, const char*) {
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":"
        "%u,\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,"
        "\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":"
        "%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,\"decode_blocks\":%u,"
        "\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos,
        m.output_depth, m.output_signed, m.output_bit15, m.busy, m.input_full, m.enable_dma_in,
        m.enable_dma_out, m.last_status, m.decode_macroblocks, m.decode_blocks,
        m.decode_stop_reason, m.decode_input_pos, m.decode_input_end, m.dma_in_words,
        m.dma_out_words, m.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

extern "C" void handle_mdec_trace(int id, const char* line) {
    const uint64_t total = mdec_debug_get_event_total();
    // Takes the newest 4096 events as the reachable ones: a total of 5000 gives 904, and a total
    // below 4096 gives 0 instead of wrapping below zero.
    const uint64_t oldest = total < 4096 ? 0 : total - 4096;
    // Defaults for the two bounds echoed in the reply: a total of 5000 gives 4744 and 5000.
    uint64_t seq_lo = total < 256 ? 0 : total - 256, seq_hi = total;
    debug_key_seq(line, "seq_lo", &seq_lo);
    if (seq_lo < oldest) seq_lo = oldest;
    if (debug_key_seq(line, "seq_hi", &seq_hi) && seq_hi > total) seq_hi = total;
    const int count = debug_key_count(line, "count", 256, 4096);
    MdecTraceEvent* events =
        static_cast<MdecTraceEvent*>(std::malloc(sizeof(MdecTraceEvent) * size_t(count)));
    if (!events) {
        debug_send_error(id, "oom");
        return;
    }
    uint32_t n = mdec_debug_copy_events(events, uint32_t(count));
    // Holds n to the array's length, so the loop below can't read past it whatever the copy
    // returns.
    if (n > uint32_t(count)) n = uint32_t(count);
    // 384 bytes are allowed for an entry and 512 more for the head and tail: 256 events give a
    // limit of 98304 and a cap of 98816. With no events the 512 remain for the empty reply.
    const size_t limit = size_t(n) * 384, cap = limit + 512;
    char* text = static_cast<char*>(std::malloc(cap));
    if (!text) {
        std::free(events);
        debug_send_error(id, "oom");
        return;
    }
    size_t at = size_t(std::snprintf(
        text, cap,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)seq_lo,
        (unsigned long long)seq_hi));
    // Entries stop once the text is within 128 bytes of limit, which keeps the space beyond it for
    // the closing text.
    for (uint32_t i = 0; i < n && at + 128 < limit; ++i) {
        const MdecTraceEvent& e = events[i];
        at += size_t(std::snprintf(
            text + at, cap - at,
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":"
            "\"0x%08X\",\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,"
            "\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%"
            "u}",
            i ? "," : "", (unsigned long long)e.seq, e.frame, mdec_kind_name(e.kind), e.value,
            e.command, e.input_count, e.expected_halfwords, e.output_size, e.output_pos,
            e.macroblocks, e.blocks, e.stop_reason, e.underruns));
        // snprintf returns the length it wanted, not what it wrote. After a cut entry at could
        // pass cap, and cap - at, being unsigned, would wrap to a huge size in the next call.
        if (at >= cap) at = cap - 1;
    }
    std::snprintf(text + at, cap - at, "],\"emitted\":%u}", n);
    debug_server_send_line(text);
    std::free(text);
    std::free(events);
}

extern "C" void handle_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    send_ok(id);
}

extern "C" void handle_fmv_state(int id, const char*) {
    // These values are reported as they are if the host service leaves them alone; a null path is
    // shown as "(null)".
    int32_t auto_skip = -1;
    uint32_t table = 0, movie = 0, no_xa_hold = 0;
    const char* path = nullptr;
    psx_host_services().diagnostics.fmv_config(&auto_skip, &table, &movie, &no_xa_hold, &path);
    char escaped[1024];
    // The inner call runs first and its return value is the index for the terminator. Passing one
    // byte less than the array keeps that index at 1023 or lower, so a longer path is cut.
    escaped[escape_path(escaped, sizeof escaped - 1, path ? path : "(null)")] = 0;
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,"
        "\"fmv_skip_no_xa_hold\":%d,\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":"
        "\"0x%08X\",\"mdec_decode_count\":%u,\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":"
        "%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,"
        "\"pad1\":\"0x%04X\"}",
        id, escaped, auto_skip, int(no_xa_hold), table, movie, mdec_get_decode_count(),
        m.decode_macroblocks, m.dma_out_words, cdrom_xa_stream_active(),
        (unsigned long long)cdrom_get_dataready_fires(),
        (unsigned long long)psx_exception_stats()->cdrom_deliver_count,
        unsigned(sio_get_pad_buttons() & 0xFFFF));
}

extern "C" void handle_gte_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        debug_send_error(id, "no cpu");
        return;
    }
    char text[2048];
    uint64_t at = uint64_t(std::snprintf(
        text, sizeof text, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":", id,
        (unsigned long long)gte_get_exec_count()));
    // at is the shared write position: append_word_array moves it past the 32 control words, and
    // the next piece continues from there. The order of these calls is the order of the reply's
    // keys.
    append_word_array(text, sizeof text, &at, cpu->cop2_ctrl, 32);
    at += uint64_t(std::snprintf(text + at, sizeof text - at, ",\"gte_data\":"));
    append_word_array(text, sizeof text, &at, cpu->cop2_data, 32);
    std::snprintf(text + at, sizeof text - at, "}");
    debug_server_send_line(text);
}

extern "C" void handle_gte_ring_dump(int id, const char* line) {
    const int count = debug_key_count(line, "count", 64, 512);
    (void)json_get_int(line, "newest", 0);
    (void)json_get_int(line, "frame", -1);
    gte_dump(id, 720, count, 256, "total", gte_rtp_ring_total(), 0, true, false,
             [](char* buf, size_t size) { return gte_rtp_ring_dump_json(buf, size); });
}

extern "C" void handle_gte_intpl_dump(int id, const char* line) {
    const int count = debug_key_count(line, "count", 64, 512);
    (void)json_get_int(line, "newest", 0);
    (void)json_get_int(line, "frame", -1);
    int32_t offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    gte_dump(id, 420, count, 256, "total", gte_intpl_ring_total(), offset, true, true,
             [](char* buf, size_t size) { return gte_intpl_ring_dump_json(buf, size); });
}

extern "C" void handle_gte_frame_stats(int id, const char* line) {
    const int frames = debug_key_count(line, "frames", 120, 512);
    // frames both sizes the buffer and goes to the writer: the default 120 gives 120 * 96 + 256 =
    // 11776 bytes. The empty key and zero total are not printed in this shape.
    gte_dump(id, 96, frames, 128, "", 0, 0, false, false,
             [frames](char* buf, size_t size) { return gte_fstat_dump_json(buf, size, frames); });
}

extern "C" void handle_gte_latch_dump(int id, const char* line) {
    const int count = debug_key_count(line, "count", 64, 256);
    // The total appears under "latch_total" here, not under "total" as in the other ring dumps.
    gte_dump(id, 720, count, 128, "latch_total", gte_latch_total(), 0, true, false,
             [](char* buf, size_t size) { return gte_latch_dump_json(buf, size); });
}
