// The BIOS the game runs with: its evaluation, the player's choice with the confirmation of a
// retail BIOS that needs generate & rebuild, and the revert when that switch cannot finish.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kNotInBuildText =
    "This BIOS image is not compiled into the current build. Generate & rebuild to add it (or "
    "Use Corvane BIOS).";

// The full path of a chosen file; the path as given when that fails or is too long.
template <size_t N> void make_absolute(char (&out)[N], const char* path) {
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    lm_set(out, (ec || full.size() >= 260) ? path : full.c_str());
}

void store_bios(LauncherModel* m, const char* path) {
    if (path != nullptr && path[0] != '\0')
        make_absolute(m->settings.bios_path, path);
    else
        m->settings.bios_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

bool file_readable(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void close_bios_dialogs(LauncherModel* m) {
    m->setup_wizard_open = 0;
    m->bios_confirm_open = 0;
    m->bios_play_prompt_open = 0;
}

void open_wizard_at(LauncherModel* m, int step) {
    m->setup_wizard_open = 1;
    m->setup_step = step;
}

} // namespace

extern "C" void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (m == nullptr) return;
    m->bios_ok = 0;
    m->bios_retail = 0;
    m->bios_needs_generate = 0;
    m->bios_status_text[0] = '\0';
    if (!m->offer_bios_choice) {
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    const bool builtin = path[0] == '\0';
    if (m->bios_verify == nullptr) {
        if (builtin) {
            m->bios_ok = 1;
            lm_set(m->bios_status_text, "Using Corvane BIOS.");
        } else if (file_readable(path)) {
            m->bios_ok = 1;
        } else {
            lm_set(m->bios_status_text, "BIOS file not found.");
        }
        return;
    }
    RecompLauncherCBiosVerify v;
    std::memset(&v, 0, sizeof v);
    if (!m->bios_verify(path, &v)) {
        lm_set(m->bios_status_text, "BIOS verification failed.");
        return;
    }
    v.message[sizeof v.message - 1] = '\0';
    m->bios_ok = v.ok != 0;
    m->bios_retail = v.retail != 0;
    m->bios_needs_generate = builtin ? 0 : (v.not_in_build != 0);
    if (builtin && v.message[0] == '\0' && v.ok)
        lm_set(m->bios_status_text, "Using Corvane BIOS.");
    else
        lm_set(m->bios_status_text, v.message);
}

extern "C" void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    store_bios(m, path);
}

extern "C" void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    char request[512] = {0};
    if (path != nullptr && path[0] != '\0') make_absolute(request, path);
    if (lm_equal_nocase(request, m->settings.bios_path)) return;

    if (m->bios_verify == nullptr) {
        launcher_model_set_bios_path(m, request);
        return;
    }
    RecompLauncherCBiosVerify v;
    std::memset(&v, 0, sizeof v);
    if (!m->bios_verify(request, &v)) {
        std::memset(&v, 0, sizeof v);
        lm_set(v.message, "BIOS verification failed.");
        v.not_in_build = request[0] != '\0';
    }
    v.message[sizeof v.message - 1] = '\0';

    if (request[0] != '\0') {
        if (v.not_in_build) {
            lm_set(m->bios_pending_path, request);
            lm_set(m->bios_status_text, v.message[0] != '\0' ? v.message : kNotInBuildText);
            if (m->setup_wizard_open) {
                m->setup_wizard_open = 0;
                m->bios_wizard_return = 1;
            }
            m->bios_confirm_open = 1;
        } else if (v.ok) {
            launcher_model_set_bios_path(m, request);
        } else if (v.message[0] != '\0') {
            lm_set(m->bios_status_text, v.message);
        }
        return;
    }
    if (v.ok)
        launcher_model_set_bios_path(m, "");
    else if (v.message[0] != '\0')
        lm_set(m->bios_status_text, v.message);
}

extern "C" void launcher_model_bios_confirm_accept(LauncherModel* m) {
    if (m == nullptr || m->job_running) return;
    m->bios_confirm_open = 0;
    lm_set(m->bios_previous_path, m->settings.bios_path);
    lm_set(m->settings.bios_path, m->bios_pending_path);
    m->bios_uncommitted = 1;
    launcher_model_refresh_bios_status(m);
    lm_bios_kick_generate(m);
}

extern "C" void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (m == nullptr) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_wizard_return) {
        m->bios_wizard_return = 0;
        m->setup_wizard_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

extern "C" void lm_bios_kick_generate(LauncherModel* m) {
    if (m == nullptr || m->job_running) return;
    if (!m->setup_hooks_present) {
        lm_bios_revert_uncommitted(m);
        m->bios_wizard_return = 0;
        return;
    }
    close_bios_dialogs(m);
    if (m->offer_toolchain_step) {
        if (m->toolchain_ready_hook != nullptr && m->toolchain_ready_hook()) m->toolchain_ready = 1;
        if (!m->toolchain_ready) {
            lm_bios_revert_uncommitted(m);
            if (m->bios_wizard_return || m->setup_forced) open_wizard_at(m, 0);
            m->bios_wizard_return = 0;
            return;
        }
    }
    if (m->media_selected && (m->generate != nullptr || m->prepare_disc != nullptr)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->media_path);
        return;
    }
    lm_bios_revert_uncommitted(m);
    open_wizard_at(m, 1);
    m->bios_wizard_return = 0;
}

extern "C" void lm_bios_revert_uncommitted(LauncherModel* m) {
    if (m == nullptr || !m->bios_uncommitted) return;
    lm_set(m->settings.bios_path, m->bios_previous_path);
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

extern "C" int launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (m == nullptr || !m->offer_bios_choice || m->job_running || !m->media_selected) return 0;
    if (std::strcmp(m->media_size_label, "--") == 0) return 0;
    if (launcher_profile_disc_based(m->profile) && (m->disc_verdict == 0 || m->disc_verdict == 3))
        return 0;
    if (m->settings.bios_path[0] == '\0') return 0;
    return m->bios_needs_generate || !m->bios_ok;
}

extern "C" void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m != nullptr) m->bios_play_prompt_open = 1;
}

extern "C" void launcher_model_bios_play_use_openbios(LauncherModel* m) {
    if (m == nullptr) return;
    m->bios_play_prompt_open = 0;
    launcher_model_request_bios_path(m, "");
}

extern "C" void launcher_model_bios_play_generate(LauncherModel* m) {
    if (m == nullptr || m->job_running) return;
    m->bios_play_prompt_open = 0;
    lm_bios_kick_generate(m);
}

extern "C" void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m != nullptr) m->bios_play_prompt_open = 0;
}
