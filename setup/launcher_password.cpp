// Password saves: a twelve-digit password shown and edited in the launcher, stored either as a
// checksummed record inside a save file or as a plain text line.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr char kLmKelPassMagic[8] = "KELPASS";
constexpr size_t kRecordSize = 22;

uint8_t password_checksum(const uint8_t digits[12]) {
    unsigned h = digits[0] ^ 0x9Au;
    for (int i = 1; i < 12; ++i)
        h = (h * 33u) ^ digits[i];
    return uint8_t(h & 0xFF);
}

bool read_record(const LauncherModel* m, uint8_t digits[12]) {
    FILE* f = std::fopen(m->password_save_path, "rb");
    if (f == nullptr) return false;
    uint8_t rec[kRecordSize];
    bool ok =
        (m->password_save_offset <= 0 || std::fseek(f, m->password_save_offset, SEEK_SET) == 0) &&
        std::fread(rec, 1, kRecordSize, f) == kRecordSize;
    std::fclose(f);
    if (!ok || std::memcmp(rec, kLmKelPassMagic, 8) != 0 || rec[8] != 1) return false;
    for (int i = 0; i < 12; ++i) {
        if (rec[9 + i] < 1 || rec[9 + i] > 8) return false;
        digits[i] = rec[9 + i];
    }
    return password_checksum(digits) == rec[21];
}

// The twelve digits 1..8 of a typed password; separators are spaces, tabs, line ends and '-'.
bool parse_password(const char* text, uint8_t digits[12]) {
    int count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-') continue;
        if (c < '1' || c > '8' || count == 12) return false;
        digits[count++] = uint8_t(c - '0');
    }
    return count == 12;
}

std::string read_all(const char* path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = bool(in);
    return exists ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

} // namespace

extern "C" void launcher_model_password_reload(LauncherModel* m) {
    if (m == nullptr) return;
    m->password_text[0] = '\0';
    if (m->password_save_path != nullptr && m->password_save_path[0] != '\0') {
        uint8_t d[12];
        if (read_record(m, d))
            std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u",
                          d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (m->password_text_path == nullptr || m->password_text_path[0] == '\0') return;
    FILE* f = std::fopen(m->password_text_path, "rb");
    if (f == nullptr) return;
    char line[128] = {0};
    if (std::fgets(line, sizeof line, f) != nullptr) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
            line[--n] = '\0';
        lm_set(m->password_text, line);
    }
    std::fclose(f);
}

extern "C" void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (m == nullptr) return;
    if (text == nullptr) text = "";
    if (m->password_save_path != nullptr && m->password_save_path[0] != '\0') {
        uint8_t digits[12];
        if (!parse_password(text, digits)) return;
        bool exists = false;
        std::string file = read_all(m->password_save_path, exists);
        const size_t offset = m->password_save_offset > 0 ? size_t(m->password_save_offset) : 0;
        const size_t padded = m->password_save_size > 0 ? size_t(m->password_save_size) : 2048;
        const size_t needed = std::max(padded, offset + kRecordSize);
        if (file.size() < needed) file.resize(needed, '\0');
        uint8_t rec[kRecordSize] = {0};
        std::memcpy(rec, kLmKelPassMagic, 7);
        rec[8] = 1;
        std::memcpy(rec + 9, digits, 12);
        rec[21] = password_checksum(digits);
        std::memcpy(file.data() + offset, rec, kRecordSize);
        // The save is replaced whole, so a failed write never leaves a half-updated file.
        std::string why;
        if (!platform::write_file_atomic(m->password_save_path, file, &why))
            lm_log("cannot save the password: %s", why.c_str());
        launcher_model_password_reload(m);
        return;
    }
    if (m->password_text_path == nullptr || m->password_text_path[0] == '\0') return;
    std::string why;
    if (!platform::write_file_atomic(m->password_text_path, std::string(text) + "\n", &why))
        lm_log("cannot save the password: %s", why.c_str());
    launcher_model_password_reload(m);
}
