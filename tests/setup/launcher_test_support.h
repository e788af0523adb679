#pragma once
// Shared pieces of the launcher model tests: a model on the heap, host configurations, and
// fake host callbacks whose answers each test sets.
#include "setup/launcher_model.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct ModelBox {
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherModel* operator->() { return model.get(); }
    LauncherModel* get() { return model.get(); }
};

// What the frontend gives for this console, without the setup host's hooks.
RecompLauncherCConfig psx_config();
// A cartridge console whose medium is checked by hashes.
RecompLauncherCConfig cartridge_config();

// Fake host callbacks. Each returns the programmed record for a path, or fails (returns 0)
// for paths it was not told about. reset() forgets every answer and call.
struct FakeHost {
    std::map<std::string, RecompLauncherCBiosVerify> bios;
    std::map<std::string, RecompLauncherCDiscVerify> discs;
    std::map<std::string, RecompLauncherCMemcard> cards;
    std::vector<std::string> bios_calls;
    std::vector<std::pair<std::string, std::string>> persisted;
    int toolchain_ready = 1;
    const char* repair_note = nullptr;
    int update_available = 0;
    int generate_calls = 0;
    void reset();
};
FakeHost& fake_host();

int fake_bios_verify(const char* path, RecompLauncherCBiosVerify* out);
int fake_disc_verify(const char* path, RecompLauncherCDiscVerify* out);
int fake_memcard_inspect(const char* path, RecompLauncherCMemcard* out);
void fake_persist(void* user, const char* media, const char* bios);
int fake_toolchain_ready(void);
const char* fake_repair_note(void);
int fake_toolchain_update(char* current, size_t current_size, char* latest, size_t latest_size);
int fake_generate(const char* in, char* out, size_t out_size, char* err, size_t err_size,
                  RecompLauncherCProgressFn progress, void* user);

// A BIOS answer.
RecompLauncherCBiosVerify bios_answer(int ok, int retail, int not_in_build, const char* message);
// A disc answer.
RecompLauncherCDiscVerify disc_answer(int verdict, const char* serial, int fingerprint_ok,
                                      const char* fingerprint);

// The psx launcher's background in 8 bits at row y of a window h rows high: a vertical
// gradient from bg (0.039 0.047 0.078) at the top to bg_alt (0.063 0.078 0.122) at 42% of the
// height and back to bg at the bottom. Channel c is 0 red, 1 green, 2 blue.
int psx_launcher_background(int y, int h, int c);
// The share of an RGB picture's pixels under its top 100 rows (the accent band) that show that
// background, each channel within 2.
double psx_launcher_background_share(const unsigned char* rgb, int w, int h);
