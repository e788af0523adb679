// The slot folder and its files: configuration, the one-time move of legacy slot files into
// per-BIOS folders, slot images and thumbnails. Everything is written through a temporary
// sibling renamed over the target, so a failed write keeps the older file.
#include "state/savestate_slots.h"

#include "platform/byte_order.h"
#include "gpu/gpu.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "state/boot_state.h"
#include "state/save_writer.h"
#include "state/savestate_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

SavestateStore g_savestate_store;

namespace {

SavestateStore& st() {
    return g_savestate_store;
}

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "state_" + 1..8 hex digits + "_slot" + two digits + ".pst", nothing else.
bool legacy_name(const std::string& name) {
    if (name.compare(0, 6, "state_") != 0) return false;
    size_t i = 6, digits = 0;
    while (i < name.size() && hex_digit(name[i]) && digits < 9) {
        ++i;
        ++digits;
    }
    if (digits < 1 || digits > 8) return false;
    const std::string rest = name.substr(i);
    return rest.size() == 11 && rest.compare(0, 5, "_slot") == 0 &&
           std::isdigit((unsigned char)rest[5]) && std::isdigit((unsigned char)rest[6]) &&
           rest.compare(7, 4, ".pst") == 0;
}

// Where a legacy file belongs: its header's BIOS checksum tells the built-in BIOS apart.
const char* legacy_home(const fs::path& file, uint32_t wordsum) {
    uint8_t head[12];
    FILE* f = platform::fopen_regular(file.string(), nullptr);
    if (!f) return SAVESTATE_OTHER_BIOS_TOKEN;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head) return SAVESTATE_OTHER_BIOS_TOKEN;
    if (byte_order::load_le32(head) != BOOT_STATE_MAGIC ||
        byte_order::load_le32(head + 4) != BOOT_STATE_VERSION)
        return SAVESTATE_OTHER_BIOS_TOKEN;
    return wordsum != 0 && byte_order::load_le32(head + 8) == wordsum ? SAVESTATE_BUILTIN_BIOS_TOKEN
                                                                      : SAVESTATE_OTHER_BIOS_TOKEN;
}

// The folder a token's slots live in: the built-in BIOS's former folder is moved to its new
// name once; when it cannot be moved (the new one exists too, or the rename fails) the
// player's slots stay where they are and the former folder is used when the new one is absent.
std::string token_folder(const std::string& root, const char* token) {
    const fs::path wanted = fs::path(root) / token;
    if (std::strcmp(token, SAVESTATE_BUILTIN_BIOS_TOKEN) != 0) return wanted.string();
    const fs::path former = fs::path(root) / SAVESTATE_BUILTIN_BIOS_FORMER_TOKEN;
    std::error_code ec;
    if (!fs::is_directory(former, ec) || fs::exists(wanted, ec)) return wanted.string();
    fs::rename(former, wanted, ec);
    if (ec) {
        std::fprintf(stderr, "savestate: cannot move %s to %s (%s); its slots stay there\n",
                     former.c_str(), wanted.c_str(), ec.message().c_str());
        return former.string();
    }
    std::printf("corvane: savestate slots of the built-in BIOS moved from %s to %s\n",
                former.c_str(), wanted.c_str());
    std::fflush(stdout);
    return wanted.string();
}

void migrate_legacy(const char* root, uint32_t wordsum) {
    const std::string marker = (fs::path(root) / ".pst_bios_isolated").string();
    std::error_code ec;
    if (fs::exists(marker, ec)) return;
    ensure_dir(root);
    int moved = 0, skipped = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
        std::error_code e2;
        if (entry.is_directory(e2)) continue;
        const std::string name = entry.path().filename().string();
        if (!legacy_name(name)) continue;
        const fs::path home = fs::path(root) / legacy_home(entry.path(), wordsum);
        ensure_dir(home.c_str());
        const fs::path target = home / name;
        if (fs::exists(target, e2)) {
            ++skipped;
            continue;
        }
        fs::rename(entry.path(), target, e2);
        if (e2)
            ++skipped;
        else
            ++moved;
    }
    char text[96];
    std::snprintf(text, sizeof text, "corvane-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved,
                  skipped);
    platform::write_file_atomic(marker, std::string(text));
    if (moved > 0 || skipped > 0) {
        std::printf("corvane: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under "
                    "%s\n",
                    moved, skipped, root);
        std::fflush(stdout);
    }
}

// "state_<pc>_slot<nn>.pst" or ".thumb" with the middle of a writer's temporary and ".tmp"
// after it (or ".tmp" alone, as an older writer named them).
bool slot_temporary(const std::string& name) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    std::string base = name.substr(0, name.size() - 4);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.size() - dot == 7) base.resize(dot);
    if (base.compare(0, 6, "state_") != 0) return false;
    const size_t slot = base.find("_slot", 6);
    if (slot == std::string::npos || slot == 6) return false;
    for (size_t i = 6; i < slot; ++i)
        if (!hex_digit(base[i])) return false;
    const std::string rest = base.substr(slot + 5);
    return rest.size() >= 3 && std::isdigit((unsigned char)rest[0]) &&
           std::isdigit((unsigned char)rest[1]) &&
           (rest.substr(2) == ".pst" || rest.substr(2) == ".thumb");
}

// A save killed half way leaves its temporaries; one untouched for a minute is no running
// writer's (another instance may be saving into the same folder right now).
void remove_stale_temporaries(const char* dir) {
    constexpr auto kStale = std::chrono::minutes(1);
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    int removed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        std::error_code e2;
        if (!entry.is_regular_file(e2) || !slot_temporary(entry.path().filename().string()))
            continue;
        const auto written = entry.last_write_time(e2);
        if (e2 || now - written < kStale) continue;
        if (fs::remove(entry.path(), e2)) ++removed;
    }
    if (removed > 0)
        std::fprintf(stderr, "savestate: removed %d unfinished save file%s from %s\n", removed,
                     removed == 1 ? "" : "s", dir);
}

int slot_file(int slot, const char* ext, char* buffer, size_t size) {
    if (slot < 0 || slot >= SAVESTATE_SLOTS || !buffer || size == 0 || !st().configured) return 0;
    const int n = std::snprintf(buffer, size, "%s%sstate_%08X_slot%02d.%s", st().dir,
                                st().dir[0] ? "/" : "", st().entry_pc, slot, ext);
    return n > 0 && size_t(n) < size;
}

// A regular file of more than 0 bytes, with its modification time.
// Readers and writers of slot files see every save handed to the writer thread as landed.
bool slot_stat(int slot, struct stat* out) {
    save_writer_wait();
    char path[SAVESTATE_PATH_MAX + 64];
    if (!savestate_slot_path(slot, path, sizeof path)) return false;
    return stat(path, out) == 0 && S_ISREG(out->st_mode) && out->st_size > 0;
}

} // namespace

extern "C" {

void ensure_dir(const char* path) {
    if (!path || !path[0]) return;
    char copy[SAVESTATE_PATH_MAX];
    copy_text(copy, sizeof copy, path);
    size_t n = std::strlen(copy);
    while (n >= 2 && (copy[n - 1] == '/' || copy[n - 1] == '\\'))
        copy[--n] = 0;
    for (size_t i = 1; i < n; i++) {
        if (copy[i] != '/' && copy[i] != '\\') continue;
        if (i == 2 && copy[1] == ':') continue;
        const char kept = copy[i];
        copy[i] = 0;
        mkdir(copy, 0755);
        copy[i] = kept;
    }
    mkdir(copy, 0755);
}

void savestate_reset(void) {
    save_writer_wait();
    int slot = 0, ok = 0;
    uint32_t pc = 0;
    while (save_writer_take_finished(&slot, &pc, &ok)) {
    }
    free(st().load_blob);
    st() = SavestateStore{};
}

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc,
                         const char* bios_token, uint32_t openbios_wordsum) {
    SavestateStore& s = st();
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    s.configured = 1;
    s.dir[0] = s.root[0] = s.token[0] = 0;
    if (!root || !root[0]) return;
    if (!bios_token || !bios_token[0]) {
        copy_text(s.dir, sizeof s.dir, root);
        ensure_dir(s.dir);
        remove_stale_temporaries(s.dir);
        return;
    }
    copy_text(s.root, sizeof s.root, root);
    size_t n = std::strlen(s.root);
    while (n > 1 && (s.root[n - 1] == '/' || s.root[n - 1] == '\\'))
        s.root[--n] = 0;
    copy_text(s.token, sizeof s.token, bios_token);
    s.openbios_wordsum = openbios_wordsum;
    // The former folder moves first, so legacy files of the root join the slots already there.
    const std::string folder = token_folder(s.root, s.token);
    migrate_legacy(s.root, openbios_wordsum);
    if (folder.size() < sizeof s.dir)
        copy_text(s.dir, sizeof s.dir, folder.c_str());
    else
        copy_text(s.dir, sizeof s.dir, s.root);
    ensure_dir(s.dir);
    remove_stale_temporaries(s.dir);
}

const char* savestate_dir(void) {
    return st().dir;
}
const char* savestate_root_dir(void) {
    return st().root;
}
const char* savestate_bios_token(void) {
    return st().token;
}
uint32_t savestate_openbios_wordsum(void) {
    return st().openbios_wordsum;
}
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum) *bios_checksum = st().bios_checksum;
    if (entry_pc) *entry_pc = st().entry_pc;
}
uint32_t savestate_last_save_pc(void) {
    return st().last_save_pc;
}

int savestate_slot_path(int slot, char* buffer, size_t size) {
    return slot_file(slot, "pst", buffer, size);
}
int savestate_thumb_path(int slot, char* buffer, size_t size) {
    return slot_file(slot, "thumb", buffer, size);
}

int savestate_slot_exists(int slot) {
    struct stat info;
    return slot_stat(slot, &info) ? 1 : 0;
}

int savestate_slot_mtime(int slot, int64_t* out_time) {
    if (out_time) *out_time = 0;
    struct stat info;
    if (!slot_stat(slot, &info)) return 0;
    if (out_time) *out_time = int64_t(info.st_mtime);
    return 1;
}

int savestate_read_slot(int slot, uint8_t** out_data, size_t* out_size) {
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    save_writer_wait();
    char path[SAVESTATE_PATH_MAX + 64];
    if (!out_data || !out_size || !savestate_slot_path(slot, path, sizeof path)) return 0;
    std::string why;
    FILE* f = platform::fopen_regular(path, &why);
    if (!f && errno == EINVAL) std::fprintf(stderr, "savestate: slot %d: %s\n", slot, why.c_str());
    if (!f) return 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 1 || size > SAVESTATE_SLOT_MAX_BYTES || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size_t(size)));
    const bool ok = data && std::fread(data, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok) {
        std::free(data);
        return 0;
    }
    *out_data = data;
    *out_size = size_t(size);
    return 1;
}

int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    if (!st().configured) {
        if (reason && reason_size) copy_text(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!savestate_read_slot(slot, &data, &size)) {
        if (reason && reason_size) copy_text(reason, reason_size, "missing");
        return 0;
    }
    const int ok =
        boot_state_check_buffer(data, size, st().bios_checksum, st().entry_pc, reason, reason_size);
    std::free(data);
    return ok;
}

void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_fill) {
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    const int n = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
    if (d.disabled) {
        for (int i = 0; i < n; i++)
            pixels[i] = disabled_fill;
        return;
    }
    const int w = d.width > 0 ? d.width : 320, h = d.height > 0 ? d.height : 240;
    for (int r = 0; r < SAVESTATE_THUMB_H; r++)
        for (int c = 0; c < SAVESTATE_THUMB_W; c++)
            pixels[r * SAVESTATE_THUMB_W + c] =
                gpu_display_pixel_argb(&d, c * w / SAVESTATE_THUMB_W, h * r / SAVESTATE_THUMB_H) |
                0xFF000000u;
}

void savestate_thumb_file_bytes(uint8_t* out) {
    constexpr size_t kPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
    static uint32_t pixels[kPixels];
    savestate_sample_thumb(pixels, 0xFF000000u);
    byte_order::store_le32(out, SAVESTATE_THUMB_MAGIC);
    byte_order::store_le32(out + 4, SAVESTATE_THUMB_W);
    byte_order::store_le32(out + 8, SAVESTATE_THUMB_H);
    // The file is little-endian: on such a host the pixels go over as they are.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out + 12, pixels, sizeof pixels);
    } else {
        for (size_t i = 0; i < kPixels; i++)
            byte_order::store_le32(out + 12 + 4 * i, pixels[i]);
    }
}

int savestate_capture_thumb(int slot) {
    char path[SAVESTATE_PATH_MAX + 64];
    if (!savestate_thumb_path(slot, path, sizeof path)) return 0;
    std::string bytes(SAVESTATE_THUMB_FILE_BYTES, '\0');
    savestate_thumb_file_bytes(reinterpret_cast<uint8_t*>(bytes.data()));
    return platform::write_file_atomic_through(path, bytes.data(), bytes.size()) ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    save_writer_wait();
    char path[SAVESTATE_PATH_MAX + 64];
    if (!savestate_thumb_path(slot, path, sizeof path)) return 0;
    FILE* f = platform::fopen_regular(path, nullptr);
    if (!f) return 0;
    uint8_t head[12];
    constexpr size_t kPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
    static uint8_t body[kPixels * 4];
    const bool ok = std::fread(head, 1, 12, f) == 12 &&
                    byte_order::load_le32(head) == SAVESTATE_THUMB_MAGIC &&
                    byte_order::load_le32(head + 4) == SAVESTATE_THUMB_W &&
                    byte_order::load_le32(head + 8) == SAVESTATE_THUMB_H &&
                    std::fread(body, 1, sizeof body, f) == sizeof body;
    std::fclose(f);
    if (!ok) return 0;
    for (size_t i = 0; i < kPixels; i++)
        pixels[i] = byte_order::load_le32(body + 4 * i);
    return 1;
}

} // extern "C"
