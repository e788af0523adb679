// Finding the portable cmake/clang toolchain pack and putting it on this process's
// environment, so the SDK tool and the build scripts started later use it.
#include "setup/setup_host_internal.h"

#include "platform/atomic_file.h"
#include "platform/process_env.h"
#include "platform/spawn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

namespace {

// Searches for a folder holding cmake and makes it the one this process and its children use.
// resolve_toolchain_bin goes from the most specific source to the most general: the bin set in
// memory, environment variables, the project's pointer file and toolchain folder, then the shared
// caches. activate_toolchain_path publishes the result in g_toolchain_bin and the environment, and
// find_cmake fills g_cmake. activate_installed_pack_root drives the whole chain for one given pack
// and then tests it. Finding a pack proves only that the cmake file exists; whether it works is a
// separate, slower check.
constexpr size_t kPathListCap = 8191;
constexpr const char* kPackFamily = "toolchains/cmake-clang-v1";
// Holds one line, the bin folder of the project's pack. forget_active_toolchain deletes the file
// under the same relative path, so the two must stay in step.
constexpr const char* kPointerFile = "toolchain/.corvane-bin";

bool holds_cmake(const std::string& bin) {
    return path_is_file(join_path(bin, "cmake"));
}

// Subfolders in name order, hidden ones left out.
std::vector<std::string> list_subfolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // An unreadable or missing folder gives an empty list, the same as one without subfolders.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A quarantined pack is kept for the user to look at, never found again.
        const std::string name = entry->d_name;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".broken") == 0) continue;
        if (path_is_dir(join_path(folder, entry->d_name))) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the choice between several packs repeatable. The
    // order is by text, so "v10" comes before "v9".
    std::sort(names.begin(), names.end());
    return names;
}

// A found `bin` that may go on PATH; a refused one lets the search go on.
bool accept_bin(const std::string& bin, std::string* out) {
    if (!path_list_safe(bin) || bin.size() >= kHostBinCap) return false;
    *out = bin;
    return true;
}

// `front` before `old`, separated by ":", kept within the list cap by dropping whole entries
// from the end.
std::string prepend_list(const std::string& front, const char* old) {
    std::string list = front;
    // Nothing is added for an empty list, because a trailing ":" would put the working folder on
    // PATH.
    if (old != nullptr && old[0] != '\0') list += std::string(":") + old;
    while (list.size() > kPathListCap) {
        // Whole entries are dropped because half a path would name some other folder. With a cap
        // of 10, "/p/bin" before "/a:/b" makes 12 characters and is cut at the last ":" to
        // "/p/bin:/a".
        const size_t cut = list.rfind(':');
        // The last ":" now lies inside front, which may itself be two folders, so nothing of the
        // old list is left to drop.
        if (cut == std::string::npos || cut < front.size()) return front.substr(0, kPathListCap);
        list.resize(cut);
    }
    return list;
}

} // namespace

// A ":" would split the folder into two PATH entries, and a line break would not survive the
// one-line pointer file.
bool path_list_safe(const std::string& folder) {
    return !folder.empty() && folder.find(':') == std::string::npos &&
           folder.find('\n') == std::string::npos;
}

// Lists the shared cache folders in search order: the one named outright, the data home, then the
// XDG and home defaults. The folders need not exist.
std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> bases;
    auto add = [&bases](const std::string& path) {
        if (!path.empty() && path.size() < kHostBinCap && bases.size() < 12) bases.push_back(path);
    };
    add(env_text("MIRDANE_TOOLCHAIN_CACHE"));
    const std::string data_home = env_text("MIRDANE_DATA_HOME");
    if (!data_home.empty()) add(join_path(data_home, kPackFamily));
    const std::string xdg = env_text("XDG_DATA_HOME");
    const std::string home = env_text("HOME");
    for (const char* family : {"mirdane", "corvane"}) {
        if (!xdg.empty()) add(join_path(join_path(xdg, family), kPackFamily));
    }
    for (const char* family : {"mirdane", "corvane"}) {
        if (!home.empty())
            add(join_path(join_path(join_path(home, ".local/share"), family), kPackFamily));
    }
    // One folder reached twice (say XDG_DATA_HOME is ~/.local/share) is searched once.
    std::vector<std::string> unique;
    for (const std::string& base : bases) {
        // Compared without trailing slashes, and as text only: two links to one folder remain two
        // entries.
        std::string key = base;
        while (key.size() > 1 && key.back() == '/')
            key.pop_back();
        bool seen = false;
        for (const std::string& u : unique)
            seen = seen || u == key;
        if (!seen) unique.push_back(key);
    }
    return unique;
}

std::string shared_toolchain_base() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    for (const std::string& base : bases)
        if (base.find("mirdane") != std::string::npos) return base;
    // Reached when no base has the name in its path, for instance when only
    // MIRDANE_TOOLCHAIN_CACHE is set, to /srv/tc.
    return bases.empty() ? std::string() : bases.front();
}

std::string shared_toolchain_latest_dir() {
    const std::string base = shared_toolchain_base();
    return base.empty() ? std::string() : join_path(base, "latest");
}

bool resolve_existing_dir(const std::string& path, std::string* out) {
    if (!path_is_dir(path) || path.size() >= kHostBinCap) return false;
    *out = path;
    return true;
}

// Accepts a pack itself or a folder of packs, one level deep: for /c it tries /c/bin, then
// /c/<sub>/bin. Passing a bin folder does not work, since "bin" is appended again.
bool resolve_toolchain_bin_under(const std::string& folder, std::string* out) {
    std::string dir;
    if (!resolve_existing_dir(folder, &dir)) return false;
    const std::string direct = join_path(dir, "bin");
    // The first folder holding cmake decides: if accept_bin refuses it, the subfolders are not
    // tried and the caller moves on to its next place.
    if (holds_cmake(direct)) return accept_bin(direct, out);
    for (const std::string& sub : list_subfolders(dir)) {
        const std::string bin = join_path(join_path(dir, sub), "bin");
        if (holds_cmake(bin)) return accept_bin(bin, out);
    }
    return false;
}

bool pack_root_has_cmake_direct(const std::string& folder) {
    return holds_cmake(join_path(folder, "bin"));
}

// Gives the pack's root instead of its bin: /c/latest containing v2/bin/cmake yields /c/latest/v2.
bool unwrap_toolchain_pack_root(const std::string& folder, std::string* out) {
    if (pack_root_has_cmake_direct(folder)) {
        if (folder.size() >= kHostBinCap) return false;
        *out = folder;
        return true;
    }
    std::string bin;
    if (!resolve_toolchain_bin_under(folder, &bin)) return false;
    const std::string root = path_parent(bin);
    if (!pack_root_has_cmake_direct(root)) return false;
    *out = root;
    return true;
}

// True for both /c/latest and /c/latest/bin, because callers hold either form.
bool path_is_toolchain_latest_leaf(const std::string& path) {
    const std::string leaf = path_leaf(path);
    if (leaf == "latest") return true;
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    return leaf == "bin" && path_leaf(path_parent(trimmed)) == "latest";
}

bool read_pack_version(const std::string& pack_root, char* out, size_t out_size) {
    if (out == nullptr || out_size <= 1) return false;
    out[0] = '\0';
    std::FILE* f = std::fopen(join_path(pack_root, "mirdane-toolchain.json").c_str(), "rb");
    if (f == nullptr) return false;
    char text[4096];
    // Only the first 4095 bytes are searched, as plain text rather than parsed JSON.
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const std::string json(text, n);
    size_t at = json.find("\"version\"");
    if (at == std::string::npos) return false;
    // Skips the 9 characters of the quoted key to reach the value's opening quote: {"version":
    // "2.1"} yields 2.1.
    at = json.find('"', at + 9);
    if (at == std::string::npos) return false;
    size_t len = 0;
    // The bound keeps room for the terminator, so an over-long version is cut, not refused.
    for (size_t i = at + 1; i < json.size() && json[i] != '"' && len + 1 < out_size; ++i)
        out[len++] = json[i];
    out[len] = '\0';
    return len > 0;
}

bool resolve_toolchain_bin(std::string* out) {
    std::string dir;
    // This value already is a bin folder, so it is tested directly, while the variables below name
    // a pack or a folder of packs.
    if (g_cli_toolchain_bin[0] != '\0' && resolve_existing_dir(g_cli_toolchain_bin, &dir) &&
        holds_cmake(dir) && accept_bin(dir, out))
        return true;
    for (const char* variable :
         {"MIRDANE_TOOLCHAIN_DIR", "CORVANE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "KDV_TOOLCHAIN_DIR"}) {
        const std::string value = env_text(variable);
        if (!value.empty() && resolve_toolchain_bin_under(value, out)) return true;
    }
    if (g_project_root[0] != '\0') {
        const std::string pointer = join_path(g_project_root, kPointerFile);
        std::string line;
        if (std::FILE* f = std::fopen(pointer.c_str(), "rb")) {
            char buffer[kHostBinCap] = {};
            if (std::fgets(buffer, sizeof buffer, f) != nullptr) line = buffer;
            std::fclose(f);
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // A pointer to a pack that has since gone is ignored and the search goes on.
        if (!line.empty() && resolve_existing_dir(line, &dir) && holds_cmake(dir) &&
            accept_bin(dir, out))
            return true;
        if (resolve_toolchain_bin_under(join_path(g_project_root, "toolchain"), out)) return true;
    }
    for (const std::string& base : collect_toolchain_cache_bases()) {
        for (const std::string& folder :
             {join_path(base, "latest"), join_path(base, "offline"), base}) {
            if (resolve_toolchain_bin_under(folder, out)) return true;
        }
    }
    return false;
}

void activate_toolchain_path() {
    // Cleared first, so each early return leaves it empty; host_toolchain_is_ready reads that as
    // "no pack found".
    g_toolchain_bin[0] = '\0';
    std::string found;
    if (!resolve_toolchain_bin(&found)) return;
    // Absolute, so a later change of working folder cannot change what PATH finds.
    const std::string bin = path_absolute(found);
    // Checked again because making the path absolute can add a ":" or exceed the buffer.
    if (!path_list_safe(bin) || !host_store(g_toolchain_bin, bin)) return;
    std::string root = path_parent(bin);
    if (root.size() >= kHostBinCap) root.clear();
    std::string python;
    if (!root.empty()) python_exe_under_py_root(join_path(root, "python"), &python);

    // A bundled Python goes ahead of the pack's bin, and both ahead of whatever the system offers.
    const std::string front = python.empty() ? bin : path_parent(python) + ":" + bin;
    platform::env_set("PATH", prepend_list(front, env_text("PATH").c_str()));
    if (!python.empty()) platform::env_set("MIRDANE_PYTHON", python);
    if (root.empty()) return;
    // Children inherit this, and later searches in this process see it as the first of their
    // variables.
    platform::env_set("MIRDANE_TOOLCHAIN_DIR", root);
    platform::env_set("ZLIB_ROOT", root);
    const std::string prefix = env_text("CMAKE_PREFIX_PATH");
    // A prefix list already containing the root is left alone, so repeated activation does not
    // lengthen it.
    if (prefix.find(root) == std::string::npos)
        platform::env_set("CMAKE_PREFIX_PATH", prepend_list(root, prefix.c_str()));
}

void write_project_toolchain_stamp(const std::string& bin) {
    if (g_project_root[0] == '\0' || !path_list_safe(bin)) return;
    const std::string folder = join_path(g_project_root, "toolchain");
    const std::string pointer = join_path(g_project_root, kPointerFile);
    if (pointer.size() >= 1200 || !mkdir_p(folder)) return;
    platform::write_file_atomic(pointer, bin + "\n");
}

// Prefers the file named by CMAKE, then the pack's cmake, then whatever PATH offers. The last is
// stored as the bare name "cmake", so callers that need a real file also test g_cmake with
// path_is_file.
bool find_cmake() {
    const std::string named = env_text("CMAKE");
    std::string bin;
    std::string chosen;
    if (path_is_file(named))
        chosen = named;
    else if (resolve_toolchain_bin(&bin) && path_is_file(join_path(bin, "cmake")))
        chosen = join_path(bin, "cmake");
    else if (!platform::find_in_path("cmake").empty())
        chosen = "cmake";
    return !chosen.empty() && host_store(g_cmake, chosen);
}

bool activate_installed_pack_root(const std::string& folder) {
    std::string root;
    if (!unwrap_toolchain_pack_root(folder, &root)) return false;
    root = path_absolute(root);
    const std::string bin = join_path(root, "bin");
    if (bin.size() >= kHostBinCap - 1 || !path_list_safe(bin)) return false;
    // Must come before activate_toolchain_path, whose search tries this value first; otherwise an
    // older pack could be activated instead.
    host_store(g_cli_toolchain_bin, bin);
    platform::env_set("MIRDANE_TOOLCHAIN_DIR", root);
    platform::env_set("CORVANE_TOOLCHAIN_DIR", root);
    write_project_toolchain_stamp(bin);
    activate_toolchain_path();
    // From here on a false return undoes nothing: the environment and the project's pointer file
    // already name this pack.
    if (!find_cmake() || !path_is_file(g_cmake)) return false;
    int exit_code = 1;
    if (!run_argv_wait({g_cmake, "--version"}, &exit_code, kProbeWaitMs, true) || exit_code != 0)
        return false;
    // The version run above tests g_cmake, which CMAKE may have pointed elsewhere; this tests the
    // pack's own tools, including a trial compile and link.
    return toolchain_bin_is_healthy(bin);
}
