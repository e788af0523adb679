// The host key map against SDL's own key codes and scan codes: the file's syntax, the defaults
// that fill unbound actions, exact modifier groups, and the labels shown in hints.
#include "frontend/host_keymap.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One key event and whether it fires the action.
struct KeyCase {
    int action;
    SDL_Keycode key;
    uint16_t mods;
    bool fires;
};

class HostKeymap : public TempDirTest {
  protected:
    void TearDown() override {
        host_keymap_load(nullptr);
        TempDirTest::TearDown();
    }
    void load(const std::string& text) {
        write_file("config.ini", text);
        host_keymap_load((dir() / "config.ini").c_str());
    }
};

TEST_F(HostKeymap, DefaultsWithoutAFile) {
    const KeyCase cases[] = {
        {HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_LALT, true}, // the left Alt alone is enough
        {HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_RALT, true},
        {HOST_KEY_FULLSCREEN, SDLK_RETURN, 0, false},
        {HOST_KEY_FULLSCREEN, SDLK_f, KMOD_RCTRL, true},
        {HOST_KEY_FULLSCREEN, SDLK_f, KMOD_LCTRL | KMOD_LSHIFT, false}, // extra group held
        {HOST_KEY_FULLSCREEN, SDLK_f, KMOD_LCTRL | KMOD_CAPS | KMOD_NUM, true},
        {HOST_KEY_TURBO, SDLK_TAB, 0, true},
        {HOST_KEY_TURBO, SDLK_TAB, KMOD_LSHIFT, false},
        {HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0, true},
        {HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 0, true},
        {HOST_KEY_DISPLAY_PERF, SDLK_f, 0, true},
        {HOST_KEY_REWIND, SDLK_F8, 0, true},
        {HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0, true},
        {HOST_KEY_ACTION_COUNT, SDLK_F7, 0, false},
        {-1, SDLK_F7, 0, false},
    };
    for (const char* path : {static_cast<const char*>(nullptr), "", "/nowhere/config.ini"}) {
        host_keymap_load(path);
        for (const auto& c : cases)
            EXPECT_EQ(host_keymap_match(c.action, c.key, c.mods), c.fires)
                << (path ? path : "(null)") << " action " << c.action << " key " << c.key;
    }
}

TEST_F(HostKeymap, FileBindingsReplaceDefaultsPerAction) {
    load("; comment\n"
         "Fullscreen = F12\n" // outside the section: ignored
         "[Other]\nTurbo = F1\n"
         "  [keymap]\n"
         "fullscreen = F11, Alt+Return\n"
         "  Turbo = none\n"
         "VolumeUp = A, B, C, D, E\n"
         "VolumeDown = Nonsense\n"
         "displayperf = ctrl+shift+f\n"
         "NoSuchAction = F2\n"
         "Rewind\n"
         "[KEYMAP]\n"
         "SaveStateMenu = F5\n"
         "SaveStateMenu = F6\n");
    const KeyCase cases[] = {
        {HOST_KEY_FULLSCREEN, SDLK_F11, 0, true},
        {HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_LALT, true},
        {HOST_KEY_FULLSCREEN, SDLK_f, KMOD_LCTRL, false}, // the default is replaced
        {HOST_KEY_FULLSCREEN, SDLK_F12, 0, false},
        {HOST_KEY_TURBO, SDLK_TAB, 0, true}, // "none" leaves the default
        {HOST_KEY_TURBO, SDLK_F1, 0, false},
        {HOST_KEY_VOLUME_UP, SDLK_a, 0, true},
        {HOST_KEY_VOLUME_UP, SDLK_d, 0, true},
        {HOST_KEY_VOLUME_UP, SDLK_e, 0, false}, // four bindings at most
        {HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 0, true},
        {HOST_KEY_DISPLAY_PERF, SDLK_f, KMOD_LCTRL | KMOD_RSHIFT, true},
        {HOST_KEY_DISPLAY_PERF, SDLK_f, 0, false},
        {HOST_KEY_REWIND, SDLK_F8, 0, true},
        {HOST_KEY_SAVE_STATE_MENU, SDLK_F6, 0, true}, // the last line wins
        {HOST_KEY_SAVE_STATE_MENU, SDLK_F5, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_keymap_match(c.action, c.key, c.mods), c.fires)
            << "action " << c.action << " key " << c.key;
}

TEST_F(HostKeymap, KeyboardStateUsesScanCodes) {
    load("[KeyMap]\nTurbo = Shift+Space\n");
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys.data(), KMOD_LSHIFT));
    keys[SDL_SCANCODE_SPACE] = 1;
    EXPECT_TRUE(host_keymap_down(HOST_KEY_TURBO, keys.data(), KMOD_LSHIFT));
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys.data(), 0));
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, nullptr, KMOD_LSHIFT));
    keys[SDL_SCANCODE_F7] = 1;
    EXPECT_TRUE(host_keymap_down(HOST_KEY_SAVE_STATE_MENU, keys.data(), 0));
}

TEST_F(HostKeymap, LabelsOfTheFirstBinding) {
    load("[KeyMap]\nTurbo = =\nVolumeUp = Ctrl+Alt+Shift+[\nVolumeDown = Shift+Ctrl+F3\n");
    const std::string enter = [] {
        std::string n = SDL_GetKeyName(SDLK_RETURN);
        for (char& c : n)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return n;
    }();
    const struct {
        int action;
        std::string label;
    } cases[] = {
        {HOST_KEY_FULLSCREEN, "Alt+" + enter},
        {HOST_KEY_TURBO, "EQUAL"},
        {HOST_KEY_VOLUME_UP, "Ctrl+Alt+Shift+LBRK"},
        {HOST_KEY_VOLUME_DOWN, "Ctrl+Shift+F3"},
        {HOST_KEY_SAVE_STATE_MENU, "F7"},
    };
    char buffer[64];
    for (const auto& c : cases)
        EXPECT_EQ(host_keymap_label(c.action, buffer, sizeof buffer), c.label);
    char small[5];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_VOLUME_DOWN, small, sizeof small), "Ctrl");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, nullptr, 8), "");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, buffer, 0), "");
}

} // namespace
