// Building the launcher model from the host's configuration and settings, handing the settings
// back, and the record's small accessors.
#include "setup/launcher_model.h"
#include "setup/launcher_netplay_table.h"
#include "setup/launcher_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

unsigned char flag(int v) {
    return v != 0 ? 1 : 0;
}

bool in_set(int v, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// The settings cycle offers an interval of 30 frames, so a stored 30 is kept.
void normalise_rewind(RecompLauncherCSettings& s) {
    if (!in_set(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!in_set(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
}

void copy_config(LauncherModel* m, const RecompLauncherCConfig* c) {
    m->title = c->title != nullptr ? c->title : "Unknown Game";
    m->region = c->region != nullptr ? c->region : "";
    m->platform_name = c->platform_name;
    m->offer_widescreen = flag(c->offer_widescreen);
    m->offer_msu1 = flag(c->offer_msu1);
    m->msu1_patch_note = c->msu1_patch_note;
    m->msu1_patch_path = c->msu1_patch_path;
    m->has_sram = flag(c->sram_path != nullptr);
    m->sram_path = c->sram_path;
    m->offer_solar = flag(c->offer_solar);
    m->offer_integer_scale = flag(c->offer_integer_scale);
    m->offer_hdpack = flag(c->offer_hdpack);
    m->password_text_path = c->password_text_path;
    m->password_text_label = c->password_text_label;
    m->password_save_path = c->password_save_path;
    m->password_save_label = c->password_save_label;
    m->password_save_size = c->password_save_size;
    m->password_save_offset = c->password_save_offset;
    m->offer_zapper = flag(c->offer_zapper);

    m->disc_verify = c->disc_verify;
    m->memcard_inspect = c->memcard_inspect;
    m->bios_verify = c->bios_verify;
    m->persist_setup = c->persist_setup;
    m->persist_user = c->persist_user;
    m->setup_hooks_present = flag(c->setup_hooks_present);
    if (m->setup_hooks_present) {
        m->prepare_disc = c->prepare_disc;
        m->generate = c->generate;
        m->rebuild = c->rebuild;
        m->pgo_optimize = c->pgo_optimize;
        m->fmv_timing = c->fmv_timing;
        m->prepare_label = c->prepare_label;
        m->prepare_help = c->prepare_help;
        m->generate_label = c->generate_label;
        m->prepare_start_text = c->prepare_start_text;
        m->prepare_done_text = c->prepare_done_text;
        m->rebuild_start_text = c->rebuild_start_text;
        m->rebuild_done_text = c->rebuild_done_text;
        m->pgo_start_text = c->pgo_start_text;
        m->pgo_done_text = c->pgo_done_text;
        m->fmv_timing_start_text = c->fmv_timing_start_text;
        m->fmv_timing_done_text = c->fmv_timing_done_text;
        m->offer_prepare_action = flag(c->offer_prepare_action);
        m->rebuild_after_generate = flag(c->rebuild_after_generate);
        m->relaunch_after_build = flag(c->relaunch_after_build);
        m->setup_forced = flag(c->setup_forced);
        m->offer_toolchain_step = flag(c->offer_toolchain_step);
        m->toolchain_ready_hook = c->toolchain_ready;
        m->toolchain_ensure = c->toolchain_ensure;
        m->toolchain_update = c->toolchain_update;
        m->toolchain_repair_note = c->toolchain_repair_note;
    }

    m->boxart_path = c->boxart_path;
    m->tpak_players = std::clamp(c->tpak_players, 0, 4);
    m->tpak_inspect = c->tpak_inspect;

    m->audio_device_names = c->audio_device_names;
    m->audio_device_count = c->audio_device_count;
    m->renderer_names = c->renderer_names;
    m->renderer_count = c->renderer_count;
    m->offer_camera_binds = flag(c->offer_camera_binds);
    m->offer_mouse = flag(c->offer_mouse);
    m->offer_gyro = flag(c->offer_gyro);
    m->offer_sharp_fractional = flag(c->offer_sharp_fractional);
    m->offer_affine_filter = flag(c->offer_affine_filter);
    m->offer_shader = flag(c->offer_shader);
    m->netplay_enabled = flag(c->offer_netplay != 0 && c->netplay != nullptr);
    m->netplay = c->netplay;
    m->mod_provider = c->mod_provider;

    m->offer_rom_patch = flag(c->offer_rom_patch);
    m->rom_patch_help = c->rom_patch_help;
    m->rom_patch_cache_dir = c->rom_patch_cache_dir;
    m->patched_rom_sha1 = c->patched_rom_sha1;

    m->aspect_names = c->aspect_names;
    m->aspect_count = c->aspect_count;
    m->offer_adaptive_view = flag(c->offer_adaptive_view);
    m->display_layout_names = c->display_layout_names;
    m->display_layout_count = c->display_layout_count;
    m->offer_assist_tools = flag(c->offer_assist_tools);
    m->assist_description = c->assist_description;
    m->model_binds = flag(c->model_binds);
    m->assist_bind_names = c->assist_bind_names;
    m->assist_bind_count = std::clamp(c->assist_bind_count, 0, 8);
    m->credits_text = c->credits_text;
    m->ff_speed_min = c->ff_speed_min <= 0 ? 2 : c->ff_speed_min;
    m->ff_speed_max = std::max(c->ff_speed_max, m->ff_speed_min);

    m->max_players = c->max_players == 0 ? 2 : std::clamp(c->max_players, 1, 8);
    m->rom_crc32 = c->rom_crc32;
    m->rom_crc32_valid = flag(c->rom_crc32_valid);
    m->rom_sha256_list = c->rom_sha256_list;
    m->rom_sha256_count = c->rom_sha256_list != nullptr ? c->rom_sha256_count : 0;
    m->rom_sha1_list = c->rom_sha1_list;
    m->rom_sha1_count = c->rom_sha1_list != nullptr ? c->rom_sha1_count : 0;
    m->offer_pad_modes = flag(c->offer_pad_modes);
    m->validate_pad_modes = flag(c->validate_pad_modes);
    m->default_pad_mode = std::clamp(c->default_pad_mode, 0, 2);
    m->hide_controller_panel = flag(c->hide_controller_panel);
    m->aspect_mask = c->aspect_mask;
    m->offer_window_size = flag(c->offer_window_size);
    m->offer_renderer = flag(c->offer_renderer);
    m->offer_supersampling = flag(c->offer_supersampling);
    m->offer_aa = flag(c->offer_aa);
    m->offer_texture_filter = flag(c->offer_texture_filter);
    m->offer_fmv_filter = flag(c->offer_fmv_filter);
    m->offer_screen_kind = flag(c->offer_screen_kind);
    m->offer_frame_interp = flag(c->offer_frame_interp);
    m->offer_spu_hq = flag(c->offer_spu_hq);
    m->offer_rewind = flag(c->offer_rewind);
    m->offer_vsync = flag(c->offer_vsync);
    m->offer_skip_fmv = flag(c->offer_skip_fmv);
    m->offer_perspective = flag(c->offer_perspective);
    m->offer_bios_choice = flag(c->offer_bios_choice);
    m->offer_deadzone = flag(c->offer_deadzone);
    m->offer_identity = flag(c->offer_identity);
    m->identity_note = c->identity_note;
    m->media_noun = c->media_noun != nullptr ? c->media_noun : "ROM";
    m->language_names = c->language_names;
    m->language_count = c->language_count;
}

void normalise_settings(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    normalise_rewind(s);
    if (m->offer_rom_patch) {
        s.rom_patch_enabled = flag(s.rom_patch_enabled != 0 && s.rom_patch_path[0] != '\0');
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    if (s.fast_forward_speed <= 0) s.fast_forward_speed = m->ff_speed_min;
    s.fast_forward_speed = std::clamp(s.fast_forward_speed, m->ff_speed_min, m->ff_speed_max);
    s.rom_patch_source[0] = '\0';
    s.rom_patch_sha1[0] = '\0';
    s.rom_patch_crc[0] = '\0';
}

const char* netplay_text(const char* text) {
    return text != nullptr ? text : "";
}

void preset_netplay_page(LauncherModel* m) {
    const RecompLauncherCNetplayCallbacks* np = m->netplay;
    RecompLauncherCSettings& s = m->settings;
    if (s.player_name[0] == '\0' && np != nullptr && np->default_player_name != nullptr)
        lm_set(s.player_name, netplay_text(np->default_player_name(np->user)));
    lm_set(m->np_player_name, s.player_name);
    if (np != nullptr && np->lobby_url_get != nullptr)
        lm_set(m->np_lobby_server, netplay_text(np->lobby_url_get(np->user)));
    if (s.player_name[0] != '\0')
        std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", s.player_name);
    lm_set(m->np_host_port, "7777");
    lm_set(m->np_advertised_ip, "Detecting...");
    lm_set(m->np_direct_host, "127.0.0.1");
    lm_set(m->np_direct_port, "7777");
    m->np_selected_lobby = -1;
    m->np_input_delay = 2;
    m->np_input_prediction = 6;
    m->np_rollback_enabled = 1;
    m->np_host_player_count = std::clamp(m->max_players, 2, 8);
    // Everything else of the page (dialog flags, addresses, counts) stays zeroed.
}

void choose_profile(LauncherModel* m, const RecompLauncherCConfig* c) {
    const LauncherSystemProfile* p = nullptr;
    if (c != nullptr) {
        p = launcher_profile_by_platform(c->platform_name);
        if (p == nullptr) {
            // A nameless host that offers console-style choices is taken for this console.
            const bool console_like = c->offer_pad_modes || c->offer_window_size ||
                                      c->offer_renderer || c->offer_bios_choice ||
                                      c->offer_supersampling;
            p = launcher_profile_by_system(console_like ? "psx" : "snes");
        }
    } else {
        p = launcher_profile_by_system("snes");
    }
    m->profile = p;
    if (p->max_players > 0) m->max_players = std::max(1, std::min(m->max_players, p->max_players));
}

void normalise_pad_modes(LauncherModel* m) {
    if (!m->offer_pad_modes) return;
    const LauncherSystemProfile* p = m->profile;
    const bool has_list = p != nullptr && p->pad_modes != nullptr && p->pad_mode_count > 0;
    RecompLauncherCSettings& s = m->settings;
    for (int i = 0; i < 8; ++i) {
        if (m->validate_pad_modes) {
            if (has_list) {
                bool known = false;
                for (int k = 0; k < p->pad_mode_count; ++k)
                    known = known || p->pad_modes[k].id == s.pad_mode[i];
                if (!known) s.pad_mode[i] = p->pad_modes[0].id;
            } else if (s.pad_mode[i] == 0) {
                s.pad_mode[i] = 1;
            }
        } else {
            s.pad_mode[i] = m->default_pad_mode;
        }
        if (s.player_source[i] == 1 && !has_list) s.pad_mode[i] = 2;
    }
}

void normalise_display(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    if (m->aspect_names != nullptr && m->aspect_count > 0) {
        s.aspect = std::clamp(s.aspect, 0, m->aspect_count - 1);
    } else if (m->aspect_mask != 0) {
        s.aspect = std::clamp(s.aspect, 0, 2);
        const bool wide = (m->aspect_mask & 2u) != 0;
        const bool ultra = (m->aspect_mask & 4u) != 0;
        if (s.aspect == 1 && !wide) s.aspect = 0;
        if (s.aspect == 2 && !ultra) s.aspect = wide ? 1 : 0;
    }
    if (m->display_layout_names != nullptr && m->display_layout_count > 0)
        s.display_layout = std::clamp(s.display_layout, 0, m->display_layout_count - 1);
    else
        s.display_layout = 0;

    if (m->offer_window_size && !in_set(s.window_width, {960, 1280, 1600, 1920}))
        s.window_width = 960;
    if (m->offer_supersampling) {
        if (s.supersampling == 0) s.supersampling = 1;
        s.supersampling = std::clamp(s.supersampling, 1, 4);
    }
    if (m->offer_screen_kind) {
        const LauncherSystemProfile* p = m->profile;
        const int kinds = (p != nullptr && p->screen_kinds != nullptr && p->screen_kind_count > 0)
                              ? p->screen_kind_count
                              : 4;
        s.crt_filter = std::clamp(s.crt_filter, 0, kinds - 1);
    }
    if (m->offer_texture_filter) s.texture_filtering = flag(s.texture_filtering);
    if (m->offer_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->offer_renderer) {
        if (m->renderer_names != nullptr && m->renderer_count > 0) {
            if (s.renderer < 0 || s.renderer >= m->renderer_count) {
                int gl = 0;
                for (int i = m->renderer_count - 1; i >= 0; --i)
                    if (m->renderer_names[i] != nullptr &&
                        std::strstr(m->renderer_names[i], "OpenGL") != nullptr)
                        gl = i;
                s.renderer = gl;
            }
        } else {
            s.renderer = flag(s.renderer);
        }
    }
    if (m->offer_frame_interp && !in_set(s.frame_interpolation_fps, {0, 90, 120, 144, 165, 240}))
        s.frame_interpolation_fps = 0;
    if (m->offer_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->language_names != nullptr && m->language_count > 0)
        s.language = std::clamp(s.language, 0, m->language_count - 1);
}

void normalise_input(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    if (m->offer_deadzone) {
        const int dz = std::clamp(s.deadzone_pct[0] / 5 * 5, 0, 50);
        s.deadzone_pct[0] = dz;
        s.deadzone_pct[1] = dz;
    }
    if (m->offer_mouse) {
        if (s.mouse_sensitivity > 0.0f) {
            s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        } else {
            s.player_source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        }
    }
    if (m->offer_gyro) {
        if (s.gyro_sensitivity > 0.0f)
            s.gyro_sensitivity = std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
        else
            s.gyro_sensitivity = 1.0f;
    }
    if (m->profile != nullptr && m->profile->features[kLmFeatureWsCells] != 0)
        s.ws_cells = s.ws_cells == 0 ? 8 : std::clamp(s.ws_cells, 1, 16);
}

void inspect_tpaks(LauncherModel* m) {
    for (int p = 0; p < m->tpak_players && p < 4; ++p)
        lm_inspect_tpak(m, p);
}

void reset_ui_state(LauncherModel* m) {
    m->view = 0;
    m->exit_request = kLauncherRunning;
    m->selected_player = 0;
    m->setup_wizard_open = 0;
    m->setup_step = 1;
    m->toolchain_auto_download = 1;
    m->toolchain_ready = 0;
    m->toolchain_update_available = 0;
    m->toolchain_update_skipped = 0;
    m->toolchain_current_version[0] = '\0';
    m->toolchain_latest_version[0] = '\0';
    m->toolchain_zip_path[0] = '\0';
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    m->bios_wizard_return = 0;
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = '\0';
    m->bios_play_prompt_open = 0;
    m->job_running = 0;
    m->job_anim = 0.0f;
    m->job_progress = -1.0f;
    m->job_title[0] = '\0';
    m->status_text[0] = '\0';
    m->error_text[0] = '\0';
    m->setup_done = 0;
    m->prepared_media_path[0] = '\0';
}

void start_in_netplay_view(LauncherModel* m, const RecompLauncherCConfig* c) {
    const RecompLauncherCNetplayCallbacks* np = m->netplay;
    if (!c->open_netplay_at_start || !m->netplay_enabled || np->in_room == nullptr ||
        np->in_room(np->user) == 0)
        return;
    m->view = 3;
    m->np_lobby_started = 1;
    if (c->default_lobby_url != nullptr && c->default_lobby_url[0] != '\0') {
        lm_set(m->np_joined_endpoint, c->default_lobby_url);
        m->np_lan_room = 1;
    } else {
        m->np_joined_endpoint[0] = '\0';
        m->np_lan_room = 0;
    }
    if (np->rollback_enabled_get != nullptr)
        m->np_rollback_enabled = flag(np->rollback_enabled_get(np->user));
    if (np->input_delay_get != nullptr)
        m->np_input_delay = std::max(2, np->input_delay_get(np->user));
}

void check_toolchain(LauncherModel* m) {
    if (!m->offer_toolchain_step) {
        m->setup_step = 1;
        m->toolchain_ready = 1;
        return;
    }
    m->toolchain_ready = flag(m->toolchain_ready_hook != nullptr && m->toolchain_ready_hook());
    m->toolchain_update_available = 0;
    m->toolchain_update_skipped = 0;
    m->toolchain_current_version[0] = '\0';
    m->toolchain_latest_version[0] = '\0';
    if (!m->toolchain_ready) {
        const char* note =
            m->toolchain_repair_note != nullptr ? m->toolchain_repair_note() : nullptr;
        if (note != nullptr && note[0] != '\0') lm_set(m->status_text, note);
    } else if (m->toolchain_update != nullptr) {
        char current[64] = {0};
        char latest[64] = {0};
        const int available = m->toolchain_update(current, sizeof current, latest, sizeof latest);
        current[63] = '\0';
        latest[63] = '\0';
        if (available) m->toolchain_update_available = 1;
        if (available || current[0] != '\0') lm_set(m->toolchain_current_version, current);
        if (available || latest[0] != '\0') lm_set(m->toolchain_latest_version, latest);
    }
    if (m->setup_wizard_open)
        m->setup_step =
            (!m->toolchain_ready || (m->toolchain_update_available && !m->toolchain_update_skipped))
                ? 0
                : 1;
    else
        m->setup_step = 1;
}

void preset_binding_labels(LauncherModel* m) {
    static const char* const kDefaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                              "S",  "A",    "D",    "C",     "Enter", "RShift"};
    int n = 12;
    if (m->profile != nullptr && m->profile->button_count > 0)
        n = std::min(m->profile->button_count, 24);
    for (int b = 0; b < n; ++b) {
        lm_set(m->key_label[0][b], b < 12 ? kDefaults[b] : "(unbound)");
        lm_set(m->key2_label[0][b], "(unbound)");
        lm_set(m->pad_label[0][b], "(unbound)");
        lm_set(m->pad2_label[0][b], "(unbound)");
    }
    for (auto& label : m->hotkey_label)
        label[0] = '\0';
}

} // namespace

extern "C" void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                                    const RecompLauncherCConfig* c, const char* startup_media) {
    if (m == nullptr) return;
    std::memset(m, 0, sizeof *m);
    if (c != nullptr) {
        copy_config(m, c);
    } else {
        m->title = "Unknown Game";
        m->region = "";
        m->max_players = 2;
        m->media_noun = "ROM";
        m->ff_speed_min = 2;
        m->ff_speed_max = 2;
    }
    if (settings != nullptr) m->settings = *settings;
    normalise_settings(m);

    RecompLauncherCSettings& s = m->settings;
    const bool host_assist =
        c != nullptr && c->assist_key_defaults != nullptr && c->assist_pad_defaults != nullptr;
    std::memcpy(m->assist_key_defaults, host_assist ? *c->assist_key_defaults : s.assist_key_bind,
                sizeof m->assist_key_defaults);
    std::memcpy(m->assist_pad_defaults, host_assist ? *c->assist_pad_defaults : s.assist_pad_bind,
                sizeof m->assist_pad_defaults);

    if (m->offer_sharp_fractional) {
        s.linear_filter = flag(s.linear_filter);
        s.sharp_fractional = flag(s.sharp_fractional != 0 && s.linear_filter == 0);
    }
    std::memset(&s.netplay_request, 0, sizeof s.netplay_request);
    preset_netplay_page(m);

    if (c != nullptr && c->default_settings != nullptr) {
        m->default_settings = *c->default_settings;
        m->has_default_settings = 1;
    }
    s.adaptive_view = m->offer_adaptive_view ? flag(s.adaptive_view) : 0;
    for (int& enabled : s.memcard_enabled)
        if (enabled == 0) enabled = 1;

    choose_profile(m, c);
    normalise_pad_modes(m);
    inspect_tpaks(m);
    normalise_display(m);
    normalise_input(m);

    launcher_model_set_rom(m, startup_media);
    launcher_model_password_reload(m);
    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);

    reset_ui_state(m);
    if (c != nullptr && !m->offer_toolchain_step) {
        m->toolchain_ready_hook = nullptr;
        m->toolchain_ensure = nullptr;
        m->toolchain_update = nullptr;
        m->toolchain_repair_note = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    if (c != nullptr) start_in_netplay_view(m, c);

    if (m->setup_hooks_present) {
        const bool no_medium = !m->media_selected || std::strcmp(m->media_size_label, "--") == 0;
        const bool bios_unusable = m->offer_bios_choice && !m->bios_ok && !m->bios_needs_generate;
        if (c->open_setup_at_start || no_medium || bios_unusable) m->setup_wizard_open = 1;
    }
    check_toolchain(m);
    preset_binding_labels(m);
}

extern "C" void launcher_model_commit(const LauncherModel* m, RecompLauncherCSettings* out) {
    if (m == nullptr || out == nullptr) return;
    *out = m->settings;
}

extern "C" const char* launcher_model_rom_path(const LauncherModel* m) {
    return m != nullptr ? m->media_path : "";
}

extern "C" const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (m == nullptr) return "";
    return m->patched_rom_path[0] != '\0' ? m->patched_rom_path : m->media_path;
}

extern "C" int launcher_model_rom_verified(const LauncherModel* m) {
    if (m == nullptr || !m->media_selected) return 0;
    const bool crc = m->rom_crc32_valid != 0;
    const bool sha256 = m->rom_sha256_count > 0;
    const bool sha1 = m->rom_sha1_count > 0;
    if (!crc && !sha256 && !sha1) return 0;
    return (!crc || m->rom_crc_ok) && (!sha256 || m->rom_sha256_ok) && (!sha1 || m->rom_sha1_ok);
}

extern "C" void launcher_model_set_view(LauncherModel* m, int view) {
    if (m == nullptr || view < 0 || view > 6) return;
    if (m->view == 3 && view != 3) m->np_lobby_started = 0;
    m->view = view;
}

extern "C" void launcher_model_open_config(LauncherModel* m, int player) {
    if (m == nullptr) return;
    m->selected_player = std::clamp(player, 0, 7);
    m->view = 2;
}

extern "C" int launcher_model_can_restore_defaults(const LauncherModel* m) {
    return m != nullptr && m->has_default_settings;
}

extern "C" void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m != nullptr && m->has_default_settings) m->restore_defaults_confirm_open = 1;
}

extern "C" void launcher_model_restore_defaults(LauncherModel* m) {
    if (m == nullptr || !m->has_default_settings) return;
    m->settings = m->default_settings;
    normalise_rewind(m->settings);
    m->restore_defaults_confirm_open = 0;
}

extern "C" void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m != nullptr) m->restore_defaults_confirm_open = 0;
}

extern "C" int launcher_model_disc_based(const LauncherModel* m) {
    return m != nullptr && launcher_profile_disc_based(m->profile);
}
