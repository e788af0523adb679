// The translator's run-time side: argument strings replaced on every dispatch, fixed labels,
// messages and separators written in place once their untranslated bytes appear, and font
// graphics patched after each upload into VRAM.
#include "core/code_coherence.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "config/env_switch.h"
#include "mods/dispatch_hooks.h"
#include "mods/mod_runtime_hooks.h"
#include "mods/text_xlate_sjis.h"
#include "mods/text_xlate_state.h"
#include "gpu/gr_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace text_xlate {
namespace {

constexpr uint32_t kRamMask = 0x1FFFFF;
constexpr uint32_t kStringMax = 512;
constexpr uint32_t kPassPeriod = 512;

// A guest address in the 8 MiB window that mirrors main RAM.
bool is_ram(uint32_t a) {
    return (a & 0x1F800000) == 0;
}

// Every byte of [a, a + n) is a RAM address.
bool range_is_ram(uint32_t a, uint32_t n) {
    if (n == 0) return is_ram(a);
    const uint32_t last = a + (n - 1);
    return last >= a && is_ram(a) && is_ram(last) && (a & 0xE0000000) == (last & 0xE0000000);
}

uint8_t peek(const uint8_t* ram, uint32_t a) {
    return is_ram(a) ? ram[a & kRamMask] : 0;
}

bool ram_equals(const uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (ram[(a + uint32_t(i)) & kRamMask] != bytes[i]) return false;
    return true;
}

void poke_all(uint8_t* ram, uint32_t a, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        ram[(a + uint32_t(i)) & kRamMask] = bytes[i];
}

// Tells the dirty-RAM tracker that text written into the code area is known good.
void bless(const uint8_t* ram, uint32_t a, uint32_t n) {
    std::vector<uint8_t> now(n);
    for (uint32_t i = 0; i < n; ++i)
        now[i] = peek(ram, a + i);
    dirty_ram_text_bless(a & 0x7FFFFF, now.data(), n);
}

bool is_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool is_trail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
bool is_counted(uint8_t b) {
    return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
}

bool env_flag(const char* name) {
    return psx_env_live_flag_or(name, 0) != 0;
}

struct Candidate {
    uint8_t bytes[kStringMax];
    uint32_t len = 0;
    uint32_t term = 0;
};

bool in_scratch_ring(uint32_t p) {
    for (const auto& slot : state().scratch_ring) {
        const uint32_t r = slot.load(std::memory_order_relaxed);
        if (r != 0 && p - r < 0x204) return true;
    }
    return false;
}

// The string an argument register points at, when it looks like text the game prints.
bool find_candidate(const uint8_t* ram, uint32_t p, Candidate* c) {
    if (!is_ram(p)) return false;
    const uint8_t first = ram[p & kRamMask];
    if (!is_counted(first) && !is_lead(first)) return false;
    if (in_scratch_ring(p)) return false;
    uint32_t n = 0, chars = 0, doubles = 0, term = 0;
    for (;;) {
        const uint32_t a = p + n;
        if (!is_ram(a)) {
            term = 1;
            break;
        }
        const uint8_t b = ram[a & kRamMask];
        if (b == 0) {
            term = 1;
            break;
        }
        if (b == 0xFF && peek(ram, a + 1) == 0xFF && is_ram(a + 1)) {
            term = 2;
            break;
        }
        if (n >= kStringMax - 1) return false; // no end within 511 bytes
        if (is_lead(b) && is_ram(a + 1) && is_trail(ram[(a + 1) & kRamMask]) &&
            n + 2 <= kStringMax - 1) {
            c->bytes[n] = b;
            c->bytes[n + 1] = ram[(a + 1) & kRamMask];
            n += 2;
            ++chars;
            ++doubles;
            continue;
        }
        c->bytes[n++] = b;
        if (is_counted(b)) ++chars;
    }
    if (doubles < 2 && chars < 3) return false;
    c->len = n;
    c->term = term;
    return true;
}

// Strings that look like the game's Japanese text, for table authors.
void maybe_capture(const uint8_t* ram, uint32_t p, const Candidate& c, uint64_t hash,
                   uint32_t target, uint32_t ra) {
    const bool boundary =
        !is_ram(p - 1) || ram[(p - 1) & kRamMask] == 0 ||
        (is_ram(p - 2) && ram[(p - 1) & kRamMask] == 0xFF && ram[(p - 2) & kRamMask] == 0xFF);
    if (!boundary || c.len < 4) return;
    uint32_t x = 0, j = 0, k = 0;
    for (uint32_t i = 0; i + 1 < c.len;) {
        const uint8_t lead = c.bytes[i], trail = c.bytes[i + 1];
        if (!is_lead(lead) || !is_trail(trail)) {
            ++i;
            continue;
        }
        ++x;
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) ||
            (lead >= 0xE0 && lead <= 0xEA))
            ++j;
        if ((lead == 0x82 && trail >= 0x4F) || lead == 0x83) ++k;
        i += 2;
    }
    if (k < 2 || x < 1 || 5 * j < 4 * x || 4 * j < c.len) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mtx);
    const auto it = s.inv.find(hash);
    if (it != s.inv.end()) {
        ++it->second.count;
        it->second.addr = p;
        it->second.pc = target;
        it->second.ra = ra;
        return;
    }
    if (s.inv.size() >= kCaptureLimit) return;
    CapturedString cs;
    cs.stored = uint8_t(c.len < kCaptureBytes ? c.len : kCaptureBytes);
    std::memcpy(cs.bytes, c.bytes, cs.stored);
    cs.len = uint16_t(c.len);
    cs.addr = p;
    cs.pc = target;
    cs.ra = ra;
    cs.frame = uint32_t(psx_frame_count());
    cs.count = 1;
    cs.term = c.term;
    cs.xl = find_entry_locked(hash, c.bytes, c.len) != nullptr;
    s.inv.emplace(hash, cs);
}

// The string's translation written below the stack; returns the new argument, or 0.
uint32_t replace(uint8_t* ram, const Candidate& c, uint64_t hash, uint32_t scratch, uint32_t sp) {
    std::string text;
    uint32_t term = 1;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mtx);
        const TableEntry* e = find_entry_locked(hash, c.bytes, c.len);
        if (!e) return 0;
        text = e->text;
        term = e->term;
    }
    static const bool allow_nul = env_flag("PSX_XLATE_ALLOW_NUL");
    static const bool little_endian = env_flag("PSX_XLATE_LE");
    // Control bytes mean the "string" is likely data that happens to look like text.
    if (c.term != 2 && !allow_nul) {
        for (uint32_t i = 0; i < c.len;) {
            const uint8_t b = c.bytes[i];
            if (i + 1 < c.len && is_lead(b) && is_trail(c.bytes[i + 1])) {
                i += 2;
                continue;
            }
            if (b < 0x20 && b != 0x0A && b != 0x10) return 0;
            ++i;
        }
    }
    std::string sj;
    for (size_t pos = 0; pos < text.size();) {
        const uint32_t cp = next_code_point(text, &pos);
        if (cp == 0x0D || cp == 0x0C || cp == 0x0A) {
            sj.push_back(char(cp));
            continue;
        }
        const uint16_t code = char_code(cp);
        sj.push_back(char(little_endian ? code & 0xFF : code >> 8));
        sj.push_back(char(little_endian ? code >> 8 : code & 0xFF));
    }
    if (sj.empty()) return 0;
    const uint32_t kind = term == 1 ? c.term : term;
    std::string out;
    for (const char ch : sj) {
        if (ch == 0x0A) {
            if (kind == 2) out += "\xFE\xFF";
        } else if (ch == 0x0D) {
            out += "\x10\xFC";
        } else if (ch == 0x0C) {
            out += "\x30\xFC";
        } else {
            out.push_back(ch);
        }
    }
    const uint32_t len = uint32_t(out.size());
    if (!is_ram(scratch) || sp < 0x80001000u || len > kStringMax || !range_is_ram(scratch, len + 2))
        return 0;
    poke_all(ram, scratch, reinterpret_cast<const uint8_t*>(out.data()), len);
    if (kind == 2) {
        ram[(scratch + len) & kRamMask] = 0xFF;
        ram[(scratch + len + 1) & kRamMask] = 0xFF;
    } else {
        ram[(scratch + len) & kRamMask] = 0;
    }
    return scratch;
}

void run_pending_passes(uint8_t* ram) {
    State& s = state();
    if (s.glyph_pending > 0) {
        std::lock_guard<std::mutex> lock(s.mtx);
        glyph_labels_patch_locked(ram);
    }
    if (s.msg_inplace_pending > 0) {
        std::lock_guard<std::mutex> lock(s.mtx);
        msg_inplace_patch_locked(ram);
    }
    if (s.msg_sep_pending > 0) {
        std::lock_guard<std::mutex> lock(s.mtx);
        msg_seps_patch_locked(ram);
    }
}

} // namespace

void glyph_labels_patch_locked(uint8_t* ram) {
    int32_t pending = 0;
    for (GlyphLabel& g : state().glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        if (!range_is_ram(g.addr, g.width) || g.src.size() > g.width ||
            !ram_equals(ram, g.addr, g.src)) {
            ++pending;
            continue;
        }
        const size_t room = g.width & ~1u;
        std::vector<uint8_t> out;
        size_t pos = 0;
        while (pos < g.text.size() && out.size() + 2 <= room) {
            const uint16_t code = char_code(next_code_point(g.text, &pos));
            out.push_back(uint8_t(code & 0xFF));
            out.push_back(uint8_t(code >> 8));
        }
        if (pos >= g.text.size())
            while (out.size() + 2 <= room) {
                out.push_back(0x40);
                out.push_back(0x81);
            }
        if (out.empty()) {
            ++pending;
            continue;
        }
        poke_all(ram, g.addr, out.data(), out.size());
        bless(ram, g.addr, uint32_t(out.size()));
        g.patched = true;
    }
    state().glyph_pending = pending;
}

void msg_inplace_patch_locked(uint8_t* ram) {
    int32_t pending = 0;
    for (MsgInplace& m : state().msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        if (!range_is_ram(m.addr, uint32_t(m.src.size())) || !ram_equals(ram, m.addr, m.src)) {
            ++pending;
            continue;
        }
        std::vector<uint8_t> out;
        for (size_t pos = 0; pos < m.text.size();) {
            const uint32_t cp = next_code_point(m.text, &pos);
            const uint16_t code = cp == 0x0D   ? 0xFC10
                                  : cp == 0x0C ? 0xFC30
                                  : cp == 0x0A ? 0xFFFE
                                               : char_code(cp);
            out.push_back(uint8_t(code & 0xFF));
            out.push_back(uint8_t(code >> 8));
        }
        // Whole codes only, as many as the source's bytes hold.
        out.resize(std::min(out.size(), m.src.size() & ~size_t(1)));
        if (out.empty()) {
            m.patched = true;
            continue;
        }
        if (m.term != 0)
            while (out.size() + 2 <= m.src.size()) {
                out.push_back(0x40);
                out.push_back(0x81);
            }
        poke_all(ram, m.addr, out.data(), out.size());
        const uint32_t end = m.addr + uint32_t(out.size());
        // The terminator is written only where RAM is.
        if (m.term == 1 && is_ram(end)) ram[end & kRamMask] = 0;
        if (m.term == 2 && range_is_ram(end, 2)) {
            ram[end & kRamMask] = 0xFF;
            ram[(end + 1) & kRamMask] = 0xFF;
        }
        bless(ram, m.addr, uint32_t(out.size()) + 2);
        m.patched = true;
    }
    state().msg_inplace_pending = pending;
}

void msg_seps_patch_locked(uint8_t* ram) {
    int32_t pending = 0;
    for (NulSep& sep : state().msg_seps) {
        if (sep.patched) continue;
        if (!range_is_ram(sep.addr, 2) || ram[sep.addr & kRamMask] != 0x40 ||
            ram[(sep.addr + 1) & kRamMask] != 0x81) {
            ++pending;
            continue;
        }
        ram[sep.addr & kRamMask] = 0xFF;
        ram[(sep.addr + 1) & kRamMask] = 0xFF;
        bless(ram, sep.addr, 2);
        sep.patched = true;
    }
    state().msg_sep_pending = pending;
}

int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
    int written = 0;
    for (VramPatch& p : state().vram_patches) {
        if (!force && (p.x < x || p.y < y || int64_t(p.x) + p.w > int64_t(x) + w ||
                       int64_t(p.y) + p.h > int64_t(y) + h))
            continue;
        bool match = true;
        for (int r = 0; r < p.h && match; ++r)
            for (int col = 0; col < p.w && match; ++col)
                match = gr_vram_read(p.x + col, p.y + r) == p.src[size_t(r) * p.w + col];
        if (!match) continue;
        for (int r = 0; r < p.h; ++r)
            for (int col = 0; col < p.w; ++col)
                gr_vram_write(p.x + col, p.y + r, p.dst[size_t(r) * p.w + col]);
        ++p.applied;
        ++written;
    }
    return written;
}

} // namespace text_xlate

using namespace text_xlate;

extern "C" void text_xlate_on_dispatch(CPUState* cpu, uint32_t target) {
    State& s = state();
    const bool capture = s.capture_on.load(std::memory_order_relaxed);
    const bool apply = s.apply_armed.load(std::memory_order_relaxed);
    if (!capture && !apply) return;
    uint8_t* ram = memory_get_ram_ptr();
    if (!ram || !cpu) return;
    const uint64_t n = s.calls.fetch_add(1, std::memory_order_relaxed);
    if (apply && n % kPassPeriod == 0) run_pending_passes(ram);
    const uint32_t sp = cpu->gpr[29], ra = cpu->gpr[31];
    const uint32_t scratch = (sp & ~7u) - 0x900;
    for (int reg = 4; reg <= 7; ++reg) {
        const uint32_t p = cpu->gpr[reg];
        Candidate c;
        if (!find_candidate(ram, p, &c)) continue;
        const uint64_t hash = source_hash(c.bytes, c.len);
        if (capture) maybe_capture(ram, p, c, hash, target, ra);
        if (!apply) continue;
        const uint32_t at = replace(ram, c, hash, scratch, sp);
        if (at == 0) continue;
        const uint32_t slot = s.scratch_pos.fetch_add(1, std::memory_order_relaxed);
        s.scratch_ring[slot % kScratchRing].store(at, std::memory_order_relaxed);
        cpu->gpr[reg] = at;
        s.hits.fetch_add(1, std::memory_order_relaxed);
    }
}

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
    State& s = state();
    if (s.vram_patch_n <= 0 || !s.apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(s.mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}
