#include "frontend/text_image_guard.h"

#include "core/code_coherence.h"
#include "frontend/disc_boot_file.h"
#include "media/disc/iso_reader.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kHeader = 2048;
// A PS-X EXE's code fits in main RAM: anything longer than the header and 2 MiB is not one, and
// is never read whole.
constexpr uint64_t kMaxExe = kHeader + 2 * 1024 * 1024;

// The validator keeps its own copy of the bytes.
void register_code(const std::vector<uint8_t>& code, uint32_t load_address) {
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, code.data(), uint32_t(code.size()));
}

bool read_local_code(const fs::path& exe, std::vector<uint8_t>& code) {
    std::ifstream in(exe, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= std::streamoff(kHeader) || uint64_t(size) > kMaxExe) return false;
    code.resize(size_t(size) - kHeader);
    in.seekg(std::streamoff(kHeader));
    return bool(in.read(reinterpret_cast<char*>(code.data()), std::streamsize(code.size())));
}

std::string file_name_of(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool read_disc_code(PS1::ISOReader& iso, const std::string& local_name, std::string& name,
                    std::vector<uint8_t>& code) {
    if (!iso.IsOpen()) return false;
    PS1::ISOFileEntry entry;
    name = local_name;
    if (name.empty() || !iso.FindFile(name, entry)) {
        std::vector<uint8_t> cnf(2047);
        const uint64_t got = iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        name = boot_exe_name_from_system_cnf(
            std::string(reinterpret_cast<const char*>(cnf.data()), size_t(got)));
        if (name.empty() || !iso.FindFile(name, entry)) return false;
    }
    const uint64_t size = iso.GetFileSize(name);
    if (size <= kHeader || size > kMaxExe) return false;
    std::vector<uint8_t> whole(size);
    if (iso.ReadFile(name, whole.data(), size) != size) return false;
    code.assign(whole.begin() + kHeader, whole.end());
    return true;
}

} // namespace

std::string boot_exe_name_from_system_cnf(const std::string& text) {
    return file_name_of(boot_path_from_system_cnf(text));
}

void arm_text_image_guard(const fs::path& local_exe, PS1::ISOReader* disc, uint32_t load_address) {
    std::vector<uint8_t> code;
    if (!local_exe.empty() && read_local_code(local_exe, code)) {
        register_code(code, load_address);
        std::printf("corvane: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                    load_address + uint32_t(code.size()));
        return;
    }
    std::string name;
    if (disc && read_disc_code(*disc, local_exe.empty() ? "" : file_name_of(local_exe.string()),
                               name, code)) {
        register_code(code, load_address);
        std::printf("corvane: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                    load_address + uint32_t(code.size()), name.c_str());
        return;
    }
    std::printf("corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — "
                "native text dispatch will be conservative\n");
}
