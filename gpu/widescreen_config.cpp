// Widescreen configuration and the per-frame decision between gameplay (widened) and a screen
// authored for 4:3 (title, menu, movie), with the HUD sprite tags that feed it. Everything runs
// on the emulation thread.
#include "gpu/widescreen_config.h"

#include <cstring>

#include "core/enhancement_hooks.h"
#include "core/memory.h"
#include "config/env_switch.h"
#include "core/session_values.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_setup.h"
#include "gpu/widescreen_ui.h"
#include "media/mdec.h"

extern "C" {
// Filled from the front by gpu_ws_set_gameplay_state_gate. Entries at or past
// gameplay_state_value_count may be left over from a longer list, so a reader has to stop at the
// count, as ws_game_mode does.
uint32_t ws_gameplay_state_values[16];
}

namespace {
// Off, a 1:1 ratio and the backdrop stretch on until the configuration says otherwise.
constexpr WsLayer initial_layer() {
    WsLayer layer{};
    layer.xnum = layer.xden = 1;
    layer.bd_stretch_on = 1;
    return layer;
}
// constinit makes the layer ready before dynamic initialisers run, so ws_layer() already gives the
// 1:1 ratio during program start.
constinit WsLayer s_layer = initial_layer();
} // namespace

extern "C" WsLayer* ws_layer(void) {
    return &s_layer;
}

namespace {

// Positional values in the order of WsConfig: 4:3, four switches off, no state gate, no margin
// override, no guards. A field inserted in the middle of the struct would shift them.
WsConfig s_cfg = {4, 3, 0, 0, 0, 0, 0, 0, -1, 0, 0};
WsFrameStamps s_stamps;

// Frames since `stamp` that count as "recent" for each decision.
constexpr uint32_t kGteGameplayFrames = 45, kTagGameplayFrames = 2, kOverhangFrames = 6;
constexpr uint32_t kWorld3dVertices = 48;
// A lookup accepts tags up to 2 frames old, so an entry 3 frames old can be overwritten without
// losing a match.
constexpr uint32_t kTagSlots = 4096, kTagProbes = 8, kStaleTagFrames = 3;

struct SpriteTag {
    uint32_t key;   // packet address & 0x1FFFFC; 0 = empty
    uint32_t frame; // when it was tagged
    int32_t anchor; // the anchor value read then
};
SpriteTag s_tags[kTagSlots];

uint32_t s_fmv_frame = 0xFFFFFFFF, s_fmv_cached = 0;

uint32_t frame_now() {
    return static_cast<uint32_t>(psx_frame_count());
}

bool force_2d() {
    return psx_env_flag("PSX_WS_FORCE_2D") != 0;
}

int flag(int on) {
    return on ? 1 : 0;
}

int clamp_guard(int pixels) {
    return pixels < 0 ? 0 : pixels > 256 ? 256 : pixels;
}

int gcd(int a, int b) {
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Cross-multiplied to stay in integers: 16:9 gives 36 < 48, while 4:3 gives 12 < 12 and does not
// count as wider.
bool wider_than_4_3() {
    return 4 * s_cfg.den < 3 * s_cfg.num;
}

} // namespace

extern "C" WsConfig* ws_config(void) {
    return &s_cfg;
}

extern "C" WsFrameStamps* ws_frame_stamps(void) {
    return &s_stamps;
}

// Half the extra width of a native-wide frame, rounded half up.
extern "C" int32_t ws_nw_offset(void) {
    if (ws_layer()->mode != 2 || !wider_than_4_3()) return 0;
    int32_t offset = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &offset)) return offset;
    const int32_t w = ws_disp_w();
    // Adding 4 * den to the numerator is the rounding half. For 16:9 and a width of 320 this is
    // (36 + 12 * 320) / 72 = 53.
    return (4 * s_cfg.den + (3 * s_cfg.num - 4 * s_cfg.den) * w) / (8 * s_cfg.den);
}

namespace {

bool movie_on_screen() {
    const uint32_t frame = frame_now();
    // The display and decoder are sampled once per frame number, so later callers in the same
    // frame get the same answer until gpu_ws_forget_fmv_cache resets the stamp.
    if (frame != s_fmv_frame) {
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        s_fmv_cached = info.depth24 || mdec_recently_active(30) ? 1 : 0;
        s_fmv_frame = frame;
    }
    return s_fmv_cached != 0;
}

// Linear probing from the packet's word index, wrapping at the table's end: key 0x100010 starts at
// slot 4 and tries slots 4 to 11.
uint32_t home_slot(uint32_t key, uint32_t i) {
    return ((key >> 2) + i) % kTagSlots;
}

} // namespace

extern "C" {

uint32_t psx_ws_peek_word(uint32_t address) {
    // Dropping the segment bits makes cached and uncached addresses equal, and dropping the low
    // two bits aligns the read to a word.
    const uint32_t physical = address & 0x1FFFFFFC;
    uint32_t w = 0;
    if (physical < 0x00800000)
        std::memcpy(&w, ram + (physical & (PSX_RAM_SIZE - 1)), 4);
    else if (physical >= 0x1F800000 && physical < 0x1F800400)
        std::memcpy(&w, psx_memory()->scratchpad + (physical & 0x3FC), 4);
    return w;
}

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    s_cfg.num = num > 0 ? num : 4;
    s_cfg.den = den > 0 ? den : 3;
    ws_layer()->mode = mode;
    if (mode == 1) {
        // Reduces the horizontal squash to lowest terms: 16:9 gives 36/48, so xnum = 3 and xden =
        // 4. Equal terms are what the other functions take as no squash.
        const int g = gcd(4 * s_cfg.den, 3 * s_cfg.num);
        ws_layer()->xnum = 4 * s_cfg.den / g;
        ws_layer()->xden = 3 * s_cfg.num / g;
    } else {
        ws_layer()->xnum = ws_layer()->xden = 1;
    }
    ws_layer()->anchor_addr = anchor_addr;
    ws_layer()->hud_sprt = flag(hud_sprt);
    ws_nw_sync_target();
}

void gpu_ws_set_auto_ui_squash(int on) {
    s_cfg.auto_ui_squash = flag(on);
    WsUiState* ui = ws_ui_state();
    ui->prepass_count = 0;
    ui->prepass_rank = 0xFFFF;
    ui->dense = 0;
    ui->candidate_count = ui->transform_count = 0;
}

void gpu_ws_set_full_2d(int on) {
    s_cfg.full_2d = flag(on);
}

void gpu_ws_set_clear_reveal(int on) {
    ws_layer()->clear_reveal = flag(on);
}

void gpu_ws_set_gte_game_mode(int on) {
    s_cfg.gte_game_mode = flag(on);
}

void gpu_ws_set_precise_nclip(int on) {
    s_cfg.precise_nclip = flag(on);
}

void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, uint32_t count) {
    s_cfg.gameplay_state_addr = address;
    // Null values or a zero count leave the gate unused, and values past the sixteenth are
    // dropped.
    const uint32_t n = values ? (count > 16 ? 16 : count) : 0;
    for (uint32_t i = 0; i < n; ++i)
        ws_gameplay_state_values[i] = values[i];
    s_cfg.gameplay_state_value_count = static_cast<int32_t>(n);
}

void gpu_ws_set_cull_guard_pixels(int pixels) {
    s_cfg.cull_guard_pixels = clamp_guard(pixels);
}

void gpu_ws_set_activation_guard_pixels(int pixels) {
    s_cfg.activation_guard_pixels = clamp_guard(pixels);
}

void gpu_ws_set_margin_override(int pixels) {
    s_cfg.margin_override = pixels;
}

int ws_game_mode(void) {
    // A configured gate decides alone: when no listed value matches, the result is 0 without
    // trying the 2D switches or the frame stamps below.
    if (s_cfg.gameplay_state_addr != 0 && s_cfg.gameplay_state_value_count > 0) {
        // A heuristic read: peeked, never a bus access that could pop a device FIFO.
        const uint32_t state = psx_ws_peek_word(s_cfg.gameplay_state_addr);
        for (int i = 0; i < s_cfg.gameplay_state_value_count; ++i)
            if (state == ws_gameplay_state_values[i]) return 1;
        return 0;
    }
    if (s_cfg.full_2d || force_2d()) return 1;
    const uint32_t frame = frame_now();
    // Frame distances are unsigned differences, so they stay right when the counter wraps.
    if (s_cfg.gte_game_mode && frame - s_stamps.last_gte <= kGteGameplayFrames) return 1;
    return frame - s_stamps.last_tag <= kTagGameplayFrames ? 1 : 0;
}

int gpu_ws_present_native_43(void) {
    if (ws_layer()->mode == 0) return 0;
    if (!ws_game_mode()) return 1;
    // Without a 2D switch or the GTE mode, gameplay alone is not enough: the sustained-overhang
    // stamp must also be at most 6 frames old, or the frame stays 4:3.
    if (!s_cfg.full_2d && !force_2d() && !s_cfg.gte_game_mode &&
        frame_now() - gpu_frame_stats()->ws_sust_ovh_stamp > kOverhangFrames)
        return 1;
    return movie_on_screen() ? 1 : 0;
}

void gpu_ws_forget_fmv_cache(void) {
    s_fmv_frame = 0xFFFFFFFF;
}

int ws_native_wide_active(void) {
    return ws_layer()->mode == 2 && !gpu_ws_present_native_43();
}

int gpu_ws_precise_nclip_enabled(void) {
    return s_cfg.precise_nclip && ws_layer()->xnum != ws_layer()->xden &&
           !gpu_ws_present_native_43();
}

int psx_ws_x_margin(void) {
    // An override of 0 or more wins before mode and frame are looked at, so 0 forces no margin
    // even on a wide frame.
    if (s_cfg.margin_override >= 0) return s_cfg.margin_override;
    if (ws_layer()->mode == 2 && wider_than_4_3()) return ws_nw_offset() + s_cfg.cull_guard_pixels;
    if (ws_layer()->xnum == ws_layer()->xden || gpu_ws_present_native_43()) return 0;
    // Half of a 320-pixel width times the extra ratio, rounded to nearest: with 3/4 it is (160 +
    // 1) / 3 = 53, plus the guard.
    return ((ws_layer()->xden - ws_layer()->xnum) * 160 + ws_layer()->xnum / 2) / ws_layer()->xnum +
           s_cfg.cull_guard_pixels;
}

int psx_ws_activation_margin(void) {
    const int margin = psx_ws_x_margin();
    // The guard is added only to a positive margin, so a frame that is not widened keeps its
    // activation range.
    return margin <= 0 ? 0 : margin + s_cfg.activation_guard_pixels;
}

void psx_ws_note_gte_project(int n) {
    const uint32_t frame = frame_now();
    if (frame != s_stamps.gte_frame) {
        // The previous count is kept only if it belongs to the frame directly before this one;
        // after a gap it becomes 0.
        s_stamps.gte_prev_verts = s_stamps.gte_frame + 1 == frame ? s_stamps.gte_count : 0;
        s_stamps.gte_frame = frame;
        s_stamps.gte_count = 0;
    }
    s_stamps.gte_count += static_cast<uint32_t>(n);
    if (s_cfg.gte_game_mode && s_stamps.gte_count >= 3) s_stamps.last_gte = frame;
    // The inequality lets this run once per frame, when the count reaches 48. Testing last_world3d
    // before overwriting it is what detects two such frames in a row.
    if (s_stamps.gte_count >= kWorld3dVertices && s_stamps.last_world3d != frame) {
        if (s_stamps.last_world3d + 1 == frame) s_stamps.sust_world3d = frame;
        s_stamps.last_world3d = frame;
    }
}

void psx_ws_sprite_tag(CPUState* cpu) {
    if (!cpu || ws_layer()->mode == 0 || ws_layer()->anchor_addr == 0) return;
    const uint32_t key = cpu->gpr[4] & 0x1FFFFC;
    // Key 0 marks an empty slot, so a packet at that address cannot be tagged.
    if (key == 0) return;
    const int32_t anchor = static_cast<int16_t>(psx_ws_peek_word(ws_layer()->anchor_addr) & 0xFFFF);
    const uint32_t frame = frame_now();
    uint32_t slot = kTagSlots;
    for (uint32_t i = 0; i < kTagProbes && slot == kTagSlots; ++i) {
        // Entries are overwritten but not emptied, so an existing entry for this key is met before
        // an empty slot and no second copy arises.
        const SpriteTag& t = s_tags[home_slot(key, i)];
        if (t.key == 0 || t.key == key) slot = home_slot(key, i);
    }
    if (slot == kTagSlots) {
        // Every probe holds another packet: reuse the last stale one, else the home slot.
        slot = home_slot(key, 0);
        for (uint32_t i = 1; i < kTagProbes; ++i)
            if (frame - s_tags[home_slot(key, i)].frame >= kStaleTagFrames)
                slot = home_slot(key, i);
    }
    s_tags[slot] = SpriteTag{key, frame, anchor};
    s_stamps.last_tag = frame;
}

int psx_ws_tag_lookup(uint32_t packet_address, int32_t* anchor) {
    const uint32_t key = packet_address & 0x1FFFFC;
    if (key == 0) return 0;
    const uint32_t frame = frame_now();
    for (uint32_t i = 0; i < kTagProbes; ++i) {
        const SpriteTag& t = s_tags[home_slot(key, i)];
        // Probing goes on past empty and expired slots. On a miss the caller's anchor is left
        // unwritten.
        if (t.key == key && frame - t.frame <= kTagGameplayFrames) {
            if (anchor) *anchor = t.anchor;
            return 1;
        }
    }
    return 0;
}

} // extern "C"

namespace {

// The GTE counts projected vertices for the gameplay test whether or not widescreen is on, so
// its row goes in as the program loads, wherever this file is part of it.
constexpr PsxGteWidescreenHooks kGteRow = {
    .present_native_43 = gpu_ws_present_native_43,
    .precise_nclip = gpu_ws_precise_nclip_enabled,
    .note_projection = psx_ws_note_gte_project,
};
// The comma expression runs the install during static initialisation and yields true. The row has
// static storage, so its address stays valid afterwards.
[[maybe_unused]] const bool kGteRowInstalled = (psx_gte_ws_hooks_install(&kGteRow), true);

} // namespace
