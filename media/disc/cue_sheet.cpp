#include "media/disc/cue_sheet.h"

#include "media/disc/host_files.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over one line that reads the way a scanf pattern such as " TRACK %d %31s" would,
// except that a number too large for an int rejects the line instead of wrapping.
struct LineScanner {
    const std::string& line;
    size_t pos = 0;

    void skip_space() {
        while (pos < line.size() && is_space(line[pos]))
            ++pos;
    }
    bool literal(const char* text) {
        size_t p = pos;
        for (; *text; ++text, ++p)
            if (p >= line.size() || line[p] != *text) return false;
        pos = p;
        return true;
    }
    bool integer(long long& out) {
        skip_space();
        size_t p = pos;
        bool negative = false;
        if (p < line.size() && (line[p] == '+' || line[p] == '-')) negative = line[p++] == '-';
        const size_t digits = p;
        long long value = 0;
        for (; p < line.size() && line[p] >= '0' && line[p] <= '9'; ++p) {
            value = value * 10 + (line[p] - '0');
            if (value > INT_MAX) return false;
        }
        if (p == digits) return false;
        out = negative ? -value : value;
        pos = p;
        return true;
    }
    bool word(std::string& out) {
        skip_space();
        const size_t start = pos;
        while (pos < line.size() && !is_space(line[pos]))
            ++pos;
        out = line.substr(start, pos - start);
        return !out.empty();
    }
};

// The first whitespace-delimited word at or after `from`; `end` is set just past it.
std::string word_after(const std::string& line, size_t from, size_t& end) {
    LineScanner s{line, from};
    std::string w;
    s.word(w);
    end = s.pos;
    return w;
}

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The sector size a track type stores in its file; 0 for types the sheet does not size.
uint32_t sector_bytes_of(const std::string& type) {
    if (type == "AUDIO" || ends_with(type, "/2352")) return 2352;
    if (ends_with(type, "/2048")) return 2048;
    return 0;
}

// The track types a sheet may name: the format's own and the two Mode 2 forms other dumping
// tools write.
bool known_track_type(const std::string& type) {
    static const char* const kTypes[] = {"AUDIO",      "CDG",        "MODE1/2048", "MODE1/2352",
                                         "MODE2/2048", "MODE2/2324", "MODE2/2336", "MODE2/2352",
                                         "CDI/2336",   "CDI/2352"};
    for (const char* known : kTypes)
        if (type == known) return true;
    return false;
}

bool parse_track_line(const std::string& upper, int32_t& number, std::string& type) {
    LineScanner s{upper};
    s.skip_space();
    long long n = 0;
    if (!s.literal("TRACK")) return false;
    if (!s.integer(n) || !s.word(type)) return false;
    number = static_cast<int32_t>(n);
    return true;
}

// INDEX n mm:ss:ff. A time that no disc can hold (negative, seconds past 59, frames past 74 or
// more than 99 minutes) makes the line malformed, so absurd values never reach sector arithmetic.
bool parse_index_line(const std::string& upper, long long& index, int32_t& position) {
    LineScanner s{upper};
    s.skip_space();
    long long mm = 0, ss = 0, ff = 0;
    if (!s.literal("INDEX")) return false;
    if (!s.integer(index) || !s.integer(mm) || !s.literal(":") || !s.integer(ss) ||
        !s.literal(":") || !s.integer(ff))
        return false;
    if (mm < 0 || mm > 99 || ss < 0 || ss > 59 || ff < 0 || ff > 74) return false;
    position = static_cast<int32_t>((mm * 60 + ss) * 75 + ff);
    return true;
}

std::string two_digits(long long n) {
    return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n);
}

// The line from its first word on, as the player wrote it, for messages.
std::string line_text(const std::string& line) {
    size_t start = 0;
    while (start < line.size() && is_space(line[start]))
        ++start;
    size_t end = line.size();
    while (end > start && is_space(line[end - 1]))
        --end;
    return line.substr(start, std::min<size_t>(end - start, 64));
}

// A FILE line: the name (quoted or a bare word) and the type word after it.
bool parse_file_line(const std::string& line, size_t k, std::string& name, std::string& type) {
    const size_t quote = line.find('"', k);
    if (quote != std::string::npos) {
        const size_t close = line.find('"', quote + 1);
        if (close == std::string::npos || close == quote + 1) return false;
        name = line.substr(quote + 1, close - quote - 1);
        k = close + 1;
    } else {
        name = word_after(line, k, k);
        if (name.empty()) return false;
    }
    size_t end = 0;
    type = word_after(line, k, end);
    return true;
}

} // namespace

bool CueSheet::usable() const {
    if (!ok || files.empty() || !problems.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.is_binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.is_binary) return true;
    return false;
}

uint64_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.is_audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

CueSheet parse_cue_sheet(const fs::path& path) {
    CueSheet sheet;
    // A fifo under the sheet's name would hold the open for ever; the disc reader names it.
    if (platform::regular_file_kind(path.string(), nullptr) != platform::FileKind::Regular)
        return sheet;
    std::ifstream in(path, std::ios::binary);
    if (!in) return sheet;
    sheet.ok = true;
    const fs::path dir = path.parent_path();

    int32_t current_track = -1;
    int32_t pending_index00 = 0;
    bool has_index00 = false;
    bool audio = false;
    uint32_t track_sector_bytes = 0;
    int32_t track_line = 0;
    int32_t line_number = 0;
    std::map<int32_t, int32_t> track_lines; // TRACK number -> its first line
    // The track of the last TRACK line, and the last track that got its INDEX 01.
    int32_t last_track_number = -1, last_index01_track = -2;
    // The last index number of the current track (-1: none yet), and the last index position
    // in the current file.
    int32_t track_last_index = -1, file_position = 0;
    // The line of the last FILE that no TRACK has followed yet (0: none): a file without a track
    // describes nothing, and reading it as one data track would mount something unasked for.
    int32_t trackless_file_line = 0;
    const auto trackless_file = [&sheet](int32_t file_line) {
        if (file_line > 0)
            sheet.problems.push_back("line " + std::to_string(file_line) + ": FILE with no TRACK");
    };

    std::string line;
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string upper = ascii_upper(line);

        // Only a line whose first word is FILE names a file; a TITLE or PERFORMER that merely
        // contains the letters must not end the current track.
        size_t after_command = 0;
        if (word_after(upper, 0, after_command) == "FILE") {
            std::string name, type;
            trackless_file(trackless_file_line);
            trackless_file_line = 0;
            if (parse_file_line(line, after_command, name, type)) {
                trackless_file_line = line_number;
                CueFileRef ref;
                ref.name = name;
                ref.resolved = resolve_cue_relative_file(dir, name);
                ref.is_binary = type.size() == 6 && ascii_upper(type) == "BINARY";
                ref.exists = is_existing_non_directory(ref.resolved);
                sheet.files.push_back(std::move(ref));
            }
            current_track = -1;
            last_index01_track = -2;
            pending_index00 = 0;
            has_index00 = false;
            file_position = 0;
            continue;
        }

        const std::string here = "line " + std::to_string(line_number) + ": ";
        const std::string command = word_after(upper, 0, after_command);
        int32_t number = 0;
        std::string type;
        if (command == "TRACK" && !parse_track_line(upper, number, type)) {
            sheet.problems.push_back(here + "\"" + line_text(line) +
                                     "\" is not a TRACK line (TRACK <number> <type>)");
            trackless_file_line = 0; // named once: the line meant a track
            current_track = -1;
            continue;
        }
        if (command == "TRACK") {
            const bool is_audio = type == "AUDIO";
            if (sheet.files.empty()) sheet.problems.push_back(here + "TRACK before any FILE");
            trackless_file_line = 0;
            const auto seen = track_lines.find(number);
            if (number < 1 || number > 99)
                sheet.problems.push_back(here + "TRACK " + std::to_string(number) +
                                         ": track numbers run from 1 to 99");
            else if (seen != track_lines.end())
                sheet.problems.push_back(here + "TRACK " + std::to_string(number) +
                                         " repeats the track of line " +
                                         std::to_string(seen->second));
            else if (last_track_number > 0 && number != last_track_number + 1)
                sheet.problems.push_back(here + "TRACK " + std::to_string(number) +
                                         " follows TRACK " + std::to_string(last_track_number) +
                                         ": tracks are numbered one after another");
            if (seen == track_lines.end()) track_lines[number] = line_number;
            if (!known_track_type(type))
                sheet.problems.push_back(here + "TRACK " + std::to_string(number) + " " + type +
                                         ": not a track type (AUDIO, MODE1/2352, MODE2/2352, ...)");
            current_track = number;
            audio = is_audio;
            track_sector_bytes = sector_bytes_of(type);
            track_line = line_number;
            last_track_number = number;
            track_last_index = -1;
            pending_index00 = 0;
            has_index00 = false;
            continue;
        }

        long long index = 0;
        int32_t position = 0;
        if (command == "INDEX" && !parse_index_line(upper, index, position)) {
            sheet.problems.push_back(
                here + "\"" + line_text(line) +
                "\" is not an INDEX line (INDEX <0-99> <mm:ss:ff>, at most 99:59:74)");
            continue;
        }
        if (command == "INDEX" && (index < 0 || index > 99)) {
            sheet.problems.push_back(here + "INDEX " + std::to_string(index) +
                                     ": index numbers run from 0 to 99");
            continue;
        }
        // A track's indexes start at 0 or 1 and count up by one; within one file, no index
        // lies before the one above it.
        if (command == "INDEX" && last_track_number > 0 && !(index == 0 && track_last_index == 1)) {
            const bool in_order = track_last_index < 0 ? index <= 1 : index == track_last_index + 1;
            if (!in_order) {
                sheet.problems.push_back(here + "INDEX " + two_digits(index) +
                                         (track_last_index < 0
                                              ? " before INDEX 01"
                                              : " after INDEX " + two_digits(track_last_index)) +
                                         " of track " + std::to_string(last_track_number));
                continue;
            }
            if (position < file_position) {
                sheet.problems.push_back(here + "INDEX " + two_digits(index) + " of track " +
                                         std::to_string(last_track_number) +
                                         " lies before the index above it");
                continue;
            }
            track_last_index = int32_t(index);
            file_position = position;
        }
        if (command == "INDEX") {
            if (index == 0 && current_track < 0 && last_index01_track == last_track_number) {
                sheet.problems.push_back("line " + std::to_string(line_number) +
                                         ": INDEX 00 after INDEX 01 of track " +
                                         std::to_string(last_track_number));
                continue;
            }
            if (current_track <= 0 || sheet.files.empty()) continue;
            if (index == 0) {
                pending_index00 = position;
                has_index00 = true;
            } else if (index == 1) {
                CueTrackRef t;
                t.number = current_track;
                t.is_audio = audio;
                t.file_index = sheet.files.size() - 1;
                t.index01 = position;
                t.index00 = pending_index00;
                t.has_index00 = has_index00;
                t.sector_bytes = track_sector_bytes;
                t.line = track_line;
                sheet.tracks.push_back(t);
                last_index01_track = current_track;
                current_track = -1;
            }
        }
    }
    trackless_file(trackless_file_line);
    return sheet;
}

fs::path resolve_cue_relative_file(const fs::path& directory, const std::string& name) {
    std::string text = name;
    for (char& c : text)
        if (c == '\\') c = '/';

    // Absolute forms are recognised as text so that a sheet written on another host is read
    // the same way everywhere: "/x", "//server/share/x" and "C:/x".
    const bool rooted = !text.empty() && text[0] == '/';
    const bool drive = text.size() >= 3 && text[1] == ':' && text[2] == '/' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    const fs::path candidate = (rooted || drive) ? fs::path(text) : directory / text;
    if (path_exists(candidate)) return candidate;

    const fs::path parent = candidate.parent_path();
    const fs::path listed = parent.empty() ? fs::path(".") : parent;
    std::error_code ec;
    if (fs::is_directory(listed, ec)) {
        const std::string wanted = ascii_upper(candidate.filename().string());
        for (const fs::path& entry : sorted_directory_entries(listed))
            if (ascii_upper(entry.filename().string()) == wanted) return parent / entry.filename();
    }
    return candidate;
}

bool path_has_extension_ci(const fs::path& path, const std::string& extension) {
    return ascii_upper(path.extension().string()) == ascii_upper(extension);
}

} // namespace CorvaneV4
