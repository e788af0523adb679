#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path s_dir;

void remove_scratch() {
    std::error_code ec;
    fs::remove_all(s_dir, ec);
}

} // namespace

const fs::path& fuzz_scratch_dir() {
    if (s_dir.empty()) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        s_dir = pattern;
        std::atexit(remove_scratch);
    }
    return s_dir;
}

fs::path fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
    const fs::path path = fuzz_scratch_dir() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}
