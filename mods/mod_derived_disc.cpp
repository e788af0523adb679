/*
 * Hands back a disc image made by patching the stock image, and builds it only when the cache
 * cannot supply it. ensure_derived_disc checks the patch's hash, then tries the cached file with
 * the cheapest test first: size, stamp, full hash. Failing those, it finds the decoder, lets it
 * write a temporary file, checks that file's size and hash, and only then renames it into place
 * and stamps it. Nothing reaches the final name before it has passed both checks.
 */
#include "mods/mod_derived_disc.h"

#include "mods/mod_stock_image.h"
#include "platform/atomic_file.h"
#include "platform/process_env.h"
#include "platform/spawn.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// The right size and a size the file system can report; contents are the stamp's business.
bool right_size(const fs::path& path, uint64_t output_size) {
    std::error_code ec;
    // The error code overloads do not throw, so a missing or unreadable path simply counts as the
    // wrong size.
    if (!fs::is_regular_file(path, ec) || ec) return false;
    const uintmax_t size = fs::file_size(path, ec);
    return !ec && size == output_size;
}

fs::path stamp_path(const fs::path& cache_file) {
    // The suffix goes after the whole name: "ab.bin" gets "ab.bin.verified" in the same folder.
    return fs::path(cache_file.string() + ".verified");
}

// "<size> <modification time ticks> <sha256>": what the file was when it was last hashed.
std::string stamp_text(const fs::path& file, const std::string& sha256) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    // Empty text means the file could not be examined. stamp_matches takes that as no match, and
    // write_stamp then writes nothing.
    if (ec) return {};
    const auto time = fs::last_write_time(file, ec);
    if (ec) return {};
    std::ostringstream text;
    text << size << ' ' << time.time_since_epoch().count() << ' ' << sha256 << '\n';
    return text.str();
}

// Rebuilds the stamp from the file's present size and time and compares it whole with the saved
// one, so no hashing is needed. A cut-off stamp, or one written for another expected hash, fails
// too.
bool stamp_matches(const fs::path& cache_file, const std::string& sha256) {
    std::ifstream in(stamp_path(cache_file), std::ios::binary);
    if (!in) return false;
    std::ostringstream saved;
    saved << in.rdbuf();
    const std::string now = stamp_text(cache_file, sha256);
    return !now.empty() && saved.str() == now;
}

void write_stamp(const fs::path& cache_file, const std::string& sha256) {
    const std::string text = stamp_text(cache_file, sha256);
    // Without a stamp the next launch hashes the file again: slower, never wrong.
    if (!text.empty()) platform::write_file_atomic(stamp_path(cache_file).string(), text);
}

bool verified(const fs::path& file, const ModResolution::DerivedDisc& disc) {
    // The size test costs almost nothing and spares hashing a whole disc image that cannot match.
    if (!right_size(file, disc.output_size)) return false;
    std::string digest;
    return file_sha256(file, digest, nullptr) && digest == disc.output_sha256;
}

bool run_decoder(const fs::path& decoder, const fs::path& source, const fs::path& patch,
                 const fs::path& output, std::string* error) {
    // An argument vector, never a command line: no path can change what runs.
    const std::vector<std::string> argv = {
        decoder.string(), "-f", "-n", "-d", "-s", source.string(), patch.string(), output.string()};
    // "-d" decodes, "-s" names the source, "-f" lets the output be overwritten and "-n" turns off
    // xdelta3's own checksums. The caller's SHA-256 check of the output is therefore what decides.
    const platform::RunResult result = platform::run_process(argv, platform::RunOptions{});
    if (!result.started)
        return fail(error, "cannot start trusted xdelta3 decoder: " + decoder.string());
    if (result.exit_code != 0)
        return fail(error, "trusted xdelta3 decoder failed with exit code " +
                               std::to_string(static_cast<unsigned>(result.exit_code)));
    return true;
}

} // namespace

fs::path xdelta_decoder_path(const fs::path& mods_root, bool* found) {
    std::error_code ec;
    const char* env = platform::env_read("CORVANE_XDELTA3");
    fs::path decoder;
    if (env && *env) {
        decoder = env;
    } else {
        // For "/game/mods" this gives "/game/xdelta3"; the root is expected without a trailing
        // slash.
        decoder = mods_root.parent_path() / "xdelta3";
        if (!fs::is_regular_file(decoder, ec)) {
            const std::string on_path = platform::find_in_path("xdelta3");
            if (!on_path.empty()) decoder = on_path;
        }
    }
    // A path from the environment gets no fallback: if it is not a regular file, found is false
    // even when another decoder exists.
    if (found) *found = fs::is_regular_file(decoder, ec);
    return decoder;
}

bool ensure_derived_disc(const fs::path& mods_root, const std::string& fingerprint,
                         const ModResolution::DerivedDisc& disc, const fs::path& stock_disc,
                         fs::path& out, std::string* error) {
    std::string patch_digest;
    // The patch is hashed on each call, so a changed or missing patch fails even when the cached
    // disc is still good.
    if (!file_sha256(disc.patch, patch_digest, error)) return false;
    if (patch_digest != disc.patch_sha256)
        return fail(error, disc.package + ": derived-disc patch checksum failed");

    const fs::path cache_dir = mods_root / "cache";
    const fs::path cache_file = cache_dir / (fingerprint + ".bin");
    if (right_size(cache_file, disc.output_size)) {
        if (stamp_matches(cache_file, disc.output_sha256)) {
            out = cache_file;
            return true;
        }
        // Changed since it was verified, or never verified: hash it before trusting it.
        if (verified(cache_file, disc)) {
            write_stamp(cache_file, disc.output_sha256);
            out = cache_file;
            return true;
        }
    }

    std::error_code ec;
    fs::create_directories(cache_dir, ec);
    if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
    bool found = false;
    const fs::path decoder = xdelta_decoder_path(mods_root, &found);
    if (!found)
        return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " +
                               decoder.string());
    const fs::path source = stock_image_byte_file(stock_disc, error);
    if (source.empty()) return false;
    // The process id keeps two running copies from writing the same file. Staying in the cache
    // folder lets the rename happen within one directory.
    const fs::path temp = cache_dir / (fingerprint + ".tmp." + std::to_string(getpid()));
    fs::remove(temp, ec);

    std::printf("corvane: building derived disc for %s...\n", disc.package.c_str());
    std::fflush(stdout);
    if (!run_decoder(decoder, source, disc.patch, temp, error)) {
        fs::remove(temp, ec);
        return false;
    }
    if (!right_size(temp, disc.output_size)) {
        fs::remove(temp, ec);
        return fail(error, disc.package + ": derived disc has the wrong output size");
    }
    std::string digest;
    if (!file_sha256(temp, digest, nullptr) || digest != disc.output_sha256) {
        fs::remove(temp, ec);
        return fail(error, disc.package + ": derived disc checksum failed");
    }
    // The old stamp goes first, so a crash between the two renames never vouches for a file.
    fs::remove(stamp_path(cache_file), ec);
    // Renaming replaces an older cache file in one step, so a reader finds the old disc or the new
    // one, not half of one.
    fs::rename(temp, cache_file, ec);
    if (ec) {
        // The message is taken first because the remove below overwrites ec.
        const std::string why = ec.message();
        fs::remove(temp, ec);
        return fail(error, "cannot publish derived-disc cache: " + why);
    }
    // Stamping comes after the rename, since the stamp records the size and time of the file under
    // its final name.
    write_stamp(cache_file, disc.output_sha256);
    std::printf("corvane: cached derived disc %s\n", cache_file.string().c_str());
    std::fflush(stdout);
    out = cache_file;
    return true;
}

} // namespace CorvaneV4
