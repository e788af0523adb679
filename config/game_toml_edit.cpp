/*
 * Sets one boolean in the [controller] table of a TOML file by working on its lines, not on a
 * parsed document, so comments and layout survive. The text is read whole and split into lines;
 * the table's header and the end of its body are located, and the key's line is replaced or
 * inserted there. The joined result then goes out in a single atomic write. Each refusal comes
 * before that write, so it leaves the file as it was.
 */
#include "config/game_toml_edit.h"

#include "platform/atomic_file.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace CorvaneV4 {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Gives line.size() for an empty or all-blank line, so callers compare the result with the size
// before indexing.
std::size_t first_non_blank(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    return i;
}

// True for "[name]" and "[[name]]" alike, since either one ends the body of the table before it.
bool starts_table(const std::string& line) {
    const std::size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

// Only a bare key can be written unquoted; anything else (a line feed above all) would change
// the file's structure instead of one value.
bool is_bare_key(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string trim_blanks(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b]))
        ++b;
    while (e > b && is_blank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// "[controller]", also with blanks inside the brackets and anything after them; a doubled
// bracket names an array of tables, which is another thing.
bool is_table_header(const std::string& line, const std::string& name) {
    const std::size_t open = first_non_blank(line);
    if (open >= line.size() || line[open] != '[') return false;
    if (open + 1 < line.size() && line[open + 1] == '[') return false;
    // The search stops at the first closing bracket, so "[ controller ] # pads" still yields
    // "controller" once trimmed.
    const std::size_t close = line.find(']', open);
    if (close == std::string::npos) return false;
    return trim_blanks(line.substr(open + 1, close - open - 1)) == name;
}

// The key with any blanks before the "=": a second line for one key would make the file one
// that TOML readers refuse.
bool assigns_key(const std::string& line, const std::string& key) {
    std::size_t i = first_non_blank(line);
    // An index equal to the line's size is allowed here, so a blank line simply fails to match.
    if (line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    while (i < line.size() && is_blank(line[i]))
        ++i;
    // Requiring "=" next keeps the key "dead" from matching "deadzone = 1".
    return i < line.size() && line[i] == '=';
}

bool is_blank_or_comment(const std::string& line) {
    const std::size_t i = first_non_blank(line);
    return i == line.size() || line[i] == '#';
}

// A missing file reads as empty; one that exists but cannot be read is not ours to replace.
bool read_text(const std::filesystem::path& path, std::string& text) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before `ec`, because the library may set an error code for a missing file too, and
    // that case must count as empty text.
    if (status.type() == std::filesystem::file_type::not_found) {
        text.clear();
        return true;
    }
    // Directories and devices are refused here, as is a path whose status could not be found out.
    if (ec || status.type() != std::filesystem::file_type::regular) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return false;
    text = out.str();
    return true;
}

// A final line feed adds no empty last element: "a\n\nb\n" gives "a", "", "b". The caller must
// therefore remember whether the text ended with one.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines, bool final_newline) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    if (final_newline && !lines.empty()) out += '\n';
    return out;
}

} // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& config_path,
                                      const std::string& key, bool value) {
    if (!is_bare_key(key)) return false;
    std::string text;
    if (!read_text(config_path, text)) return false;
    const std::string new_line = key + " = " + (value ? "true" : "false");
    const bool ended_with_newline = !text.empty() && text.back() == '\n';
    std::vector<std::string> lines = split_lines(text);

    std::size_t header = 0;
    while (header < lines.size() && !is_table_header(lines[header], "controller"))
        ++header;
    std::string out;
    if (header == lines.size()) {
        // The last line is always ended here, or the new table would run on from an unfinished
        // line.
        out = join_lines(lines, true);
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        // The body runs up to the next table header or the end of the file; a same-named key in a
        // later table is never touched.
        std::size_t body_end = header + 1;
        while (body_end < lines.size() && !starts_table(lines[body_end]))
            ++body_end;
        // Where a new line would go: directly under the header unless the body holds something to
        // follow.
        std::size_t insert_at = header + 1;
        bool replaced = false;
        for (std::size_t i = header + 1; i < body_end && !replaced; ++i) {
            if (is_blank_or_comment(lines[i])) {
                // Comments move the insertion point but blank lines do not. With header, "a = 1",
                // blank line, "[video]", the new key lands after "a = 1" and the blank line still
                // separates the tables.
                if (first_non_blank(lines[i]) < lines[i].size()) insert_at = i + 1;
                continue;
            }
            if (assigns_key(lines[i], key)) {
                lines[i] = new_line;
                replaced = true;
            } else {
                insert_at = i + 1;
            }
        }
        if (!replaced)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
        out = join_lines(lines, ended_with_newline);
    }
    return platform::write_file_atomic(config_path.string(), out);
}

} // namespace CorvaneV4
