// Widescreen configuration and the per-frame decision between gameplay (widened) and a screen
// authored for 4:3 (title, menu, movie), with the HUD sprite tags that feed it. Everything runs
// on the emulation thread.
#include "gpu/widescreen_config.h"

#include <cstring>

#include "core/enhancement_hooks.h"
#include "core/memory.h"
#include "core/util/env_switch.h"
#include "core/session_values.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_setup.h"
#include "gpu/widescreen_ui.h"
#include "media/mdec.h"

extern "C" {
int32_t ws_mode = 0;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_full_2d = 0;
int32_t ws_auto_ui_squash = 0;
int32_t ws_clear_reveal = 0;
int32_t ws_gte_game_mode_cfg = 0;
int32_t ws_precise_nclip_cfg = 0;
uint32_t ws_gameplay_state_addr = 0;
uint32_t ws_gameplay_state_values[16];
int32_t ws_gameplay_state_value_count = 0;
int32_t ws_margin_override = -1;
int32_t ws_cull_guard_pixels = 0;
int32_t ws_activation_guard_pixels = 0;

uint32_t ws_gte_frame = 0, ws_gte_count = 0, ws_gte_prev_verts = 0;
uint32_t ws_last_gte_stamp = 0, ws_last_world3d_stamp = 0, ws_sust_world3d_stamp = 0;
uint32_t ws_last_tag_stamp = 0;
}

namespace {

// Frames since `stamp` that count as "recent" for each decision.
constexpr uint32_t kGteGameplayFrames = 45, kTagGameplayFrames = 2, kOverhangFrames = 6;
constexpr uint32_t kWorld3dVertices = 48;
constexpr uint32_t kTagSlots = 4096, kTagProbes = 8, kStaleTagFrames = 3;

struct SpriteTag {
    uint32_t key;   // packet address & 0x1FFFFC; 0 = empty
    uint32_t frame; // when it was tagged
    int32_t anchor; // the anchor value read then
};
SpriteTag s_tags[kTagSlots];

uint32_t s_fmv_frame = 0xFFFFFFFF, s_fmv_cached = 0;

uint32_t frame_now() {
    return static_cast<uint32_t>(s_frame_count);
}

bool force_2d() {
    const char* value = psx_env_str("PSX_WS_FORCE_2D");
    return value && value[0] == '1';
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

bool wider_than_4_3() {
    return 4 * ws_cfg_den < 3 * ws_cfg_num;
}

} // namespace

// Half the extra width of a native-wide frame, rounded half up.
extern "C" int32_t ws_nw_offset(void) {
    if (ws_mode != 2 || !wider_than_4_3()) return 0;
    int32_t offset = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &offset)) return offset;
    const int32_t w = ws_disp_w();
    return (4 * ws_cfg_den + (3 * ws_cfg_num - 4 * ws_cfg_den) * w) / (8 * ws_cfg_den);
}

namespace {

bool movie_on_screen() {
    const uint32_t frame = frame_now();
    if (frame != s_fmv_frame) {
        GPUDisplayInfo info;
        gpu_get_display_info(&info);
        s_fmv_cached = info.depth24 || mdec_recently_active(30) ? 1 : 0;
        s_fmv_frame = frame;
    }
    return s_fmv_cached != 0;
}

uint32_t home_slot(uint32_t key, uint32_t i) {
    return ((key >> 2) + i) % kTagSlots;
}

} // namespace

extern "C" {

uint32_t psx_ws_peek_word(uint32_t address) {
    const uint32_t physical = address & 0x1FFFFFFC;
    uint32_t w = 0;
    if (physical < 0x00800000)
        std::memcpy(&w, ram + (physical & (PSX_RAM_SIZE - 1)), 4);
    else if (physical >= 0x1F800000 && physical < 0x1F800400)
        std::memcpy(&w, scratchpad + (physical & 0x3FC), 4);
    return w;
}

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    ws_cfg_num = num > 0 ? num : 4;
    ws_cfg_den = den > 0 ? den : 3;
    ws_mode = mode;
    if (mode == 1) {
        const int g = gcd(4 * ws_cfg_den, 3 * ws_cfg_num);
        ws_xnum = 4 * ws_cfg_den / g;
        ws_xden = 3 * ws_cfg_num / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = flag(hud_sprt);
    ws_nw_sync_target();
}

void gpu_ws_set_auto_ui_squash(int on) {
    ws_auto_ui_squash = flag(on);
    ws_ui_prepass_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
    ws_auto_ui_dense = 0;
    ws_auto_ui_candidate_count = ws_auto_ui_transform_count = 0;
}

void gpu_ws_set_full_2d(int on) {
    ws_full_2d = flag(on);
}

void gpu_ws_set_clear_reveal(int on) {
    ws_clear_reveal = flag(on);
}

void gpu_ws_set_gte_game_mode(int on) {
    ws_gte_game_mode_cfg = flag(on);
}

void gpu_ws_set_precise_nclip(int on) {
    ws_precise_nclip_cfg = flag(on);
}

void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, uint32_t count) {
    ws_gameplay_state_addr = address;
    const uint32_t n = values ? (count > 16 ? 16 : count) : 0;
    for (uint32_t i = 0; i < n; ++i)
        ws_gameplay_state_values[i] = values[i];
    ws_gameplay_state_value_count = static_cast<int32_t>(n);
}

void gpu_ws_set_cull_guard_pixels(int pixels) {
    ws_cull_guard_pixels = clamp_guard(pixels);
}

void gpu_ws_set_activation_guard_pixels(int pixels) {
    ws_activation_guard_pixels = clamp_guard(pixels);
}

void gpu_ws_set_margin_override(int pixels) {
    ws_margin_override = pixels;
}

int ws_game_mode(void) {
    if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count > 0) {
        // A heuristic read: peeked, never a bus access that could pop a device FIFO.
        const uint32_t state = psx_ws_peek_word(ws_gameplay_state_addr);
        for (int i = 0; i < ws_gameplay_state_value_count; ++i)
            if (state == ws_gameplay_state_values[i]) return 1;
        return 0;
    }
    if (ws_full_2d || force_2d()) return 1;
    const uint32_t frame = frame_now();
    if (ws_gte_game_mode_cfg && frame - ws_last_gte_stamp <= kGteGameplayFrames) return 1;
    return frame - ws_last_tag_stamp <= kTagGameplayFrames ? 1 : 0;
}

int gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    if (!ws_game_mode()) return 1;
    if (!ws_full_2d && !force_2d() && !ws_gte_game_mode_cfg &&
        frame_now() - gpu_frame_stats()->ws_sust_ovh_stamp > kOverhangFrames)
        return 1;
    return movie_on_screen() ? 1 : 0;
}

void gpu_ws_forget_fmv_cache(void) {
    s_fmv_frame = 0xFFFFFFFF;
}

int ws_native_wide_active(void) {
    return ws_mode == 2 && !gpu_ws_present_native_43();
}

int gpu_ws_precise_nclip_enabled(void) {
    return ws_precise_nclip_cfg && ws_xnum != ws_xden && !gpu_ws_present_native_43();
}

int psx_ws_x_margin(void) {
    if (ws_margin_override >= 0) return ws_margin_override;
    if (ws_mode == 2 && wider_than_4_3()) return ws_nw_offset() + ws_cull_guard_pixels;
    if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
    return ((ws_xden - ws_xnum) * 160 + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

int psx_ws_activation_margin(void) {
    const int margin = psx_ws_x_margin();
    return margin <= 0 ? 0 : margin + ws_activation_guard_pixels;
}

void psx_ws_note_gte_project(int n) {
    const uint32_t frame = frame_now();
    if (frame != ws_gte_frame) {
        ws_gte_prev_verts = ws_gte_frame + 1 == frame ? ws_gte_count : 0;
        ws_gte_frame = frame;
        ws_gte_count = 0;
    }
    ws_gte_count += static_cast<uint32_t>(n);
    if (ws_gte_game_mode_cfg && ws_gte_count >= 3) ws_last_gte_stamp = frame;
    if (ws_gte_count >= kWorld3dVertices && ws_last_world3d_stamp != frame) {
        if (ws_last_world3d_stamp + 1 == frame) ws_sust_world3d_stamp = frame;
        ws_last_world3d_stamp = frame;
    }
}

void psx_ws_sprite_tag(CPUState* cpu) {
    if (!cpu || ws_mode == 0 || ws_anchor_addr == 0) return;
    const uint32_t key = cpu->gpr[4] & 0x1FFFFC;
    if (key == 0) return;
    const int32_t anchor = static_cast<int16_t>(psx_ws_peek_word(ws_anchor_addr) & 0xFFFF);
    const uint32_t frame = frame_now();
    uint32_t slot = kTagSlots;
    for (uint32_t i = 0; i < kTagProbes && slot == kTagSlots; ++i) {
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
    ws_last_tag_stamp = frame;
}

int psx_ws_tag_lookup(uint32_t packet_address, int32_t* anchor) {
    const uint32_t key = packet_address & 0x1FFFFC;
    if (key == 0) return 0;
    const uint32_t frame = frame_now();
    for (uint32_t i = 0; i < kTagProbes; ++i) {
        const SpriteTag& t = s_tags[home_slot(key, i)];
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
[[maybe_unused]] const bool kGteRowInstalled = (psx_gte_ws_hooks_install(&kGteRow), true);

} // namespace
