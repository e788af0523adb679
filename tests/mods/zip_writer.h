#pragma once
// A small ZIP writer for the store tests: stored or raw-deflated entries (zlib), central
// directory and end record, nothing else.
#include "core/util/crc32.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace mods_test {

struct ZipInput {
    std::string name;
    std::string data;
    bool deflate = true;
    // When not empty: stored as the entry's deflate stream in place of zlib's, with `data`
    // still giving the declared size and CRC.
    std::string stream = {};
};

inline void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string raw_deflate(const std::string& data) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string build_zip(const std::vector<ZipInput>& entries) {
    std::string body, directory;
    for (const ZipInput& e : entries) {
        const std::string packed =
            !e.stream.empty() ? e.stream : (e.deflate ? raw_deflate(e.data) : e.data);
        const uint32_t crc = crc32_compute(e.data.data(), e.data.size());
        const uint32_t offset = static_cast<uint32_t>(body.size());
        const auto common = [&](std::string& out) {
            put16(out, 20); // version needed
            put16(out, 0);  // flags
            put16(out, e.deflate ? 8 : 0);
            put32(out, 0); // time and date
            put32(out, crc);
            put32(out, static_cast<uint32_t>(packed.size()));
            put32(out, static_cast<uint32_t>(e.data.size()));
            put16(out, static_cast<uint32_t>(e.name.size()));
            put16(out, 0); // extra
        };
        put32(body, 0x04034B50);
        common(body);
        body += e.name + packed;
        put32(directory, 0x02014B50);
        put16(directory, 20); // made by
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += e.name;
    }
    std::string zip = body + directory;
    put32(zip, 0x06054B50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<uint32_t>(entries.size()));
    put16(zip, static_cast<uint32_t>(entries.size()));
    put32(zip, static_cast<uint32_t>(directory.size()));
    put32(zip, static_cast<uint32_t>(body.size()));
    put16(zip, 0);
    return zip;
}

} // namespace mods_test
