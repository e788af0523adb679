#include "frontend/bios_resolution.h"

#include "core/memory.h"
#include "core/util/crc32.h"
#include "frontend/cached_paths.h"
#include "frontend/frontend_state.h"
#include "frontend/message_box.h"
#include "frontend/session_values.h"
#include "platform/regular_file.h"
#include "setup/launcher_pickers.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void show_setup_host_box() {
    show_startup_problem(
        "Setup host — finish Generate & rebuild",
        "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate "
        "& rebuild in the launcher. After that succeeds, open this same shortcut again — it "
        "starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
        "build-release/<game>.exe directly.");
}

const PsxBiosBackend* backend_with_crc(uint32_t crc, uint32_t* crc_out) {
    if (crc_out) *crc_out = crc;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->size == PSX_BIOS_SIZE && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

// The image built into the program, beside the executable.
fs::path bundled_bios(const PsxBiosBackend* bundled, const char* argv0) {
    const std::string rel = s_bundled_bios_rel ? s_bundled_bios_rel : "";
    for (const char* name : {s_bundled_bios_rel, s_bundled_bios_legacy_rel}) {
        const fs::path r = resolve_bios_path(name ? name : "", argv0);
        if (path_exists_quietly(r) && bios_backend_for_file(r, nullptr, nullptr) == bundled &&
            psx_bios_activate(bundled))
            return r;
    }
    const std::string text =
        std::string("This build ships its own BIOS (") + bundled->image->image_id +
        "), but the bundled image is missing or does not match.\n\nExpected next to the "
        "executable:\n" +
        (rel.empty() ? std::string("(default path)") : rel) + "\n\nReinstall or rebuild.";
    show_startup_problem("Bundled BIOS Missing", text.c_str());
    return {};
}

fs::path pick_bios(const char* argv0) {
    const std::string accepted = bios_accepted_images();
    const std::string& game = s_picker_game_name;
    std::fprintf(stderr, "%s: %s\n", (game + " — PlayStation BIOS needed").c_str(),
                 (game +
                  " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn "
                  "the next window, select your PlayStation BIOS dump. This build "
                  "requires the exact image it was compiled from: " +
                  accepted +
                  ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console "
                  "or otherwise legally obtain it.\n\n(This is NOT the game disc — that is "
                  "asked for next.)")
                     .c_str());
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(game + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")",
                               picked, "--bios"))
            return {};
        if (validate_bios_for_launch(picked)) {
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

// The file an image's CRC was taken from, as the system tells it apart: a write changes its
// change time even when the size and modification time are put back.
struct ImageFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
};

bool image_file_identity(const fs::path& path, ImageFileIdentity& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    out = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const ImageFileIdentity& a, const ImageFileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// The CRC of the last whole image read. A start-up names its BIOS when it resolves it and again
// before the machine is built; each read and sum of the image was a tenth of the CPU spent
// before the guest's first instruction.
struct BiosCrcMemo {
    bool valid = false;
    ImageFileIdentity file;
    uint32_t crc = 0;
};
BiosCrcMemo s_crc_memo;

} // namespace

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out,
                                            uint64_t* size_out) {
    ImageFileIdentity file;
    const bool known = image_file_identity(path, file);
    if (known && s_crc_memo.valid && same_file(file, s_crc_memo.file)) {
        if (size_out) *size_out = uint64_t(file.size);
        return backend_with_crc(s_crc_memo.crc, crc_out);
    }
    if (platform::regular_file_kind(path.string(), nullptr) != platform::FileKind::Regular)
        return nullptr; // a fifo would hold the open, a device never end the read
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff end = in.tellg();
    if (end <= 0) {
        if (size_out && end == 0) *size_out = 0;
        return nullptr;
    }
    if (size_out) *size_out = uint64_t(end);
    // Only a whole ROM is read, and never more than one: the size is checked before the read.
    if (uint64_t(end) < PSX_BIOS_SIZE) return nullptr;
    std::vector<uint8_t> image(PSX_BIOS_SIZE);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(image.data()), std::streamsize(image.size())))
        return nullptr;
    const uint32_t crc = crc32_compute(image.data(), image.size());
    // Kept only for a file that did not change while it was read and was last changed well before
    // it: file times tick coarsely, so a file rewritten within the same tick would look the same.
    ImageFileIdentity after;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    s_crc_memo.valid = known && image_file_identity(path, after) && same_file(file, after) &&
                       file.changed.tv_sec + 2 <= now.tv_sec;
    s_crc_memo.file = file;
    s_crc_memo.crc = crc;
    return backend_with_crc(crc, crc_out);
}

std::string bios_accepted_images() {
    std::string text;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (!b || !b->image || b->image->bundled) continue;
        if (!text.empty()) text += ", ";
        text +=
            std::string(b->image->image_id) + " (" + std::to_string(b->image->size / 1024) + " KB)";
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

bool validate_bios_for_launch(const fs::path& path) {
    std::string why;
    if (platform::regular_file_kind(path.string(), &why) == platform::FileKind::Other) {
        show_startup_problem("BIOS Not A File",
                             (why + ": choose the BIOS image file itself.").c_str());
        return false;
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size))
        return psx_bios_activate(b) != 0;
    char text[512];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled "
                  "from.\n\nThis build accepts: %s\n\nThe compiled-in code would execute against "
                  "mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
    show_startup_problem("BIOS Mismatch", text);
    return false;
}

bool pick_runtime_file(const std::string& caption, fs::path& out, const char* option_name) {
    static const char* const kBiosTypes[] = {"*.bin", "*"};
    static const char* const kDiscTypes[] = {"*.cue", "*.bin", "*.img", "*.iso",
                                             "*.car", "*.chd", "*"};
    if (!g_headless && launcher_native_file_picker_available()) {
        const bool bios = std::strcmp(option_name, "--bios") == 0;
        char picked[4096] = {};
        if (!launcher_pick_file(caption.c_str(), bios ? kBiosTypes : kDiscTypes, bios ? 2 : 7,
                                bios ? "PlayStation BIOS (.bin)"
                                     : "PS1 Disc Images (.cue .bin .img .iso .car .chd)",
                                picked, sizeof picked))
            return false;
        out = picked;
        return true;
    }
    // Without a desktop dialog a windowed run says the same as a headless one, so it never
    // waits for an answer that cannot come; with a window the player sees it in a box.
    const std::string text = std::string(g_headless ? "headless" : "no file dialog") +
                             " \xE2\x80\x94 cannot prompt for '" + caption +
                             "'.\n  Supply it on the command line:  " + option_name +
                             " <path>   (or set it in game.toml).";
    std::fprintf(stderr, "corvane: %s\n", text.c_str());
    show_startup_box("No File Dialog", text.c_str());
    return false;
}

void note_ignored_bios_option(const std::string& path) {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    if (!s_openbios_allowed || !bundled || psx_bios_has_selectable()) return;
    std::fprintf(stderr,
                 "corvane: ignoring the BIOS %s given on the command line: this build runs only "
                 "its bundled BIOS (%s)\n",
                 path.c_str(), bundled->image->image_id);
}

fs::path resolve_session_bios(const SessionValues& session, const char* argv0) {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const bool builtin_mode = s_openbios_allowed && bundled;
    const bool selectable = psx_bios_has_selectable() != 0;
    fs::path p;
    if (!builtin_mode || selectable) {
        if (session.bios_selected && !session.bios_path.empty()) {
            p = resolve_bios_path(session.bios_path, argv0);
        } else {
            const fs::path cached = read_cached_path(argv0, "bios.cfg");
            if (path_exists_quietly(cached)) p = cached;
        }
    }
    fs::path result;
    if (path_exists_quietly(p)) {
        if (validate_bios_for_launch(p))
            result = p;
        else if (builtin_mode)
            result = bundled_bios(bundled, argv0);
    } else if (builtin_mode) {
        result = bundled_bios(bundled, argv0);
    } else if (psx_bios_registry_count == 0) {
        show_setup_host_box();
    } else {
        result = pick_bios(argv0);
    }
    if (result.empty()) std::fprintf(stderr, "corvane: no BIOS selected; exiting.\n");
    return result;
}
