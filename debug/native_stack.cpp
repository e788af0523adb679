#include "debug/native_stack.h"

#include "platform/crash_signals.h"

#include <cstring>

namespace {

constexpr int kHistogramMax = 24;
constexpr int kRunsMax = 256;
constexpr uint64_t kTotalMax = 300000;
constexpr size_t kChunkSlots = 512;

struct Scan {
    uint32_t hist_rva[kHistogramMax];
    uint64_t hist_n[kHistogramMax];
    int hist_count;
    uint32_t run_rva[kRunsMax];
    uint64_t run_n[kRunsMax];
    int runs;
    uint64_t total;
};
// Static: the scan may run on a small alternate signal stack.
Scan s_scan;
uint64_t s_chunk[kChunkSlots];

// The instruction bytes before v look like a call that returns to v. v - 6 lies inside the
// program's own mapped code, so the bytes are read directly.
bool after_call(uintptr_t v) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(v - 6);
    // b[k] is the byte at v - 6 + k.
    const uint8_t m6 = b[0], m5 = b[1], m4 = b[2], m3 = b[3], m2 = b[4], m1 = b[5];
    if (m5 == 0xE8) return true;                                                 // call rel32
    if (m3 == 0xFF && ((m2 & 0xF8) == 0x10 || (m2 & 0xF8) == 0xD0)) return true; // REX call r/[r]
    if (m2 == 0xFF && ((m1 & 0xF8) == 0x10 || (m1 & 0xF8) == 0xD0)) return true; // call r/[r]
    if (m6 == 0xFF && m5 == 0x15) return true;                                   // call [rip+d32]
    if (m4 == 0xFF && (m3 & 0xF8) == 0x50) return true;                          // call [r+d8]
    return false;
}

void count(uint32_t rva) {
    ++s_scan.total;
    int i = 0;
    while (i < s_scan.hist_count && s_scan.hist_rva[i] != rva)
        ++i;
    if (i < s_scan.hist_count) {
        ++s_scan.hist_n[i];
    } else if (s_scan.hist_count < kHistogramMax) {
        s_scan.hist_rva[s_scan.hist_count] = rva;
        s_scan.hist_n[s_scan.hist_count++] = 1;
    }
    if (s_scan.runs > 0 && s_scan.run_rva[s_scan.runs - 1] == rva) {
        ++s_scan.run_n[s_scan.runs - 1];
    } else if (s_scan.runs < kRunsMax) {
        s_scan.run_rva[s_scan.runs] = rva;
        s_scan.run_n[s_scan.runs++] = 1;
    }
}

void write_rva_list(JsonOut* o, const uint32_t* rva, const uint64_t* n, int count_items) {
    jo_str(o, "[");
    for (int i = 0; i < count_items; ++i) {
        jo_str(o, i ? ",{\"rva\":\"0x" : "{\"rva\":\"0x");
        jo_hex(o, rva[i], 1);
        jo_str(o, "\",\"n\":");
        jo_u64(o, n[i]);
        jo_str(o, "}");
    }
    jo_str(o, "]");
}

} // namespace

extern "C" void native_stack_scan_write(JsonOut* o, uintptr_t lo, uintptr_t hi) {
    std::memset(&s_scan, 0, sizeof s_scan);
    uintptr_t base = 0, text_lo = 0, text_hi = 0;
    platform_main_image(&base, &text_lo, &text_hi);
    lo &= ~uintptr_t(7);
    if (lo && text_hi) {
        bool done = false;
        for (uintptr_t at = lo; at + 8 <= hi && !done;) {
            size_t want = (hi - at) / 8;
            if (want > kChunkSlots) want = kChunkSlots;
            const size_t got =
                platform_read_memory(s_chunk, reinterpret_cast<const void*>(at), want * 8) / 8;
            for (size_t i = 0; i < got; ++i) {
                const uintptr_t v = static_cast<uintptr_t>(s_chunk[i]);
                if (v < text_lo + 7 || v >= text_hi || !after_call(v)) continue;
                count(static_cast<uint32_t>(v - base));
                if (s_scan.total >= kTotalMax) {
                    done = true;
                    break;
                }
            }
            if (got < want) break;
            at += got * 8;
        }
    }
    jo_str(o, "{\"module_base\":\"0x");
    jo_hex(o, base, 1);
    jo_str(o, "\",\"text_lo_rva\":\"0x");
    jo_hex(o, text_lo ? text_lo - base : 0, 1);
    jo_str(o, "\",\"text_hi_rva\":\"0x");
    jo_hex(o, text_hi ? text_hi - base : 0, 1);
    jo_str(o, "\",\n    \"frames\":");
    write_rva_list(o, s_scan.run_rva, s_scan.run_n, s_scan.runs);
    jo_str(o, ",\n    \"total_frames\":");
    jo_u64(o, s_scan.total);
    jo_str(o, ",\"runs_emitted\":");
    jo_u64(o, uint64_t(s_scan.runs));
    jo_str(o, ",\n    \"histogram\":");
    write_rva_list(o, s_scan.hist_rva, s_scan.hist_n, s_scan.hist_count);
    jo_str(o, "}");
}

extern "C" void native_frames_write(JsonOut* o, void* const* frames, int n) {
    jo_str(o, "[");
    for (int i = 0; i < n; ++i) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(frames[i]);
        jo_str(o, i ? ",\n    {\"depth\":" : "\n    {\"depth\":");
        jo_u64(o, uint64_t(i));
        jo_str(o, ",\"addr\":\"0x");
        jo_hex(o, addr, 16);
        jo_str(o, "\"");
        const char* name = nullptr;
        uintptr_t offset = 0;
        if (platform_symbolize(addr, &name, &offset)) {
            char escaped[512];
            size_t k = 0;
            // Symbol names stay plain text: anything JSON would have to escape becomes '_'.
            for (const char* p = name; *p && k < 510; ++p, ++k) {
                const unsigned char c = static_cast<unsigned char>(*p);
                escaped[k] = (c < 0x20 || c == '"' || c == '\\') ? '_' : char(c);
            }
            jo_str(o, ",\"symbol\":\"");
            jo_raw(o, escaped, k);
            jo_str(o, "\",\"displacement\":");
            jo_u64(o, offset);
        }
        const char* module = nullptr;
        uintptr_t base = 0;
        if (platform_module_of(addr, &module, &base) && module && *module) {
            char escaped[520];
            const size_t k = jo_escape_into(escaped, 519, module, JSON_CTRL_DROP);
            jo_str(o, ",\"module\":\"");
            jo_raw(o, escaped, k);
            jo_str(o, "\",\"rva\":\"0x");
            jo_hex(o, addr - base, 1);
            jo_str(o, "\"");
        }
        jo_str(o, "}");
    }
    jo_str(o, "]");
}
