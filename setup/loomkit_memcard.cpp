// The blank memory card: header frame, fifteen free directory frames, the empty broken-sector
// list, a copy of the header at the end of block 0, and fifteen erased data blocks.
#include "setup/loomkit.h"
#include "setup/launcher_files.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFrame = 128;
constexpr size_t kBlock = 64 * kFrame;

void set_frame_checksum(uint8_t* frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i)
        x ^= frame[i];
    frame[kFrame - 1] = x;
}

// Writes the bytes to a unique temporary beside the path and links it in under the final name,
// which fails when the name is taken: a new file never replaces an existing one, and a failed
// write leaves no half-written card behind.
bool write_new_file(const std::string& path, const uint8_t* data, size_t size) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return false;
    std::string tmp;
    const int fd = platform::open_temp_beside(path, &tmp);
    if (fd < 0) return false;
    bool ok = lm_write_all(fd, data, size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::link(tmp.c_str(), path.c_str()) == 0;
    ::unlink(tmp.c_str());
    return ok;
}

} // namespace

extern "C" void loomkit_memcard_build_image(uint8_t image[kLoomkitMemcardSize]) {
    std::memset(image, 0, kBlock);
    std::memset(image + kBlock, 0xFF, kLoomkitMemcardSize - kBlock);
    uint8_t* header = image;
    header[0] = 'M';
    header[1] = 'C';
    set_frame_checksum(header);
    for (size_t f = 1; f <= 15; ++f) {
        uint8_t* dir = image + f * kFrame;
        dir[0] = 0xA0; // free block
        dir[8] = 0xFF; // no next block
        dir[9] = 0xFF;
        set_frame_checksum(dir);
    }
    for (size_t f = 16; f <= 35; ++f) {
        uint8_t* broken = image + f * kFrame;
        std::memset(broken, 0xFF, 4); // no broken sector
        broken[8] = 0xFF;
        broken[9] = 0xFF;
        set_frame_checksum(broken);
    }
    std::memcpy(image + 63 * kFrame, header, kFrame);
}

extern "C" int loomkit_memcard_format_file(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    std::vector<uint8_t> image;
    try {
        image.resize(kLoomkitMemcardSize);
    } catch (...) {
        return -1;
    }
    loomkit_memcard_build_image(image.data());
    return write_new_file(path, image.data(), image.size()) ? 0 : -1;
}
