#include "mods/mod_stock_image.h"

#include "core/util/sha256.h"
#include "media/disc/disc_path_resolution.h"
#include "media/disc/iso_reader.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

namespace CorvaneV4 {

namespace {

std::string hex_digest(PsxSha256Context& ctx) {
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Whole-ISO readers also parse the volume; a bare open is all the hashing needs.
bool open_chd(const std::filesystem::path& path, PS1::ISOReader& reader) {
    return reader.Open(path.string());
}

} // namespace

bool has_extension(const std::filesystem::path& path, const char* lower_extension) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == lower_extension;
}

bool image_sha256(const std::filesystem::path& path, std::string& out, std::string* error) {
    out.clear();
    if (path.empty()) return true;
    const DiscPathResolution where = resolve_disc_path(path);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    if (has_extension(where.mount_path, ".chd")) {
        PS1::ISOReader reader;
        if (!open_chd(where.mount_path, reader))
            return fail(error, "cannot decode image fingerprint: " + where.mount_path.string());
        std::vector<uint8_t> sector(PS1::kRawSectorBytes);
        const uint32_t count = reader.GetSectorCount();
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader.ReadRawSector(lba, sector.data()))
                return fail(error, "cannot finish decoding image fingerprint: " +
                                       where.mount_path.string());
            psx_sha256_update(&ctx, sector.data(), sector.size());
        }
        out = hex_digest(ctx);
        return true;
    }
    return file_sha256(where.data_path, out, error);
}

namespace {

// "<size> <modification time ticks> " of the file that holds an image's bytes: the cache's key
// beside the path. Empty when the file cannot be looked at.
std::string image_stamp(const std::filesystem::path& path) {
    const DiscPathResolution where = resolve_disc_path(path);
    const std::filesystem::path& file =
        has_extension(where.mount_path, ".chd") ? where.mount_path : where.data_path;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return {};
    return std::to_string(size) + ' ' + std::to_string(time.time_since_epoch().count()) + ' ';
}

bool is_sha256_text(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

bool cached_image_sha256(const std::filesystem::path& path, const std::filesystem::path& cache_file,
                         std::string& out, std::string* error) {
    out.clear();
    if (path.empty()) return true;
    const std::string name = std::filesystem::absolute(path).lexically_normal().string();
    const std::string stamp = image_stamp(path);
    // One line per image: "<size> <time> <sha256> <path>".
    std::vector<std::string> kept;
    if (std::ifstream in{cache_file, std::ios::binary}) {
        std::string line;
        while (std::getline(in, line)) {
            const size_t digest_at = line.find(' ', line.find(' ') + 1);
            if (digest_at == std::string::npos || line.size() < digest_at + 66 ||
                line[digest_at + 65] != ' ')
                continue;
            const std::string digest = line.substr(digest_at + 1, 64);
            if (!is_sha256_text(digest)) continue;
            if (line.compare(digest_at + 66, std::string::npos, name) == 0) {
                if (!stamp.empty() && line.compare(0, digest_at + 1, stamp) == 0) {
                    out = digest;
                    return true;
                }
                continue; // the image changed: its line is replaced below
            }
            kept.push_back(line);
        }
    }
    if (!image_sha256(path, out, error)) return false;
    if (stamp.empty() || stamp != image_stamp(path)) return true; // changed while read
    std::string text;
    for (const std::string& line : kept)
        text += line + '\n';
    text += stamp + out + ' ' + name + '\n';
    std::error_code ec;
    std::filesystem::create_directories(cache_file.parent_path(), ec);
    platform::write_file_atomic(cache_file.string(), text);
    return true;
}

bool file_sha256(const std::filesystem::path& path, std::string& out, std::string* error) {
    out.clear();
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    std::string why;
    if (platform::regular_file_kind(path.string(), &why) == platform::FileKind::Other)
        return fail(error, "cannot fingerprint image: " + why); // a fifo or /dev/zero never ends
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot fingerprint image: " + path.string());
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0)
            psx_sha256_update(&ctx, block.data(), static_cast<uint64_t>(in.gcount()));
    }
    if (!in.eof()) return fail(error, "cannot finish fingerprinting image: " + path.string());
    out = hex_digest(ctx);
    return true;
}

std::filesystem::path stock_image_byte_file(const std::filesystem::path& disc_path,
                                            std::string* error) {
    if (!has_extension(disc_path, ".cue")) return disc_path;
    std::string why;
    if (platform::regular_file_kind(disc_path.string(), &why) == platform::FileKind::Other) {
        fail(error, "cannot open disc CUE: " + why);
        return {};
    }
    std::ifstream in(disc_path);
    if (!in) {
        fail(error, "cannot open disc CUE: " + disc_path.string());
        return {};
    }
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t i = 0;
        while (i < line.size() && blank(line[i]))
            ++i;
        if (line.size() - i < 5) continue;
        std::string word = line.substr(i, 4);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (word != "FILE") continue;
        i += 4;
        while (i < line.size() && blank(line[i]))
            ++i;
        std::string name;
        if (i < line.size() && line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            size_t end = i;
            while (end < line.size() && !blank(line[end]))
                ++end;
            name = line.substr(i, end - i);
        }
        return (disc_path.parent_path() / name).lexically_normal();
    }
    fail(error, "disc CUE has no source file: " + disc_path.string());
    return {};
}

bool prove_overlay(const std::filesystem::path& disc_path, const ModResolution::Overlay& overlay,
                   std::string* error) {
    const bool user = overlay.target == ModPatchTarget::disc_user;
    const uint64_t size = user ? PS1::kUserDataBytes : PS1::kRawSectorBytes;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    uint64_t offset = overlay.offset;
    uint64_t left = overlay.payload.size();
    if (has_extension(disc_path, ".chd")) {
        PS1::ISOReader reader;
        if (!open_chd(disc_path, reader))
            return fail(error, "cannot open stock CHD range: " + disc_path.string());
        std::vector<uint8_t> sector(PS1::kRawSectorBytes);
        while (left > 0) {
            const uint64_t lba = offset / size;
            const uint64_t start = offset % size;
            if (lba >= reader.GetSectorCount())
                return fail(error, "overlay expected range exceeds stock CHD");
            const uint32_t n = static_cast<uint32_t>(lba);
            if (!(user ? reader.ReadSector(n, sector.data())
                       : reader.ReadRawSector(n, sector.data())))
                return fail(error, "cannot decode stock CHD overlay range");
            const uint64_t take = std::min(size - start, left);
            psx_sha256_update(&ctx, sector.data() + start, take);
            offset += take;
            left -= take;
        }
    } else {
        const std::filesystem::path file = stock_image_byte_file(disc_path, error);
        if (file.empty()) return false;
        std::ifstream in(file, std::ios::binary);
        if (!in) return fail(error, "cannot open stock image range: " + file.string());
        in.seekg(0, std::ios::end);
        const std::streamoff end = in.tellg();
        if (end < 0) return fail(error, "cannot size stock image: " + file.string());
        const uint64_t file_size = static_cast<uint64_t>(end);
        const bool map_user = user && file_size != 0 && file_size % PS1::kRawSectorBytes == 0;
        std::vector<char> block(PS1::kUserDataBytes);
        while (left > 0) {
            uint64_t at = offset;
            uint64_t take = std::min<uint64_t>(left, PS1::kUserDataBytes);
            if (map_user) {
                at = (offset & 0x7FF) + (offset / 2048) * PS1::kRawSectorBytes + 24;
                take = std::min<uint64_t>(take, 2048 - (offset & 0x7FF));
            }
            if (at + take > file_size)
                return fail(error, "overlay expected range exceeds stock image");
            in.clear();
            in.seekg(static_cast<std::streamoff>(at));
            in.read(block.data(), static_cast<std::streamsize>(take));
            if (static_cast<uint64_t>(in.gcount()) != take)
                return fail(error, "cannot read stock image overlay range");
            psx_sha256_update(&ctx, block.data(), take);
            offset += take;
            left -= take;
        }
    }
    if (hex_digest(ctx) != overlay.expected_sha256)
        return fail(error, overlay.package + "/" + overlay.feature +
                               ": stock overlay range checksum failed");
    return true;
}

} // namespace CorvaneV4
