// The eleven console profiles the launcher knows. This system's host always names the
// PlayStation; the others serve hosts of other consoles that share the launcher.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"

#include <cstring>

namespace {

// The psx order is also the map-all order of the controller view.
const char* const kPsxButtons[24] = {
    "Up",    "Down",   "Left",   "Right",    "LS Up", "LS Down", "LS Left", "LS Right",
    "Cross", "Circle", "Square", "Triangle", "RS Up", "RS Down", "RS Left", "RS Right",
    "L1",    "L2",     "R1",     "R2",       "Start", "Select",  "L3",      "R3"};
const char* const kPadButtons12[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                       "X",  "Y",    "L",    "R",     "Start", "Select"};
const char* const kN64Buttons[18] = {
    "Up",     "Down",    "Left",     "Right",      "A",          "B",
    "Z",      "L",       "R",        "Start",      "C-Up",       "C-Down",
    "C-Left", "C-Right", "Stick Up", "Stick Down", "Stick Left", "Stick Right"};
const char* const kGbaButtons[10] = {"Up", "Down", "Left", "Right", "A",
                                     "B",  "L",    "R",    "Start", "Select"};
const char* const kNesButtons[8] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};

const LauncherPadMode kGenesisPadModes[2] = {{3, {0, 0, 0}, 8, 0}, {6, {0, 0, 0}, 12, 0}};

const char* const kGbaScreenKinds[5] = {"Raw", "LCD", "LCD grid", "Colour corrected", "Smooth"};
const char* const kGbScreenKinds[7] = {"Raw",    "LCD",       "LCD grid",        "Green",
                                       "Pocket", "Backlight", "Colour corrected"};

// Panel ids of each view, as the panel registry names them.
const char* const kPsxDashboardPanels[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettingsPanels[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxControllerPanels[] = {"controller_config", nullptr};

const char* const kPsxPatterns[4] = {"*.cue", "*.chd", "*.bin", "*.iso"};

// Hotkey bits by index: 0 Fullscreen, 2 Pause, 4 Fast-forward, 5/6 window size, 7/8 volume,
// 9 FPS readout, 14 Rewind, 15 Save states menu.
constexpr int kPsxHotkeys =
    (1 << 0) | (1 << 4) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 14) | (1 << 15);
constexpr int kFirstElevenHotkeys = 0x7FF;
constexpr int kGbaHotkeys =
    (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 9);

LauncherSystemProfile make_profile(const char* system, const char* platform, const char* noun,
                                   const char* const* buttons, int button_count, int players,
                                   int key_slots, int save_kind, int hotkeys) {
    LauncherSystemProfile p{};
    p.system = system;
    p.platform = platform;
    p.theme = system;
    p.media_noun = noun;
    p.buttons = buttons;
    p.button_count = button_count;
    p.max_players = players;
    p.key_slots = key_slots;
    p.save_kind = save_kind;
    p.save_slots = save_kind == 2 ? 2 : (save_kind == 1 ? 1 : 0);
    p.hotkey_mask = hotkeys;
    return p;
}

struct Profiles {
    LauncherSystemProfile list[11];
    Profiles() {
        list[0] = make_profile("psx", "PLAYSTATION", "Disc", kPsxButtons, 24, 8, 2, 2, kPsxHotkeys);
        list[0].reserved_flag = 1;
        list[0].features[kLmFeatureDiscBased] = 1;
        list[0].pad_image = "pad_psx.tga";
        list[0].pad_image_analog = "pad_psx_analog.tga";
        list[0].pad_image_digital = "pad_psx_digital.tga";
        list[0].file_patterns = kPsxPatterns;
        list[0].file_pattern_count = 4;
        list[0].file_type_text = "PlayStation disc (.cue)";
        list[0].brand_image = "brand_psx.tga";
        list[0].dashboard_panels = kPsxDashboardPanels;
        list[0].settings_panels = kPsxSettingsPanels;
        list[0].controller_panels = kPsxControllerPanels;
        list[1] = make_profile("snes", "SUPER NINTENDO", "ROM", kPadButtons12, 12, 2, 1, 1,
                               kFirstElevenHotkeys);
        list[1].dual_binds = 1;
        list[2] = make_profile("n64", "NINTENDO 64", "ROM", kN64Buttons, 18, 4, 2, 1, 0);
        list[2].wordmark_image = "wordmark_n64.tga";
        list[3] = make_profile("genesis", "SEGA GENESIS", "ROM", kPadButtons12, 12, 2, 1, 1, 0);
        list[3].reserved_flag = 1;
        list[3].dual_binds = 1;
        list[3].pad_modes = kGenesisPadModes;
        list[3].pad_mode_count = 2;
        list[3].features[kLmFeatureWsCells] = 1;
        list[4] =
            make_profile("gba", "GAME BOY ADVANCE", "ROM", kGbaButtons, 10, 1, 0, 1, kGbaHotkeys);
        list[4].screen_kinds = kGbaScreenKinds;
        list[4].screen_kind_count = 5;
        list[5] =
            make_profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kNesButtons, 8, 2, 0, 1, 0);
        list[5].renderer_label_count = 1;
        list[6] = make_profile("gbc", "GAME BOY COLOR", "ROM", kNesButtons, 8, 1, 0, 1, 0);
        list[6].screen_kinds = kGbScreenKinds;
        list[6].screen_kind_count = 7;
        list[7] = make_profile("gb", "GAME BOY", "ROM", kNesButtons, 8, 1, 0, 1, 0);
        list[7].screen_kinds = kGbScreenKinds;
        list[7].screen_kind_count = 7;
        list[8] = make_profile("nds", "NINTENDO DS", "ROM", kPadButtons12, 12, 1, 0, 0, 0);
        list[8].renderer_label_count = 1;
        list[9] = make_profile("smsgg", "MASTER SYSTEM", "ROM", kPadButtons12, 12, 2, 0, 0,
                               kFirstElevenHotkeys);
        list[10] = make_profile("vb", "VIRTUAL BOY", "ROM", kPadButtons12, 12, 2, 0, 0,
                                kFirstElevenHotkeys);
    }
};

const Profiles& profiles() {
    static const Profiles s_profiles;
    return s_profiles;
}

} // namespace

extern "C" const LauncherSystemProfile* launcher_profile_by_system(const char* system) {
    if (system == nullptr) return nullptr;
    for (const LauncherSystemProfile& p : profiles().list)
        if (std::strcmp(p.system, system) == 0) return &p;
    return nullptr;
}

extern "C" const LauncherSystemProfile* launcher_profile_by_platform(const char* name) {
    // Extra spellings some hosts give besides the profiles' own platform names.
    static const struct {
        const char* name;
        const char* system;
    } kAliases[] = {{"GENESIS", "genesis"}, {"NINTENDO", "nes"}};
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (const LauncherSystemProfile& p : profiles().list)
        if (lm_equal_nocase(name, p.platform)) return &p;
    for (const auto& alias : kAliases)
        if (lm_equal_nocase(name, alias.name)) return launcher_profile_by_system(alias.system);
    return nullptr;
}

extern "C" int launcher_profile_disc_based(const LauncherSystemProfile* profile) {
    return profile != nullptr && profile->features[kLmFeatureDiscBased] != 0;
}
