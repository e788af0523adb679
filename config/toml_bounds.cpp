#include "config/toml_bounds.h"

#include <fmt/format.h>

#include <vector>

namespace CorvaneV4 {
namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// One pass over the text that knows strings, comments, keys and brackets, nothing more: what the
// library would refuse is left for it to refuse, with its own message.
class BoundsScan {
  public:
    explicit BoundsScan(std::string_view text) : text_(text) {}

    std::string run() {
        while (pos_ < text_.size() && problem_.empty())
            step();
        return problem_;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    int values_on_line_ = 0;
    std::vector<char> open_; // '[' of arrays and '{' of inline tables, innermost last
    int table_depth_ = 0;    // parts of the last table header
    bool expect_key_ = true; // a key may start here
    int key_parts_ = 0;      // parts of the key being read
    std::string problem_;

    char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    void new_line(bool in_string = false) {
        ++line_;
        values_on_line_ = 0;
        if (!in_string && open_.empty()) {
            expect_key_ = true;
            key_parts_ = 0;
        }
    }

    void check_depth(int depth) {
        if (depth > kTomlMaxDepth && problem_.empty())
            problem_ =
                fmt::format("line {}: nested more than {} levels deep", line_, kTomlMaxDepth);
    }

    int depth_here() const { return table_depth_ + static_cast<int>(open_.size()); }

    // Skips a string starting at pos_ (its quote); multi-line strings count their lines.
    void skip_string() {
        const char quote = text_[pos_];
        const bool multi = at(pos_ + 1) == quote && at(pos_ + 2) == quote;
        pos_ += multi ? 3 : 1;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\\' && quote == '"') {
                if (at(pos_ + 1) == '\n') new_line(true);
                pos_ += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi) return; // unterminated: the library says so
                new_line(true);
            }
            if (c == quote && (!multi || (at(pos_ + 1) == quote && at(pos_ + 2) == quote))) {
                pos_ += multi ? 3 : 1;
                // A closing run may hold one or two more quotes that belong to the string.
                while (multi && at(pos_) == quote)
                    ++pos_;
                return;
            }
            ++pos_;
        }
    }

    void skip_comment() {
        while (pos_ < text_.size() && text_[pos_] != '\n')
            ++pos_;
    }

    // "[a.b]" or "[[a.b]]" at the start of a line: its parts are the depth of the keys below.
    void table_header() {
        const bool array = at(pos_ + 1) == '[';
        pos_ += array ? 2 : 1;
        int parts = 0;
        bool in_part = false;
        while (pos_ < text_.size() && text_[pos_] != ']' && text_[pos_] != '\n') {
            const char c = text_[pos_];
            if (c == '"' || c == '\'') {
                ++parts;
                skip_string();
                in_part = false;
                continue;
            }
            if (is_bare_key_char(c)) {
                if (!in_part) ++parts;
                in_part = true;
            } else {
                in_part = false;
            }
            ++pos_;
        }
        table_depth_ = parts;
        check_depth(parts + (array ? 1 : 0));
        while (at(pos_) == ']')
            ++pos_;
        expect_key_ = false;
    }

    // Each part is counted as it is read: a key of thousands of parts with no '=' after it is
    // no document either, and the library's message for it costs the line's length per part.
    void key_char(char c) {
        if (c == '"' || c == '\'') {
            ++key_parts_;
            check_depth(depth_here() + key_parts_);
            skip_string();
            return;
        }
        if (is_bare_key_char(c)) {
            ++key_parts_;
            check_depth(depth_here() + key_parts_);
            while (is_bare_key_char(at(pos_)))
                ++pos_;
            return;
        }
        ++pos_;
        if (c == '=') {
            check_depth(depth_here() + key_parts_);
            expect_key_ = false;
            key_parts_ = 0;
        } else if (c == '}' && !open_.empty()) { // an empty inline table
            open_.pop_back();
            expect_key_ = false;
        }
    }

    void value_char(char c) {
        if (c == '"' || c == '\'') {
            skip_string();
            return;
        }
        ++pos_;
        if (c == '[' || c == '{') {
            open_.push_back(c);
            check_depth(depth_here());
            if (c == '{') {
                expect_key_ = true;
                key_parts_ = 0;
            }
        } else if ((c == ']' || c == '}') && !open_.empty()) {
            open_.pop_back();
        } else if (c == ',') {
            if (++values_on_line_ > kTomlMaxValuesPerLine && problem_.empty())
                problem_ = fmt::format("line {}: more than {} values on one line", line_,
                                       kTomlMaxValuesPerLine);
            if (!open_.empty() && open_.back() == '{') {
                expect_key_ = true;
                key_parts_ = 0;
            }
        }
    }

    void step() {
        const char c = text_[pos_];
        if (c == '\n') {
            ++pos_;
            new_line();
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '#') {
            skip_comment();
        } else if (expect_key_ && c == '[' && open_.empty()) {
            table_header();
        } else if (expect_key_) {
            key_char(c);
        } else {
            value_char(c);
        }
    }
};

} // namespace

std::string toml_size_problem(size_t bytes) {
    if (bytes <= kTomlMaxBytes) return {};
    return fmt::format("{} bytes, more than the {} a TOML file may hold", bytes, kTomlMaxBytes);
}

std::string toml_bounds_problem(std::string_view text) {
    std::string problem = toml_size_problem(text.size());
    return problem.empty() ? BoundsScan(text).run() : problem;
}

} // namespace CorvaneV4
