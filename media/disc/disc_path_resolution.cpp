#include "media/disc/disc_path_resolution.h"

#include "media/disc/cue_sheet.h"
#include "media/disc/host_files.h"

#include <optional>

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

constexpr const char* kTrackExtensions[] = {".bin", ".img", ".iso", ".car"};

fs::path absolute_or_self(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
    if (path_exists(a) && path_exists(b)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool has_track_extension(const fs::path& path) {
    for (const char* ext : kTrackExtensions)
        if (path_has_extension_ci(path, ext)) return true;
    return false;
}

std::string quoted_file_name(const fs::path& path) {
    return "\"" + path.filename().string() + "\"";
}

// A sheet owns the track file when it is usable and one of its files is that file.
bool cue_owns(const fs::path& sheet_path, const fs::path& track) {
    const CueSheet sheet = parse_cue_sheet(sheet_path);
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.resolved, track)) return true;
    return false;
}

std::optional<fs::path> find_owning_cue(const fs::path& track) {
    fs::path sibling = track;
    sibling.replace_extension(".cue");
    if (path_exists(sibling) && cue_owns(sibling, track)) return sibling;
    for (const fs::path& entry : sorted_directory_entries(track.parent_path())) {
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, sibling)) continue;
        if (cue_owns(entry, track)) return entry;
    }
    return std::nullopt;
}

fs::path data_file_of(const CueSheet& sheet, const fs::path& otherwise) {
    const uint64_t index = sheet.data_file_index();
    return index < sheet.files.size() ? sheet.files[index].resolved : otherwise;
}

// A track file to mount in place of an unusable sheet.
std::optional<fs::path> find_fallback_track(const CueSheet& sheet, const fs::path& cue) {
    const uint64_t index = sheet.data_file_index();
    if (index < sheet.files.size() && sheet.files[index].is_binary && sheet.files[index].exists)
        return sheet.files[index].resolved;
    for (const CueFileRef& f : sheet.files)
        if (f.is_binary && f.exists) return f.resolved;
    for (const char* ext : kTrackExtensions) {
        fs::path candidate = cue;
        candidate.replace_extension(ext);
        if (is_existing_non_directory(candidate)) return candidate;
    }
    for (const fs::path& entry : sorted_directory_entries(cue.parent_path())) {
        if (entry.stem() == cue.stem() && has_track_extension(entry) &&
            is_existing_non_directory(entry))
            return entry;
    }
    return std::nullopt;
}

std::string unusable_cue_reason(const CueSheet& sheet) {
    if (!sheet.ok) return " could not be read.";
    if (sheet.has_non_binary_file())
        return " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
               "geometry and cannot be mounted.";
    if (sheet.files.empty()) return " names no FILE.";
    bool missing = false;
    for (const CueFileRef& f : sheet.files)
        missing = missing || !f.exists;
    // Files that are not there come first: the sheet cannot be judged without them.
    if (!missing && !sheet.problems.empty())
        return " describes no disc: " + sheet.problems.front() + ".";
    std::string text = " references files that are not next to it: ";
    bool first = true;
    for (const CueFileRef& f : sheet.files) {
        if (f.exists) continue;
        if (!first) text += ", ";
        text += "\"" + f.name + "\"";
        first = false;
    }
    return text + ".";
}

void resolve_cue(DiscPathResolution& r) {
    const CueSheet sheet = parse_cue_sheet(r.requested);
    if (sheet.usable()) {
        r.via_cue = true;
        r.data_path = data_file_of(sheet, r.requested);
        return;
    }
    // A sheet whose files are all there but whose lines break the format describes no disc: its
    // data file is not mounted in its place, so the disc reader names the line.
    bool files_present = sheet.ok && !sheet.files.empty() && !sheet.has_non_binary_file();
    for (const CueFileRef& f : sheet.files)
        files_present = files_present && f.exists;
    if (files_present && !sheet.problems.empty()) {
        r.message = "The cue sheet " + quoted_file_name(r.requested) + unusable_cue_reason(sheet);
        return;
    }
    if (const std::optional<fs::path> fallback = find_fallback_track(sheet, r.requested)) {
        r.mount_path = r.data_path = absolute_or_self(*fallback);
        r.cue_fallback = true;
        r.message = "The cue sheet " + quoted_file_name(r.requested) +
                    " does not resolve to a usable BINARY payload; falling back to " +
                    quoted_file_name(r.mount_path) +
                    ". CD audio tracks described by the cue will not be available.";
        return;
    }
    r.message = "The cue sheet " + quoted_file_name(r.requested) + unusable_cue_reason(sheet);
}

void resolve_track_file(DiscPathResolution& r) {
    const std::optional<fs::path> owner = find_owning_cue(r.requested);
    if (!owner) return;
    const CueSheet sheet = parse_cue_sheet(*owner);
    r.mount_path = absolute_or_self(*owner);
    r.data_path = data_file_of(sheet, r.requested);
    r.via_cue = r.cue_found = true;
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted_file_name(r.mount_path) + " instead of " +
                    quoted_file_name(r.requested) + " so the disc's " +
                    std::to_string(sheet.tracks.size()) +
                    " tracks (including CD audio) are available.";
}

} // namespace

DiscPathResolution resolve_disc_path(const fs::path& path) {
    DiscPathResolution r;
    r.requested = absolute_or_self(path);
    r.mount_path = r.data_path = r.requested;
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;
    if (path_has_extension_ci(r.requested, ".cue"))
        resolve_cue(r);
    else if (has_track_extension(r.requested))
        resolve_track_file(r);
    return r;
}

} // namespace CorvaneV4
