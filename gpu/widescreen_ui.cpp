// UI squash in projection widescreen: the frame is stretched by xden/xnum at presentation, so 2D
// interface primitives are squashed by xnum/xden about an anchor (a screen edge, the centre, or
// the game's own anchor) to keep their shape. UI primitives are the game's tagged HUD packets,
// the small axis-aligned textured quads and rectangles of the last ordering-table slot of the
// frame's linked list (automatic UI squash), and fixed-size sprites under `hud_sprt_squash`.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_ui.h"
#include "gpu/ws_linked_list.h"

namespace {

WsUiState s_ui = {{}, 0, 0xFFFF, 0, 0, 0}; // no candidates: no rank

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
constexpr uint32_t kMaxNodes = 262145;
constexpr int32_t kGroupGap = 24;
constexpr uint32_t kDenseCount = 32;

struct Viewport {
    int32_t base, width, height;
};

Viewport viewport() {
    int32_t base = 0, width = 0;
    ws_viewport(&base, &width);
    return Viewport{base, width, ws_disp_h()};
}

bool squash_active() {
    return ws_layer()->xnum != ws_layer()->xden && !gpu_ws_present_native_43();
}

int32_t squash_about(int32_t anchor, int32_t x) {
    const int32_t d = x - anchor;
    const int32_t s = d >= 0 ? ws_layer()->xden / 2 : -(ws_layer()->xden / 2);
    return anchor + (d * ws_layer()->xnum + s) / ws_layer()->xden;
}

int32_t squash_width(int32_t w) {
    const int32_t squashed = (w * ws_layer()->xnum + ws_layer()->xden / 2) / ws_layer()->xden;
    return squashed < 1 ? 1 : squashed;
}

// Left (0), centre (1) or right (2) third, from six times the element's centre.
int third_of(int64_t c6, int32_t width) {
    if (c6 < 2 * int64_t{width}) return 0;
    if (c6 > 4 * int64_t{width}) return 2;
    return 1;
}

int32_t anchor_of_third(int third, int32_t base, int32_t width) {
    return third == 0 ? base : third == 2 ? base + width : base + width / 2;
}

bool covers_or_large(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const Viewport& v) {
    const bool whole = x0 <= v.base && x1 >= v.base + v.width && y0 <= 0 && y1 >= v.height;
    const bool large = x1 - x0 > v.width / 2 && y1 - y0 > v.height / 4;
    return whole || large;
}

int32_t field11(uint32_t word, int shift) {
    return static_cast<int32_t>(static_cast<int16_t>((word >> shift) << 5)) >> 5;
}

// Tagged HUD packet: the slot of (s - 4) first, then of s (packets built one word ahead).
bool tag_of_current(int32_t* anchor) {
    const uint32_t s = gpu_core()->gp0_cmd_source_addr;
    if (s == kUnknownSource) return false;
    return psx_ws_tag_lookup(s - 4, anchor) || psx_ws_tag_lookup(s, anchor);
}

struct Bounds {
    int32_t x0, x1, y0, y1;
};

// The UI candidate a packet of the list stands for, if any.
bool candidate_bounds(const std::vector<uint32_t>& w, Bounds& b, uint32_t& key) {
    const uint32_t op = w[0] >> 24;
    if ((op & 0xEC) == 0x2C) {
        const bool gouraud = (op & 0x10) != 0;
        const int stride = gouraud ? 3 : 2;
        int32_t x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = w[1 + i * stride];
            x[i] = field11(v, 0);
            y[i] = field11(v, 16);
        }
        if (!ws_axis_aligned_quad(x, y)) return false;
        b = Bounds{std::min({x[0], x[1], x[2], x[3]}), std::max({x[0], x[1], x[2], x[3]}),
                   std::min({y[0], y[1], y[2], y[3]}), std::max({y[0], y[1], y[2], y[3]})};
        key = ((w[gouraud ? 5 : 4] >> 16) & 0x1FF) << 11;
        key ^= 1;
    } else if ((op >= 0x64 && op <= 0x67) || (op >= 0x74 && op <= 0x77) ||
               (op >= 0x7C && op <= 0x7F)) {
        int32_t width = 8, height = 8;
        if (op <= 0x67) {
            width = static_cast<int32_t>(w[3] & 0x3FF);
            height = static_cast<int32_t>((w[3] >> 16) & 0x1FF);
            if (width == 0 || height == 0) return false;
        } else if (op >= 0x7C) {
            width = height = 16;
        }
        const int32_t x = field11(w[1], 0), y = field11(w[1], 16);
        b = Bounds{x, x + width, y, y + height};
        key = 2;
    } else {
        return false;
    }
    const int16_t centre_y = static_cast<int16_t>(b.y0 + (b.y1 - b.y0) / 2);
    if (centre_y >= 0) key ^= static_cast<uint32_t>((centre_y / 3) & 0xF8);
    key ^= (w[2] >> 16) * 0x9E3779B1u;
    return true;
}

struct UnionFind {
    std::vector<uint32_t> parent;
    explicit UnionFind(uint32_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    uint32_t find(uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
};

int32_t anchor_of_bounds(int32_t lo, int32_t hi, int32_t width) {
    const int64_t c = 3 * (int64_t{lo} + hi);
    return c < 2 * int64_t{width} ? 0 : c > 4 * int64_t{width} ? width : width / 2;
}

// The candidate of the current packet, if the prepass listed one.
const WsUiCandidate* candidate_of_current() {
    GpuCoreState* const gs = gpu_core();
    if (gs->gp0_cmd_source_addr == kUnknownSource || s_ui.prepass_count == 0) return nullptr;
    const uint32_t key = gs->gp0_cmd_source_addr & 0x1FFFFC;
    for (uint32_t i = 0; i < s_ui.prepass_count; ++i)
        if (s_ui.prepass[i].packet == key) return &s_ui.prepass[i];
    return nullptr;
}

bool auto_squash_applies(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return ws_config()->auto_ui_squash && squash_active() &&
           !covers_or_large(x0, x1, y0, y1, viewport());
}

} // namespace

extern "C" WsUiState* ws_ui_state(void) {
    return &s_ui;
}

extern "C" {

int32_t ws_hud_pivot(int32_t x, int32_t w) {
    const Viewport v = viewport();
    const int64_t c6 = 6 * int64_t{x} + 3 * int64_t{w} - 6 * int64_t{v.base};
    return anchor_of_third(third_of(c6, v.width), v.base, v.width);
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
    return anchor_of_third(third_of(6 * int64_t{x} + 3 * int64_t{w}, width), 0, width);
}

void ws_ui_group_assign(WsUiCandidate* records, uint32_t count, int32_t width, int dense) {
    if (!records || count == 0 || width <= 0) return;
    if (dense) {
        for (uint32_t i = 0; i < count; ++i)
            records[i].anchor = width / 2;
        return;
    }
    UnionFind groups(count);
    for (uint32_t l = 1; l < count; ++l)
        for (uint32_t j = 0; j < l; ++j) {
            if (records[j].key != records[l].key) continue;
            const int64_t gap =
                std::max<int64_t>(0, std::max(int64_t{records[j].x}, int64_t{records[l].x}) -
                                         std::min(int64_t{records[j].x} + records[j].width,
                                                  int64_t{records[l].x} + records[l].width));
            if (gap > kGroupGap) continue;
            const uint32_t earlier = groups.find(j), later = groups.find(l);
            if (earlier != later) groups.parent[later] = earlier;
        }
    std::vector<int32_t> lo(count, INT32_MAX), hi(count, INT32_MIN);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t root = groups.find(i);
        lo[root] = std::min(lo[root], records[i].x);
        hi[root] = std::max(hi[root], records[i].x + records[i].width);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t root = groups.find(i);
        records[i].anchor = anchor_of_bounds(lo[root], hi[root], width);
    }
}

void gpu_ws_prepass_linked_list(uint32_t list_address) {
    s_ui.prepass_count = 0;
    s_ui.prepass_rank = 0xFFFF;
    s_ui.dense = 0;
    if (!ws_config()->auto_ui_squash || !squash_active()) return;
    const Viewport v = viewport();
    uint32_t address = list_address;
    uint16_t rank = 0xFFFF;
    uint32_t found = 0;
    std::vector<uint32_t> words;
    for (uint32_t nodes = 0;; ++nodes) {
        if (nodes >= kMaxNodes) {
            s_ui.prepass_count = 0; // a list that never ends gives no candidates
            return;
        }
        const uint32_t node = psx_mod_gpu_dma_resolve_address(address);
        const uint32_t header = psx_read_word(node);
        const uint32_t n = header >> 24;
        if (n == 0) {
            rank = static_cast<uint16_t>(rank + 1);
        } else if (rank != 0xFFFF) {
            uint32_t at = 1;
            while (at < 1 + n) {
                const uint32_t first =
                    psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 * at));
                const uint32_t op = first >> 24;
                const int k = gp0_command_word_count(op);
                if (k < 1 || (op >> 5) == 5 || at + uint32_t(k) > 1 + n) break;
                words.assign(uint32_t(k), 0);
                for (int i = 0; i < k; ++i)
                    words[i] = psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 * (at + i)));
                Bounds b;
                uint32_t key = 0;
                if (found < WS_UI_PREPASS_MAX && candidate_bounds(words, b, key) &&
                    !covers_or_large(b.x0, b.x1, b.y0, b.y1, v)) {
                    s_ui.prepass[found++] =
                        WsUiCandidate{key ? key : 1,
                                      b.x0 - v.base,
                                      b.x1 - b.x0,
                                      0,
                                      psx_mod_gpu_dma_resolve_address(node + 4 * at) & 0x1FFFFC,
                                      rank};
                }
                at += uint32_t(k);
            }
        }
        if ((header & 0xFFFFFF) == 0xFFFFFF) break;
        address = header & 0xFFFFFF;
    }
    // Only the last slot that holds candidates is the interface drawn over the world.
    uint16_t last = 0;
    for (uint32_t i = 0; i < found; ++i)
        last = std::max(last, s_ui.prepass[i].rank);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < found; ++i)
        if (s_ui.prepass[i].rank == last) s_ui.prepass[kept++] = s_ui.prepass[i];
    s_ui.prepass_count = kept;
    s_ui.prepass_rank = found ? last : 0xFFFF;
    s_ui.dense = kept >= kDenseCount && !ws_config()->gte_game_mode;
    ws_ui_group_assign(s_ui.prepass, kept, v.width, s_ui.dense);
    for (uint32_t i = 0; i < kept; ++i)
        s_ui.prepass[i].anchor += v.base;
}

int psx_ws_prim_is_tagged(void) {
    if (ws_layer()->mode == 0 || gpu_core()->gp0_cmd_source_addr == kUnknownSource) return 0;
    return tag_of_current(nullptr) ? 1 : 0;
}

int ws_tagged_anchor(int32_t* anchor) {
    if (!squash_active() || gpu_core()->gp0_cmd_source_addr == kUnknownSource) return 0;
    int32_t value = 0;
    if (!tag_of_current(&value)) return 0;
    if (anchor) *anchor = value;
    return 1;
}

void ws_auto_ui_transform_quad(int32_t x[4], const int32_t y[4]) {
    if (psx_ws_prim_is_tagged() || !ws_axis_aligned_quad(x, y)) return;
    const int32_t x0 = std::min({x[0], x[1], x[2], x[3]}), x1 = std::max({x[0], x[1], x[2], x[3]});
    const int32_t y0 = std::min({y[0], y[1], y[2], y[3]}), y1 = std::max({y[0], y[1], y[2], y[3]});
    if (!auto_squash_applies(x0, x1, y0, y1)) return;
    const WsUiCandidate* c = candidate_of_current();
    if (!c) return;
    ++s_ui.candidate_count;
    for (int i = 0; i < 4; ++i)
        x[i] = squash_about(c->anchor, x[i]);
    ++s_ui.transform_count;
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (*w < 1 || psx_ws_prim_is_tagged()) return 0;
    if (!auto_squash_applies(*x, *x + *w, y, y + h)) return 0;
    const WsUiCandidate* c = candidate_of_current();
    if (!c) return 0;
    ++s_ui.candidate_count;
    *x = squash_about(c->anchor, *x);
    *w = squash_width(*w);
    ++s_ui.transform_count;
    return 1;
}

int ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size) {
    if (!squash_active()) return 0;
    int32_t anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = squash_about(anchor, *x);
        return squash_width(size);
    }
    int32_t w = size;
    if (ws_auto_ui_transform_rect(x, y, &w, size)) return w;
    if (ws_layer()->hud_sprt) {
        *x = squash_about(ws_hud_pivot(*x, size), *x);
        return squash_width(size);
    }
    return 0;
}

} // extern "C"
