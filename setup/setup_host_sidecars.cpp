// The setup host's sidecars ("bios.cfg", "disc.cfg"): the wizard's media and BIOS choices,
// kept where the product and every later setup step look for them; and the BIOS image that
// source generation is given, found from those choices or by looking for a retail dump.
#include "setup/loomkit.h"
#include "setup/setup_host_internal.h"

#include "platform/atomic_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Turns the wizard's BIOS and disc choices into one-line files and turns a recorded BIOS choice
// back into an absolute path. host_persist_setup writes the same value to several folders, and
// resolve_bios_arg later tries the choice in memory, then the recorded files, and only then a
// search of the disk. Both share g_wizard_bios and g_wizard_bios_explicit; the flag is what tells
// "the user chose no BIOS" from "nothing was chosen yet". An empty value means removal throughout,
// so clearing a choice deletes its files instead of leaving an old one to be read.
bool is_relative(const char* name) {
    return name[0] != '/' && name[0] != '\\' && !(name[0] != '\0' && name[1] == ':');
}

std::string product_dir() {
    return g_exe_path[0] != '\0' ? path_parent(g_exe_path) : std::string();
}

// The sidecar in the project root, the working folder, beside the product and in the build
// folder (each when known).
void write_sidecar_everywhere(const char* name, const char* value, bool build_folder) {
    if (g_project_root[0] != '\0') write_line_file(join_path(g_project_root, name).c_str(), value);
    write_line_file(name, value);
    if (g_exe_path[0] != '\0') write_sidecar_near_exe(g_exe_path, name, value);
    // The build folder's copy is written here, but bios_sidecars does not read it back.
    if (build_folder && g_build_dir[0] != '\0')
        write_line_file(join_path(g_build_dir, name).c_str(), value);
}

// The places a recorded BIOS choice is read from, in order.
std::vector<std::string> bios_sidecars() {
    std::vector<std::string> paths;
    // The project's own record comes first, so it wins over one left beside the product or in the
    // working folder.
    if (g_project_root[0] != '\0') paths.push_back(join_path(g_project_root, "bios.cfg"));
    if (g_exe_path[0] != '\0') paths.push_back(join_path(product_dir(), "bios.cfg"));
    paths.emplace_back("bios.cfg");
    return paths;
}

// The empty entry stands for the searched folder itself.
constexpr const char* kBiosSubfolders[] = {
    "bios", "", "system", "firmware", "corvane/bios", "corvane-v4/bios"};
// Spelled out because a case-sensitive file system treats each spelling as a different file.
constexpr const char* kBiosNames[] = {"SCPH1001.BIN",  "scph1001.bin", "SCPH-1001.BIN",
                                      "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

// The image is exactly the known retail dump.
bool is_retail_bios(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool accepted = false;
    // The size is checked first, so a file of another length is refused without being read.
    // Measuring leaves the position at the end, hence the seek back before the read.
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) == long(kRetailBiosSize) &&
        std::fseek(f, 0, SEEK_SET) == 0) {
        // A failed allocation gives null and a plain refusal, not an exception that would skip the
        // fclose below.
        std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[kRetailBiosSize]);
        if (image && std::fread(image.get(), 1, kRetailBiosSize, f) == kRetailBiosSize)
            accepted = loomkit_crc32_compute(image.get(), kRetailBiosSize) == kRetailBiosCrc32;
    }
    std::fclose(f);
    return accepted;
}

// Climbs from the project root, then from the product's folder, trying 6 subfolders with 6 names
// each on up to 6 levels: at most 216 candidates for one starting folder. The first match ends the
// search.
bool discover_retail_bios(std::string* found) {
    std::vector<std::string> bases;
    if (g_project_root[0] != '\0') bases.emplace_back(g_project_root);
    if (g_exe_path[0] != '\0') bases.push_back(product_dir());
    for (const std::string& base : bases) {
        std::string folder = base;
        for (int level = 0; level < 6; ++level) {
            for (const char* sub : kBiosSubfolders) {
                const std::string dir = sub[0] != '\0' ? join_path(folder, sub) : folder;
                for (const char* name : kBiosNames) {
                    const std::string candidate = join_path(dir, name);
                    // The cheap tests run first, so only an existing file is opened and
                    // checksummed.
                    if (candidate.size() < 1300 && path_is_file(candidate) &&
                        is_retail_bios(candidate)) {
                        *found = candidate;
                        return true;
                    }
                }
            }
            // At the top path_parent returns its own argument, which ends the climb early:
            // /home/u/game is searched on four levels, the last being "/".
            const std::string parent = path_parent(folder);
            if (parent == folder) break;
            folder = parent;
        }
    }
    return false;
}

} // namespace

void write_line_file(const char* path, const char* value) {
    if (path == nullptr || path[0] == '\0') return;
    // One line is read back: a value holding a line break would return cut or changed.
    if (value != nullptr && std::strpbrk(value, "\r\n") != nullptr) return;
    std::error_code ec;
    // Null and empty both delete the file, so a reader finds either a value or no file.
    if (value != nullptr && value[0] != '\0')
        platform::write_file_atomic(path, std::string(value) + "\n");
    else
        std::filesystem::remove(path, ec);
}

void write_sidecar_near_exe(const char* exe_path, const char* name, const char* value) {
    if (exe_path == nullptr || exe_path[0] == '\0' || name == nullptr || name[0] == '\0') return;
    const std::string dir = path_parent(exe_path);
    if (dir.size() >= 1100) return;
    const std::string path = join_path(dir, name);
    if (path.size() >= 1200) return;
    write_line_file(path.c_str(), value);
}

std::string read_sidecar_line(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    char line[1100] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return {};
    std::string text = line;
    const size_t cut = text.find('\n');
    if (cut != std::string::npos) text.resize(cut);
    // Drops the carriage return of a file saved with CRLF as well as trailing blanks: "a.bin \r\n"
    // is read as "a.bin". Leading blanks stay.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Finds the first existing file for a name: as given, then for a relative name under the project
// root and beside the product. out is emptied before name is read, so name must not point into the
// same buffer.
bool absolutize_existing_file(char* out, size_t out_size, const char* name) {
    if (out == nullptr || out_size == 0) return false;
    out[0] = '\0';
    if (name == nullptr || name[0] == '\0') return false;
    std::vector<std::string> candidates{name};
    if (is_relative(name)) {
        if (g_project_root[0] != '\0') candidates.push_back(join_path(g_project_root, name));
        if (g_exe_path[0] != '\0') candidates.push_back(join_path(product_dir(), name));
    }
    for (const std::string& candidate : candidates) {
        if (candidate.size() >= kHostPathCap || !path_is_file(candidate)) continue;
        const std::string abs = path_absolute(candidate);
        // If no absolute form can be made, the candidate is stored as found. A result too long for
        // out ends the call with false; later candidates are not tried.
        return host_store(out, out_size, abs.empty() ? candidate : abs);
    }
    return false;
}

void host_persist_setup(void* user, const char* disc_path, const char* bios_path) {
    (void)user;
    // Null means the BIOS choice is untouched, while an empty string is a choice of its own.
    if (bios_path != nullptr) {
        // Set even when the path turns out not to exist, so resolve_bios_arg does not replace the
        // user's decision with a discovered image.
        g_wizard_bios_explicit = true;
        // A staged path that does not exist falls back to the built-in BIOS.
        if (bios_path[0] == '\0' ||
            !absolutize_existing_file(g_wizard_bios, sizeof g_wizard_bios, bios_path))
            g_wizard_bios[0] = '\0';
        // Records the resolved path, not the text passed in; when it is empty this removes the
        // existing sidecars.
        write_sidecar_everywhere("bios.cfg", g_wizard_bios, true);
    }
    // A missing disc path leaves an earlier disc.cfg in place, unlike an empty BIOS path.
    if (disc_path == nullptr || disc_path[0] == '\0') return;
    write_sidecar_everywhere("disc.cfg", disc_path, true);
}

bool resolve_bios_arg(char* out, size_t out_size) {
    if (out == nullptr || out_size == 0) return false;
    out[0] = '\0';
    char found[kHostPathCap];
    if (g_wizard_bios[0] != '\0' && absolutize_existing_file(found, sizeof found, g_wizard_bios)) {
        // Keeps the absolute form, so later calls no longer depend on the working folder.
        host_store(g_wizard_bios, found);
        return host_store(out, out_size, found);
    }
    for (const std::string& sidecar : bios_sidecars()) {
        const std::string value = read_sidecar_line(sidecar);
        // A recorded path that no longer exists is passed over and the next sidecar gets its turn.
        if (!value.empty() && absolutize_existing_file(found, sizeof found, value.c_str()))
            return host_store(out, out_size, found);
    }
    if (g_wizard_bios_explicit) return false;
    // A recorded choice that no longer resolves is not overridden by discovery.
    for (const std::string& sidecar : bios_sidecars())
        if (path_is_file(sidecar)) return false;

    std::string image;
    if (!discover_retail_bios(&image)) return false;
    const std::string abs = path_absolute(image);
    host_store(g_wizard_bios, abs.empty() ? image : abs);
    // Recording the find spares later runs the search, since the sidecars are read before
    // discovery.
    write_sidecar_everywhere("bios.cfg", g_wizard_bios, false);
    codegen_log("setup adopted retail BIOS %s", g_wizard_bios);
    return host_store(out, out_size, g_wizard_bios);
}
