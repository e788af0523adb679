/*
 * Turns text into a list of GPU words, then writes that list to the GPU's two ports. The reader
 * cuts comments and blanks from each line, notes the port and parses the hex; the sender walks the
 * finished list in order. Each word carries its line number, counted from 1, so both stages report
 * errors in the same form.
 */
#include "tools/gpu_word_file.h"

#include "gpu/gpu.h"

#include <cctype>
#include <cstdio>

namespace {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    // The cast matters: isspace is undefined for a negative char. A carriage return left by a CRLF
    // file is trimmed here too.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool parse_hex(const std::string& text, uint32_t* out) {
    std::string t = text;
    // A bare "0x" keeps its prefix and fails below at the 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    // Eight digits fill 32 bits, so the shift never pushes a digit out.
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // "1F" gives 1, then 1 << 4 | 15 = 31.
        v = v << 4 | uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    *out = v;
    return true;
}

std::string where(const std::string& name, int line) {
    return name + ":" + std::to_string(line) + ": ";
}

} // namespace

bool read_gpu_word_file(std::istream& in, const std::string& name, std::vector<GpuFileWord>* words,
                        std::string* error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a '#', find returns npos and substr takes the whole line.
        std::string t = trim(line.substr(0, line.find('#')));
        if (t.empty()) continue;
        GpuFileWord w{false, 0, number};
        // No space is needed after the prefix. A lone "gp1" leaves empty text, which parse_hex
        // refuses.
        if (t.size() >= 3 && std::tolower(static_cast<unsigned char>(t[0])) == 'g' &&
            std::tolower(static_cast<unsigned char>(t[1])) == 'p' && t[2] == '1') {
            w.gp1 = true;
            t = trim(t.substr(3));
        }
        if (!parse_hex(t, &w.value)) {
            *error = where(name, number) + "expected one hex word, got \"" + line + "\"";
            return false;
        }
        words->push_back(w);
    }
    return true;
}

bool send_gpu_words(const std::vector<GpuFileWord>& words, const std::string& name,
                    std::string* error) {
    for (const GpuFileWord& w : words) {
        // Words before the refused one have already reached the GPU.
        if (gpu_word_would_halt(w.gp1, w.value)) {
            char text[96];
            // The GP1 command is shown in six bits: word 0x43000000 prints as command 0x03.
            std::snprintf(
                text, sizeof text, "unknown %s command 0x%02X (word 0x%08X)", w.gp1 ? "GP1" : "GP0",
                unsigned(w.gp1 ? (w.value >> 24) & 0x3F : w.value >> 24), unsigned(w.value));
            *error = where(name, w.line) + text;
            return false;
        }
        if (w.gp1)
            gpu_write_gp1(w.value);
        else
            gpu_write_gp0(w.value);
    }
    return true;
}
