#include "fuzz/json_text.h"

#include <cstddef>
#include <cstdint>

namespace {

class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    bool objects(std::string* why) {
        skip_blank();
        while (at_ < s_.size()) {
            if (at_ > 0 && s_[at_ - 1] != '\n') return fail(why, "an object not at a line start");
            if (peek() != '{') return fail(why, "not an object");
            if (!value(0)) return fail(why, fault_);
            skip_blank();
        }
        return true;
    }

  private:
    char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    void skip_blank() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool bad(const char* what) {
        fault_ = what;
        return false;
    }
    bool fail(std::string* why, const char* what) const {
        if (why) *why = std::string(what) + " at byte " + std::to_string(at_);
        return false;
    }
    bool literal(const char* word) {
        for (const char* p = word; *p; ++p, ++at_)
            if (peek() != *p) return bad("a bad literal");
        return true;
    }
    bool digits() {
        const size_t from = at_;
        while (peek() >= '0' && peek() <= '9')
            ++at_;
        return at_ > from;
    }
    bool number() {
        if (peek() == '-') ++at_;
        if (peek() == '0')
            ++at_;
        else if (!digits())
            return bad("a bad number");
        if (peek() == '.') {
            ++at_;
            if (!digits()) return bad("a bad fraction");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return bad("a bad exponent");
        }
        return true;
    }
    // One UTF-8 sequence at the cursor: well formed, shortest form, no surrogate.
    bool utf8() {
        const auto byte = [this](size_t i) {
            return at_ + i < s_.size() ? uint8_t(s_[at_ + i]) : uint8_t(0);
        };
        const uint8_t b = byte(0);
        const int n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0) return bad("a byte that is no UTF-8");
        for (int i = 1; i < n; ++i)
            if ((byte(i) & 0xC0) != 0x80) return bad("a cut UTF-8 sequence");
        const uint8_t c = byte(1);
        if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) ||
            (b == 0xF4 && c > 0x8F))
            return bad("an overlong or surrogate UTF-8 sequence");
        at_ += size_t(n);
        return true;
    }
    bool string() {
        ++at_; // the opening quote
        for (;;) {
            if (at_ >= s_.size()) return bad("an unterminated string");
            const uint8_t c = uint8_t(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return bad("a control character in a string");
            if (c >= 0x80) {
                if (!utf8()) return false;
                continue;
            }
            ++at_;
            if (c != '\\') continue;
            const char e = peek();
            ++at_;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++at_) {
                    const char h = peek();
                    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                          (h >= 'A' && h <= 'F')))
                        return bad("a bad \\u escape");
                }
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                       e != 'r' && e != 't') {
                return bad("a bad escape");
            }
        }
    }
    bool value(int depth) {
        if (depth > 256) return bad("nesting too deep");
        skip_blank();
        switch (peek()) {
        case '{':
            return members(depth, '}', true);
        case '[':
            return members(depth, ']', false);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }
    bool members(int depth, char close, bool keyed) {
        ++at_;
        skip_blank();
        if (peek() == close) {
            ++at_;
            return true;
        }
        for (;;) {
            skip_blank();
            if (keyed) {
                if (peek() != '"') return bad("a key that is no string");
                if (!string()) return false;
                skip_blank();
                if (peek() != ':') return bad("a key without a colon");
                ++at_;
            }
            if (!value(depth + 1)) return false;
            skip_blank();
            if (peek() == ',') {
                ++at_;
                continue;
            }
            if (peek() == close) {
                ++at_;
                return true;
            }
            return bad(keyed ? "an object not closed" : "an array not closed");
        }
    }

    const std::string& s_;
    size_t at_ = 0;
    const char* fault_ = "";
};

} // namespace

bool json_objects_text(const std::string& text, std::string* why) {
    return Reader(text).objects(why);
}
