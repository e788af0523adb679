// A disc's SYSTEM.CNF and boot program through the start-up boot check, on an ISO 9660 image
// built around them. Input: one flag byte (bit 0: the disc has SYSTEM.CNF), a little-endian
// 16-bit SYSTEM.CNF length, SYSTEM.CNF's text, then the boot program's bytes. The program is
// stored where SYSTEM.CNF names it (folders made as needed), else as PSX.EXE in the root.
#include "frontend/disc_boot_file.h"
#include "fuzz/fuzz_input.h"
#include "media/disc/boot_rules.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kSector = 2048;

void put_both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

// A directory record for `name` (";1" added to files) at lba, size bytes; its length.
size_t record(uint8_t* out, const std::string& name, uint32_t lba, uint32_t size, bool folder) {
    const std::string id = folder ? name : name + ";1";
    const size_t length = (33 + id.size() + 1) & ~size_t(1);
    std::memset(out, 0, length);
    out[0] = uint8_t(length);
    put_both32(out + 2, lba);
    put_both32(out + 10, size);
    out[25] = folder ? 2 : 0;
    out[32] = uint8_t(id.size());
    std::memcpy(out + 33, id.data(), id.size());
    return length;
}

// The system area, the volume descriptor and its terminator (sectors 16, 17) and the root
// folder (sector 18); the files follow.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(19 * kSector, 0);
    uint32_t add(const uint8_t* data, size_t size) {
        const uint32_t lba = uint32_t(bytes.size() / kSector);
        bytes.resize(bytes.size() + (size + kSector - 1) / kSector * kSector, 0);
        if (size) std::memcpy(bytes.data() + size_t(lba) * kSector, data, size);
        return lba;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 64 * 1024) return 0;
    const bool has_cnf = data[0] & 1;
    size_t cnf_size = size_t(data[1]) | size_t(data[2]) << 8;
    if (cnf_size > size - 3) cnf_size = size - 3;
    const uint8_t* cnf = data + 3;
    const uint8_t* exe = cnf + cnf_size;
    const size_t exe_size = size - 3 - cnf_size;

    // Where the program goes: the path SYSTEM.CNF names when it names one, else PSX.EXE.
    BootConfig config;
    std::string path = BOOT_DEFAULT_PATH;
    if (has_cnf && boot_config_parse(cnf, uint32_t(cnf_size), &config) == BOOT_CNF_OK)
        path = config.path;
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t sep = path.find('\\', at);
        parts.push_back(path.substr(at, sep == std::string::npos ? sep : sep - at));
        if (sep == std::string::npos) break;
        at = sep + 1;
    }

    Image image;
    const uint32_t exe_lba = image.add(exe, exe_size);
    const uint32_t cnf_lba = has_cnf ? image.add(cnf, cnf_size) : 0;
    // The folders from the deepest up, each holding the next.
    uint8_t dir[kSector];
    uint32_t child_lba = exe_lba, child_size = uint32_t(exe_size);
    bool child_folder = false;
    for (size_t i = parts.size(); i-- > 1;) {
        std::memset(dir, 0, sizeof dir);
        size_t at = record(dir, std::string(1, '\0'), 0, kSector, true);
        at += record(dir + at, std::string(1, '\1'), 0, kSector, true);
        record(dir + at, parts[i], child_lba, child_size, child_folder);
        child_lba = image.add(dir, sizeof dir);
        child_size = kSector;
        child_folder = true;
    }
    std::memset(dir, 0, sizeof dir);
    size_t at = record(dir, std::string(1, '\0'), 18, kSector, true);
    at += record(dir + at, std::string(1, '\1'), 18, kSector, true);
    if (parts[0].size() < 200)
        at += record(dir + at, parts[0], child_lba, child_size, child_folder);
    if (has_cnf && at + 50 < kSector)
        record(dir + at, "SYSTEM.CNF", cnf_lba, uint32_t(cnf_size), false);
    std::memcpy(image.bytes.data() + 18 * kSector, dir, sizeof dir);
    uint8_t* pvd = image.bytes.data() + 16 * kSector;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    record(pvd + 156, std::string(1, '\0'), 18, kSector, true);
    uint8_t* end = image.bytes.data() + 17 * kSector;
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);

    const auto file = fuzz_write_file("disc.iso", image.bytes.data(), image.bytes.size());
    const DiscBootCheck check = check_disc_boot(file);
    // What the check passes the project's BIOS starts: the same rules read the same bytes.
    if (check.problem.empty()) {
        uint8_t header[BOOT_EXE_HEADER] = {};
        std::memcpy(header, exe, exe_size < sizeof header ? exe_size : sizeof header);
        BootExe boot;
        if (boot_exe_check(header, uint32_t(exe_size), &boot) != BOOT_EXE_OK ||
            boot.pc0 != check.entry)
            std::abort();
    }
    (void)system_cnf_problem(std::string(reinterpret_cast<const char*>(cnf), cnf_size));
    return 0;
}
