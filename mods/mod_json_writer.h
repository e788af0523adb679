/*
 * Builds JSON text in one growing string, in the order of the calls. begin_value runs before each
 * key, value or opening bracket and places commas and line breaks from three pieces of state: the
 * depth, whether the current level is still empty, and whether a key is waiting for its value. The
 * caller must pair each open with a matching close and each key with one value, as nothing here
 * checks it.
 */
#pragma once
// A small JSON writer for the mods tools' dumps: members and elements laid out one per line,
// byte strings as lower-case hex.
#include "mods/mod_plan_text.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Appends members and elements laid out one per line, indented by two blanks per level.
class JsonWriter {
  public:
    std::string text;

    void open(char bracket) {
        begin_value();
        text += bracket;
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        // An empty level gets no line break, so it prints as "{}" or "[]".
        if (!first_) newline();
        text += bracket;
        // The closed level is itself an element of its parent, so whatever follows there needs a
        // comma.
        first_ = false;
    }
    void key(const char* name) {
        begin_value();
        quote(name);
        text += ": ";
        after_key_ = true;
    }
    void string(const std::string& value) {
        begin_value();
        quote(value);
    }
    void number(int64_t value) {
        begin_value();
        text += std::to_string(value);
    }
    void boolean(bool value) {
        begin_value();
        text += value ? "true" : "false";
    }
    void bytes(const std::vector<uint8_t>& value) { string(hex_bytes(value)); }

  private:
    void newline() {
        text += '\n';
        text.append(2 * static_cast<size_t>(depth_), ' ');
    }
    void begin_value() {
        // A value after a key stays on the key's line; the key has already placed the comma and
        // the line break.
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (depth_ > 0) {
            if (!first_) text += ',';
            newline();
        }
        first_ = false;
    }
    void quote(const std::string& value) {
        text += '"';
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (byte < 0x20 || byte == 0x7F) {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
        text += '"';
    }
    int depth_ = 0;
    bool first_ = true;
    bool after_key_ = false;
};

inline void member(JsonWriter& w, const char* name, const std::string& value) {
    w.key(name);
    w.string(value);
}
// Without this overload a string literal would pick the bool one, because a pointer converts to
// bool ahead of a std::string.
inline void member(JsonWriter& w, const char* name, const char* value) {
    member(w, name, std::string(value));
}
inline void member(JsonWriter& w, const char* name, int64_t value) {
    w.key(name);
    w.number(value);
}
inline void member(JsonWriter& w, const char* name, bool value) {
    w.key(name);
    w.boolean(value);
}
inline void member(JsonWriter& w, const char* name, const std::vector<uint8_t>& value) {
    w.key(name);
    w.bytes(value);
}

inline void member(JsonWriter& w, const char* name, const std::map<std::string, std::string>& map) {
    w.key(name);
    w.open('{');
    // The map is walked in key order, so equal maps give equal text.
    for (const auto& [key, value] : map)
        member(w, key.c_str(), value);
    w.close('}');
}

// One array member whose elements `write` fills as objects.
template <typename T, typename Write>
void objects(JsonWriter& w, const char* name, const std::vector<T>& items, Write write) {
    w.key(name);
    w.open('[');
    for (const T& item : items) {
        // The braces are written here, so `write` should add members only.
        w.open('{');
        write(item);
        w.close('}');
    }
    w.close(']');
}

} // namespace CorvaneV4
