/*
 * Prepares the disc images the tests read and offers helpers for names and raw bytes. The first
 * request in a process takes a file lock, compares the stamp with the text of the two Python
 * scripts and runs the generator if they differ; later requests return the stored path. The stamp
 * is written only after success, so an interrupted run is repeated.
 */
#include "chd_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The scripts' own text marks a finished directory, so a changed script remakes it.
std::string script_text(const fs::path& script) {
    std::ifstream in(script, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

const fs::path& disc_fixture_dir() {
    static const fs::path s_dir = [] {
        const fs::path script = fs::path(CORVANE_SOURCE_DIR) / "tests/media/make_disc_fixtures.py";
        const fs::path dir = fs::path(CORVANE_BINARY_DIR) / "test_fixtures/discs";
        // Only the parent is made here: the lock file lives there, outside the directory that
        // remove_all deletes.
        fs::create_directories(dir.parent_path());
        const fs::path lock_path = dir.parent_path() / "discs.lock";
        const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock " << lock_path;
        const fs::path stamp = dir / "stamp";
        const std::string text =
            script_text(script) + script_text(script.parent_path() / "cd_sectors.py");
        if (!fs::exists(stamp) || script_text(stamp) != text) {
            fs::remove_all(dir);
            const std::string cmd =
                CORVANE_PYTHON " '" + script.string() + "' '" + dir.string() + "' --chd";
            if (std::system(cmd.c_str()) == 0)
                std::ofstream(stamp, std::ios::binary) << text;
            else
                ADD_FAILURE() << "fixture script failed: " << cmd;
        }
        if (lock >= 0) ::close(lock); // releases the lock
        return dir;
    }();
    return s_dir;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_binary_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string fixture_test_name(const std::string& stem) {
    std::string name = stem;
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The caller keeps offset + width within `bytes`. The bytes 00 00 4C 80 give 19584.
uint64_t get_be(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | bytes[offset + size_t(i)];
    return v;
}

// Fills from the last byte backwards; value bits beyond `width` bytes are dropped.
void put_be(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[offset + size_t(i)] = static_cast<uint8_t>(value);
}
