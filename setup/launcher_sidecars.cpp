// The setup sidecars ("rom.cfg", "disc.cfg", "bios.cfg") that remember the chosen medium and
// BIOS for the setup host: in the current folder, in the program's settings folder and beside
// the last prepared image.
#include "setup/launcher_model.h"

#include "setup/launcher_text.h"

#include "platform/atomic_file.h"
#include "platform/exe_path.h"
#include "platform/program_folders.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kSidecarNames[3] = {"rom.cfg", "disc.cfg", "bios.cfg"};

void write_sidecars_in(const char* dir, const char* media, const char* bios) {
    lm_write_sidecar_in_dir(dir, kSidecarNames[0], media);
    lm_write_sidecar_in_dir(dir, kSidecarNames[1], media);
    lm_write_sidecar_in_dir(dir, kSidecarNames[2], bios);
}

// The folder part of a path up to its last separator, or empty when it has none at all or only
// at the first character.
std::string folder_of(const char* path) {
    const std::string p = path;
    const size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) return {};
    return p.substr(0, cut);
}

} // namespace

extern "C" void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* text) {
    if (name == nullptr) return;
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    if (path.size() > 1099) return;
    // The file is one line read back as the path: a path holding a line break would come back
    // cut or as a different path, so it is not persisted at all.
    if (text != nullptr && std::strpbrk(text, "\r\n") != nullptr) {
        lm_log("not persisting %s: the path holds a line break", name);
        return;
    }
    if (text != nullptr && text[0] != '\0') {
        platform::write_file_atomic(path, std::string(text) + "\n");
    } else {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

extern "C" void lm_persist_setup_sidecars(const LauncherModel* m) {
    const char* media = "";
    const char* bios = "";
    if (m != nullptr && m->media_selected) media = m->media_path;
    if (m != nullptr && m->offer_bios_choice && m->settings.bios_path[0] != '\0')
        bios = m->settings.bios_path;

    write_sidecars_in("", media, bios);
    // The program reads its own bios.cfg and disc.cfg from its settings folder, which is the
    // executable's own unless that cannot be written.
    const std::string config = program_folders_for(platform::executable_dir()).config.string();
    if (!config.empty() && config.size() < 1024) write_sidecars_in(config.c_str(), media, bios);
    if (m != nullptr && m->prepared_media_path[0] != '\0') {
        const std::string dir = folder_of(m->prepared_media_path);
        std::error_code ec;
        if (!dir.empty() && dir.size() < 1024 && std::filesystem::is_directory(dir, ec))
            write_sidecars_in(dir.c_str(), media, bios);
    }
    if (m != nullptr && m->persist_setup != nullptr) m->persist_setup(m->persist_user, media, bios);
}
