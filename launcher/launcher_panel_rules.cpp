#include "launcher/launcher_panel_rules.h"

#include "setup/launcher_binds.h"
#include "setup/launcher_input_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool nonempty(const char* s) {
    return s != nullptr && s[0] != '\0';
}

const char* noun_of(const LauncherModel* m) {
    return nonempty(m->media_noun) ? m->media_noun : "ROM";
}

int bit_count(unsigned v) {
    int n = 0;
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}

bool gamepad_with_guid(const LauncherModel* m, int p) {
    return m->settings.player_source[p] == kLmSourceGamepad && m->settings.pad_guid[p][0] != '\0';
}

const char* shown_name(const std::string& name) {
    return name.empty() || name == "Gamepad" ? "Controller" : name.c_str();
}

} // namespace

bool launcher_profile_is(const LauncherModel* m, const char* system) {
    return m != nullptr && m->profile != nullptr && m->profile->system != nullptr &&
           std::strcmp(m->profile->system, system) == 0;
}

CardGrid launcher_player_card_grid(float avail_w, float gap, int players) {
    CardGrid g;
    const int n = std::clamp(players, 1, 8);
    g.columns = std::clamp(static_cast<int>((avail_w + gap) / (gap + 300)), 1, n);
    g.card_width = (avail_w - (g.columns - 1) * gap) / g.columns;
    if (g.card_width < 1) g.card_width = avail_w;
    return g;
}

CardGrid launcher_memcard_grid(float avail_w, float gap, int slots) {
    CardGrid g;
    g.card_width = std::min(avail_w, 300.0f);
    const int n = slots == 1 || slots == 2 ? slots : 2;
    g.columns = g.card_width > 0
                    ? std::clamp(static_cast<int>((avail_w + gap) / (gap + g.card_width)), 1, n)
                    : 1;
    return g;
}

int launcher_memcard_blocks(const LauncherModel* m, int slot) {
    if (m == nullptr || slot < 0 || slot > 1) return -1;
    if (m->memcard_inspected[slot]) return bit_count(m->memcard_used_mask[slot] & 0x7FFFu);
    if (m->memcard_created[slot]) return 0;
    return -1;
}

std::string launcher_memcard_usage_text(int blocks) {
    if (blocks < 0) return "? / 15";
    return std::to_string(blocks) + " / 15";
}

std::string launcher_media_verdict_text(const LauncherModel* m, bool* good) {
    const bool verified = launcher_model_rom_verified(m) != 0;
    if (good != nullptr) *good = verified;
    char text[64];
    if (verified)
        std::snprintf(text, sizeof text, "%s verified", noun_of(m));
    else if (m->media_selected)
        std::snprintf(text, sizeof text, "%s not recognized", noun_of(m));
    else
        std::snprintf(text, sizeof text, "No %s loaded", noun_of(m));
    return text;
}

int launcher_hotkey_shown_mask(const LauncherModel* m) {
    int mask = m != nullptr && m->profile != nullptr ? m->profile->hotkey_mask : 0x7FF;
    if (m != nullptr && m->offer_solar) mask |= (1 << 11) | (1 << 12) | (1 << 13);
    return mask & 0xFFFF;
}

int launcher_hotkey_columns(float avail_w) {
    return std::max(1, std::min(3, static_cast<int>(avail_w / 280)));
}

bool launcher_video_panel_grows(const LauncherModel* m) {
    return m->offer_window_size || m->offer_renderer || m->offer_supersampling || m->offer_aa ||
           m->offer_texture_filter || m->offer_screen_kind || m->offer_fmv_filter ||
           m->offer_frame_interp || m->offer_skip_fmv || m->offer_perspective || m->offer_rewind ||
           m->offer_vsync || m->offer_shader || m->offer_sharp_fractional ||
           m->offer_affine_filter || m->display_layout_count > 0 || m->offer_integer_scale ||
           m->offer_hdpack == 1;
}

bool launcher_audio_panel_grows(const LauncherModel* m) {
    return m->offer_spu_hq || m->language_count > 0 || m->audio_device_count > 0;
}

std::vector<const char*> launcher_audio_rows(const LauncherModel* m) {
    // No console profile hides the sample rate; psx shows it.
    std::vector<const char*> rows{"Sample rate", "Volume"};
    if (m->audio_device_count > 0 && m->audio_device_names != nullptr)
        rows.push_back("Output device");
    if (m->offer_spu_hq == 1) rows.push_back("High-quality SPU");
    if (m->offer_msu1 == 1) rows.push_back("Enable MSU-1 music");
    if (m->language_count > 0) rows.push_back("Language");
    return rows;
}

const char* launcher_pgo_disabled_reason(const LauncherModel* m) {
    if (m->job_running) return "A build job is already running.";
    if (!m->media_selected || m->media_path[0] == '\0' ||
        std::strcmp(m->media_size_label, "--") == 0)
        return "Select a disc image first.";
    return nullptr;
}

bool launcher_use_openbios_enabled(const LauncherModel* m) {
    return m->settings.bios_path[0] != '\0';
}

const char* launcher_use_openbios_tooltip(const LauncherModel* m) {
    return launcher_use_openbios_enabled(m) ? "Switch to bundled Corvane BIOS (no rebuild)."
                                            : "Corvane BIOS is already selected.";
}

bool launcher_fmv_filter_forced_nearest(const LauncherModel* m) {
    return m->offer_aa == 1 && m->settings.antialiasing == 0;
}

bool launcher_pad_profile_editable(const LauncherModel* m, int player) {
    return player >= 0 && player < 8 && gamepad_with_guid(m, player);
}

std::vector<PadCandidate> launcher_pad_candidates(const LauncherModel* m, int p,
                                                  const LauncherPadInfo* pads, int pad_count) {
    std::vector<PadCandidate> out;
    if (m == nullptr || p < 0 || p > 7) return out;
    const int n = pads != nullptr ? std::clamp(pad_count, 0, 8) : 0;
    const auto connected_pad = [&](const std::string& guid) -> const LauncherPadInfo* {
        for (int i = 0; i < n; ++i)
            if (guid == pads[i].guid) return &pads[i];
        return nullptr;
    };
    const auto listed = [&](const std::string& guid) {
        for (const PadCandidate& c : out)
            if (c.guid == guid) return true;
        return false;
    };
    const auto add = [&](PadCandidate c) {
        if (c.guid.empty() || listed(c.guid) || out.size() >= 32) return;
        out.push_back(std::move(c));
    };
    if (launcher_profile_is(m, "psx")) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known; ++i) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
            PadCandidate c;
            c.guid = guid;
            c.name = name;
            if (const LauncherPadInfo* pad = connected_pad(c.guid)) {
                c.instance_id = static_cast<int>(pad->instance_id);
                c.connected = true;
                if (!launcher_binds_psx_name_is_custom(guid) && pad->name[0] != '\0' &&
                    std::strcmp(pad->name, "Gamepad") != 0)
                    c.name = pad->name;
            }
            add(std::move(c));
        }
    }
    if (gamepad_with_guid(m, p)) {
        PadCandidate c;
        c.guid = m->settings.pad_guid[p];
        c.name = m->pad_display_name[p];
        c.instance_id = m->pad_instance_id[p];
        if (const LauncherPadInfo* pad = connected_pad(c.guid)) {
            c.instance_id = static_cast<int>(pad->instance_id);
            c.connected = true;
        }
        add(std::move(c));
    }
    for (int i = 0; i < n; ++i) {
        PadCandidate c;
        c.guid = pads[i].guid;
        c.name = pads[i].name;
        c.instance_id = static_cast<int>(pads[i].instance_id);
        c.connected = true;
        add(std::move(c));
    }
    const int visible = launcher_model_visible_player_count(m);
    for (PadCandidate& c : out) {
        c.name = shown_name(c.name);
        c.selected =
            m->settings.player_source[p] == kLmSourceGamepad && c.guid == m->settings.pad_guid[p];
        for (int q = 0; q < visible && q < 8; ++q)
            if (q != p && m->settings.player_source[q] == kLmSourceGamepad &&
                c.guid == m->settings.pad_guid[q])
                c.disabled = true;
    }
    return out;
}

std::string launcher_pad_candidate_text(const PadCandidate& c) {
    std::string text = c.connected ? c.name : c.name + " (disconnected)";
    if (text.size() > 95) text.resize(95);
    return text;
}

int launcher_psx_pad_grid_button(int row, int column) {
    if (row < 0 || row > 7 || column < 0 || column > 2) return -1;
    return kPsxGamepadBindOrder[column * 8 + row];
}

std::string launcher_psx_capture_prompt(const LauncherModel* m) {
    if (m == nullptr || !m->capture_active || !m->capture_pad) return "";
    const char* tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    char text[160];
    if (m->capture_wait_release) {
        std::snprintf(text, sizeof text, "Release Button (Esc cancels)%s", tail);
    } else {
        const int i = m->capture_index;
        const char* name = i >= 0 && i <= 23 ? kPsxPadButtons[i] : "?";
        std::snprintf(text, sizeof text, "Map an input to %s (Esc cancels)%s", name, tail);
    }
    return text;
}
