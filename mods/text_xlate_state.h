#pragma once
/* The translator's tables and counters, shared by its loader, hooks and debug view. Everything
 * but the switches, the counters and the scratch ring is read and written under `mtx`. */
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace text_xlate {

struct TableEntry {
    std::vector<uint8_t> src; // the source bytes: sources sharing a hash keep entries apart
    std::string text;
    uint32_t term = 1;
};
struct GlyphLabel {
    uint32_t addr = 0, width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};
struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src, dst;
    uint64_t applied = 0;
};
struct MsgInplace {
    uint32_t addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    uint32_t term = 1;
    bool patched = false;
};
struct NulSep {
    uint32_t addr = 0;
    bool patched = false;
};
constexpr uint32_t kCaptureBytes = 96;
struct CapturedString {
    uint8_t bytes[kCaptureBytes] = {};
    uint8_t stored = 0;
    uint16_t len = 0;
    uint32_t addr = 0, pc = 0, ra = 0, frame = 0;
    uint64_t count = 0;
    uint32_t term = 1;
    bool xl = false;
};

constexpr uint32_t kScratchRing = 32;
constexpr size_t kCaptureLimit = 60000;
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;

struct State {
    std::mutex mtx;
    std::unordered_map<uint64_t, std::vector<TableEntry>> table;
    std::unordered_map<uint64_t, CapturedString> inv;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<MsgInplace> msg_inplace;
    std::vector<NulSep> msg_seps;
    std::string lang = "en";
    std::string dir;
    std::atomic<bool> capture_on{false}, apply_armed{false};
    std::atomic<int32_t> glyph_pending{0}, msg_inplace_pending{0}, msg_sep_pending{0},
        vram_patch_n{0};
    std::atomic<uint64_t> calls{0}, hits{0};
    std::atomic<uint32_t> scratch_ring[kScratchRing] = {};
    std::atomic<uint32_t> scratch_pos{0};
};

State& state();
/* Back to the state at program start (tests). */
void reset();

/* The source hash: FNV-1a steps from the translator's own basis. */
inline uint64_t source_hash(const uint8_t* bytes, size_t n) {
    uint64_t h = kHashBasis;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}
/* The entry for exactly these source bytes, or null; the caller holds mtx. */
const TableEntry* find_entry_locked(uint64_t hash, const uint8_t* bytes, size_t n);
/* Number of distinct sources in the table; the caller holds mtx. */
size_t table_sources_locked();

/* Rebuilds every table from the translations folder. A malformed table (an array element that
 * is not a table) throws the TOML library's error; the caller holds mtx. */
void load_tables_locked();
/* Like load_tables_locked, but a malformed table leaves translation off and its text in
 * *error instead of throwing. */
bool load_tables_guarded_locked(std::string* error);

std::vector<uint8_t> hex_to_bytes(const std::string& text);
std::vector<uint16_t> hex_to_halfwords(const std::string& text);

/* The fixed-address passes and the VRAM patch pass; the caller holds mtx. */
void glyph_labels_patch_locked(uint8_t* ram);
void msg_inplace_patch_locked(uint8_t* ram);
void msg_seps_patch_locked(uint8_t* ram);
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);

} // namespace text_xlate
