/*
 * Turns a copy of RAM and two bitmaps into the JSON text of a capture. One function marks the
 * pages worth keeping in a 512-bit mask; another joins neighbouring marked pages into windows and
 * prints each with its bytes in Base64 and the addresses of its marked words. Both bitmaps hold
 * one bit per 32-bit word of RAM, while the mask holds one per 4 KiB page. Positions are RAM
 * offsets throughout and get 0x80000000 added only when printed.
 */
#include "overlay/capture_text.h"

#include "core/session_values.h"

#include <cstdio>

namespace {

constexpr uint32_t kPages = 512, kPageBytes = 4096, kWordsPerPage = kPageBytes / 4;
constexpr uint32_t kRamBytes = kPages * kPageBytes;

bool bit(const uint32_t* map, uint32_t index) {
    return (map[index >> 5] >> (index & 31)) & 1;
}

// A page's 1024 words fill exactly 32 bitmap words, so whole words can be compared with zero; page
// 3 starts at bitmap word 96.
bool page_has_executed(const uint32_t* exec_bitmap, uint32_t page) {
    const uint32_t* words = exec_bitmap + page * (kWordsPerPage / 32);
    for (uint32_t i = 0; i < kWordsPerPage / 32; ++i)
        if (words[i]) return true;
    return false;
}

void append_pcs(std::string& out, const uint32_t* map, uint32_t start, uint32_t size) {
    bool first = true;
    char text[16];
    // Offset 0x10004, for example, tests bit 0x4001 and prints as 0x80010004.
    for (uint32_t off = start; off + 4 <= start + size; off += 4) {
        if (!bit(map, off >> 2)) continue;
        std::snprintf(text, sizeof text, "\"0x%08X\"", 0x80000000u | off);
        if (!first) out += ", ";
        out += text;
        first = false;
    }
}

// One window: its bytes, then the words that ran and the words dispatched to.
void append_window(std::string& out, uint32_t start, uint32_t size, const uint32_t* dispatch,
                   const uint32_t* exec, const uint8_t* ram_copy) {
    char line[64];
    out += "  {\n    \"schema\": \"corvane overlay capture v2\",\n";
    std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n", 0x80000000u | start);
    out += line;
    std::snprintf(line, sizeof line, "    \"size\": %u,\n", size);
    out += line;
    out += "    \"bytes_b64\": \"" + base64_encode(ram_copy + start, size) + "\",\n";
    out += "    \"executed_pcs\": [";
    append_pcs(out, exec, start, size);
    out += "],\n    \"dispatch_entry_pcs\": [";
    append_pcs(out, dispatch, start, size);
    out += "],\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
    append_pcs(out, dispatch, start, size);
    out += "]\n  }";
}

} // namespace

std::string base64_encode(const uint8_t* data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over and padded with zero bits: the single byte 0x4D gives "TQ==",
    // while two bytes give three letters and one "=".
    if (i < size) {
        const bool two = i + 1 < size;
        const uint32_t v = uint32_t(data[i]) << 16 | (two ? uint32_t(data[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The margin only widens the search: a neighbouring page is selected only if it holds executed
// words itself. With a margin, 0x11000 to 0x12001 covers pages 17 and 18 and searches 16 to 19.
void capture_executed_pages(const uint32_t* exec_bitmap, uint32_t first, uint32_t end, int margin,
                            uint32_t* pages) {
    for (int i = 0; i < 16; ++i)
        pages[i] = 0;
    if (first >= end) return;
    // The end is exclusive, hence the minus one; it cannot wrap, because end is above first here.
    uint32_t last = ((end < kRamBytes ? end : kRamBytes) - 1) / kPageBytes;
    // From 0x1FF001 on, the last page is already 511, the final one, and has no neighbour above.
    if (margin && end < 0x1FF001) ++last;
    uint32_t page = first / kPageBytes;
    if (margin && first >= kPageBytes) --page;
    for (; page <= last && page < kPages; ++page)
        if (page_has_executed(exec_bitmap, page)) pages[page >> 5] |= 1u << (page & 31);
}

std::string capture_text(const uint32_t* pages, const uint32_t* dispatch_bitmap,
                         const uint32_t* exec_bitmap, const uint8_t* ram_copy) {
    // The first 64 KiB, the main program and the overlay region never share a window.
    uint32_t floor_page = psx_overlay_region_floor() / kPageBytes;
    // Clamping keeps the bounds in ascending order; a floor at page 16 just leaves the middle
    // region empty.
    if (floor_page < 16) floor_page = 16;
    if (floor_page > kPages) floor_page = kPages;
    const uint32_t bounds[4] = {0, 16, floor_page, kPages};
    std::string out = "[\n";
    bool any = false;
    for (int w = 0; w < 3; ++w) {
        for (uint32_t p = bounds[w]; p < bounds[w + 1];) {
            if (!bit(pages, p)) {
                ++p;
                continue;
            }
            uint32_t q = p;
            // Stopping at the bound splits a run of selected pages that crosses it into two
            // windows.
            while (q < bounds[w + 1] && bit(pages, q))
                ++q;
            const uint32_t start = p * kPageBytes;
            // The word after the run is kept, for a delay slot at the end of its last page.
            const uint32_t size = (q - p) * kPageBytes + (q == kPages ? 0 : 4);
            // Pages 17 and 18 give start 0x11000 and size 8196. The window is left out unless some
            // word in it, the extra one included, ran or was dispatched to.
            bool evidence = false;
            for (uint32_t off = start; off < start + size && !evidence; off += 4)
                evidence = bit(exec_bitmap, off >> 2) || bit(dispatch_bitmap, off >> 2);
            if (evidence) {
                if (any) out += ",\n";
                append_window(out, start, size, dispatch_bitmap, exec_bitmap, ram_copy);
                any = true;
            }
            p = q;
        }
    }
    // With no window written, the text is still a valid, empty JSON array.
    out += "\n]\n";
    return out;
}
