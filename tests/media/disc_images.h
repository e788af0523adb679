#pragma once
// Small disc images built byte by byte for the media tests.
#include <cstdint>
#include <string>
#include <vector>

namespace disc_test {

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kCooked = 2048;

// A byte that identifies (sector, offset), so a read from the wrong place shows.
inline char pattern_byte(uint32_t lba, uint32_t offset) {
    return static_cast<char>((lba * 7 + offset * 13 + 1) & 0xFF);
}

// A raw sector beginning with the sync pattern, its user data (offset 24) patterned.
inline std::string raw_sector(uint32_t lba) {
    std::string s(kRaw, '\0');
    for (uint32_t i = 0; i < kRaw; ++i)
        s[i] = pattern_byte(lba, i);
    s[0] = s[11] = '\0';
    for (int i = 1; i <= 10; ++i)
        s[i] = '\xFF';
    return s;
}

inline std::string raw_sectors(uint32_t count, uint32_t first_lba = 0) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i)
        s += raw_sector(first_lba + i);
    return s;
}

inline std::string cooked_sectors(uint32_t count) {
    std::string s(size_t(count) * kCooked, '\0');
    for (uint32_t lba = 0; lba < count; ++lba)
        for (uint32_t i = 0; i < kCooked; ++i)
            s[size_t(lba) * kCooked + i] = pattern_byte(lba, i);
    return s;
}

inline void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// One ISO 9660 directory record; `id` is written as given (";1" included when wanted).
inline std::string dir_record(const std::string& id, uint32_t lba, uint32_t size, bool dir) {
    size_t length = 33 + id.size();
    length += length & 1;
    std::string r(length, '\0');
    r[0] = static_cast<char>(length);
    put32(r, 2, lba);
    put32(r, 10, size);
    r[25] = dir ? 2 : 0;
    r[32] = static_cast<char>(id.size());
    r.replace(33, id.size(), id);
    return r;
}

// A 2,048-byte-sector image with a primary volume descriptor at sector 16.
struct CookedImage {
    std::string bytes;

    explicit CookedImage(uint32_t sectors) : bytes(size_t(sectors) * kCooked, '\0') {}

    void put(uint32_t lba, uint32_t offset, const std::string& data) {
        bytes.replace(size_t(lba) * kCooked + offset, data.size(), data);
    }
    void descriptor(const std::string& volume_id, uint32_t root_lba, uint32_t root_size) {
        std::string d(kCooked, '\0');
        d[0] = 1;
        d.replace(1, 5, "CD001");
        d[6] = 1;
        std::string id = volume_id;
        id.resize(32, ' ');
        d.replace(40, 32, id);
        put32(d, 158, root_lba);
        put32(d, 166, root_size);
        put(16, 0, d);
    }
    // Records packed into consecutive sectors from `lba`, never crossing a sector.
    void directory(uint32_t lba, const std::vector<std::string>& records) {
        uint32_t offset = 0;
        for (const std::string& r : records) {
            if (offset + r.size() > kCooked) {
                ++lba;
                offset = 0;
            }
            put(lba, offset, r);
            offset += static_cast<uint32_t>(r.size());
        }
    }
};

} // namespace disc_test
