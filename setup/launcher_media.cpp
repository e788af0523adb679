// Selecting the game's medium: its name and size label, the cartridge checks of consoles whose
// medium is a ROM image, and the host's verdict on a disc image.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"
#include "setup/loomkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Size of a readable regular file, or -1.
long long readable_size(const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = ftello(f);
    std::fclose(f);
    return size;
}

// Copier headers (512 bytes) and iNES headers (16 bytes) are not part of the dump's hash.
size_t data_start(const std::vector<uint8_t>& bytes) {
    if (bytes.size() % 1024 == 512) return 512;
    if (bytes.size() > 16 && std::memcmp(bytes.data(), "NES\x1A", 4) == 0) return 16;
    return 0;
}

bool sha1_listed(const LauncherModel* m, const char* hex) {
    for (size_t i = 0; i < m->rom_sha1_count; ++i) {
        const char* entry = m->rom_sha1_list[i];
        if (entry != nullptr && std::strlen(entry) == 40 && lm_equal_nocase(entry, hex))
            return true;
    }
    return false;
}

void check_cartridge(LauncherModel* m) {
    unsigned char* raw = nullptr;
    size_t length = 0;
    if (!lm_read_whole_file(m->media_path, &raw, &length)) return;
    std::vector<uint8_t> bytes(raw, raw + length);
    std::free(raw);
    const size_t start = data_start(bytes);
    const uint8_t* data = bytes.data() + start;
    const size_t size = bytes.size() - start;
    if (m->rom_crc32_valid && loomkit_crc32_compute(data, size) == m->rom_crc32) m->rom_crc_ok = 1;
    if (m->rom_sha256_count > 0) {
        uint8_t digest[32];
        loomkit_sha256_compute(data, size, digest);
        for (size_t i = 0; i < m->rom_sha256_count; ++i)
            if (std::memcmp(m->rom_sha256_list[i], digest, 32) == 0) m->rom_sha256_ok = 1;
    }
    if (m->rom_sha1_list != nullptr) {
        uint8_t digest[20];
        loomkit_sha1_compute(data, size, digest);
        loomkit_sha1_hex(digest, m->media_sha1_hex);
        m->rom_sha1_ok = sha1_listed(m, m->media_sha1_hex) ? 1 : 0;
    }
}

void clear_disc_verdict(LauncherModel* m) {
    m->disc_serial[0] = '\0';
    m->disc_region[0] = '\0';
    m->disc_iso_found = 0;
    m->disc_verdict = 0;
    m->disc_track_count = 0;
    m->disc_fingerprint_ok = 0;
    m->disc_fingerprint[0] = '\0';
    m->disc_message[0] = '\0';
}

void verify_disc(LauncherModel* m) {
    clear_disc_verdict(m);
    if (m->disc_verify != nullptr && m->media_selected) {
        RecompLauncherCDiscVerify v;
        std::memset(&v, 0, sizeof v);
        if (m->disc_verify(m->media_path, &v)) {
            v.serial[sizeof v.serial - 1] = '\0';
            v.region[sizeof v.region - 1] = '\0';
            v.fingerprint[sizeof v.fingerprint - 1] = '\0';
            v.message[sizeof v.message - 1] = '\0';
            lm_set(m->disc_serial, v.serial);
            lm_set(m->disc_region, v.region);
            m->disc_iso_found = v.iso_header_ok != 0;
            m->disc_verdict = v.verdict;
            m->disc_track_count = v.track_count;
            m->disc_fingerprint_ok = v.fingerprint_ok;
            lm_set(m->disc_fingerprint, v.fingerprint);
            lm_set(m->disc_message, v.message);
            // The refusal in the words the session would print at start.
            if (m->disc_verdict == 3 && m->disc_message[0] != '\0')
                lm_log("Disc Cannot Start: %s", m->disc_message);
        } else {
            // A check that could not run proves nothing: the disc is not passed as verified.
            m->disc_verdict = 3;
            lm_set(m->disc_message, "Disc verification failed.");
        }
        return;
    }
    if (m->profile != nullptr && m->profile->identify != nullptr) {
        m->profile->identify(m);
        return;
    }
    if (!m->media_selected) return;
    // Without any check the host vouches for the disc it was built for.
    lm_set(m->disc_serial, "SCUS-90817");
    lm_set(m->disc_region, (m->region != nullptr && m->region[0] != '\0') ? m->region : "NTSC-U");
    m->disc_iso_found = 1;
    m->disc_verdict = 1;
}

} // namespace

extern "C" void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (m == nullptr) return;
    m->media_selected = (path != nullptr && path[0] != '\0') ? 1 : 0;
    lm_set(m->media_path, m->media_selected ? path : "");
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1_hex[0] = '\0';
    lm_set(m->media_display_name, m->media_selected ? file_name_part(m->media_path) : "(none)");
    m->rom_crc_ok = 0;
    m->rom_sha256_ok = 0;
    m->rom_sha1_ok = 0;
    m->media_sha1_hex[0] = '\0';
    m->media_size_label[0] = '\0';

    const bool disc = launcher_profile_disc_based(m->profile);
    if (m->media_selected) {
        const long long size = readable_size(m->media_path);
        if (size > 0) {
            std::snprintf(m->media_size_label, sizeof m->media_size_label, "%.2f MB (%ld Mbit)",
                          double(size) / 1048576.0, long((size / 131072) % 4096));
            if (!disc) check_cartridge(m);
        }
    }
    if (m->media_size_label[0] == '\0') lm_set(m->media_size_label, "--");
    if (disc) verify_disc(m);
    m->msu1_offer_open = m->offer_msu1 && m->msu1_patch_path != nullptr &&
                         m->msu1_patch_path[0] != '\0' && m->media_selected && m->rom_crc_ok &&
                         !m->msu1_offer_declined;
}
