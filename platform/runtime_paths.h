#pragma once
// Where the program finds the files it was given by name: the project file, the BIOS and the
// folders of writable state, looked up around the running executable.
#include <filesystem>
#include <string>

// True for a path that names its place without the working directory: one beginning with
// "/", a drive letter with a root ("C:\..." or "C:/..."), or a network path beginning with
// two slashes or backslashes in any mix.
bool path_is_absolute(const std::filesystem::path& path);
// Folder of the running executable; from argv[0] when the system cannot tell; "." at worst.
std::filesystem::path exe_dir_from_argv(const char* argv0);
// An existing file or folder named `name`: as written (relative to the working directory),
// then below `exe_dir`, then below the nearest ancestor of `exe_dir` holding it. Absolute and
// empty when nothing exists; an absolute name that does not exist is not searched for.
std::filesystem::path resolve_existing_runtime_path_from(const std::string& name,
                                                         const std::filesystem::path& exe_dir);
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);
// The nearest folder at or above `start` that contains `name`; empty when none does.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::string& name);
