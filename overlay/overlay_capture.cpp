// Overlay capture's configuration, its records of CD-ROM DMA loads, the evidence kept before a
// load overwrites code, and the snapshots the writers commit.
#include "overlay/overlay_capture.h"

#include "core/fntrace.h"
#include "core/cpu/interp_maps.h"
#include "core/memory.h"
#include "core/util/crc32.h"
#include "overlay/capture_dma.h"
#include "overlay/capture_state.h"
#include "overlay/capture_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>

// Records what CD-ROM DMA loads put in RAM and saves the evidence of interpreted code before a
// load replaces it. The path is set first, which also starts the writer, then the history, whose
// addendum folder derives from that path. The first load seen after the game started turns capture
// active, and nothing is written before that. If the pages a load will hit hold executed words, a
// snapshot is queued or written at once and their evidence is cleared. All of this shares
// g_capture, where commit_mutex is held to change the path and history_mutex to change the history
// settings.
CaptureState g_capture;

namespace {

constexpr uint32_t kRamBytes = 0x200000, kPageBytes = 4096;
// Once this many records are held, a load at a new offset is dropped, while a known offset can
// still be updated.
constexpr uint32_t kMaxRecords = 4096;

// The addendum sits in the capture file's folder.
void derive_addendum_path() {
    const std::string path = g_capture.path;
    const size_t slash = path.find_last_of("/\\");
    // A bare file name gives ".", "captures/a.json" gives "captures", and "/a.json" gives an empty
    // folder, which the slash in the format below turns back into the root.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (dir.size() > 511) dir.resize(511);
    std::snprintf(g_capture.addendum, sizeof g_capture.addendum, "%s/%s", dir.c_str(),
                  "overlay_captures.addendum.jsonl");
}

// Both page numbers are inclusive. The exec and dispatch words go together with the page's summary
// bit, so that a later capture cannot pair addresses from the old code with the bytes loaded over
// it.
void clear_page_evidence(uint32_t first_page, uint32_t last_page) {
    for (uint32_t page = first_page; page <= last_page; ++page) {
        std::memset(g_dirty_ram_exec_pc_bitmap + page * PSX_INTERP_WORDS_PER_PAGE_SLICE, 0,
                    PSX_INTERP_WORDS_PER_PAGE_SLICE * 4);
        std::memset(g_dirty_ram_dispatch_pc_bitmap + page * PSX_INTERP_WORDS_PER_PAGE_SLICE, 0,
                    PSX_INTERP_WORDS_PER_PAGE_SLICE * 4);
        // Page 37 is bit 5 of word 1.
        g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    }
}

// Reads the per-word exec map, so a page that was only dispatched to does not count as executed.
bool pages_executed(uint32_t first_page, uint32_t last_page) {
    for (uint32_t page = first_page; page <= last_page; ++page) {
        const uint32_t* w = g_dirty_ram_exec_pc_bitmap + page * PSX_INTERP_WORDS_PER_PAGE_SLICE;
        for (uint32_t i = 0; i < PSX_INTERP_WORDS_PER_PAGE_SLICE; ++i)
            if (w[i]) return true;
    }
    return false;
}

} // namespace

extern "C" {

// Null or empty selects the default name. A path of 768 bytes or more is refused and the former
// one stays, because the terminator must fit too. The result does not tell whether the writer
// started: without one, overlay_capture_before_dma writes its evidence synchronously.
int overlay_capture_set_path(const char* path) {
    if (!path || !*path) path = "overlay_captures.json";
    const size_t n = std::strlen(path);
    if (n >= CAPTURE_PATH_CAP) {
        std::fprintf(stderr, "corvane: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_capture.commit_mutex);
        std::memcpy(g_capture.path, path, n + 1);
    }
    preserve_writer_start();
    return 1;
}

// Switching off stops new records and the saving before loads but leaves the active flag alone, so
// explicit writes still go through.
void overlay_capture_set_enabled(int flag) {
    g_capture.enabled = flag != 0;
}

const char* overlay_capture_path(void) {
    return g_capture.path;
}

int overlay_capture_active(void) {
    return g_capture.active ? 1 : 0;
}

// Call it after the path is set, since the addendum path is derived from it here. Each call starts
// a new session and resets the history's sequence and last signature.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::lock_guard<std::mutex> history_lock(g_capture.history_mutex);
    g_capture.history_enabled = enabled != 0;
    std::snprintf(g_capture.persist_dir, sizeof g_capture.persist_dir, "%s",
                  persist_dir ? persist_dir : "");
    char id[64] = {};
    if (game_id && *game_id) {
        size_t i = 0;
        for (; game_id[i] && i < 63; ++i) {
            const char c = game_id[i];
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-';
            // "AB.12/3" becomes "AB_12_3"; the loop stops at 63 characters to leave room for the
            // terminator.
            id[i] = keep ? c : '_';
        }
        id[i] = 0;
    } else {
        std::snprintf(id, sizeof id, "UNKNOWN");
    }
    std::memcpy(g_capture.game_id, id, sizeof id);
    g_capture.history_sequence = 0;
    g_capture.history_last_sig = 0;
    g_capture.history_written = false;
    derive_addendum_path();
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The process id keeps apart two runs that start within the same second.
    std::snprintf(g_capture.session, sizeof g_capture.session, "%s-p%d", stamp, int(getpid()));
    if (g_capture.history_enabled) {
        const bool dir = g_capture.persist_dir[0] != 0;
        std::printf("corvane: durable overlay capture history enabled (%s%s%s)\n",
                    g_capture.addendum, dir ? "; immutable dir=" : "",
                    dir ? g_capture.persist_dir : "");
    }
}

void overlay_capture_on_dma(uint32_t ram_offset, uint32_t length, const uint8_t* bytes) {
    if (length == 0 || !g_capture.enabled) return;
    if (!g_capture.active) {
        if (!fntrace_is_game_started()) return;
        g_capture.active = true;
    }
    // There is one record per start offset, holding the latest bytes: 2048 bytes at 0x10000
    // followed by 4096 at the same offset leave a single record of 4096. Loads that overlap from
    // different offsets keep separate records.
    for (OverlayDmaRecord& r : g_capture.records) {
        if (r.offset != ram_offset) continue;
        if (r.bytes.size() == length && std::memcmp(r.bytes.data(), bytes, length) == 0) return;
        try {
            r.bytes.assign(bytes, bytes + length);
        } catch (const std::bad_alloc&) {
        }
        return;
    }
    if (g_capture.records.size() >= kMaxRecords) return;
    try {
        g_capture.records.push_back({ram_offset, std::vector<uint8_t>(bytes, bytes + length)});
    } catch (const std::bad_alloc&) {
    }
}

// Has to run before the load's bytes reach RAM, because the snapshot copies RAM as it stands.
void overlay_capture_before_dma(uint32_t ram_offset, uint32_t length) {
    if (length == 0 || !g_capture.enabled || !g_capture.active) return;
    const uint32_t offset = ram_offset % kRamBytes;
    const uint64_t end = uint64_t(offset) + length;
    // The sum is 64 bits wide so that a large length cannot wrap. Offset 0x1FF000 with length
    // 0x2000 ends at 0x201000, is clipped to 0x200000 and gives last byte 0x1FFFFF, page 511.
    const uint32_t last_byte = (end > kRamBytes ? kRamBytes : uint32_t(end)) - 1;
    const uint32_t first_page = offset / kPageBytes, last_page = last_byte / kPageBytes;
    if (!pages_executed(first_page, last_page)) return;
    const uint32_t first = first_page * kPageBytes, stop = (last_page + 1) * kPageBytes;
    CaptureSnapshot* snapshot = capture_snapshot_create(first, stop);
    // A successful push hands the snapshot to the queue; after a failed one it still belongs to
    // this function.
    if (!snapshot || !preserve_queue_push(snapshot)) {
        // No writer, no memory or a full queue: the evidence is written here and now rather than
        // lost under the load.
        capture_snapshot_free(snapshot);
        if (overlay_capture_write_current("preserve-sync-fallback", first, stop, 1) == 0)
            std::fprintf(stderr, "corvane: ERROR: could not preserve outgoing overlay evidence; "
                                 "discarding stale epoch\n");
    }
    // Cleared even when saving failed, since the old addresses would otherwise be credited to the
    // new code.
    clear_page_evidence(first_page, last_page);
}

uint32_t overlay_capture_count(void) {
    return uint32_t(g_capture.records.size());
}

// Computes the CRC of an image built from the records, not of live RAM: gaps count as zeros, and
// where records overlap the later one in the list wins. A result of 0 can also mean that the
// buffer could not be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!buffer) return 0;
    for (const OverlayDmaRecord& r : g_capture.records) {
        if (r.offset < address || uint64_t(r.offset) >= uint64_t(address) + size) continue;
        const uint32_t at = r.offset - address;
        // With address 0x1000 and size 0x100, a record of 0x80 bytes at 0x10C0 lands at 0xC0 and
        // is cut to 0x40 bytes.
        const size_t n = r.bytes.size() < size - at ? r.bytes.size() : size - at;
        std::memcpy(buffer + at, r.bytes.data(), n);
    }
    const uint32_t crc = crc32_compute(buffer, size);
    std::free(buffer);
    return crc;
}

uint64_t overlay_capture_write_current(const char* reason, uint32_t first, uint32_t end,
                                       int margin) {
    if (!g_capture.active) return 0;
    return capture_commit_now(reason, first, end, margin);
}

uint64_t overlay_capture_write_json(void) {
    return overlay_capture_write_current("shutdown-or-manual", 0, kRamBytes, 0);
}

CaptureSnapshot* capture_snapshot_create(uint32_t first, uint32_t end) {
    // Zeroed, so that a failure halfway leaves null pointers that capture_snapshot_free can take.
    auto* s = static_cast<CaptureSnapshot*>(std::calloc(1, sizeof(CaptureSnapshot)));
    if (!s) return nullptr;
    s->ram = static_cast<uint8_t*>(std::malloc(kRamBytes));
    s->dispatch_bitmap = static_cast<uint32_t*>(std::malloc(sizeof g_dirty_ram_dispatch_pc_bitmap));
    s->exec_bitmap = static_cast<uint32_t*>(std::malloc(sizeof g_dirty_ram_exec_pc_bitmap));
    s->pages = static_cast<uint32_t*>(std::calloc(CAPTURE_PAGE_WORDS, sizeof(uint32_t)));
    if (!s->ram || !s->dispatch_bitmap || !s->exec_bitmap || !s->pages) {
        capture_snapshot_free(s);
        return nullptr;
    }
    std::memcpy(s->ram, ram, kRamBytes);
    std::memcpy(s->dispatch_bitmap, g_dirty_ram_dispatch_pc_bitmap,
                sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memcpy(s->exec_bitmap, g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    s->page_words = CAPTURE_PAGE_WORDS;
    capture_executed_pages(s->exec_bitmap, first, end, 1, s->pages);
    // Numbered only once all allocations succeeded, so a failed snapshot uses up no number; the
    // first is 1.
    s->sequence = ++g_capture.snapshot_seq;
    return s;
}

// Frees this snapshot alone and does not follow its next link.
void capture_snapshot_free(CaptureSnapshot* snapshot) {
    if (!snapshot) return;
    std::free(snapshot->ram);
    std::free(snapshot->dispatch_bitmap);
    std::free(snapshot->exec_bitmap);
    std::free(snapshot->pages);
    std::free(snapshot);
}

void overlay_capture_reset(void) {
    // Comes before the clearing, so that captures still queued are written while the path and
    // history settings stand.
    preserve_writer_stop();
    std::lock_guard<std::mutex> lock(g_capture.commit_mutex);
    std::lock_guard<std::mutex> history_lock(g_capture.history_mutex);
    g_capture.path[0] = 0;
    g_capture.enabled = false;
    g_capture.active = false;
    g_capture.records.clear();
    g_capture.snapshot_seq = 0;
    g_capture.latest_commit_seq = 0;
    g_capture.history_enabled = false;
    g_capture.persist_dir[0] = g_capture.game_id[0] = g_capture.session[0] = 0;
    g_capture.addendum[0] = 0;
    g_capture.history_sequence = 0;
    g_capture.history_last_sig = 0;
    g_capture.history_written = false;
}

} // extern "C"

uint64_t capture_commit_now(const char* reason, uint32_t first, uint32_t end, int margin) {
    // Creation fixes the margin at 1, so it gets an empty window here and the pages are chosen
    // below with the caller's margin.
    CaptureSnapshot* s = capture_snapshot_create(0, 0);
    if (!s) return 0;
    capture_executed_pages(s->exec_bitmap, first, end, margin, s->pages);
    const uint64_t hash = write_and_commit_snapshot(s->page_words, s->pages, s->dispatch_bitmap,
                                                    s->exec_bitmap, s->ram, reason, s->sequence);
    capture_snapshot_free(s);
    return hash;
}
