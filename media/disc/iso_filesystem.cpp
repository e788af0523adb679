// ISO 9660 directory listing and file reads on an open disc image.
#include "media/disc/iso_reader.h"

#include "media/disc/host_files.h"

#include <algorithm>
#include <cstring>

namespace PS1 {
namespace {

constexpr uint32_t kMinRecordBytes = 33;

uint32_t sectors_for(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + kUserDataBytes - 1) / kUserDataBytes);
}

} // namespace

uint32_t ISOReader::Read733(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out) {
    const uint32_t length = record[0];
    if (length < kMinRecordBytes) return false;
    out.lba = Read733(record + 2);
    out.size = Read733(record + 10);
    out.is_directory = (record[25] & 0x02) != 0;
    // A damaged identifier length must not carry the name past the record.
    const uint32_t id_length = std::min<uint32_t>(record[32], length - kMinRecordBytes);
    if (id_length == 0) return false;
    const uint8_t* id = record + kMinRecordBytes;
    if (id_length == 1 && id[0] == 0x00) {
        out.name = ".";
    } else if (id_length == 1 && id[0] == 0x01) {
        out.name = "..";
    } else {
        out.name.clear();
        for (uint32_t i = 0; i < id_length && id[i] != ';'; ++i)
            out.name.push_back(static_cast<char>(id[i]));
    }
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> entries;
    if (!is_open || size == 0 || lba == 0) return entries;
    const uint32_t sectors = sectors_for(size);
    // A directory cannot extend past the image; checking first keeps a damaged size from
    // asking for gigabytes of buffer.
    const uint32_t count = GetSectorCount();
    if (lba >= count || sectors > count - lba) return entries;

    std::vector<uint8_t> buf(uint64_t(sectors) * kUserDataBytes, 0);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + i, buf.data() + uint64_t(i) * kUserDataBytes)) return {};

    uint64_t offset = 0;
    while (offset < size) {
        const uint8_t length = buf[offset];
        if (length == 0) {
            // Records never cross a sector; the rest of this sector is padding.
            if (offset % kUserDataBytes == 0) break;
            offset = (offset / kUserDataBytes + 1) * kUserDataBytes;
            continue;
        }
        const uint64_t record = offset;
        offset += length;
        if (offset > buf.size()) break;
        ISOFileEntry entry;
        if (!ParseDirectoryRecord(buf.data() + record, entry)) continue;
        if (entry.name == "." || entry.name == "..") continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!is_open) return {};
    if (directory.empty()) return ListFilesByLBA(root_lba, root_size);
    const std::string wanted = CorvaneV4::ascii_upper(directory);
    for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size)) {
        if (e.is_directory && CorvaneV4::ascii_upper(e.name) == wanted)
            return ListFilesByLBA(e.lba, e.size ? e.size : kUserDataBytes);
    }
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& out) {
    if (!is_open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    const std::string directory = sep == std::string::npos ? "" : path.substr(0, sep);
    const std::string wanted =
        CorvaneV4::ascii_upper(sep == std::string::npos ? path : path.substr(sep + 1));
    for (const ISOFileEntry& e : ListFiles(directory)) {
        if (CorvaneV4::ascii_upper(e.name) == wanted) {
            out = e;
            return true;
        }
    }
    return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buf, uint64_t max) {
    ISOFileEntry entry;
    if (!buf || !FindFile(path, entry)) return 0;
    const uint64_t n = std::min<uint64_t>(max, entry.size);
    uint8_t sector[kUserDataBytes];
    uint64_t copied = 0;
    for (uint32_t i = 0; copied < n; ++i) {
        if (!ReadSector(entry.lba + i, sector)) break;
        const uint64_t chunk = std::min<uint64_t>(kUserDataBytes, n - copied);
        std::memcpy(buf + copied, sector, chunk);
        copied += chunk;
    }
    return copied;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

} // namespace PS1
