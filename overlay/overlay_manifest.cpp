// The ".ranges" manifest beside every overlay library and the library file names.
#include "overlay/overlay_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// These bound main RAM and fold addresses: masking with kPhys strips the segment bits, and OR-ing
// kKseg0 gives the cached form, so 0x00012340 and 0xA0012340 both become 0x80012340.
constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kKseg0 = 0x80000000u;
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr const char kHeaderPrefix[] = "# corvane overlay provenance ";

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have passed c through is_hex first. OR-ing 0x20 folds upper case onto lower, so
// 'B' becomes 'b' and gives 1 + 10 = 11.
uint32_t hex_value(char c) {
    return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
}
// A carriage return counts as whitespace, so records in a file with CRLF line ends still pass the
// end-of-line test in read_fields.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// One hexadecimal field of 1 to max_digits digits, ending at whitespace or the line's end.
bool read_hex(const char*& p, const char* end, int max_digits, uint64_t* out) {
    uint64_t v = 0;
    int n = 0;
    while (p < end && is_hex(*p)) {
        // Leading zeros count as digits, so nine digits fail a limit of 8 even when the value is
        // small. With the largest limit used, 16, the shift cannot push bits out of v.
        if (++n > max_digits) return false;
        v = (v << 4) | hex_value(*p++);
    }
    if (n == 0 || (p < end && !is_space(*p))) return false;
    *out = v;
    return true;
}
void skip_space(const char*& p, const char* end) {
    while (p < end && is_space(*p))
        ++p;
}

// A record's fields: each field needs whitespace before it, and nothing but whitespace may
// follow the last.
bool read_fields(const char* p, const char* end, int count, int max_digits, uint64_t* out) {
    for (int i = 0; i < count; ++i) {
        // read_hex stops at whitespace or the end, so this also catches a record that runs out of
        // fields before count is reached.
        if (p >= end || !is_space(*p)) return false;
        skip_space(p, end);
        if (!read_hex(p, end, max_digits, &out[i])) return false;
    }
    skip_space(p, end);
    return p == end;
}

// The strict form of the last entry: KSEG0 ranges in RAM, word sized and aligned, disjoint, with
// the entry on a whole word of one of them.
bool last_entry_strict(const OverlayManifestEntry& e) {
    const uint32_t entry_phys = e.entry & kPhys;
    if (e.range_count < 1 || e.range_count > OVERLAY_MAX_RANGES) return false;
    if (entry_phys >= kRamBytes || (entry_phys & 3)) return false;
    bool inside = false;
    for (uint32_t i = 0; i < e.range_count; ++i) {
        // The sums are done in 64 bits, so a start near the top of RAM with a length such as
        // 0xFFFFFFFC cannot wrap around and pass the bound below.
        const uint64_t s = e.range_start[i], len = e.range_len[i];
        // The start is compared unmasked here, so a range written as 0x00010000 is refused in the
        // last entry although entry_in_ram accepts it in earlier ones.
        if (s < kKseg0 || s >= kKseg0 + kRamBytes || (s & 3)) return false;
        if (len < 4 || (len & 3) || s + len > kKseg0 + kRamBytes) return false;
        for (uint32_t j = 0; j < i; ++j) {
            const uint64_t t = e.range_start[j], tl = e.range_len[j];
            // Ranges are half open, so neighbours may touch: 0x80010000 with length 0x10 and a
            // second range at 0x80010010 pass, while one starting at 0x8001000C overlaps.
            if (s < t + tl && t < s + len) return false;
        }
        // The last valid entry is the range's final word: start 0x80010000 and length 0x10 allow
        // entries up to 0x8001000C. The length test above keeps the subtraction from going below
        // the start.
        if (s <= e.entry && e.entry <= s + len - 4) inside = true;
    }
    return inside;
}

// The looser test, applied to every entry: segment bits are ignored and neither alignment nor
// overlap is checked, but all ranges must lie in RAM and one must hold the entry.
bool entry_in_ram(const OverlayManifestEntry& e) {
    if (e.range_count < 1) return false;
    const uint32_t entry_phys = e.entry & kPhys;
    bool inside = false;
    for (uint32_t i = 0; i < e.range_count; ++i) {
        const uint64_t s = e.range_start[i] & kPhys, len = e.range_len[i];
        if (s >= kRamBytes || s + len > kRamBytes) return false;
        if (s <= entry_phys && entry_phys < s + len) inside = true;
    }
    return inside;
}

} // namespace

extern "C" {

// Reads exactly eight digits and ignores what follows, so callers check the next character
// themselves. A terminator is not a hex digit, so a short string stops the loop in time, and out
// is written only on success.
int parse_hex8(const char* text, uint32_t* out) {
    if (!text) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        if (!is_hex(text[i])) return 0;
        v = (v << 4) | hex_value(text[i]);
    }
    if (out) *out = v;
    return 1;
}

// Accepts two layouts before the suffix: two eight-digit fields joined by an underscore (8 + 1 + 8
// = 17 characters), or three (26). The third field is checked but not returned, and the outputs
// stay untouched on failure.
int psx_overlay_cache_name_parse(const char* name, uint32_t* out_region, uint32_t* out_crc) {
    if (!name) return 0;
    const size_t n = std::strlen(name), suffix = std::strlen(OVERLAY_LIB_SUFFIX);
    if (n != 17 + suffix && n != 26 + suffix) return 0;
    // The length test has to come first: it guarantees that the suffix offset and the fixed
    // positions read below lie inside the name.
    if (std::strcmp(name + n - suffix, OVERLAY_LIB_SUFFIX) != 0) return 0;
    uint32_t region = 0, crc = 0, third = 0;
    if (!parse_hex8(name, &region) || name[8] != '_' || !parse_hex8(name + 9, &crc)) return 0;
    if (n == 26 + suffix && (name[17] != '_' || !parse_hex8(name + 18, &third))) return 0;
    if (out_region) *out_region = region;
    if (out_crc) *out_crc = crc;
    return 1;
}

// All or nothing: one bad record or entry refuses the whole manifest with null. On success the
// caller owns a malloc'd array. The pair outputs are written as soon as the P line is read, even
// if parsing fails later, and are not touched without one, so callers must initialise them; the
// count and header kind are set only on success.
OverlayManifestEntry* parse_manifest(const char* path, int* out_count, uint64_t* out_pair_id,
                                     int* out_has_pair, int* out_header_kind) {
    if (!path) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    std::vector<OverlayManifestEntry> entries;
    bool error = false, have_pair = false;
    int headers = 0, first_kind = 0;
    std::string line;
    for (int c = 0; !error;) {
        line.clear();
        // Anything past 160 characters is an error already, so a huge line is not kept whole.
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            if (line.size() < 161) line.push_back(char(c));
        // A last line without a newline is still parsed. The skipping branches below bypass the
        // EOF test at the loop's end; the next read then returns EOF with an empty line and stops
        // here.
        if (c == EOF && line.empty()) break;
        if (line.size() >= 160) error = true;
        for (unsigned char b : line)
            if (b == 0 || b >= 0x80) error = true;
        // The 128 limit applies to the text before the first carriage return, so a full
        // 128-character line ending in CRLF is accepted.
        const size_t cr = line.find('\r');
        const size_t text_len = cr == std::string::npos ? line.size() : cr;
        if (text_len > 128) error = true;
        if (error) break;
        // The prefix holds no carriage return, so a match means text_len is at least the prefix
        // length and the subtraction below cannot underflow. Unlike records, a header must start
        // in the first column.
        if (line.compare(0, sizeof kHeaderPrefix - 1, kHeaderPrefix) == 0) {
            const std::string tail =
                line.substr(sizeof kHeaderPrefix - 1, text_len - (sizeof kHeaderPrefix - 1));
            const int kind = tail == "hosted-v1" ? 1 : tail == "orphan-v1" ? 2 : -1;
            // An unknown tail or a second header does not fail the parse; either one only turns
            // the reported kind into -1.
            if (headers++ == 0) first_kind = kind;
            continue;
        }
        const char* p = line.data();
        const char* end = p + line.size();
        skip_space(p, end);
        // Blank lines, other comments and unknown tags are skipped, not treated as errors.
        if (p == end || (*p != 'P' && *p != 'F' && *p != 'R')) continue;
        const char tag = *p++;
        if (p < end && !is_space(*p)) continue; // a word that only starts with the letter
        uint64_t v[2] = {0, 0};
        if (tag == 'P') {
            // At most one P record is allowed, with a single field of up to 16 digits; F and R
            // take two fields of up to 8.
            if (have_pair || !read_fields(p, end, 1, 16, v)) {
                error = true;
                break;
            }
            have_pair = true;
            if (out_pair_id) *out_pair_id = v[0];
            if (out_has_pair) *out_has_pair = 1;
        } else if (!read_fields(p, end, 2, 8, v)) {
            error = true;
        } else if (tag == 'F') {
            OverlayManifestEntry e{};
            e.entry = kKseg0 | (uint32_t(v[0]) & kPhys);
            e.crc = uint32_t(v[1]);
            e.valid = 1;
            // Ranges attach to the most recent F, so the order of lines matters. An R before the
            // first F must be well formed but is then dropped.
            entries.push_back(e);
        } else if (!entries.empty()) {
            OverlayManifestEntry& e = entries.back();
            // The limit is tested before the index is used, which keeps range_count a valid slot
            // for the writes below.
            if (e.range_count >= OVERLAY_MAX_RANGES || v[1] == 0) {
                error = true;
                break;
            }
            // The start is kept as written, unlike the entry address, which is why the later
            // checks mask it or insist on its KSEG0 form.
            e.range_start[e.range_count] = uint32_t(v[0]);
            e.range_len[e.range_count] = uint32_t(v[1]);
            ++e.range_count;
        }
        if (c == EOF) break;
    }
    std::fclose(f);
    // The empty test guards back(). A file that ends right after an F line leaves that entry with
    // no ranges, so it is refused here.
    if (error || entries.empty() || !last_entry_strict(entries.back())) return nullptr;
    std::unordered_set<uint32_t> seen;
    // insert reports false for an address already seen, so two F records for the same physical
    // entry refuse the manifest, whatever their CRCs.
    for (const OverlayManifestEntry& e : entries)
        if (!entry_in_ram(e) || !seen.insert(e.entry & kPhys).second) return nullptr;
    auto* out = static_cast<OverlayManifestEntry*>(
        std::malloc(entries.size() * sizeof(OverlayManifestEntry)));
    if (!out) return nullptr;
    std::memcpy(out, entries.data(), entries.size() * sizeof(OverlayManifestEntry));
    if (out_count) *out_count = int(entries.size());
    // 0 means no header, 1 or 2 a single known one, and -1 an unknown or repeated one.
    if (out_header_kind) *out_header_kind = headers == 0 ? 0 : headers > 1 ? -1 : first_kind;
    return out;
}

} // extern "C"
