#pragma once
// Cue sheets: which track files a disc dump is made of and where each track starts in them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct CueFileRef {
    std::string name;               // as written in the sheet
    std::filesystem::path resolved; // where it was looked for or found
    bool is_binary = false;         // type word BINARY, any case
    bool exists = false;            // `resolved` exists and is not a directory
};

struct CueTrackRef {
    int32_t number = 0;
    bool is_audio = false;
    uint64_t file_index = 0; // into CueSheet::files
    int32_t index01 = 0;     // sectors from the start of its file
    int32_t index00 = 0;     // sectors from the start of its file; 0 without INDEX 00
    bool has_index00 = false;
    uint32_t sector_bytes = 0; // 2,352 for AUDIO and */2352 tracks, 2,048 for */2048, else 0
    int32_t line = 0;          // of its TRACK line, for messages
};

struct CueSheet {
    bool ok = false; // the sheet file could be opened
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks; // in the order of their INDEX 01 lines
    // What makes the sheet describe no disc, each "line <n>: ...": a TRACK before any FILE, a
    // FILE no TRACK follows, a repeated TRACK number, an INDEX 00 after the track's INDEX 01. (A
    // track starting past the end of its file is the disc reader's to find: only it knows the
    // file's sector size.)
    std::vector<std::string> problems;

    // Opened, names files, every file is BINARY and present, and no problem was found.
    bool usable() const;
    bool has_non_binary_file() const;
    // File of the first data track (0 when there is none).
    uint64_t data_file_index() const;
};

// Reads the sheet's FILE, TRACK and INDEX lines; everything else is ignored. Never fails: an
// unreadable sheet has `ok` false, malformed lines are skipped and lines that contradict the
// rest are listed in `problems`.
CueSheet parse_cue_sheet(const std::filesystem::path& path);

// Where a FILE name of a sheet in `directory` lives; looks the name up ignoring case when the
// exact spelling is missing.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& directory,
                                                const std::string& name);

// The path's extension equals `extension` (with its dot), ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& extension);

} // namespace CorvaneV4
