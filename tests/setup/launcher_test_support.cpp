/*
 * Builds the configurations and check records that launcher tests feed to the model, and stands in
 * for the host's callbacks. The fakes take their answers from one FakeHost object that a test
 * fills through fake_host(), and some of them also log their calls there. That object lives as
 * long as the process, so answers set by one test stay visible to the next until reset() is
 * called. The two background functions work apart from it: one computes the expected gradient
 * colour, the other uses it to score a rendered picture.
 */
#include "launcher_test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

RecompLauncherCConfig psx_config() {
    RecompLauncherCConfig c;
    // Zeroing first leaves each field that is not assigned below at 0 or null, so an option has to
    // be switched on here to be offered.
    std::memset(&c, 0, sizeof c);
    c.title = "Test Game";
    c.platform_name = "PLAYSTATION";
    c.system_code = "psx";
    c.media_noun = "Disc";
    c.max_players = 8;
    c.offer_pad_modes = 1;
    c.offer_window_size = 1;
    c.offer_renderer = 1;
    c.offer_supersampling = 1;
    c.offer_aa = 1;
    c.offer_texture_filter = 1;
    c.offer_screen_kind = 1;
    c.offer_spu_hq = 1;
    c.offer_deadzone = 1;
    c.offer_fmv_filter = 1;
    c.offer_rewind = 1;
    c.offer_vsync = 1;
    c.offer_perspective = 1;
    c.model_binds = 1;
    return c;
}

RecompLauncherCConfig cartridge_config() {
    RecompLauncherCConfig c;
    std::memset(&c, 0, sizeof c);
    c.title = "Cartridge Game";
    c.platform_name = "SUPER NINTENDO";
    c.max_players = 2;
    return c;
}

// Assigning a fresh object restores the member defaults too, so toolchain_ready goes back to 1
// rather than 0.
void FakeHost::reset() {
    *this = FakeHost();
}

FakeHost& fake_host() {
    static FakeHost s_host;
    return s_host;
}

int fake_bios_verify(const char* path, RecompLauncherCBiosVerify* out) {
    // Logged before the lookup, so paths that have no programmed answer are recorded as well. The
    // path becomes a std::string and must not be null.
    fake_host().bios_calls.push_back(path);
    const auto it = fake_host().bios.find(path);
    if (it == fake_host().bios.end()) return 0;
    *out = it->second;
    return 1;
}

int fake_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
    const auto it = fake_host().discs.find(path);
    if (it == fake_host().discs.end()) return 0;
    *out = it->second;
    return 1;
}

int fake_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
    const auto it = fake_host().cards.find(path);
    if (it == fake_host().cards.end()) return 0;
    *out = it->second;
    return 1;
}

void fake_persist(void*, const char* media, const char* bios) {
    fake_host().persisted.emplace_back(media, bios);
}

int fake_toolchain_ready(void) {
    return fake_host().toolchain_ready;
}

const char* fake_repair_note(void) {
    return fake_host().repair_note;
}

int fake_toolchain_update(char* current, size_t current_size, char* latest, size_t latest_size) {
    // The copy stops one byte short of the buffer, so both sizes must be at least 1, and a buffer
    // of five bytes or more also receives the terminator.
    std::strncpy(current, "1.0", current_size - 1);
    std::strncpy(latest, "2.0", latest_size - 1);
    return fake_host().update_available;
}

// Reports success without writing to either text buffer or calling the progress function; a test
// can only see that it ran through generate_calls.
int fake_generate(const char*, char*, size_t, char*, size_t, RecompLauncherCProgressFn, void*) {
    ++fake_host().generate_calls;
    return 1;
}

RecompLauncherCBiosVerify bios_answer(int ok, int retail, int not_in_build, const char* message) {
    RecompLauncherCBiosVerify v;
    // The zero fill also supplies the terminator, because strncpy below may fill all but the last
    // byte of the message.
    std::memset(&v, 0, sizeof v);
    v.ok = ok;
    v.retail = retail;
    v.not_in_build = not_in_build;
    std::strncpy(v.message, message, sizeof v.message - 1);
    return v;
}

RecompLauncherCDiscVerify disc_answer(int verdict, const char* serial, int fingerprint_ok,
                                      const char* fingerprint) {
    RecompLauncherCDiscVerify v;
    std::memset(&v, 0, sizeof v);
    v.verdict = verdict;
    std::strncpy(v.serial, serial, sizeof v.serial - 1);
    std::strncpy(v.region, "NTSC-J", sizeof v.region - 1);
    v.iso_header_ok = 1;
    v.track_count = 2;
    v.fingerprint_ok = fingerprint_ok;
    std::strncpy(v.fingerprint, fingerprint, sizeof v.fingerprint - 1);
    std::strncpy(v.message, "checked", sizeof v.message - 1);
    return v;
}

int psx_launcher_background(int y, int h, int c) {
    const double bg[3] = {0.039, 0.047, 0.078}, alt[3] = {0.063, 0.078, 0.122};
    // Rows are sampled at their centres. With h = 480 the peak is at 201.6: red is 10 in row 0, 16
    // in row 201 and 10 again in row 479.
    const double mid = 0.42 * h, row = y + 0.5;
    const double t = row < mid ? row / mid : (h - row) / (h - mid);
    return int(std::lround((bg[c] + (alt[c] - bg[c]) * t) * 255));
}

double psx_launcher_background_share(const unsigned char* rgb, int w, int h) {
    // Pixels are read as three packed bytes with no padding between rows.
    size_t background = 0, compared = 0;
    for (int y = 100; y < h; ++y)
        for (int x = 0; x < w; ++x, ++compared) {
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(rgb[(size_t(y) * w + x) * 3 + c] -
                                        psx_launcher_background(y, h, c)) <= 2;
            background += same ? 1 : 0;
        }
    // A picture of 100 rows or fewer has nothing to compare and scores 0 instead of dividing by
    // zero.
    return compared == 0 ? 0.0 : double(background) / double(compared);
}
