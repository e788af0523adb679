#include "frontend/launcher_callbacks.h"

#include "core/bios_module.h"
#include "core/util/crc32.h"
#include "frontend/bios_resolution.h"
#include "frontend/cached_paths.h"
#include "frontend/disc_boot_file.h"
#include "frontend/disc_launch_path.h"
#include "frontend/frontend_state.h"
#include "frontend/message_box.h"
#include "input/memcard.h"
#include "media/disc/disc_identity.h"
#include "platform/spawn.h"
#include "setup/launcher_text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

LauncherHostValues g_launcher_host;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

namespace {

constexpr uint64_t kBiosSize = 524288;
// How far above the program's folder the project tree may start.
constexpr int kProjectWalkLimit = 6;
// The names the conversion script gives its output.
constexpr const char* kPreparedBase = "disc";

template <size_t N> void put(char (&dst)[N], const std::string& text) {
    lm_copy_text(dst, N, text.c_str());
}

void put_error(char* error, size_t size, const char* text) {
    if (error != nullptr && size != 0) lm_copy_text(error, size, text);
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

void check_bios_file(const char* path, RecompLauncherCBiosVerify* out) {
    fs::path file = resolve_bios_path(path, g_launcher_host.argv0.c_str());
    if (file.empty()) file = path;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        put(out->message, "BIOS file not found.");
        return;
    }
    in.seekg(0, std::ios::end);
    const long long size = static_cast<long long>(in.tellg());
    if (size != static_cast<long long>(kBiosSize)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.", size);
        put(out->message, text);
        return;
    }
    in.seekg(0);
    std::vector<char> image(kBiosSize);
    if (!in.read(image.data(), static_cast<std::streamsize>(image.size()))) {
        put(out->message, "Failed to read BIOS file.");
        return;
    }
    const uint32_t crc = crc32_compute(image.data(), image.size());
    char text[160];
    if (crc == kValidatedBiosCrc32) {
        std::snprintf(text, sizeof text, "SCPH1001.BIN (CRC OK).");
    } else {
        std::snprintf(text, sizeof text, "CRC32 %08X (validated dump is SCPH1001 CRC32 %08X).", crc,
                      kValidatedBiosCrc32);
    }
    // The record's second word is the host's checksum warning: set when the CRC differs.
    out->retail = crc == kValidatedBiosCrc32 ? 0 : 1;
    put(out->message, text);
    if (psx_bios_registry_count == 0) {
        out->ok = 1;
        return;
    }
    if (bios_backend_for_file(file, nullptr, nullptr) != nullptr) {
        out->ok = 1;
        return;
    }
    out->not_in_build = 1;
    out->ok = 0;
    put(out->message, "This BIOS is not compiled into the current build. Generate & rebuild to "
                      "switch (or use Corvane BIOS).");
}

} // namespace

int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out) {
    if (out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    try {
        if (path == nullptr || path[0] == '\0') {
            if (s_openbios_allowed && psx_bios_bundled() != nullptr) {
                out->ok = 1;
                put(out->message, "Using bundled Corvane BIOS.");
            } else if (s_openbios_allowed && psx_bios_registry_count == 0) {
                out->ok = 1;
                put(out->message, "Corvane BIOS will be emitted on Generate & rebuild (optional: "
                                  "pick SCPH1001). Play uses build-release/ after rebuild.");
            } else {
                put(out->message, "PlayStation BIOS required (SCPH1001.BIN).");
            }
            return 1;
        }
        check_bios_file(path, out);
    } catch (const std::exception& e) {
        out->ok = 0;
        put(out->message, std::string("BIOS check failed: ") + e.what());
    } catch (...) {
        out->ok = 0;
        put(out->message, "BIOS check failed.");
    }
    return 1;
}

// One sentence on why the launcher's check refused a disc.
static std::string disc_refusal_reason(const CorvaneV4::DiscIdentity& id,
                                       const std::string& serial) {
    if (!id.opened || id.image_damaged)
        return id.message.empty() ? "The file cannot be read as a disc image." : id.message;
    if (!id.iso_header_found) return "No ISO 9660 header was found on the disc's data track.";
    return "The disc's serial is " + (id.serial.empty() ? std::string("missing") : id.serial) +
           ", not this game's " + serial + ".";
}

int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
    if (path == nullptr || path[0] == '\0' || out == nullptr) return 0;
    std::memset(out, 0, sizeof *out);
    const LauncherHostValues& h = g_launcher_host;
    const CorvaneV4::DiscIdentity id = CorvaneV4::identify_disc(
        path, h.expected_serial, h.expected_crc, h.has_expected_crc, h.has_expected_crc, nullptr);
    put(out->serial, id.serial.empty() ? h.expected_serial : id.serial);
    put(out->region, id.region);
    out->iso_header_ok = id.iso_header_found ? 1 : 0;
    out->fingerprint_ok = 1;
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
    const bool wrong_disc = !h.expected_serial.empty() && !id.serial_matched;
    // The check the session runs at start: a disc it would refuse is never "verified".
    std::string why = h.bios_boots_disc ? check_disc_boot(path).problem : std::string();
    why = why.substr(0, why.find("\n\n"));
    if (why.empty() && (!id.opened || id.image_damaged || !id.iso_header_found || wrong_disc))
        why = disc_refusal_reason(id, h.expected_serial);
    if (!why.empty()) {
        out->verdict = 3;
        // The launcher shows why under its verdict; standard error gets the same words.
        put(out->message, why);
        std::fprintf(stderr, "corvane: disc verification failed: %s (%s)\n", why.c_str(), path);
    } else if (h.has_expected_crc && id.crc_computed && id.image_crc32 != h.expected_crc)
        out->verdict = 2;
    else
        out->verdict = 1;
    return 1;
}

int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
    if (path == nullptr || path[0] == '\0' || out == nullptr) return 0;
    MemcardSummary summary{};
    if (memcard_summary_path(path, &summary) != 0) return 0;
    out->valid = summary.valid;
    out->bytes_read = static_cast<int>(summary.bytes_read);
    for (int i = 0; i < 15; ++i)
        out->in_use[i] = summary.in_use[i];
    return 1;
}

fs::path find_prepare_disc_root(const fs::path& start) {
    std::error_code ec;
    fs::path dir = fs::weakly_canonical(start, ec);
    if (ec || dir.empty()) return {};
    for (int level = 0; level <= kProjectWalkLimit; ++level) {
        const fs::path script = dir / "tools" / "prepare_disc.py";
        // A link that leads out of the tree is not the project's script.
        if (!fs::is_symlink(script, ec) && regular_file(script)) {
            const fs::path real = fs::canonical(script, ec);
            if (!ec && real.parent_path().parent_path() == dir) return dir;
        }
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return {};
}

int ae_prepare_disc(const char* source, char* out, size_t out_size, char* error,
                    size_t error_size) {
    if (source == nullptr || source[0] == '\0' || out == nullptr || out_size == 0) return 0;
    out[0] = '\0';
    put_error(error, error_size, "");
    if (!regular_file(source)) {
        put_error(error, error_size, "Source dump not found.");
        return 0;
    }
    const fs::path root = find_prepare_disc_root(g_launcher_host.exe_dir);
    if (root.empty()) {
        put_error(error, error_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path out_dir = root / "rulo";
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    std::string python = platform::find_in_path("python");
    if (python.empty()) python = platform::find_in_path("python3");
    const platform::RunResult r = platform::run_process(
        {python.empty() ? std::string("python") : python,
         (root / "tools" / "prepare_disc.py").string(), source, "--out-dir", out_dir.string()},
        platform::RunOptions{});
    if (!r.started || r.exit_code != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                      r.exit_code);
        put_error(error, error_size, text);
        return 0;
    }
    fs::path chosen = out_dir / (std::string(kPreparedBase) + ".cue");
    if (!regular_file(chosen)) chosen = out_dir / (std::string(kPreparedBase) + ".bin");
    if (!regular_file(chosen)) {
        put_error(error, error_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    lm_copy_text(out, out_size, normalize_disc_path_for_launch(chosen).string().c_str());
    return 1;
}

void launcher_warning(const char* caption, const char* text) {
    show_startup_problem(caption != nullptr ? caption : "", text != nullptr ? text : "");
}
