#pragma once
// Sectors of an image file read ahead of a reader going through it in order: one large read
// instead of a system call per sector. Only a read that continues the previous one is served
// from what was read ahead, so a seek always goes to the file and a run never sees bytes read
// before it began.
#include <cstdint>
#include <memory>

namespace PS1 {

class SectorReadAhead {
  public:
    // Sectors fetched by one read ahead: 32 raw sectors are 73.5 KiB.
    static constexpr uint32_t kSectors = 32;

    // `bytes` of the sector `index` of file `file_id` (an id the caller keeps stable, with
    // `sector_count` sectors of `sector_bytes` each), from `skip` bytes into it. `lba` is the
    // sector's place on the disc, which tells a read in order from a seek. False when the file
    // cannot give them; then the next read counts as a seek.
    bool Read(int fd, uint32_t file_id, uint32_t index, uint32_t sector_count,
              uint32_t sector_bytes, uint32_t lba, uint32_t skip, uint32_t bytes, uint8_t* out);
    void Forget();
    // Reads made of the image files, for tests of how a run of sectors is read.
    uint64_t FileReads() const { return file_reads; }

  private:
    void Fill(int fd, uint32_t file_id, uint32_t index, uint32_t sector_count,
              uint32_t sector_bytes);
    bool Holds(uint32_t file_id, uint32_t index, uint32_t sector_bytes) const;

    std::unique_ptr<uint8_t[]> buf; // made on the first run in order, then reused
    uint32_t file = UINT32_MAX;     // whose sectors `buf` holds
    uint32_t first = 0;             // the file's sector index of buf[0]
    uint32_t count = 0;             // whole sectors held
    uint32_t held_bytes = 0;        // sector size of what is held
    uint32_t next_lba = UINT32_MAX; // the sector a read in order asks for next
    uint64_t file_reads = 0;
};

} // namespace PS1
