#include "media/disc/sector_read_ahead.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace PS1 {
namespace {

constexpr uint32_t kLargestSectorBytes = 2352;

// Up to `bytes` at `offset`, as many as the file gives before its end or an error.
uint32_t read_file_at(int fd, uint64_t offset, uint8_t* out, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

} // namespace

void SectorReadAhead::Forget() {
    file = UINT32_MAX;
    count = 0;
    next_lba = UINT32_MAX;
}

// Whatever whole sectors the file gives from `index` on: a file cut short since it was opened,
// or an error part way, holds fewer, and a sector past them is read on its own.
void SectorReadAhead::Fill(int fd, uint32_t file_id, uint32_t index, uint32_t sector_count,
                           uint32_t sector_bytes) {
    if (!buf) buf.reset(new uint8_t[size_t(kSectors) * kLargestSectorBytes]);
    const uint32_t want =
        (sector_count - index < kSectors ? sector_count - index : kSectors) * sector_bytes;
    const uint64_t offset = uint64_t(index) * sector_bytes;
    const uint32_t done = read_file_at(fd, offset, buf.get(), want);
    ++file_reads;
    file = file_id;
    first = index;
    count = done / sector_bytes;
    held_bytes = sector_bytes;
}

bool SectorReadAhead::Holds(uint32_t file_id, uint32_t index, uint32_t sector_bytes) const {
    return file == file_id && held_bytes == sector_bytes && index >= first && index - first < count;
}

bool SectorReadAhead::Read(int fd, uint32_t file_id, uint32_t index, uint32_t sector_count,
                           uint32_t sector_bytes, uint32_t lba, uint32_t skip, uint32_t bytes,
                           uint8_t* out) {
    const bool in_order = lba == next_lba;
    next_lba = lba + 1;
    if (in_order) {
        if (!Holds(file_id, index, sector_bytes))
            Fill(fd, file_id, index, sector_count, sector_bytes);
        if (Holds(file_id, index, sector_bytes)) {
            std::memcpy(out, buf.get() + size_t(index - first) * sector_bytes + skip, bytes);
            return true;
        }
    } else {
        // What was read ahead may have changed in the file since; the new run reads it afresh.
        file = UINT32_MAX;
        count = 0;
    }
    ++file_reads;
    // A file cut short since it was opened reads short, and the sector fails.
    if (read_file_at(fd, uint64_t(index) * sector_bytes + skip, out, bytes) == bytes) return true;
    Forget();
    return false;
}

} // namespace PS1
