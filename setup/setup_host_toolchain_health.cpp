// Whether the active toolchain pack can build: its tools must run and compile and link a
// one-line program. A pack that cannot is moved aside (or its "latest" link dropped) so the
// next search finds another or the installer replaces it, with a note for the user.
#include "setup/setup_host_internal.h"

#include "platform/spawn.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kProbeCompileMs = 120000;
constexpr const char* kNoteBrokenPack = "Portable toolchain is installed but cannot compile/link "
                                        "(path or library error). Redownload the latest pack.";
constexpr const char* kNoteBrokenLatest =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download "
    "the latest pack to continue.";

bool runs_version(const std::string& tool) {
    int code = 1;
    return run_argv_wait({tool, "--version"}, &code, kProbeWaitMs, true) && code == 0;
}

// Compiles and links the probe in a private folder of the temporary area (never a guessable
// name another user could plant a link at), which is removed whatever the outcome.
bool probe_compile(const std::string& bin) {
    std::string temp = env_text("TMPDIR");
    if (temp.empty() || !path_is_dir(temp)) temp = "/tmp";
    std::string pattern = join_path(temp, "corvane-tc-probe-XXXXXX");
    if (pattern.size() > 511 || ::mkdtemp(pattern.data()) == nullptr) return false;
    const std::string source = join_path(pattern, "probe.c");
    const std::string program = join_path(pattern, "probe");
    bool ok = false;
    if (std::FILE* f = std::fopen(source.c_str(), "wb")) {
        const bool written = std::fputs("int main(void){return 0;}\n", f) >= 0;
        ok = std::fclose(f) == 0 && written;
    }
    if (ok) {
        // The pack's own linker, so a pack whose linker is broken fails here.
        const std::string lld = join_path(bin, "ld.lld");
        std::vector<std::string> argv = {join_path(bin, "clang"), source, "-o", program};
        argv.push_back(path_is_file(lld) ? "--ld-path=" + lld : "-fuse-ld=lld");
        int code = 1;
        ok =
            run_argv_wait(argv, &code, kProbeCompileMs, true) && code == 0 && path_is_file(program);
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return ok;
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_real_dir(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void set_note(const char* note) {
    if (g_tc_repair_note[0] == '\0') host_store(g_tc_repair_note, note);
}

} // namespace

void forget_active_toolchain() {
    if (g_project_root[0] != '\0')
        ::unlink(join_path(g_project_root, "toolchain/.corvane-bin").c_str());
    g_toolchain_bin[0] = '\0';
    g_cli_toolchain_bin[0] = '\0';
    g_cmake[0] = '\0';
}

bool toolchain_folder_in_cache(const std::string& path) {
    // The folder's own parent resolved, the leaf itself not: a link is judged as the link.
    std::error_code ec;
    const fs::path parent = fs::weakly_canonical(fs::absolute(path_parent(path), ec), ec);
    if (ec) return false;
    const std::string real = join_path(parent.string(), path_leaf(path));
    for (const std::string& base : collect_toolchain_cache_bases()) {
        const fs::path canon = fs::weakly_canonical(fs::absolute(base, ec), ec);
        if (ec) continue;
        if (real != canon.string() && path_is_under_dir(real, canon.string())) return true;
    }
    return false;
}

bool toolchain_folder_removable(const std::string& path) {
    if (!toolchain_folder_in_cache(path)) return false;
    if (is_link(path)) return true;
    struct stat st {};
    const std::string marker = join_path(path, "mirdane-toolchain.json");
    return is_real_dir(path) && ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove_toolchain_folder(const std::string& path) {
    if (!toolchain_folder_removable(path)) return false;
    std::error_code ec;
    if (is_link(path)) return fs::remove(path, ec);
    // remove_all deletes links it meets inside, never what they point at.
    fs::remove_all(path, ec);
    return !ec;
}

bool toolchain_bin_is_healthy(const std::string& bin) {
    const std::string cmake = join_path(bin, "cmake");
    const std::string clang = join_path(bin, "clang");
    if (!path_is_file(cmake) || !runs_version(cmake)) return false;
    if (!path_is_file(clang)) return false;
    if (!path_is_file(join_path(bin, "ld.lld")) && !path_is_file(join_path(bin, "lld")))
        return false;
    return runs_version(clang) && probe_compile(bin);
}

bool host_portable_cmake_ready() {
    if (!find_cmake() || !path_is_file(g_cmake) || !runs_version(g_cmake)) return false;
    std::string bin = g_toolchain_bin;
    if (bin.empty() && !resolve_toolchain_bin(&bin)) return false;
    return pack_meets_min_version(path_parent(bin)) && toolchain_bin_is_healthy(bin);
}

bool system_build_tools_ready() {
    const std::string cmake = platform::find_in_path("cmake");
    if (cmake.empty() || !runs_version(cmake)) return false;
    for (const char* compiler : {"c++", "g++", "clang++"}) {
        const std::string path = platform::find_in_path(compiler);
        if (!path.empty() && runs_version(path)) return true;
    }
    return false;
}

bool system_build_tools_serve() {
    return g_system_build_tools && system_build_tools_ready();
}

void heal_broken_toolchain_pointers() {
    bool removed = false;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        const std::string latest = join_path(base, "latest");
        struct stat st {};
        if (::lstat(latest.c_str(), &st) != 0) continue;
        std::string root;
        if (unwrap_toolchain_pack_root(latest, &root) &&
            toolchain_bin_is_healthy(join_path(root, "bin")))
            continue;
        removed = remove_toolchain_folder(latest) || removed;
    }
    if (!removed) return;
    forget_active_toolchain();
    set_note(kNoteBrokenLatest);
}

// Moves a pack that failed its health test out of the search: a "latest" entry loses only its
// link, any other pack folder inside the cache becomes "<folder>.broken". Packs outside the
// cache (a folder the user named) are left as they are.
void quarantine_toolchain_pack(const std::string& bin) {
    const std::string root = path_parent(bin);
    if (path_is_toolchain_latest_leaf(root) || path_is_toolchain_latest_leaf(bin)) {
        remove_toolchain_folder(root);
        return;
    }
    if (!toolchain_folder_removable(root) || is_link(root)) return;
    const std::string broken = root + ".broken";
    struct stat st {};
    if (::lstat(broken.c_str(), &st) == 0) {
        if (is_real_dir(broken) && toolchain_folder_in_cache(broken)) {
            std::error_code ec;
            fs::remove_all(broken, ec);
        } else {
            return; // something else holds the name: leave both alone
        }
    }
    if (::rename(root.c_str(), broken.c_str()) != 0) remove_toolchain_folder(root);
}

int host_toolchain_is_ready(void) {
    if (g_project_root[0] == '\0') return 0;
    g_tc_repair_note[0] = '\0';
    heal_broken_toolchain_pointers();
    for (int round = 0; round < 3; ++round) {
        activate_toolchain_path();
        if (host_portable_cmake_ready()) return 1;
        const std::string bin = g_toolchain_bin;
        if (bin.empty()) break;
        if (toolchain_bin_is_healthy(bin)) continue;
        quarantine_toolchain_pack(bin);
        forget_active_toolchain();
        set_note(kNoteBrokenPack);
    }
    return system_build_tools_serve() ? 1 : 0;
}

const char* host_toolchain_repair_note(void) {
    return g_tc_repair_note[0] != '\0' ? g_tc_repair_note : nullptr;
}
