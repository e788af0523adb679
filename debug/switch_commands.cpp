/*
 * Reads and changes named switches over the debug connection. Both handlers start at
 * requested_row, which sends the error reply itself, so on null they just stop. A set also turns
 * the request's JSON value into a typed SwitchValue, hands it to the switch store and passes on
 * the store's error text. On success both end in send_switch, which looks the state up afresh, so
 * a set is answered with the state after it.
 */
#include "debug/switch_commands.h"

#include "config/switch_store.h"
#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "debug/json_out.h"
#include "debug/json_request.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using CorvaneV4::SwitchValue;

namespace {

// Writes one to three bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. Three are enough
// because four hex digits reach no higher than 0xFFFF.
void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// A JSON string from its opening quote; false when it is malformed. Escapes are undone; a
// \u escape of a surrogate is refused rather than turned into bytes that are not UTF-8.
bool read_json_string(const char* p, std::string& out) {
    for (++p; *p && *p != '"'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20) return false;
        if (*p != '\\') {
            out += *p;
            continue;
        }
        // Steps onto the character after the backslash. If the text ends there, the terminator
        // falls to the default case and the string is refused before anything past it is read.
        switch (*++p) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            unsigned code = 0;
            for (int i = 1; i <= 4; ++i) {
                const char c = p[i];
                const int digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
                // Stops at the first character that is no hex digit, the terminator included, so a
                // short escape is not read past its end.
                if (digit < 0) return false;
                code = code * 16 + unsigned(digit);
            }
            if (code >= 0xD800 && code <= 0xDFFF) return false;
            append_utf8(out, code);
            // Leaves p on the last digit; the loop's own step moves past it.
            p += 4;
            break;
        }
        default:
            return false;
        }
    }
    // False when the text ran out before a closing quote.
    return *p == '"';
}

bool ends_token(char c) {
    return c == '\0' || c == ',' || c == '}' || c == ' ';
}

// The request's "value" by its JSON type: true or false, an integer, or a string.
bool request_value(const char* line, SwitchValue& value) {
    // False means only that the key is absent. A value of another type, such as null or 1.5, still
    // returns true with its kind unset and is left for the store to judge.
    const char* v = json_key_value(line, "value");
    if (!v) return false;
    if (*v == '"') {
        // A malformed string is a value of no type: the type check refuses it.
        if (read_json_string(v, value.text)) value.kind = SwitchValue::Kind::string;
        return true;
    }
    if (!std::strncmp(v, "true", 4) && ends_token(v[4])) {
        value.kind = SwitchValue::Kind::boolean;
        value.boolean = true;
    } else if (!std::strncmp(v, "false", 5) && ends_token(v[5])) {
        value.kind = SwitchValue::Kind::boolean;
    } else if (*v == '-' || (*v >= '0' && *v <= '9')) {
        // strtoll sets errno on a range error but does not clear it, so an old ERANGE would spoil
        // a good number.
        errno = 0;
        char* end = nullptr;
        // For a lone "-" nothing is converted and end stays on the minus sign, which ends no
        // token, so no integer is set.
        const long long n = std::strtoll(v, &end, 10);
        // A fraction, an exponent or a number beyond 64 bits is some other value.
        if (errno != ERANGE && ends_token(*end)) {
            value.kind = SwitchValue::Kind::integer;
            value.integer = n;
        }
    }
    return true;
}

std::string quoted(const char* text) {
    if (!text) return "null";
    std::vector<char> escaped(std::strlen(text) * 6 + 1);
    const size_t n = jo_escape_into(escaped.data(), escaped.size() - 1, text, JSON_CTRL_DROP);
    return "\"" + std::string(escaped.data(), n) + "\"";
}

// The row named by the request, or null after the error reply.
const CorvaneV4::SwitchRow* requested_row(int id, const char* line) {
    char name[96];
    if (!json_get_str(line, "name", name, sizeof name)) {
        debug_send_error(id, "missing name");
        return nullptr;
    }
    const CorvaneV4::SwitchRow* row = CorvaneV4::switch_find(name);
    if (!row) debug_send_error(id, (std::string("unknown switch: ") + name).c_str());
    return row;
}

void send_switch(int id, const CorvaneV4::SwitchRow& row, const char* applies) {
    const PsxSwitchState state = psx_switch_state(row.name);
    // A get passes null and its reply has no "applies" key; a set reports "now" or "next_run".
    std::string tail = applies ? std::string(",\"applies\":\"") + applies + "\"" : "";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"name\":\"%s\",\"value\":%s,\"type\":\"%s\","
        "\"scope\":\"%s\",\"source\":\"%s\",\"default\":%s,\"read\":%s%s}",
        id, row.name, quoted(state.value).c_str(), CorvaneV4::switch_type_name(row.type),
        CorvaneV4::switch_scope_name(row.scope), CorvaneV4::switch_layer_name(state.layer),
        quoted(row.fallback).c_str(), state.read ? "true" : "false", tail.c_str());
}

} // namespace

extern "C" void handle_switch_get(int id, const char* line) {
    if (const CorvaneV4::SwitchRow* row = requested_row(id, line)) send_switch(id, *row, nullptr);
}

extern "C" void handle_switch_set(int id, const char* line) {
    const CorvaneV4::SwitchRow* row = requested_row(id, line);
    if (!row) return;
    SwitchValue value;
    if (!request_value(line, value)) return debug_send_error(id, "missing value");
    const CorvaneV4::SwitchSetResult result = CorvaneV4::switch_store_set(row->name, value);
    if (!result.ok) return debug_send_error(id, result.error.c_str());
    send_switch(id, *row, result.now ? "now" : "next_run");
}
