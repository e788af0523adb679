// Widescreen cull sites: configured site tables, the bound functions that widen a game's own
// on-screen tests by the x margin, angle widening and the recognition of screen-edge tests in
// interpreted code. Emulation thread only.
#include "gpu/widescreen_cull.h"

#include "core/code_coherence.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_interp_sites.h"
#include "gpu/widescreen_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Cleared whenever gpu_ws_set_angle_sites loads a new table, so the figures belong to the current
// set of sites.
WsAngleStats s_angle_stats;

constexpr uint32_t kMaxSites = 64, kMaxImms = 8;
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
// The cache size must stay a power of two because recognise() uses it as an index mask. 256 words
// cover 512 bytes on both sides of an instruction.
constexpr uint32_t kCacheSize = 8192, kWindowBytes = 512, kMaxWindow = 256;

// Addresses are stored and compared without their segment bits, so 0x80010000 and 0xA0010000 name
// the same site. Setting a list replaces the old one, a null pointer empties it, and entries past
// 64 are dropped.
struct SiteList {
    uint32_t addr[kMaxSites];
    uint32_t n;
    void set(const uint32_t* addresses, uint32_t count) {
        n = addresses ? std::min(count, kMaxSites) : 0;
        for (uint32_t i = 0; i < n; ++i)
            addr[i] = addresses[i] & kPhysMask;
    }
    bool has(uint32_t address) const {
        const uint32_t a = address & kPhysMask;
        for (uint32_t i = 0; i < n; ++i)
            if (addr[i] == a) return true;
        return false;
    }
};

SiteList s_bias, s_slti, s_range, s_slti_lower, s_negsub, s_vxrange, s_depth, s_plane_nx,
    s_xclip_load;

// A site that also names the instruction word expected there, so other code loaded at the same
// address does not match.
struct KeyedSite {
    uint32_t addr, expected, result;
};
KeyedSite s_keep[kMaxSites], s_angle[kMaxSites], s_signed_bound[kMaxSites];
uint32_t s_keep_n = 0, s_angle_n = 0, s_signed_bound_n = 0;

uint32_t s_w_imms[kMaxImms], s_w_n = 0, s_h_imms[kMaxImms], s_h_n = 0;

// The used flag tells a filled entry from a zeroed one, which would otherwise look like a valid
// entry for address 0.
struct CacheEntry {
    uint32_t address, generation, word;
    uint8_t result;
    bool used;
};
// Two caches, because the same address can give different answers to the plain test and the
// stricter BLTZ test.
CacheEntry s_cull_cache[kCacheSize], s_bltz_cache[kCacheSize];

bool margin(int32_t* m) {
    return psx_ws_cull_margin(m) != 0;
}

// Margin for the comparison functions: 0 when the game's own test stands.
int32_t test_margin() {
    int32_t m = 0;
    return margin(&m) ? m : 0;
}

int64_t div_rounded(int64_t n, int64_t d) {
    // The half takes the sign of the quotient, which rounds halves away from zero: 7 / 2 gives 4
    // and -7 / 2 gives -4. The divisor must not be 0, which the callers check through the aspect
    // terms.
    const int64_t half = (n >= 0) == (d >= 0) ? d / 2 : -(d / 2);
    return (n + half) / d;
}

bool in_list(const uint32_t* list, uint32_t n, uint32_t value) {
    for (uint32_t i = 0; i < n; ++i)
        if (list[i] == value) return true;
    return false;
}

bool is_slti_or_sltiu(uint32_t w) {
    const uint32_t op = mips_op(w);
    return op == MIPS_OP_SLTI || op == MIPS_OP_SLTIU;
}

bool slti_against_width(uint32_t w) {
    return is_slti_or_sltiu(w) && in_list(s_w_imms, s_w_n, mips_imm(w));
}

void set_keyed(KeyedSite* table, uint32_t* n, const uint32_t* addresses, const uint32_t* expected,
               const uint32_t* results, uint32_t count) {
    *n = addresses && expected ? std::min(count, kMaxSites) : 0;
    // Without a results array the forced result is stored as 0; the angle and signed-bound tables
    // do not use it.
    for (uint32_t i = 0; i < *n; ++i)
        table[i] = KeyedSite{addresses[i] & kPhysMask, expected[i], results ? results[i] : 0};
}

const KeyedSite* find_keyed(const KeyedSite* table, uint32_t n, uint32_t address, uint32_t word) {
    const uint32_t a = address & kPhysMask;
    for (uint32_t i = 0; i < n; ++i)
        if (table[i].addr == a && table[i].expected == word) return &table[i];
    return nullptr;
}

// Recognition reads only main RAM: a mirror is folded into the array, any other address is no
// site. The window never reaches past the array.
int recognise(uint32_t address, CacheEntry* cache, bool bltz) {
    const uint32_t physical = address & kPhysMask;
    if (physical >= 0x00800000) return 0;
    // The mask both folds a mirror into the array and aligns the offset to a word.
    const uint32_t d = physical & (PSX_RAM_SIZE - 4);
    uint32_t word = 0;
    std::memcpy(&word, ram + d, 4);
    CacheEntry& e = cache[(address >> 2) & (kCacheSize - 1)];
    // The answer depends on neighbouring words as well, so a matching word is not enough: a new
    // code generation also forces a rescan. The full address is compared because many addresses
    // share one slot.
    if (e.used && e.address == address && e.generation == dirty_ram_code_gen() && e.word == word)
        return e.result;
    // Offset 0x1000 gives the window 0xE00 to 0x1200, 256 words with the instruction at index 128.
    // Near the start of RAM the window shrinks: offset 0x100 gives 0 to 0x300, 192 words with the
    // instruction at index 64.
    const uint32_t start = d > kWindowBytes ? d - kWindowBytes : 0;
    const uint32_t end = std::min(d, uint32_t(PSX_RAM_SIZE) - kWindowBytes) + kWindowBytes;
    const int count = int(std::min((end - start) / 4, kMaxWindow));
    uint32_t window[kMaxWindow];
    std::memcpy(window, ram + start, size_t(count) * 4);
    int result = psx_ws_func_has_screen_cull(window, count);
    // The index is taken from the clipped start, not from a fixed middle, so it stays right at the
    // edges of RAM.
    if (bltz) result = result && psx_ws_cull_bltz_at(window, count, int((d - start) / 4));
    e = CacheEntry{address, dirty_ram_code_gen(), word, uint8_t(result), true};
    return result;
}

} // namespace

extern "C" WsAngleStats* ws_angle_stats(void) {
    return &s_angle_stats;
}

extern "C" {

// The current x margin; 0 when the game's own value stands (no squash, or a 4:3 frame).
int psx_ws_cull_margin(int32_t* m) {
    // The return value says whether widening applies, separately from its size. An override of 0
    // returns 1 with m = 0, which is why several callers also test m > 0.
    if (ws_config()->margin_override >= 0) {
        *m = ws_config()->margin_override;
        return 1;
    }
    if (ws_layer()->mode == 2 && 3 * ws_config()->num > 4 * ws_config()->den) {
        *m = ws_nw_offset() + ws_config()->cull_guard_pixels;
        return 1;
    }
    // Only the projection squash reaches this test with a wide aspect; native-wide returned above
    // and keeps its margin even while a frame is presented 4:3.
    if (ws_layer()->xnum == ws_layer()->xden || gpu_ws_present_native_43()) {
        *m = 0;
        return 0;
    }
    *m = ((ws_layer()->xden - ws_layer()->xnum) * 160 + ws_layer()->xnum / 2) / ws_layer()->xnum +
         ws_config()->cull_guard_pixels;
    return 1;
}

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, uint32_t bias_count, const uint32_t* slti,
                                    uint32_t slti_count, const uint32_t* range,
                                    uint32_t range_count) {
    s_bias.set(bias, bias_count);
    s_slti.set(slti, slti_count);
    s_range.set(range, range_count);
    // The setters end with a refresh because the interpreter's flag depends on whether any table
    // has entries.
    ws_interp_hooks_refresh();
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* a, uint32_t n) {
    s_slti_lower.set(a, n);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_negsub_cull_sites(const uint32_t* a, uint32_t n) {
    s_negsub.set(a, n);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_vxrange_cull_sites(const uint32_t* a, uint32_t n) {
    s_vxrange.set(a, n);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_depth_cull_sites(const uint32_t* a, uint32_t n) {
    s_depth.set(a, n);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_plane_nx_sites(const uint32_t* a, uint32_t n) {
    s_plane_nx.set(a, n);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_xclip_load_sites(const uint32_t* a, uint32_t n) {
    s_xclip_load.set(a, n);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected,
                                const uint32_t* results, uint32_t count) {
    set_keyed(s_keep, &s_keep_n, addresses, expected, results, count);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, uint32_t count) {
    set_keyed(s_angle, &s_angle_n, addresses, expected, nullptr, count);
    s_angle_stats = WsAngleStats{};
    ws_interp_hooks_refresh();
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected,
                                     uint32_t count) {
    set_keyed(s_signed_bound, &s_signed_bound_n, addresses, expected, nullptr, count);
    ws_interp_hooks_refresh();
}
void gpu_ws_set_cull_imms(const uint32_t* width_imms, uint32_t width_count,
                          const uint32_t* height_imms, uint32_t height_count) {
    // A null or empty list leaves the earlier immediates in place, unlike the site setters, where
    // it clears the table. No refresh is needed, since immediates do not feed the interpreter's
    // flag.
    if (width_imms && width_count > 0) {
        s_w_n = std::min(width_count, kMaxImms);
        std::copy(width_imms, width_imms + s_w_n, s_w_imms);
    }
    if (height_imms && height_count > 0) {
        s_h_n = std::min(height_count, kMaxImms);
        std::copy(height_imms, height_imms + s_h_n, s_h_imms);
    }
}

void ws_interp_hooks_refresh(void) {
    // The counts are ORed because only zero or nonzero matters. A new site table has to be added
    // here, or its sites alone will not switch the hooks on.
    const uint32_t lists = s_bias.n | s_slti.n | s_range.n | s_slti_lower.n | s_negsub.n |
                           s_vxrange.n | s_depth.n | s_plane_nx.n | s_xclip_load.n;
    const uint32_t keyed = s_keep_n | s_angle_n | s_signed_bound_n;
    const bool on = (lists | keyed | gpu_ws_aspect_cone_site_count() | ws_backdrop()->site_n |
                     uint32_t(ws_backdrop()->auto_screen_x_cfg) |
                     uint32_t(ws_backdrop()->auto_backdrop_on_cfg)) != 0;
    // Installed before the flag is raised, so the flag does not go up with no handlers behind it.
    if (on) ws_interp_sites_install();
    g_ws_interp_hooks = on;
}

int psx_ws_auto_cull_on(void) {
    return ws_backdrop()->auto_screen_x_cfg;
}

int32_t psx_ws_cull_sltiu(int32_t x, int32_t bound) {
    const int32_t m = test_margin();
    const uint32_t xs = uint32_t(mips_sext16(uint32_t(x)));
    // One unsigned compare tests both edges, accepting -m <= x < bound + m. With bound 320 and m =
    // 53, x = -50 gives 3 < 426 and passes, x = 373 gives 426 and fails, and x = -54 wraps to a
    // huge value and fails.
    return xs + uint32_t(m) < uint32_t(bound) + 2u * uint32_t(m) ? 1 : 0;
}

int32_t psx_ws_cull_slti(int32_t x, int32_t bound) {
    // 64-bit arithmetic keeps bound plus margin from overflowing when the bound is near the top of
    // the 32-bit range.
    return int64_t(x) < int64_t(bound) + test_margin() ? 1 : 0;
}

int32_t psx_ws_cull_slti_lower(int32_t x, uint32_t word) {
    // The word is the whole instruction and its immediate is the left bound, moved outwards by the
    // margin: with immediate 0 and m = 53, x = -53 gives 0 and x = -54 gives 1.
    return int64_t(x) < int64_t(mips_sext16(word)) - test_margin() ? 1 : 0;
}

int32_t psx_ws_cull_bltz(int32_t x) {
    return int64_t(x) < -int64_t(test_margin()) ? 1 : 0;
}

int32_t psx_ws_cull_vxrange(int32_t x, uint32_t word) {
    const int32_t m = test_margin();
    // The sum is cut to 16 bits, so the upper half of x has no effect and a small negative x comes
    // back into range: 0xFFD0 + 53 becomes 5.
    const uint32_t low = (uint32_t(x) + uint32_t(m)) & 0xFFFF;
    return low < uint32_t(mips_sext16(word)) + 2u * uint32_t(m) ? 1 : 0;
}

// Scales by the aspect relative to 4:3; the margin serves only as the on/off test. At 16:9 a bound
// of 3000 becomes 3000 * 48 / 36 = 4000.
int32_t psx_ws_depth_bound(int32_t bound) {
    int32_t m = 0;
    if (!margin(&m) || m <= 0 || ws_config()->den <= 0) return bound;
    return int32_t(
        div_rounded(int64_t(bound) * 3 * ws_config()->num, 4 * int64_t(ws_config()->den)));
}

// The inverse of the scale in psx_ws_depth_bound: at 16:9 a value of 4096 becomes 4096 * 36 / 48 =
// 3072.
int32_t psx_ws_plane_nx(int32_t value) {
    int32_t m = 0;
    if (!margin(&m) || m <= 0 || ws_config()->num <= 0) return value;
    return int32_t(
        div_rounded(int64_t(value) * 4 * ws_config()->den, 3 * int64_t(ws_config()->num)));
}

int32_t psx_ws_xclip_bound(int32_t bound) {
    int32_t m = 0;
    // The largest signed value stands in for the bound, so a signed "less than" against it holds
    // for nearly any x.
    return margin(&m) && m > 0 ? 0x7FFFFFFF : bound;
}

int32_t psx_ws_player_x_bound(int32_t value) {
    int32_t m = 0;
    if (!margin(&m) || m <= 0) return value;
    // Scales from a 320-pixel width to the widened one, truncating towards zero: 160 with m = 53
    // becomes 160 * 426 / 320 = 213.
    return int32_t(int64_t(value) * (320 + 2 * int64_t(m)) / 320);
}

int32_t psx_ws_cull_keep_result(int32_t plain, int32_t forced) {
    int32_t m = 0;
    return margin(&m) && m > 0 ? (forced ? 1 : 0) : plain;
}

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m) {
    if (angle == 0) return 0;
    // The unsigned compare also catches negative angles, so they return 1023 too. That keeps the
    // tangent below a quarter turn (1024), where it would blow up.
    if (uint32_t(angle) > 1023) return 1023;
    const double radians = angle * 2.0 * M_PI / 4096.0;
    // The screen edge moves in proportion to the tangent, not the angle. For 512 (45 degrees) and
    // m = 53 the tangent grows from 1 to 1.331, which gives about 53.1 degrees, or 604.
    const double widened = std::atan(std::tan(radians) * (160.0 + m) / 160.0);
    const long w = std::lround(widened * 4096.0 / (2.0 * M_PI));
    return int32_t(std::clamp(w, 1L, 1023L));
}

int32_t psx_ws_angle_widen(int32_t angle) {
    ++s_angle_stats.calls;
    int32_t m = 0;
    // The two maxima are updated only on the widened path, so angles passed through unchanged do
    // not show up in them.
    if (!margin(&m) || m <= 0) {
        ++s_angle_stats.identity_43;
        return angle;
    }
    const int32_t w = psx_ws_widen_angle_q12(angle, m);
    s_angle_stats.max_vanilla = std::max(s_angle_stats.max_vanilla, uint32_t(angle));
    s_angle_stats.max_widened = std::max(s_angle_stats.max_widened, uint32_t(w));
    return w;
}

int psx_ws_is_cull_bias_site(uint32_t a) {
    return s_bias.has(a);
}
int psx_ws_is_cull_slti_site(uint32_t a) {
    return s_slti.has(a);
}
int psx_ws_is_cull_range_site(uint32_t a) {
    return s_range.has(a);
}
int psx_ws_is_cull_slti_lower_site(uint32_t a) {
    return s_slti_lower.has(a);
}
int psx_ws_is_cull_negsub_site(uint32_t a) {
    return s_negsub.has(a);
}
int psx_ws_is_cull_vxrange_site(uint32_t a) {
    return s_vxrange.has(a);
}
int psx_ws_is_cull_depth_site(uint32_t a) {
    return s_depth.has(a);
}
int psx_ws_is_cull_plane_nx_site(uint32_t a) {
    return s_plane_nx.has(a);
}
int psx_ws_is_cull_xclip_load_site(uint32_t a) {
    return s_xclip_load.has(a);
}

int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word) {
    return find_keyed(s_signed_bound, s_signed_bound_n, address, word) != nullptr;
}

int psx_ws_cull_keep_site(uint32_t address, uint32_t word, int32_t plain, int32_t* out) {
    const KeyedSite* site = find_keyed(s_keep, s_keep_n, address, word);
    // The return value says that the site matched, not that the result changed: with no margin,
    // out receives the plain result and the return is still 1.
    if (!site) return 0;
    if (out) *out = psx_ws_cull_keep_result(plain, int32_t(site->result));
    return 1;
}

int psx_ws_angle_site(uint32_t address, uint32_t word, int32_t* out) {
    if (!find_keyed(s_angle, s_angle_n, address, word)) return 0;
    // The angle comes from the instruction's own sign-extended immediate, so the caller needs no
    // register value.
    if (out) *out = psx_ws_angle_widen(mips_sext16(word));
    return 1;
}

int psx_ws_is_cull_w_imm(uint32_t value) {
    return in_list(s_w_imms, s_w_n, value);
}

int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    if (!words || count <= 0) return 0;
    bool width = false, height = false;
    for (int i = 0; i < count; ++i) {
        if (!is_slti_or_sltiu(words[i])) continue;
        const uint32_t imm = mips_imm(words[i]);
        if (in_list(s_w_imms, s_w_n, imm))
            width = true;
        else if (in_list(s_h_imms, s_h_n, imm))
            height = true;
    }
    // Both a width and a height compare must be present, since one matching constant could belong
    // to unrelated code. An immediate found in both lists counts as a width only.
    return width && height;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int count, int k) {
    if (!words || k < 0 || k >= count) return 0;
    const uint32_t w = words[k];
    if (mips_op(w) != MIPS_OP_REGIMM || mips_rt(w) != MIPS_RI_BLTZ) return 0;
    // First accepted shape: the word directly after the branch, its delay slot, already compares
    // against the width.
    if (k + 1 < count && slti_against_width(words[k + 1])) return 1;
    if (k == 0) return 0;
    const uint32_t add = words[k - 1];
    const uint32_t reg = mips_rs(w);
    const auto is_special = [](uint32_t word, uint32_t fn) {
        return mips_op(word) == MIPS_OP_SPECIAL && mips_funct(word) == fn;
    };
    // Second shape: the branch tests a sum a + b for the left edge, and a - b is compared with the
    // width for the right edge. The ADDU must write the register that the branch tests.
    if (!is_special(add, MIPS_FN_ADDU) || mips_rd(add) != reg) return 0;
    const auto same_sources = [add](uint32_t word) {
        return mips_rs(word) == mips_rs(add) && mips_rt(word) == mips_rt(add);
    };
    // The SUBU may lie up to 4 words after the branch and the compare up to 2 words after that.
    // Its operands must match the ADDU in the same order, so a swapped pair is not recognised.
    for (int j = k + 1; j <= k + 4 && j < count; ++j) {
        const uint32_t sub = words[j];
        if (!is_special(sub, MIPS_FN_SUBU) || !same_sources(sub)) continue;
        for (int i = j + 1; i <= j + 2 && i < count; ++i)
            if (slti_against_width(words[i])) return 1;
    }
    return 0;
}

int ws_cull_site(uint32_t address) {
    return recognise(address, s_cull_cache, false);
}

int ws_cull_bltz_site(uint32_t address) {
    return recognise(address, s_bltz_cache, true);
}

} // extern "C"
