// The JSON the debug command "xlate" answers with: statistics, the captured strings, the glyph
// labels, a table reload and a forced VRAM patch pass.
#include "mods/text_xlate.h"
#include "mods/text_xlate_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace text_xlate {
namespace {

void append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* out, const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof small) {
        out->append(small, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out->append(big.data(), size_t(n));
}

// Text from table files and the environment, made safe inside a JSON string.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04X", c);
            out += u;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

const char* yes_no(bool b) {
    return b ? "true" : "false";
}

void stats(std::string* out) {
    State& s = state();
    size_t glyph_patched = 0, msg_patched = 0;
    unsigned long long vram_applied = 0;
    for (const GlyphLabel& g : s.glyph_labels)
        glyph_patched += g.patched;
    for (const MsgInplace& m : s.msg_inplace)
        msg_patched += m.patched;
    for (const VramPatch& p : s.vram_patches)
        vram_applied += p.applied;
    append(out,
           "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,"
           "\"distinct_captured\":%zu,\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,"
           "\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,\"vram_applied\":%llu,"
           "\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
           escaped(s.lang).c_str(), yes_no(s.apply_armed), yes_no(s.capture_on),
           table_sources_locked(), s.inv.size(), (unsigned long long)s.calls.load(),
           (unsigned long long)s.hits.load(), s.glyph_labels.size(), glyph_patched,
           int(s.glyph_pending), s.vram_patches.size(), vram_applied, s.msg_inplace.size(),
           msg_patched, int(s.msg_inplace_pending));
}

void vpatch(std::string* out, size_t size) {
    State& s = state();
    const int now = s.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    append(out, "{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : s.vram_patches) {
        if (out->size() + 160 > size) break;
        append(out, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",",
               p.x, p.y, p.w, p.h, (unsigned long long)p.applied);
        first = false;
    }
    *out += "]}";
}

void glyphs(std::string* out, size_t size) {
    *out += "[";
    bool first = true;
    for (const GlyphLabel& g : state().glyph_labels) {
        if (out->size() + 256 > size) break;
        append(out, "%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}",
               first ? "" : ",", g.addr, g.width, yes_no(g.patched), escaped(g.text).c_str());
        first = false;
    }
    *out += "]";
}

void captures(std::string* out, size_t size, bool todo_only) {
    *out += "[";
    bool first = true;
    for (const auto& [hash, c] : state().inv) {
        if (todo_only && c.xl) continue;
        if (out->size() + 512 > size) break;
        append(
            out,
            "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
            "\"count\":%llu,\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
            first ? "" : ",", (unsigned long long)hash, c.addr, c.pc, c.ra, unsigned(c.len),
            (unsigned long long)c.count, c.term == 2 ? "ffff" : "nul", yes_no(c.xl));
        for (uint32_t i = 0; i < c.stored && out->size() + 4 < size; ++i)
            append(out, "%02x", c.bytes[i]);
        *out += "\"}";
        first = false;
    }
    *out += "]";
}

} // namespace
} // namespace text_xlate

using namespace text_xlate;

extern "C" int text_xlate_debug_json(const char* sub, char* out, size_t size) {
    if (!out || size < 1) return 0;
    const std::string which = sub ? sub : "stats";
    std::string text;
    int result = 0;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mtx);
        if (which == "stats") {
            stats(&text);
        } else if (which == "reload") {
            std::string error;
            if (!load_tables_guarded_locked(&error)) {
                text = "malformed translation table: " + error;
                result = -1;
            } else {
                append(&text, "{\"reloaded\":true,\"entries\":%zu}", table_sources_locked());
            }
        } else if (which == "vpatch") {
            vpatch(&text, size);
        } else if (which == "glyph") {
            glyphs(&text, size);
        } else {
            captures(&text, size, which == "todo");
        }
    }
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return result < 0 ? result : int(text.size());
}
