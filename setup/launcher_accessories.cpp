// The accessory rows of the launcher: audio device, battery save import and clearing, MSU-1
// audio with its one-time ROM patch, the solar sensor, integer scaling, HD packs, light gun.
#include "setup/launcher_files.h"
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"
#include "setup/rom_patch.h"

#include "setup/launcher_binds.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries out what the launcher's accessory rows ask for, on the model and on files. Setters
// change the model in place, and many do nothing unless the matching offer flag is set. Battery
// saves are copied through a temporary file and backed up before they are replaced or deleted.
// Applying the MSU-1 patch reads ROM and patch whole, writes the result under a sibling name and
// selects that file as the ROM, leaving the one it started from unchanged.
bool file_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// "<path>.bak" for a battery save, or empty when it would not fit.
std::string backup_name(const char* path) {
    const std::string name = std::string(path) + ".bak";
    // A path of 595 characters gives 599 with the suffix and passes; one more makes the name
    // empty, which backup_sram takes as a failed backup.
    return name.size() <= 599 ? name : std::string();
}

// Callers must stop when this returns false, since the .bak copy is what makes replacing or
// deleting the save reversible. An earlier .bak is overwritten.
bool backup_sram(const char* sram) {
    const std::string bak = backup_name(sram);
    if (bak.empty() || !lm_copy_file(sram, bak.c_str())) {
        lm_log("cannot back up %s; the battery save was left as it is", sram);
        return false;
    }
    return true;
}

// Trims spaces and tabs at both ends, then cuts to size - 1 bytes and terminates, so size must be
// at least 1. Null or blank text stores an empty string; "  12345 " stores "12345".
void set_trimmed(char* out, size_t size, const char* text) {
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    const char* begin = text;
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    const size_t n = std::min(size_t(end - begin), size - 1);
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

} // namespace

extern "C" int lm_copy_file(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr || source[0] == '\0' || destination[0] == '\0')
        return 0;
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return 0;
    // The copy goes to a unique sibling temporary renamed over the destination, so a failed copy
    // never leaves a half-written file under the destination's name.
    std::string tmp;
    // A rename replaces the destination in one step only within one filesystem, hence a temporary
    // in the same folder.
    const int out = platform::open_temp_beside(destination, &tmp);
    if (out < 0) {
        ::close(in);
        return 0;
    }
    bool ok = true;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!lm_write_all(out, chunk, size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The data is flushed before the rename, so that a crash does not leave the new name on
    // unwritten content. The calls stand to the left of "&& ok" so that they run, and the
    // descriptor is closed, even after an earlier failure.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), destination) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok ? 1 : 0;
}

extern "C" void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m != nullptr) lm_set(m->settings.audio_device, name);
}

extern "C" const char* launcher_model_audio_device_label(const LauncherModel* m) {
    // An empty setting stands for the system's default device. Otherwise the caller gets the
    // model's own buffer, which must not be used after the model is gone.
    if (m == nullptr || m->settings.audio_device[0] == '\0') return "(system default)";
    return m->settings.audio_device;
}

extern "C" void launcher_model_import_sram(LauncherModel* m, const char* source) {
    if (m == nullptr || m->sram_path == nullptr || m->sram_path[0] == '\0' || source == nullptr ||
        source[0] == '\0')
        return;
    // The current save is backed up before it is replaced, and a failed backup cancels the import.
    // With no save yet, the copy goes ahead at once.
    if (file_exists(m->sram_path) && !backup_sram(m->sram_path)) return;
    if (!lm_copy_file(source, m->sram_path)) lm_log("cannot import %s", source);
}

extern "C" void launcher_model_clear_sram(LauncherModel* m) {
    if (m == nullptr || m->sram_path == nullptr || m->sram_path[0] == '\0') return;
    // The save is deleted only once its backup exists; without a save file the .bak is left alone.
    if (!file_exists(m->sram_path) || !backup_sram(m->sram_path)) return;
    if (::unlink(m->sram_path) != 0) lm_log("cannot delete %s", m->sram_path);
}

extern "C" void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m == nullptr || !m->offer_msu1) return;
    m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

extern "C" void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    if (m != nullptr) lm_set(m->settings.msu1_dir, path);
}

// Puts .msu1 before the last extension: for "roms/game.sfc" the folder length is 5, the stem
// length 4 and the result "roms/game.msu1.sfc". The dot is looked for after the last separator, so
// "v1.0/game" becomes "v1.0/game.msu1".
extern "C" int lm_msu1_target_path(const char* rom, char* out, size_t size) {
    if (rom == nullptr || out == nullptr || size == 0) return 0;
    const char* name = rom;
    for (const char* p = rom; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    const int folder_len = int(name - rom);
    const int stem_len = int(dot != nullptr ? dot - name : std::strlen(name));
    const char* ext = dot != nullptr ? dot : "";
    const int n = std::snprintf(out, size, "%.*s%.*s.msu1%s", folder_len, rom, stem_len, name, ext);
    // snprintf reports the length it wanted, so size or more means the name was cut. Names over
    // 599 characters are refused even in a larger buffer, and out is emptied.
    if (n < 0 || size_t(n) >= size || n > 599) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

extern "C" void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (m == nullptr || !m->msu1_offer_open || !m->media_selected ||
        m->msu1_patch_path == nullptr || m->msu1_patch_path[0] == '\0')
        return;
    unsigned char* rom = nullptr;
    unsigned char* patch = nullptr;
    size_t rom_len = 0, patch_len = 0;
    if (!lm_read_whole_file(m->media_path, &rom, &rom_len) ||
        !lm_read_whole_file(m->msu1_patch_path, &patch, &patch_len)) {
        std::free(rom);
        return;
    }
    uint8_t* out = nullptr;
    size_t out_len = 0;
    // Calls the IPS reader directly, so a BPS patch fails here and is logged.
    const bool patched = ips_apply(rom, rom_len, patch, patch_len, &out, &out_len);
    std::free(rom);
    std::free(patch);
    if (!patched) {
        lm_log("IPS patch failed (%s)", m->msu1_patch_path);
        return;
    }
    char target[600];
    if (!lm_msu1_target_path(m->media_path, target, sizeof target)) {
        lm_log("cannot write %s", m->media_path);
    } else {
        std::string why;
        if (platform::write_file_atomic(target, out, out_len, &why)) {
            lm_log("wrote MSU-1 patched ROM: %s", target);
            // Set before the patched file becomes the ROM, so launcher_model_set_rom already finds
            // the offer answered. The failing paths leave this flag alone.
            m->msu1_offer_declined = 1;
            launcher_model_set_rom(m, target);
        } else {
            lm_log("cannot write %s (%s)", target, why.c_str());
        }
    }
    std::free(out);
}

extern "C" void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (m == nullptr || !m->msu1_offer_open) return;
    m->msu1_offer_open = 0;
    m->msu1_offer_declined = 1;
}

extern "C" void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m != nullptr && m->offer_solar)
        set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

extern "C" void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m != nullptr && m->offer_solar)
        set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

extern "C" void launcher_model_set_solar_source(LauncherModel* m, int value) {
    if (m != nullptr && m->offer_solar) m->settings.solar_source = value != 0 ? 1 : 0;
}

extern "C" void launcher_model_set_solar_manual_step(LauncherModel* m, int value) {
    // Steps out of range are pulled to the nearest end: 12 becomes 8 and -1 becomes 0.
    if (m != nullptr && m->offer_solar) m->settings.solar_manual_step = std::clamp(value, 0, 8);
}

extern "C" void launcher_model_set_solar_full_sun(LauncherModel* m, int value) {
    if (m != nullptr && m->offer_solar) m->settings.solar_full_sun = std::clamp(value, 300, 1200);
}

extern "C" void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m != nullptr && m->offer_integer_scale)
        m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

extern "C" void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m != nullptr && m->offer_hdpack)
        m->settings.hdpack_enabled = m->settings.hdpack_enabled ? 0 : 1;
}

extern "C" void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    if (m != nullptr) lm_set(m->settings.hdpack_dir, path);
}

extern "C" void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (m == nullptr || !m->offer_zapper) return;
    m->zapper_mouse = m->zapper_mouse ? 0 : 1;
    // Both flags go out together, so the binding store gets the pair as it now stands, whichever
    // one changed.
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

extern "C" void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (m == nullptr || !m->offer_zapper) return;
    m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}
