// The loader's JSON dumps for the debug server. Each text is built record by record and a record
// is only appended while the buffer keeps room for it and for the closing brackets, so a dump is
// always whole JSON and never passes its buffer.
#include "overlay/overlay_dumps.h"

#include "core/code_coherence.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns the loader's tables, counters and shadow results into JSON text in a buffer the caller
// supplies, and copies a few counters out directly. Each dump gives JsonDump a header and closing
// text, adds records until one is refused, and returns what finish reports: the length without the
// terminator, or 0 when not even the frame fits. Checksums and generations are computed from RAM
// and the page counters at the time of the call, so they can differ from what the loader last
// validated. The loader's state is only read here.
constexpr uint32_t kRamBytes = 0x200000;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text that would not fit in tmp comes back empty instead of cut, since a cut piece would break
// the JSON. Strings of unknown length, such as file names, are therefore joined on outside this
// function.
std::string format(const char* fmt, ...) {
    char tmp[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    return n < 0 ? std::string() : std::string(tmp, size_t(n) < sizeof tmp ? size_t(n) : 0);
}

// Header, records, closing text; records stop once fewer than `margin` characters would remain.
class JsonDump {
  public:
    JsonDump(char* buf, int size, std::string header, std::string closing, int margin)
        : buf_(buf), size_(size > 0 ? size_t(size) : 0), text_(std::move(header)),
          closing_(std::move(closing)), margin_(size_t(margin)) {}
    // Once one record is refused, all later ones are too, even shorter ones, so the output is an
    // unbroken run from the start of the list.
    bool add(const std::string& record) {
        const size_t sep = records_ ? 1 : 0;
        const size_t after = text_.size() + sep + record.size() + closing_.size();
        // The order matters: the fit test comes first, so the subtraction after it cannot wrap.
        // With a buffer of 300 and a margin of 200, a text of 100 characters may still grow if the
        // record fits, while one of 101 may not.
        if (full_ || after + 1 > size_ || size_ - text_.size() < margin_) {
            full_ = true;
            return false;
        }
        if (sep) text_ += ',';
        text_ += record;
        ++records_;
        return true;
    }
    int finish() {
        if (!buf_ || size_ == 0) return 0;
        const std::string whole = text_ + closing_;
        // Reached when header and closing text alone are too long. The caller then gets an empty
        // string, not a fragment.
        if (whole.size() + 1 > size_) {
            buf_[0] = 0;
            return 0;
        }
        std::memcpy(buf_, whole.c_str(), whole.size() + 1);
        return int(whole.size());
    }

  private:
    char* buf_;
    size_t size_;
    std::string text_, closing_;
    size_t margin_;
    int records_ = 0;
    bool full_ = false;
};

// Indexed by MIPS register number, so the order must not change.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                   "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                   "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// A candidate without ranges yields 0 and reads no RAM.
uint32_t live_crc(const OverlayCandidate& k) {
    return k.range_count > 0 ? overlay_ranges_crc(k.range_start, k.range_len, k.range_count) : 0;
}

// Adds up the write generations of the pages under each range. The dispatcher skips rehashing
// while such a sum equals validated_gen, so a difference between "gen" and "val_gen" means the
// next dispatch has to check the code again. After a restore they differ on purpose, because the
// top bit of validated_gen is flipped.
uint32_t current_gen(const OverlayCandidate& k) {
    uint32_t sum = 0;
    for (int r = 0; r < k.range_count; ++r)
        sum += overlay_watch_pagegen_sum(k.range_start[r], k.range_len[r]);
    return sum;
}

// Returns the fields without braces so that callers can put their own before and after. "match"
// compares RAM now and is independent of "state": a candidate blacklisted with state 2 can still
// match, and one in state 0 may have stopped matching since its last check.
std::string candidate_fields(const OverlayCandidate& k) {
    const uint32_t live = live_crc(k);
    return format("\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":"
                  "\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
                  k.entry, k.state, k.range_count, k.crc, live, live == k.crc ? 1 : 0,
                  k.validated_gen, current_gen(k), k.owner, k.diff_passes);
}

// A library's file name as the body of a JSON string: quotes, backslashes and control
// characters escaped, so no name on the host can break the dump.
std::string json_string_body(const char* text) {
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += char(*c);
        } else if (*c < 0x20) {
            out += format("\\u%04x", *c);
        } else {
            out += char(*c);
        }
    }
    return out;
}

const char* file_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The CRC of a lazy entry's ranges in RAM now, 0 when its ranges cannot be read as written
// (too many, or outside RAM), so a damaged manifest never leads the dump out of bounds.
uint32_t lazy_live_crc(const OverlayManifestEntry& e) {
    if (e.range_count < 1 || e.range_count > OVERLAY_MAX_RANGES) return 0;
    uint32_t starts[OVERLAY_MAX_RANGES];
    for (uint32_t r = 0; r < e.range_count; ++r) {
        // Drops the segment bits, so 0x80012340 becomes the physical address 0x00012340.
        starts[r] = e.range_start[r] & 0x1FFFFFFFu;
        // The start is tested first, so the subtraction cannot wrap, and start plus length is
        // never formed. A start of 0x1FFF00 may have a length of 0x100 but not 0x101.
        if (starts[r] >= kRamBytes || e.range_len[r] > kRamBytes - starts[r]) return 0;
    }
    return overlay_ranges_crc(starts, e.range_len, int(e.range_count));
}

// True for the entry address itself or an address inside a range. An excessive range count is
// clamped here to the array size, where lazy_live_crc rejects it.
bool lazy_contains(const OverlayManifestEntry& e, uint32_t p) {
    if ((e.entry & 0x1FFFFFFFu) == p) return true;
    const uint32_t n =
        e.range_count < uint32_t(OVERLAY_MAX_RANGES) ? e.range_count : uint32_t(OVERLAY_MAX_RANGES);
    for (uint32_t r = 0; r < n; ++r) {
        const uint32_t s = e.range_start[r] & 0x1FFFFFFFu;
        // Subtracting avoids an overflowing end address: for a start of 0x10000 and a length of
        // 0x20, 0x1001C is inside and 0x10020 is not.
        if (p >= s && p - s < e.range_len[r]) return true;
    }
    return false;
}

} // namespace

extern "C" {

// The counters sit in the header, so they survive even when the buffer has no room for a single
// divergence record.
int overlay_loader_dump_shadow(char* buf, int size) {
    const OverlayShadowState& s = s_shadow;
    JsonDump d(buf, size,
               format("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,"
                      "\"skipped_device\":%llu,\"interior_gated\":%llu,\"in_shadow\":%d,"
                      "\"native_exec\":%d,\"escapes\":%llu,\"escapes_native\":%llu,\"records\":[",
                      s_irq_policy.diff, (unsigned long long)s.calls,
                      (unsigned long long)s.divergences, (unsigned long long)s.skipped,
                      (unsigned long long)s.interior_gated, s.in_shadow, s_native_exec,
                      (unsigned long long)s.escapes, (unsigned long long)s.escapes_native),
               "]}", 200);
    for (int i = 0; i < s.nrecords; ++i) {
        const ShadowDivergence& r = s.records[i];
        if (!d.add(format(
                "{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,"
                "\"reg_native\":\"0x%08X\",\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,"
                "\"ram_off\":%lld,\"ram_native\":\"0x%08X\",\"ram_interp\":\"0x%08X\","
                "\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
                "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                (unsigned long long)r.seq, r.entry, r.kind, r.index, r.reg, r.reg_native,
                r.reg_interp, r.hi, r.lo, (long long)r.ram_off, r.ram_native, r.ram_interp,
                (unsigned long long)r.cycle_native, (unsigned long long)r.cycle_interp, r.trace_ops,
                r.replay_ops, r.trace_kind, r.trace_pc, r.trace_addr, r.trace_expected,
                r.trace_actual)))
            break;
    }
    return d.finish();
}

// Lists only the general registers on which the native and interpreted runs disagree. Slots 32 and
// 33 of the arrays hold hi and lo, which go into the closing text and so appear whether they
// differ or not. A margin of 0 is enough because add already reserves the closing text's full
// length.
int overlay_loader_dump_shadow_detail(char* buf, int size) {
    const OverlayShadowState& s = s_shadow;
    JsonDump d(buf, size,
               format("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s.detail_captured,
                      s.detail_entry),
               format("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{"
                      "\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
                      s.detail_native[32], s.detail_interp[32], s.detail_native[33],
                      s.detail_interp[33]),
               0);
    for (int r = 0; r < 32; ++r)
        if (s.detail_native[r] != s.detail_interp[r] &&
            !d.add(format("{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                          r, kRegNames[r], s.detail_native[r], s.detail_interp[r])))
            break;
    return d.finish();
}

// Runs from the newest call to the oldest, so a small buffer loses the oldest ones.
int overlay_loader_dump_native_ring(char* buf, int size) {
    const OverlayNativeState& s = s_native;
    JsonDump d(buf, size,
               format("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,"
                      "\"in_progress\":\"0x%08X\",\"recent\":[",
                      s_native_exec, (unsigned long long)s.calls_total,
                      (unsigned long long)g_overlay_dispatch_counters.would_run, s.inprogress),
               "]}", 140);
    for (uint64_t i = 0; i < OVERLAY_NRING && i < s.ring_pos; ++i) {
        // Masking works as a modulo only while OVERLAY_NRING is a power of two. With ring_pos at 5
        // the slots read are 4, 3, 2, 1 and 0, and the loop condition stops there because nothing
        // older was written.
        const NativeCallRecord& r = s.ring[(s.ring_pos - 1 - i) & (OVERLAY_NRING - 1)];
        if (!r.seq) break;
        if (!d.add(format("{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,"
                          "\"returned\":%d}",
                          r.addr, r.crc, r.frame, (unsigned long long)r.seq, r.returned)))
            break;
    }
    return d.finish();
}

int overlay_loader_dump_candidates(char* buf, int size) {
    JsonDump d(buf, size, "[", "]", 160);
    for (int c = 0; c < s_cand_n; ++c)
        if (!d.add("{" + candidate_fields(s_cand[c]) + "}")) break;
    return d.finish();
}

// Compares entry addresses only, so a candidate that merely covers the address in a range is left
// out. Several can share one entry, and "index" is the position in s_cand that tells them apart.
int overlay_loader_dump_candidates_at(uint32_t address, char* buf, int size) {
    const uint32_t p = address & 0x1FFFFFFFu;
    JsonDump d(buf, size, "[", "]", 180);
    for (int c = 0; c < s_cand_n; ++c) {
        const OverlayCandidate& k = s_cand[c];
        if (k.entry != p) continue;
        if (!d.add(format("{\"index\":%d,", c) + candidate_fields(k) +
                   format(",\"device_touch\":%d}", k.device_touch)))
            break;
    }
    return d.finish();
}

// Follows the hash chain for the address through the manifest entries, whether or not their
// library is loaded yet. The upper bound on l ends the walk if a link points past the filled part
// of the table.
int overlay_loader_dump_lazy_at(uint32_t address, char* buf, int size) {
    const uint32_t p = address & 0x1FFFFFFFu;
    JsonDump d(
        buf, size,
        format("{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_lazy_recovered_region(p)),
        "]}", 320);
    for (int l = s_lazy_entry_head[overlay_entry_hash(p)]; l >= 0 && l < s_lazy_man_n;
         l = s_lazy_man[l].next_same_hash) {
        const LazyManifestEntry& m = s_lazy_man[l];
        // Different addresses can share a hash bucket, so the entry itself has to be compared.
        if ((m.entry.entry & 0x1FFFFFFFu) != p) continue;
        // An entry whose cache index is out of range is still listed, with a blank cache entry in
        // its place: region 0, zero counts and "loaded" 0.
        const bool known = m.cache_index >= 0 && m.cache_index < s_cache_idx_count;
        const OverlayCacheEntry empty{};
        const OverlayCacheEntry& c = known ? s_cache_idx[m.cache_index] : empty;
        const uint32_t live = lazy_live_crc(m.entry);
        if (!d.add(format("{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"", l,
                          m.cache_index, c.region) +
                   json_string_body(file_part(c.path)) +
                   format("\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\","
                          "\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
                          c.function_count, c.registered_count,
                          known && overlay_loaded_path_listed(c.path) ? 1 : 0, m.entry.crc, live,
                          live == m.entry.crc ? 1 : 0, lazy_contains(m.entry, p) ? 1 : 0)))
            break;
    }
    return d.finish();
}

// Null pointers are skipped. first_entry gives 0 until a divergence's detail was captured.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* first_entry) {
    if (calls) *calls = s_shadow.calls;
    if (divergences) *divergences = s_shadow.divergences;
    if (first_entry) *first_entry = s_shadow.detail_captured ? s_shadow.detail_entry : 0;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* reports) {
    if (owner) *owner = s_native.bad_owner;
    if (pc) *pc = s_native.bad_pc;
    if (reports) *reports = s_native.bad_reports;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* nothing,
                                     uint64_t* sr_off, uint64_t* no_delivery, uint64_t* entered) {
    // The order must follow the indices of s_native.ci, since position alone ties each counter to
    // its output; null outputs are skipped.
    uint64_t* out[OVERLAY_CI_KINDS] = {unit, suppressed, nothing, sr_off, no_delivery, entered};
    for (int i = 0; i < OVERLAY_CI_KINDS; ++i)
        if (out[i]) *out[i] = s_native.ci[i];
}

} // extern "C"
