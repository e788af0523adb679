#pragma once
// The files of the program's settings folder that remember the last BIOS and disc ("bios.cfg",
// "disc.cfg"), and the lookup of a BIOS path as the player gave it.
#include <filesystem>
#include <string>

// The absolute form of a path, or the path itself when that fails.
std::filesystem::path path_absolute_or_same(const std::filesystem::path& p);
// Whether something is at the path (never for an empty one); errors count as "no".
bool path_exists_quietly(const std::filesystem::path& p);
// `name` in the settings folder of the program at argv0 (platform/program_folders.h).
std::filesystem::path sidecar_cfg_path(const char* argv0, const std::string& name);
// The first line of that file; empty when it is missing or empty.
std::filesystem::path read_cached_path(const char* argv0, const std::string& name);
// Replaces the file with the path and a newline; a failure is shown to the player at once
// (the session goes on with the choice, the next start will not know it).
void write_cached_path(const char* argv0, const std::string& name,
                       const std::filesystem::path& path);
// The same for a cache file named in full; a failure is noted for report_unsaved_choices.
void write_cached_path_file(const std::filesystem::path& file, const std::filesystem::path& path);
// Notes a file of the player's choices that could not be written, with why (may be empty).
void note_unsaved_choice(const std::filesystem::path& file, const std::string& why);
// Shows the files noted since the last report in one "Choices Not Saved" warning, if any.
void report_unsaved_choices();
// The BIOS file a path names, possibly relative or a near miss of the file name: as given,
// the same model beside it, below the executable's folder or one of its ancestors; the path
// unchanged when nothing is found.
std::filesystem::path resolve_bios_path(const std::string& text, const char* argv0);
