// Savestate images of fixed frames, taken by the real program run headless: the bundled demo, and
// the large test ROM, each with its kernel routines run natively and then interpreted, save at
// fixed frames (PSX_SAVE_AT_FRAMES). Every section of each image, inflated, must have the SHA-256
// that savestate_frames.txt holds, so a change that moves code or state without meaning to change
// the machine shows here, named by section. The image holds no wall-clock time, host path or host
// address, so nothing is left out: the header's words are the format's constants, the BIOS
// checksum and the entry address, all the same on every run and in every build.
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"

#include "core/util/sha256.h"
#include "state/boot_state.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kTable = fs::path(CORVANE_STATE_TESTS) / "golden/savestate_frames.txt";

// Section names by id (index 0 is the header; the whole-image check is verified, not digested).
const char* const kSectionNames[] = {"header",  "cpu",    "ram",   "scratchpad", "interrupts",
                                     "timers",  "cycles", "gpu",   "vram",       "spu",
                                     "spu_ram", "cdrom",  "dma",   "sio",        "dirty_ram",
                                     "mdec",    "icache", nullptr, "events"};
static_assert(std::size(kSectionNames) == BOOT_STATE_SEC_EVENTS + 1);
static_assert(BOOT_STATE_SEC_CHECK == 17);
constexpr size_t kDigestedSections = std::size(kSectionNames) - 1;

// One headless run of a program and the frames it saves at.
struct Case {
    const char* name;
    const char* program; // CORVANE_PROGRAM or CORVANE_BIGBIOS_PROGRAM
    bool bigbios;        // boots the large test ROM (else the bundled BIOS and its demo)
    const char* kernel_bless;
    std::vector<uint64_t> frames; // the i-th saves slot i
};

const Case kCases[] = {
    {"demo", CORVANE_PROGRAM, false, "1", {30, 160}},
    {"demo-kernel-interpreted", CORVANE_PROGRAM, false, "0", {30, 160}},
    // The ROM's whole run ends soon after its first vertical blank: that frame is its one image.
    {"bigbios-native", CORVANE_BIGBIOS_PROGRAM, true, "1", {1}},
    {"bigbios-interpreted", CORVANE_BIGBIOS_PROGRAM, true, "0", {1}},
};

std::string hex(const uint8_t* digest) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

std::string sha256(const uint8_t* data, size_t size) {
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    return hex(digest);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Section name -> SHA-256 of its inflated payload, with the header's; empty with `why` set when
// the file does not follow the format.
std::map<std::string, std::string> section_digests(const std::string& file, std::string* why) {
    std::map<std::string, std::string> out;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const size_t size = file.size();
    if (size < BOOT_STATE_HEADER_BYTES) {
        *why = "short header";
        return {};
    }
    uint32_t count = le32(data + 28);
    // The closing whole-image check covers the file, not the machine: it is verified here, and
    // the header read as the same image without it.
    uint8_t header[BOOT_STATE_HEADER_BYTES];
    std::memcpy(header, data, sizeof header);
    const size_t check_at = size - BOOT_STATE_SECTION_HEAD_BYTES - 4;
    if (count == BOOT_STATE_SECTION_COUNT && size > check_at &&
        le32(data + check_at) == BOOT_STATE_SEC_CHECK) {
        uLong crc = crc32(crc32(0, nullptr, 0), data, 32);
        crc = crc32(crc, data + BOOT_STATE_HEADER_BYTES, uInt(check_at - BOOT_STATE_HEADER_BYTES));
        if (uint32_t(crc) != le32(data + check_at + BOOT_STATE_SECTION_HEAD_BYTES)) {
            *why = "image check differs";
            return {};
        }
        --count;
        header[28] = uint8_t(count);
    }
    out["header"] = sha256(header, BOOT_STATE_HEADER_BYTES);
    size_t at = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < BOOT_STATE_SECTION_HEAD_BYTES) {
            *why = "section head cut";
            return {};
        }
        const uint32_t id = le32(data + at);
        // The low half says how the payload is stored; the high half is its layout version.
        const uint32_t encoding = le32(data + at + 4) & 0xFFFF;
        const uint64_t length = uint64_t(le32(data + at + 8)) | uint64_t(le32(data + at + 12))
                                                                    << 32;
        at += BOOT_STATE_SECTION_HEAD_BYTES;
        if (length > size - at || id == 0 || id >= std::size(kSectionNames) || !kSectionNames[id]) {
            *why = "section " + std::to_string(id) + " cut or unknown";
            return {};
        }
        const uint8_t* payload = data + at;
        at += size_t(length);
        if (encoding == 0) {
            out[kSectionNames[id]] = sha256(payload, size_t(length));
            continue;
        }
        if (encoding != 1 || length < 4) {
            *why = "section " + std::to_string(id) + " encoding " + std::to_string(encoding);
            return {};
        }
        std::vector<uint8_t> raw(le32(payload));
        uLongf got = uLongf(raw.size());
        if (uncompress(raw.data(), &got, payload + 4, uLong(length - 4)) != Z_OK ||
            got != raw.size()) {
            *why = "section " + std::to_string(id) + " does not inflate";
            return {};
        }
        out[kSectionNames[id]] = sha256(raw.data(), raw.size());
    }
    if (at != size && at != check_at) *why = "bytes after the last section";
    return *why == "" ? out : std::map<std::string, std::string>{};
}

// The table: "<case> <frame> <section> <sha256>" per line, '#' starts a comment.
using Table = std::map<std::string, std::string>; // "<case> <frame> <section>" -> digest

Table read_table() {
    Table table;
    std::ifstream in(kTable);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, frame, section, digest;
        if (words >> name >> frame >> section >> digest)
            table[name + " " + frame + " " + section] = digest;
    }
    return table;
}

void write_table(const Table& table) {
    std::ofstream out(kTable);
    out << "# SHA-256 of each inflated section of the savestate images savestate_frames_test.cpp\n"
           "# takes: case, frame, section, digest. Rewritten by the test with\n"
           "# CORVANE_UPDATE_GOLDEN=1, only after a change that is meant to change the machine.\n";
    for (const auto& [key, digest] : table)
        out << key << " " << digest << "\n";
}

struct Outcome {
    int status = -1;
    std::string err;
    std::vector<std::string> images; // by slot
};

class SavestateFrames : public TempDirTest {
  protected:
    fs::path home(const Case& c) const { return dir() / c.name; }

    // Starts the program headless in a folder of the case's own; returns its process.
    pid_t start(const Case& c) {
        const fs::path cards = home(c) / "cards";
        fs::create_directories(home(c) / "work");
        fs::create_directories(home(c) / "bin/bios");
        const fs::path exe = home(c) / "bin/corvane";
        std::error_code ec;
        fs::create_hard_link(c.program, exe, ec);
        if (ec) fs::copy_file(c.program, exe);
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      home(c) / "bin/bios/corvane_bios.bin");
        std::string frames;
        for (uint64_t f : c.frames)
            frames += (frames.empty() ? "" : ",") + std::to_string(f);
        std::vector<std::string> args{exe.string(), "--headless",    "--renderer",
                                      "software",   "--memcard-dir", cards.string()};
        if (c.bigbios) {
            args.push_back("--bios");
            args.push_back(std::string(CORVANE_GUEST_DIR) + "/bigbios.bin");
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(home(c) / "work", home(c) / "stdout.txt", home(c) / "stderr.txt"))
                _exit(127);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_LOAD_SLOT"})
                unsetenv(name);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("PSX_SAVE_AT_FRAMES", frames.c_str(), 1);
            setenv("PSX_KERNEL_BLESS", c.kernel_bless, 1);
            exec_program(args);
        }
        return pid;
    }

    // Waits for the run (two minutes at most) and reads what it left: its standard error and
    // the image of each slot it saved.
    Outcome finish(const Case& c, pid_t pid) {
        Outcome o;
        bool timed_out = false;
        o.status = wait_for_exit(pid, std::chrono::minutes(2), &timed_out);
        if (timed_out) ADD_FAILURE() << c.name << ": the program did not end within two minutes";
        o.err = read_file_bytes(home(c) / "stderr.txt");
        const fs::path cards = home(c) / "cards";
        for (size_t slot = 0; slot < c.frames.size(); ++slot) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "_slot%02zu.pst", slot);
            std::string image;
            if (fs::exists(cards))
                for (const auto& e : fs::recursive_directory_iterator(cards))
                    if (e.path().filename().string().ends_with(suffix))
                        image = read_file_bytes(e.path());
            o.images.push_back(image);
        }
        return o;
    }
};

TEST_F(SavestateFrames, EachSectionOfTheImagesAtFixedFramesKeepsItsDigest) {
    const bool update = std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr;
    const Table expected = read_table();
    Table actual;
    // The runs go side by side: each is one process of its own.
    std::vector<pid_t> pids;
    for (const Case& c : kCases)
        pids.push_back(start(c));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        const Outcome o = finish(c, pids[i]);
        // Every run is waited for before the case ends, whatever failed.
        EXPECT_EQ(o.status, 0) << o.err;
        if (o.status != 0) continue;
        for (size_t slot = 0; slot < c.frames.size(); ++slot) {
            const std::string frame = std::to_string(c.frames[slot]);
            const std::string asked =
                "corvane: saving slot " + std::to_string(slot) + " at frame " + frame + "\n";
            EXPECT_NE(o.err.find(asked), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("savestate: SAVED slot " + std::to_string(slot) + " @ pc=0x"),
                      std::string::npos)
                << o.err;
            std::string why;
            const auto digests = section_digests(o.images[slot], &why);
            EXPECT_EQ(why, "") << "slot " << slot;
            EXPECT_EQ(digests.size(), kDigestedSections) << "slot " << slot;
            for (const auto& [section, digest] : digests) {
                const std::string key = std::string(c.name) + " " + frame + " " + section;
                actual[key] = digest;
                if (update) continue;
                const auto it = expected.find(key);
                if (it == expected.end())
                    ADD_FAILURE() << key << ": not in " << kTable;
                else if (it->second != digest)
                    ADD_FAILURE() << c.name << " at frame " << frame << ": " << section
                                  << " differs (expected " << it->second << ", got " << digest
                                  << ")";
            }
        }
    }
    if (update) {
        write_table(actual);
        return;
    }
    for (const auto& [key, digest] : expected)
        EXPECT_TRUE(actual.count(key)) << key << ": in the table but not taken";
}

} // namespace
