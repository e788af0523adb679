#pragma once
// A disc image on the host as a run of 2,352-byte sectors and a track list. LBA 0 is the first
// sector stored in the image (the drive adds the 150-sector lead-in when it speaks MSF).
#include "media/disc/sector_read_ahead.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool is_audio = false;
    uint32_t start_lba = 0;  // INDEX 01
    uint32_t pregap_lba = 0; // INDEX 00; equal to start_lba without a pregap
};

// One track file: contiguous with its neighbours, geometry taken from its size.
struct BinSegment {
    std::string path;
    int fd = -1; // open while the reader is; read positioned, never seeked
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false; // 2,352-byte sectors; else 2,048-byte user data only
};

struct ISOFileEntry {
    std::string name; // identifier without its ";version" suffix
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

struct CHDState; // compressed images, media/disc/chd_image.h

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserDataBytes = 2048;

// Not thread-safe: reads share the segments' streams and what was read ahead of them. Each user
// opens its own.
class ISOReader {
  public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    // A .chd file, a .cue sheet (every FILE one segment) or a single image file. On failure
    // GetLastError() says why; ImageDamaged() tells an image that exists but cannot be what it
    // claims (truncated, too short, tracks past its end, a CHD that does not decode) from one
    // that could not be found or opened.
    bool Open(const std::string& path);
    const std::string& GetLastError() const { return last_error; }
    bool ImageDamaged() const { return damaged; }
    // The file is packed (an archive or a compressed image) and must be unpacked first.
    bool ImagePacked() const { return packed; }
    // After a failed read of an open CHD: "hunk <n> is damaged (<reason>)" for the last hunk that
    // did not decode; empty when no hunk has failed (or the image is no CHD).
    std::string DamagedHunk() const;
    void Close();
    bool IsOpen() const { return is_open; }

    bool ReadSector(uint32_t lba, uint8_t* out);    // 2,048 bytes of user data
    bool ReadRawSector(uint32_t lba, uint8_t* out); // the whole 2,352-byte sector
    uint32_t GetSectorCount() const;
    // Reads made of the image files so far (a run in order is read several sectors at a time).
    uint64_t FileReads() const { return ahead.FileReads(); }

    // Track arguments are track numbers, not indexes; an unknown number gives 0 / false.
    int TrackCount() const { return static_cast<int>(tracks.size()); }
    uint32_t TrackStartLBA(int track) const;
    uint32_t TrackPregapLBA(int track) const;
    bool TrackIsAudio(int track) const;
    BinSegment* SegmentForLBA(uint32_t lba);
    // The open descriptor of one of the image's files, -1 when the reader does not hold it.
    int FileDescriptor(const std::string& path) const;

    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    // Root directory extent: LBA in the low 32 bits, byte length in the high 32 bits.
    uint64_t GetRootDirectory() const { return static_cast<uint64_t>(root_size) << 32 | root_lba; }
    bool ParseVolumeDescriptor();

    // ISO 9660 access on the data track (media/disc/iso_filesystem.cpp). Lookups are shallow: the
    // root, or one directory directly below it.
    static uint32_t Read733(const uint8_t* p);
    // `record` must hold at least the record length given by its first byte.
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& out);
    uint64_t ReadFile(const std::string& path, uint8_t* buf, uint64_t max);
    uint32_t GetFileSize(const std::string& path);

  private:
    const CDTrack* FindTrack(int number) const;
    bool OpenSegments(const std::vector<std::string>& files,
                      const std::vector<uint32_t>& sector_bytes);
    bool Fail(std::string message, bool image_damaged);
    bool ReadFromSegment(const BinSegment& seg, uint32_t lba, uint32_t skip, uint32_t bytes,
                         uint8_t* out);

    bool is_open = false;
    bool damaged = false;
    bool packed = false;
    std::string last_error;
    std::string volume_id;
    std::string bin_path;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::unique_ptr<CHDState> chd;
    SectorReadAhead ahead;
};

} // namespace PS1
