// IPS/BPS ROM patching of a verified cartridge image, with a checksummed cache of the patched
// copy that the game then starts from.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"
#include "setup/loomkit.h"
#include "setup/rom_patch.h"

#include "platform/atomic_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Setting, clearing or toggling a patch ends here, so the model stops pointing at a copy made for
// an earlier choice.
void forget_prepared(LauncherModel* m) {
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1_hex[0] = '\0';
}

std::string sha1_text(const void* data, size_t size) {
    uint8_t digest[20];
    // 20 digest bytes give 40 hex digits plus the terminator.
    char hex[41];
    loomkit_sha1_compute(data, size, digest);
    loomkit_sha1_hex(digest, hex);
    return hex;
}

// Frees both inputs whatever path the preparation leaves by.
struct Inputs {
    // All three start null because free ignores null and an early return may come before they are
    // filled. An instance must not be copied, or both would free the same buffers.
    unsigned char* source = nullptr;
    unsigned char* patch = nullptr;
    uint8_t* target = nullptr;
    size_t source_len = 0, patch_len = 0, target_len = 0;
    ~Inputs() {
        std::free(source);
        std::free(patch);
        std::free(target);
    }
};

// Returns 0 so that a failing step can store its message and leave in one statement.
int fail(LauncherModel* m, const char* message) {
    lm_set(m->rom_patch_message, message);
    return 0;
}

} // namespace

// On success the caller owns a malloc'd buffer and must free it; on failure both outputs stay
// untouched.
extern "C" int lm_read_whole_file(const char* path, unsigned char** data, size_t* length) {
    if (path == nullptr || data == nullptr || length == nullptr) return 0;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    // Starting at -1 lets one test catch both a failed seek and a failed ftello.
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    // An empty file still gets one byte, because malloc(0) may return null and would look like a
    // failed allocation.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size > 0 ? size_t(size) : 1));
    const bool ok = buffer != nullptr && std::fread(buffer, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok) {
        std::free(buffer);
        return 0;
    }
    *data = buffer;
    *length = size_t(size);
    return 1;
}

// Looks for the dot in the last path component alone, so "/a.b/game" gives ".rom" and not
// ".b/game". The dot counts towards the limit of 12 characters. A found extension points into path
// and lives no longer than it.
extern "C" const char* lm_path_extension(const char* path) {
    if (path == nullptr) return ".rom";
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strlen(dot) >= 13) return ".rom";
    return dot;
}

extern "C" void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (m == nullptr || !m->offer_rom_patch) return;
    lm_set(m->settings.rom_patch_path, path);
    // Storing an empty path switches the patch off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0';
    m->rom_patch_message[0] = '\0';
    forget_prepared(m);
}

extern "C" void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (m == nullptr) return;
    m->settings.rom_patch_enabled = 0;
    m->settings.rom_patch_path[0] = '\0';
    m->settings.rom_patch_source[0] = '\0';
    m->settings.rom_patch_sha1[0] = '\0';
    m->settings.rom_patch_crc[0] = '\0';
    m->rom_patch_message[0] = '\0';
    forget_prepared(m);
}

extern "C" void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (m == nullptr || !m->offer_rom_patch) return;
    if (m->settings.rom_patch_path[0] != '\0') {
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
        forget_prepared(m);
    } else {
        // Without a path there is nothing to enable, so the flag is forced off and the player is
        // told why.
        m->settings.rom_patch_enabled = 0;
        lm_set(m->rom_patch_message, "Select a patch file first.");
    }
}

// Returns 1 when the launch may go on, either without a patch or with a freshly written patched
// copy, and 0 with a message otherwise. The patch is applied in memory and checked before anything
// reaches the cache.
extern "C" int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (m == nullptr) return 1;
    RecompLauncherCSettings& s = m->settings;
    if (!m->offer_rom_patch || !s.rom_patch_enabled) {
        forget_prepared(m);
        lm_set(s.rom_patch_source, m->media_path);
        s.rom_patch_sha1[0] = '\0';
        s.rom_patch_crc[0] = '\0';
        return 1;
    }
    // The media digest is needed as well as the verification, since it becomes part of the cache
    // file name.
    if (!launcher_model_rom_verified(m) || m->media_sha1_hex[0] == '\0')
        return fail(m, "The source ROM must verify before applying a patch.");
    if (s.rom_patch_path[0] == '\0' || m->rom_patch_cache_dir == nullptr ||
        m->rom_patch_cache_dir[0] == '\0')
        return fail(m, "Patch file or cache directory is unavailable.");

    Inputs in;
    if (!lm_read_whole_file(m->media_path, &in.source, &in.source_len) ||
        !lm_read_whole_file(s.rom_patch_path, &in.patch, &in.patch_len))
        return fail(m, "Could not read the source ROM or patch file.");
    // The detailed reason goes to the log; the player sees one general message.
    const char* reason = nullptr;
    if (!rom_patch_apply_explained(in.source, in.source_len, in.patch, in.patch_len, &in.target,
                                   &in.target_len, &reason)) {
        lm_log("patch %s rejected: %s", s.rom_patch_path, reason != nullptr ? reason : "?");
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    }
    const std::string patch_sha1 = sha1_text(in.patch, in.patch_len);
    const std::string patched_sha1 = sha1_text(in.target, in.target_len);
    // With no expected digest set, this check accepts whatever the patch produced.
    if (m->patched_rom_sha1 != nullptr && m->patched_rom_sha1[0] != '\0' &&
        !lm_equal_nocase(m->patched_rom_sha1, patched_sha1.c_str()))
        return fail(m, "This executable was built for a different patch release.");
    std::snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%08x",
                  loomkit_crc32_compute(in.target, in.target_len));

    const char* dir = m->rom_patch_cache_dir;
    const size_t dir_len = std::strlen(dir);
    const bool has_sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\';
    // Both digests are in the name, so another ROM or another patch gets its own file, while the
    // same pair replaces its earlier copy. With directory "/c" and medium "game.gba" the result is
    // "/c/<media sha1>-<patch sha1>.gba".
    const std::string cache = std::string(dir) + (has_sep ? "" : "/") + m->media_sha1_hex + "-" +
                              patch_sha1 + lm_path_extension(m->media_path);
    // 511 characters is the longest path accepted.
    if (cache.size() >= 512 || cache.size() + 4 >= 520)
        return fail(m, "The patched-ROM cache path is too long.");
    std::string why;
    if (!platform::write_file_atomic(cache, in.target, in.target_len, &why)) {
        lm_log("%s", why.c_str());
        // The message is chosen by how the error text begins, so it depends on the wording used by
        // write_file_atomic.
        return fail(m, why.rfind("cannot replace", 0) == 0
                           ? "Could not publish the patched-ROM cache."
                           : "Could not write the patched-ROM cache.");
    }
    // Recorded after the write has succeeded, so the path never names a copy that failed to be
    // published in this call.
    lm_set(m->patched_rom_path, cache.c_str());
    lm_set(m->patched_rom_sha1_hex, patched_sha1.c_str());
    lm_set(s.rom_patch_sha1, patched_sha1.c_str());
    lm_set(s.rom_patch_source, m->media_path);
    lm_set(m->rom_patch_message, "Patch prepared and checksum-verified.");
    return 1;
}
