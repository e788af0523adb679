// Finding the game's project folder, the product's build folder, and whether the generated
// sources are there.
#include "setup/setup_host_internal.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string root_marker() {
    return cfg_text(g_cfg != nullptr ? g_cfg->root_marker : nullptr, "game.toml");
}

// The root found by a search, when it is trusted and fits.
bool adopt_searched_root(const std::string& folder) {
    if (!folder_is_trusted_root(folder) || !looks_like_project_root(folder)) return false;
    return host_store(g_project_root, folder);
}

} // namespace

bool folder_is_trusted_root(const std::string& folder) {
    struct stat st {};
    // stat follows links, so a linked "src/current" is judged by the owner and mode of the folder
    // it points to, not by the link's own.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // This also refuses a sticky shared folder: mode 1777 still carries the write bit for others.
    if ((st.st_mode & S_IWOTH) != 0) return false;
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

bool resolve_cli_path(const std::string& root, std::string* out) {
    // With no configured path both candidates are the same file. When neither is found, out keeps
    // its old value.
    const std::string first = join_path(
        root, cfg_text(g_cfg != nullptr ? g_cfg->cli_rel_path : nullptr, "corvane/corvane_cli.py"));
    const std::string second = join_path(root, "corvane/corvane_cli.py");
    for (const std::string& candidate : {first, second}) {
        if (candidate.size() < kHostPathCap && path_is_file(candidate)) {
            *out = candidate;
            return true;
        }
    }
    return false;
}

bool looks_like_project_root(const std::string& folder) {
    std::string cli;
    // The empty test comes first because join_path would return the bare marker name, and the
    // working directory would be examined instead.
    return !folder.empty() && path_is_file(join_path(folder, root_marker())) &&
           resolve_cli_path(folder, &cli);
}

bool walk_up_for_project_root(const std::string& start) {
    std::string current = start;
    // The start folder counts as a level, so at most nine of its parents are tried.
    for (int level = 0; level < 10; ++level) {
        if (adopt_searched_root(current)) return true;
        const std::string parent = path_parent(current);
        if (parent == current || parent.size() >= kHostRootCap) return false;
        current = parent;
    }
    return false;
}

// Looks for a "src/current" folder beside a "releases" folder at or above start. From
// "/w/releases/v2/bin" the first level matches nothing; at "/w/releases/v2" the parent's leaf is
// "releases", so "/w/src/current" is tried. The case of "releases" is ignored.
bool try_mirdane_src_current(const std::string& start) {
    std::string current = start;
    for (int level = 0; level < 8; ++level) {
        const std::string parent = path_parent(current);
        std::string candidate;
        if (strcasecmp(path_leaf(current).c_str(), "releases") == 0)
            candidate = join_path(parent, "src/current");
        else if (strcasecmp(path_leaf(parent).c_str(), "releases") == 0)
            candidate = join_path(path_parent(parent), "src/current");
        if (!candidate.empty() && candidate.size() < kHostPathCap && adopt_searched_root(candidate))
            return true;
        if (parent == current) return false;
        current = parent;
    }
    return false;
}

bool discover_project_root() {
    g_project_root[0] = '\0';
    // A root named by the user is taken as given: the trust check guards only the searches.
    const std::string named = env_text(
        cfg_text(g_cfg != nullptr ? g_cfg->root_env_var : nullptr, "CORVANE_PROJECT_ROOT").c_str());
    // A named root that lacks the marker or the tool, or does not fit, is passed over and the
    // searches still run.
    if (!named.empty() && looks_like_project_root(named) && host_store(g_project_root, named))
        return true;

    char cwd[kHostRootCap];
    if (::getcwd(cwd, sizeof cwd) != nullptr && cwd[0] != '\0') {
        if (walk_up_for_project_root(cwd) || try_mirdane_src_current(cwd)) return true;
    }
    std::string exe_dir;
    if (resolve_host_exe_dir(&exe_dir)) {
        if (walk_up_for_project_root(exe_dir) || try_mirdane_src_current(exe_dir)) return true;
    }
    return false;
}

bool resolve_build_paths() {
    // Both fields are cleared first and set together, so after a false return both are empty;
    // host_rebuild_game_ex refuses to run on an empty g_build_dir.
    g_build_dir[0] = '\0';
    g_exe_path[0] = '\0';
    if (g_project_root[0] == '\0') return false;
    const std::string root = g_project_root;
    const char* named_dir = g_cfg != nullptr ? g_cfg->build_dir_name : nullptr;
    std::string build = env_text(
        cfg_text(g_cfg != nullptr ? g_cfg->build_dir_env_var : nullptr, "CORVANE_BUILD_DIR")
            .c_str());
    if (build.empty()) {
        // The first existing folder wins. With no configured name "build" is tried before
        // "build-release"; with "out" configured the order is "out", "build-release", "build",
        // "build-ci".
        for (const std::string& name : {cfg_text(named_dir, "build"), std::string("build-release"),
                                        std::string("build"), std::string("build-ci")}) {
            const std::string candidate = join_path(root, name);
            if (path_is_dir(candidate)) {
                build = candidate;
                break;
            }
        }
    }
    // Nothing exists yet, so this only picks a name, here defaulting to "build-release";
    // host_rebuild_game_ex creates the folder later.
    if (build.empty()) build = join_path(root, cfg_text(named_dir, "build-release"));
    const std::string name = g_exe_basename;
    if (name.empty() || name.size() > 299) return false;
    if (!host_store(g_build_dir, build)) return false;
    // The folder can fit while the program's path does not: 1090 characters plus a separator and a
    // 20-character name make 1111, over the 1100 buffer.
    if (!host_store(g_exe_path, join_path(build, name))) {
        g_build_dir[0] = '\0';
        return false;
    }
    return true;
}

// Returns 1 only when a project root is known and its sources are incomplete. An unusable record
// or an undiscovered root gives 0, so 0 does not prove that the sources exist.
extern "C" int corvane_codegen_host_sources_missing(const CodegenHostConfig* config) {
    if (!codegen_config_usable(config)) return 0;
    g_cfg = config;
    if (g_project_root[0] == '\0' && !discover_project_root()) return 0;
    const std::string root = g_project_root;
    const std::string sentinel =
        join_path(root, cfg_text(config->sources_sentinel, "generated/SLUS_960.22_dispatch.c"));
    if (sentinel.size() >= kHostPathCap || !path_is_file(sentinel)) return 1;
    // A BIOS unit generated into the SDK, or the SDK's own BIOS, whose unit its build makes from
    // this description.
    for (const char* unit :
         {"corvane/generated/OpenBIOS_dispatch.c", "corvane/generated/SCPH1001_dispatch.c",
          "corvane/tests/guest/testbios/describe_testbios.py"}) {
        // One of these units is enough, and a path too long for the buffers counts as absent.
        const std::string path = join_path(root, unit);
        if (path.size() < kHostPathCap && path_is_file(path)) return 0;
    }
    return 1;
}
