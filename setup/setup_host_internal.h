#pragma once
// The setup host's process-wide state and the small path, environment and process helpers its
// pieces share. Paths are joined with "/" and kept in fixed buffers; a path that does not fit
// counts as absent.
#include "setup/setup_host.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kHostRootCap = 1024;
constexpr size_t kHostPathCap = 1100;
constexpr size_t kHostToolCap = 512;
constexpr size_t kHostBinCap = 1400;

extern const CodegenHostConfig* g_cfg;
extern char g_project_root[kHostRootCap];
extern char g_display[128];
extern char g_cmake_target[256];
extern char g_exe_basename[256];
extern char g_exe_path[kHostPathCap];
extern bool g_relaunch_is_helper;
extern bool g_ready;
extern char g_cli_path[kHostPathCap];
extern char g_game_toml[kHostPathCap];
extern char g_python[kHostToolCap];
extern char g_cmake[kHostToolCap];
extern char g_build_dir[kHostPathCap];
extern char g_helper_path[kHostPathCap];
extern char g_toolchain_bin[kHostBinCap];
extern char g_cli_toolchain_bin[kHostBinCap];
extern char g_wizard_bios[kHostPathCap];
extern bool g_wizard_bios_explicit;
extern char g_tc_repair_note[320];
// When not empty, stands for this executable's own path (tests place the "executable" in a
// tree of their own; the program never sets it).
extern char g_module_path_override[kHostPathCap];

// Empties every field, the staged BIOS and repair note included.
void setup_host_reset_state();

// Copies a value that fits (with its terminator) into a buffer; false, leaving the buffer
// empty, when it does not.
bool host_store(char* buffer, size_t capacity, const std::string& value);
template <size_t N> bool host_store(char (&buffer)[N], const std::string& value) {
    return host_store(buffer, N, value);
}

// The record names the cmake target and the product's base name (without them the setup host
// does nothing).
bool codegen_config_usable(const CodegenHostConfig* config);
// Points g_cfg at the record and copies the display name, target and base name.
void codegen_take_config(const CodegenHostConfig* config);

// A field of the record, or the fallback when the field is null or empty.
std::string cfg_text(const char* field, const char* fallback);

// "a/b", without doubling a separator the first part already ends in; b alone when a is empty.
std::string join_path(const std::string& a, const std::string& b);
// The path without its last component and the separators around it; "." when nothing is left.
std::string path_parent(const std::string& path);
// The last component, trailing separators ignored.
std::string path_leaf(const std::string& path);
bool path_is_file(const std::string& path);
bool path_is_dir(const std::string& path);
// The absolute form of a path (lexically normalised); empty when it cannot be formed.
std::string path_absolute(const std::string& path);

// The variable's value; empty when unset.
std::string env_text(const char* name);
// Set when it exists and its first character is neither "0" nor missing.
bool env_flag_set(const char* name);

// Creates every folder of a path; true when the path ends up a folder.
bool mkdir_p(const std::string& path);
// Runs a program to its end (or until the deadline, when it is killed); false when it could
// not be started. The exit code is 1 when it could not be read. Quiet drops its output.
bool run_argv_wait(const std::vector<std::string>& argv, int* exit_code, int deadline_ms = -1,
                   bool quiet = false);
// The absolute path lies inside the absolute folder (or is it).
bool path_is_under_dir(const std::string& path, const std::string& folder);
// Both name one existing file (same device and inode).
bool host_paths_same_file(const std::string& a, const std::string& b);
// This executable's own path; empty when it cannot be read or does not fit.
std::string host_module_path();
// The folder of this executable; false when it cannot be read or does not fit.
bool resolve_host_exe_dir(std::string* out);

// A line on standard error with the setup host's prefix.
void codegen_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Project discovery and the product's paths.
bool looks_like_project_root(const std::string& folder);
bool resolve_cli_path(const std::string& root, std::string* out);
bool walk_up_for_project_root(const std::string& start);
bool try_mirdane_src_current(const std::string& start);
bool discover_project_root();
bool resolve_build_paths();
// A folder that may be adopted as a project root by a search: owned by us or by root, and not
// writable by everyone (a root planted in a shared temporary folder is never adopted).
bool folder_is_trusted_root(const std::string& folder);

// Sidecars and the BIOS for generation.
void host_persist_setup(void* user, const char* disc_path, const char* bios_path);
void write_sidecar_near_exe(const char* exe_path, const char* name, const char* value);
void write_line_file(const char* path, const char* value);
// The first line of a sidecar, trailing blanks stripped; empty when missing or blank.
std::string read_sidecar_line(const std::string& path);
bool absolutize_existing_file(char* out, size_t out_size, const char* name);
bool resolve_bios_arg(char* out, size_t out_size);
// CRC-32 of the accepted retail BIOS image and its size.
constexpr unsigned kRetailBiosCrc32 = 0x37157331u;
constexpr size_t kRetailBiosSize = 524288;

// Python.
constexpr int kProbeWaitMs = 8000;
bool find_python();
// Activates the toolchain and chooses Python; without one, false with the message for the user.
bool activate_and_find_python(char* error, size_t error_size);
bool python_env_usable(const std::string& path);
bool python_exe_under_py_root(const std::string& folder, std::string* out);
// Runs a program and returns the first line it prints, within the probe deadline.
bool capture_cmd_first_line(const std::vector<std::string>& argv, std::string* out,
                            int deadline_ms = kProbeWaitMs);

// Toolchain packs.
std::vector<std::string> collect_toolchain_cache_bases();
// The cache base shared by every project (the first whose path holds "mirdane", else the
// first) and its "latest" entry; empty when there is no base.
std::string shared_toolchain_base();
std::string shared_toolchain_latest_dir();
bool resolve_toolchain_bin(std::string* out);
bool resolve_toolchain_bin_under(const std::string& folder, std::string* out);
bool resolve_existing_dir(const std::string& path, std::string* out);
bool pack_root_has_cmake_direct(const std::string& folder);
bool unwrap_toolchain_pack_root(const std::string& folder, std::string* out);
bool path_is_toolchain_latest_leaf(const std::string& path);
bool read_pack_version(const std::string& pack_root, char* out, size_t out_size);
void activate_toolchain_path();
bool activate_installed_pack_root(const std::string& folder);
void write_project_toolchain_stamp(const std::string& bin);
bool find_cmake();
// A folder that may be spliced into a path list: not empty and free of the list separator.
bool path_list_safe(const std::string& folder);

// Kept by the toolchain checks and repairs that follow activation.
// -1, 0 or 1 as pack version a is older than, the same as or newer than b ("v" before a digit
// skipped, components a side lacks counted as 0).
int compare_pack_versions(const std::string& a, const std::string& b);
// The pack meets MIRDANE_TOOLCHAIN_MIN_VERSION (always, when that is unset).
bool pack_meets_min_version(const std::string& pack_root);
bool toolchain_bin_is_healthy(const std::string& bin);
bool host_portable_cmake_ready();
// Whether the system's own cmake and C++ compiler may build the product when no pack is found
// (where no pack is published for the system: the program's build sets it). Reset to the
// build's choice.
extern bool g_system_build_tools;
// The system's cmake and a C++ compiler are on the search path and run.
bool system_build_tools_ready();
// No pack serves, and the system's own tools may and do.
bool system_build_tools_serve();
// Drops the project's pointer file and the active toolchain fields, so the next activation
// searches afresh.
void forget_active_toolchain();
// Removes "latest" entries of the cache bases that hold no healthy pack.
void heal_broken_toolchain_pointers();
// Moves a failed pack aside: a "latest" link is dropped, a pack folder inside the cache
// becomes "<folder>.broken"; anything outside the cache stays.
void quarantine_toolchain_pack(const std::string& bin);
// The path lies inside a toolchain cache base (its own last component not followed).
bool toolchain_folder_in_cache(const std::string& path);
// Inside the cache and either a link or a real folder holding the pack's marker file.
bool toolchain_folder_removable(const std::string& path);
bool remove_toolchain_folder(const std::string& path);
// The archive's names and links keep every entry inside the folder it is unpacked to.
bool toolchain_zip_listing_safe(const std::string& zip, std::string* error);
// Every link under the unpacked folder resolves inside it.
bool toolchain_staging_links_safe(const std::string& staging, std::string* error);
// The folder name an installed pack of this version gets.
std::string toolchain_tag_for(const std::string& version);
// The tag in a release query's answer (a JSON "tag_name" or a ".../releases/tag/<tag>" address).
std::string release_tag_from_answer(const std::string& text);
// Where the pack is published and the SHA-256 its download must have; set by the build
// (empty: no download and no update check).
struct ToolchainRelease {
    std::string asset_url;
    std::string sha256;
    std::string api_url;
    std::string page_url;
};
extern ToolchainRelease g_toolchain_release;
bool host_install_toolchain_from_zip(const char* zip_path, RecompLauncherCProgressFn progress,
                                     void* user, char* error, size_t error_size);
bool host_download_and_install_toolchain(RecompLauncherCProgressFn progress, void* user,
                                         char* error, size_t error_size);
int host_toolchain_is_ready(void);
const char* host_toolchain_repair_note(void);
int host_ensure_toolchain_with_progress(int mode, const char* zip_path, char* error,
                                        size_t error_size, RecompLauncherCProgressFn progress,
                                        void* progress_user);
int host_toolchain_update_available(char* current, size_t current_size, char* latest,
                                    size_t latest_size);
// Source generation and the deferred rebuild.
// One line of the SDK tool's progress output (a JSON object on one line).
void handle_progress_line(const char* line, RecompLauncherCProgressFn progress, void* user);
int host_rebuild_game_ex(const char* input_path, bool pgo, char* output_path, size_t output_size,
                         char* error, size_t error_size, RecompLauncherCProgressFn progress,
                         void* progress_user);
// The text of the deferred rebuild script: waits for `parent_pid` to end, ensures the
// toolchain, rebuilds and starts the product in launcher mode. Empty when a value holds a NUL.
std::string rebuild_script_text(long parent_pid, bool pgo, const std::string& disc);
// A value as one single-quoted shell word; false (leaving out empty) when it holds a NUL.
bool shell_quote(const std::string& value, std::string* out);
// Starts what the relaunch names (the rebuild script through sh, or the product with
// "--launcher") in its own process group; the child's id, or -1.
long host_relaunch_start(const std::string& path);
int host_prepare_generate(const char* input_path, char* output_path, size_t output_size,
                          char* error, size_t error_size, RecompLauncherCProgressFn progress,
                          void* progress_user);
int host_rebuild_game(const char* input_path, char* output_path, size_t output_size, char* error,
                      size_t error_size, RecompLauncherCProgressFn progress, void* progress_user);
int host_pgo_optimize(const char* input_path, char* output_path, size_t output_size, char* error,
                      size_t error_size, RecompLauncherCProgressFn progress, void* progress_user);
