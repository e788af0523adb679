/*
 * Prepares the fixture directory for the setup tests and supplies the readers and hash texts they
 * compare with. The first call to setup_fixture_dir in a process takes a file lock, compares the
 * generator script with a stamp holding the text that last ran successfully, and runs the script
 * again only when the two differ. Later calls return the cached path. Both hash helpers give
 * lower-case hex, so their results compare directly as strings.
 */
#include "setup_fixtures.h"

#include "setup/loomkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

const fs::path& setup_fixture_dir() {
    static const fs::path s_dir = [] {
        const fs::path script = fs::path(CORVANE_SOURCE_DIR) / "tests/setup/make_setup_fixtures.py";
        const fs::path dir = fs::path(CORVANE_BINARY_DIR) / "test_fixtures/setup";
        fs::create_directories(dir.parent_path());
        // Test processes run in parallel: one makes the fixtures, the others wait for it.
        const fs::path lock_path = dir.parent_path() / "setup.lock";
        const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << lock_path;
        const std::vector<uint8_t> script_bytes = read_bytes(script);
        const std::string text(script_bytes.begin(), script_bytes.end());
        const fs::path stamp = dir / "stamp";
        const std::vector<uint8_t> stamp_bytes = read_bytes(stamp);
        // A missing stamp reads as no bytes, so a fresh build differs from the script text and
        // runs it.
        if (std::string(stamp_bytes.begin(), stamp_bytes.end()) != text) {
            fs::remove_all(dir);
            const std::string cmd =
                CORVANE_PYTHON " '" + script.string() + "' '" + dir.string() + "'";
            // The old stamp went with the directory and a new one is written only on exit code 0,
            // so after a failure the next process tries again. The temporary stream is closed
            // within its statement, before the lock is released.
            if (std::system(cmd.c_str()) == 0)
                std::ofstream(stamp, std::ios::binary) << text;
            else
                ADD_FAILURE() << "fixture script failed: " << cmd;
        }
        if (lock >= 0) ::close(lock);
        return dir;
    }();
    return s_dir;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::vector<std::string>> read_manifest(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::string hex_of(const uint8_t* bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: the byte 0xa5 gives "a5".
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 15];
    }
    return s;
}

std::string crc32_text(const void* data, size_t n) {
    // Eight hex digits and the terminating NUL.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", loomkit_crc32_compute(data, n));
    return text;
}

std::string sha256_text(const void* data, size_t n) {
    uint8_t digest[32];
    loomkit_sha256_compute(data, n, digest);
    return hex_of(digest, 32);
}
