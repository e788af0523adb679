// The tests that enable PLAY, let the setup wizard finish and admit a disc to netplay.
#include "setup/launcher_model.h"

#include <cstring>

namespace {

bool has_medium(const LauncherModel* m) {
    return m->media_selected && std::strcmp(m->media_size_label, "--") != 0;
}

bool disc_passed(const LauncherModel* m) {
    return m->disc_verdict == 1 || m->disc_verdict == 2;
}

} // namespace

extern "C" int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m != nullptr && m->setup_hooks_present && !m->setup_forced &&
           (m->generate != nullptr || m->prepare_disc != nullptr);
}

extern "C" int launcher_model_can_launch(const LauncherModel* m) {
    if (m == nullptr || !has_medium(m)) return 0;
    if (m->offer_rom_patch && m->settings.rom_patch_enabled &&
        m->settings.rom_patch_path[0] == '\0')
        return 0;
    if (launcher_profile_disc_based(m->profile)) {
        if (!disc_passed(m)) return 0;
    } else {
        if (m->rom_crc32_valid && !m->rom_crc_ok) return 0;
        if (m->rom_sha256_count > 0 && !m->rom_sha256_ok) return 0;
        if (m->rom_sha1_count > 0 && !m->rom_sha1_ok) return 0;
    }
    if (m->offer_bios_choice && !m->bios_ok) return 0;
    return !m->job_running;
}

extern "C" int launcher_model_can_finish_setup(const LauncherModel* m) {
    if (m == nullptr || m->job_running || !m->media_selected || m->media_path[0] == '\0') return 0;
    if (m->offer_bios_choice && !m->bios_ok) return 0;
    if (m->setup_forced && !m->setup_done) return 0;
    if (launcher_profile_disc_based(m->profile)) {
        if (!disc_passed(m)) return 0;
        if (m->netplay_enabled && !m->disc_fingerprint_ok) return 0;
    }
    return 1;
}

extern "C" void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    m->setup_wizard_open = 0;
    m->status_text[0] = '\0';
    m->error_text[0] = '\0';
}

extern "C" int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (m == nullptr || !m->netplay_enabled) return 0;
    if (!launcher_profile_disc_based(m->profile)) return 1;
    return m->media_selected && m->disc_verdict == 1 && m->disc_fingerprint_ok &&
           m->disc_fingerprint[0] != '\0';
}
