// Debug commands over the DMA controller's diagnostics: the registers of every channel, the
// trace ring and the history of CD-ROM transfers with the words they moved.
#include "debug/device_commands.h"

#include "core/dma_diagnostics.h"
#include "debug/debug_server_reply.h"
#include "debug/reply_builder.h"
#include "debug/ring_window.h"
#include "debug/request_keys.h"

namespace {

using ull = unsigned long long;

// "[", up to 16 words as quoted hexadecimal, "]".
void word_array(ReplyBuilder& r, const uint32_t* words, unsigned count) {
    r.raw("[");
    for (unsigned i = 0; i < count && i < 16; ++i)
        r.add("%s\"0x%08X\"", i ? "," : "", words[i]);
    r.raw("]");
}

} // namespace

extern "C" void handle_dma_state(int id, const char*) {
    DmaDebugState s{};
    dma_debug_get_state(&s);
    ReplyBuilder r(2048);
    r.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id,
          s.dpcr, s.dicr);
    // One channel's text is at most 143 characters, so stopping past 1855 keeps the list and its
    // closing brackets within the 2048 given to the builder.
    for (int ch = 0; ch < 7 && r.size() <= 1855; ++ch) {
        const DmaDebugChannel& c = s.ch[ch];
        r.add(
            "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
            "\"remaining_words\":%u,\"cycles_accum\":%u}",
            ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum);
    }
    r.raw("]}");
    debug_server_send_line(r.text().c_str());
}

extern "C" void handle_dma_trace_dump(int id, const char* line) {
    // The count is clamped before it sizes anything: it sets both the start of the window and the
    // reply's size.
    const int32_t count = request_key_clamped(line, "count", 256, 1, PSX_DMA_TRACE_SIZE);
    const DmaTraceEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = ring_oldest_held(total, PSX_DMA_TRACE_SIZE);
    const uint64_t first = ring_newest_first(total, uint64_t(count), oldest);
    // Allows 512 bytes a record plus 256 for the surrounding reply; the default count of 256 asks
    // for 131328 bytes. The callback writes the records and returns how many it wrote, which can
    // be fewer than the window spans.
    send_ring_window(id, size_t(count) * 512 + 256, total, oldest, [&](ReplyBuilder& r) {
        int emitted = 0;
        for (uint64_t seq = first; seq < total; ++seq) {
            const DmaTraceEntry& e = ring[seq % PSX_DMA_TRACE_SIZE];
            // A slot whose stored number differs holds some other record, so it is left out rather
            // than reported under the wrong sequence number.
            if (e.seq != seq) continue;
            const char* kind = e.kind == 'W'   ? "write"
                               : e.kind == 'S' ? "start"
                               : e.kind == 'C' ? "complete"
                                               : "unknown";
            r.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,"
                  "\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                  "\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
                  "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\","
                  "\"pc\":\"0x%08X\"}",
                  emitted ? "," : "", ull(e.seq), e.frame, kind, uint32_t(e.ch), e.words, e.madr,
                  e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.i_stat_before,
                  e.i_stat_after, e.func, e.pc);
            // Counts written records, not visited ones: the comma before an entry depends on it,
            // and a skipped first slot must not leave a leading comma.
            ++emitted;
        }
        return emitted;
    });
}

extern "C" void handle_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_dma_cdrom_history(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 256, 1, PSX_CDROM_DMA_HISTORY_SIZE);
    // A negative bound, the default, switches that side of the frame filter off. Both bounds are
    // inclusive.
    const long frame_lo = request_key_long(line, "frame_lo", -1);
    const long frame_hi = request_key_long(line, "frame_hi", -1);
    // With "newest" the scan starts at total - count: for total 1000, count 256 and oldest 0 that
    // is 744. Count is compared with total first because the subtraction is unsigned and would
    // wrap; a start at or before the oldest held record falls back to the oldest.
    const bool newest = request_key_long(line, "newest", 0) != 0;
    const CdDmaHistoryEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = ring_oldest_held(total, PSX_CDROM_DMA_HISTORY_SIZE);
    // Without "newest" the window shows the oldest transfers still held.
    const uint64_t first = newest && uint64_t(count) < total && total - uint64_t(count) > oldest
                               ? total - uint64_t(count)
                               : oldest;
    // The allowance per record is larger than the trace's because each one carries two arrays of
    // up to 16 words, up to 209 characters each.
    const size_t cap = size_t(count) * 1152 + 256;
    send_ring_window(id, cap, total, oldest, [&](ReplyBuilder& r) {
        int emitted = 0;
        // The scan runs to the newest record but stops after count matches, which also holds the
        // text to the number of records cap was computed for. Records dropped by the filter do not
        // use up the count, though with "newest" the scan does not go back before its start to
        // replace them.
        for (uint64_t seq = first; seq < total && emitted < count; ++seq) {
            const CdDmaHistoryEntry& e = ring[seq % PSX_CDROM_DMA_HISTORY_SIZE];
            if (e.seq != seq) continue;
            // Both tests look at the frame a transfer started in, so one that starts before
            // frame_lo is dropped even if it ends inside the range.
            if (frame_lo >= 0 && e.frame_start < uint64_t(frame_lo)) continue;
            if (frame_hi >= 0 && e.frame_start > uint64_t(frame_hi)) continue;
            r.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                  "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,"
                  "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                  "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\","
                  "\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,"
                  "\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,"
                  "\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
                  "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
                  emitted ? "," : "", ull(e.seq), e.frame_start, e.frame_end, e.start_addr,
                  e.final_addr, e.requested_words, e.moved_words, e.bcr, e.chcr, e.dpcr,
                  e.dicr_start, e.dicr_end, e.i_stat_start, e.i_stat_end, e.func, e.pc,
                  int32_t(e.lba), int32_t(e.sector_size), int32_t(e.sector_read_pos_start),
                  int32_t(e.sector_read_pos_end), e.mode, e.sector_available_start,
                  e.sector_available_end, e.completed);
            // The entry's object is still open here: the two arrays are appended to it and the
            // closing brace follows them.
            word_array(r, e.first_words, e.first_count);
            r.raw(",\"last_words\":");
            word_array(r, e.last_words, e.last_count);
            r.raw("}");
            ++emitted;
        }
        return emitted;
    });
}
