// Where each SDL event goes while the launcher runs, case by case: to ImGui when nothing is
// being captured, else into the active capture by its rules.
#include "launcher/launcher_events.h"
#include "setup/launcher_input.h"
#include "setup/launcher_input_sources.h"
#include "tests/setup/launcher_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

SDL_Event key(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event mouse(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    return e;
}
SDL_Event axis(int pad, Uint8 which_axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad;
    e.caxis.axis = which_axis;
    e.caxis.value = value;
    return e;
}
SDL_Event button(int pad, Uint8 b, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = pad;
    e.cbutton.button = b;
    return e;
}

enum Capture { kNone, kKeys, kPad, kPadWait, kAssistPad, kAssistKey, kHotkey, kCamera };

struct Case {
    const char* label;
    Capture capture;
    int capture_index;
    SDL_Event event;
    LauncherRouteKind kind;
    int value = 0;
    int type = 0;
    int direction = 0;
};

class Routing : public ::testing::Test {
  protected:
    void arm(Capture c, int index) {
        RecompLauncherCConfig config = psx_config();
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        m->selected_player = 0;
        m->pad_instance_id[0] = 7;
        m->model_binds = 1;
        m->capture_index = index;
        m->capture_mouse_ok = 1;
        switch (c) {
        case kNone:
            break;
        case kKeys:
            m->capture_active = 1;
            break;
        case kPadWait:
            m->capture_wait_release = 1;
            [[fallthrough]];
        case kPad:
            m->capture_active = m->capture_pad = 1;
            break;
        case kAssistPad:
            m->capture_active = m->capture_pad = m->capture_assist = 1;
            break;
        case kAssistKey:
            m->capture_active = m->capture_assist = 1;
            break;
        case kHotkey:
            m->hotkey_capture_active = 1;
            m->hotkey_capture_index = index;
            break;
        case kCamera:
            m->camera_capture_active = 1;
            m->camera_capture_index = index;
            break;
        }
    }
    ModelBox m;
};

TEST_F(Routing, EachEventGoesWhereTheCaptureStateSays) {
    const Case cases[] = {
        {"no capture: a click is ImGui's", kNone, 0, mouse(1), kRouteImGui},
        {"no capture: Escape is ImGui's", kNone, 0, key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
         kRouteImGui},
        {"Escape ends a key capture", kKeys, 8, key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
         kRouteCancelAll},
        {"Escape ends a hotkey capture", kHotkey, 2, key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
         kRouteCancelAll},
        {"Escape ends a camera capture", kCamera, 1, key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
         kRouteCancelAll},
        {"psx key: two slots", kKeys, 8, key(SDL_SCANCODE_Z, SDLK_z), kRouteKeySlot,
         SDL_SCANCODE_Z},
        {"psx key capture: left click binds mouse 1", kKeys, 8, mouse(1), kRouteKeySlot, 513},
        {"psx key capture: mouse 6 ignored", kKeys, 8, mouse(6), kRouteIgnore},
        {"pad capture: clicks ignored", kPad, 8, mouse(1), kRouteIgnore},
        {"pad capture: keys ignored", kPad, 8, key(SDL_SCANCODE_Z, SDLK_z), kRouteIgnore},
        {"pad button", kPad, 8, button(7, 0), kRoutePadButton, 0, 1, 0},
        {"pad button up ignored", kPad, 8, button(7, 0, false), kRouteIgnore},
        {"second pad ignored", kPad, 8, button(9, 0), kRouteIgnore},
        {"axis 19999 ignored", kPad, 16, axis(7, 0, 19999), kRouteIgnore},
        {"axis 20000 binds", kPad, 16, axis(7, 0, 20000), kRoutePadButton, 0, 2, 1},
        {"axis -20000 binds", kPad, 23, axis(7, 1, -20000), kRoutePadButton, 1, 2, -1},
        {"stick not on Cross", kPad, 8, axis(7, 0, 32000), kRouteIgnore},
        {"trigger on Cross", kPad, 8, axis(7, 4, 32000), kRoutePadButton, 4, 2, 1},
        {"waiting: button asks about rest", kPadWait, 8, button(7, 0), kRouteReleaseCheck, 7},
        {"assist: Select alone waits", kAssistPad, 0, button(7, SDL_CONTROLLER_BUTTON_BACK),
         kRouteIgnore},
        {"assist: A alone", kAssistPad, 0, button(7, 0), kRouteAssistPad, 1},
        {"assist: axis", kAssistPad, 0, axis(7, 2, 25000), kRouteAssistPad, 105},
        {"assist: small axis", kAssistPad, 0, axis(7, 2, 100), kRouteIgnore},
        {"assist key", kAssistKey, 0, key(SDL_SCANCODE_F1, SDLK_F1), kRouteAssistKey,
         SDL_SCANCODE_F1},
        {"hotkey: lone Ctrl ignored", kHotkey, 3, key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
         kRouteIgnore},
        {"hotkey: Ctrl+F5", kHotkey, 3, key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL), kRouteHotkey,
         SDLK_F5, 0, KMOD_LCTRL},
        {"hotkey: click ignored", kHotkey, 3, mouse(1), kRouteIgnore},
        {"camera: key", kCamera, 4, key(SDL_SCANCODE_Q, SDLK_q), kRouteCamera, SDL_SCANCODE_Q},
        {"camera: click ignored", kCamera, 4, mouse(1), kRouteIgnore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        arm(c.capture, c.capture_index);
        const LauncherRoute r = launcher_route_event(m.get(), c.event);
        EXPECT_EQ(r.kind, c.kind);
        if (r.kind == c.kind && c.kind != kRouteImGui && c.kind != kRouteIgnore &&
            c.kind != kRouteCancelAll) {
            EXPECT_EQ(r.value, c.value);
            EXPECT_EQ(r.type, c.type);
            EXPECT_EQ(r.direction, c.direction);
        }
    }
}

// SDL gives the first pad of a run the instance id 0, the model's "no pad": such a pad is
// matched by its GUID among the connected pads.
TEST_F(Routing, APadWithInstanceZeroIsKnownByItsGuid) {
    arm(kPad, 6);
    m->pad_instance_id[0] = 0;
    std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "%s", "ff0013db");
    const LauncherPadInfo saved = g_pads[0];
    g_pads[0] = LauncherPadInfo{};
    EXPECT_EQ(launcher_route_event(m.get(), button(0, 3)).kind, kRouteIgnore); // not connected
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", "ff0013db");
    EXPECT_EQ(launcher_route_event(m.get(), button(0, 3)).kind, kRoutePadButton);
    EXPECT_EQ(launcher_route_event(m.get(), button(1, 3)).kind, kRouteIgnore);
    m->settings.pad_guid[0][0] = '\0';
    EXPECT_EQ(launcher_route_event(m.get(), button(0, 3)).kind, kRouteIgnore);
    g_pads[0] = saved;
}

TEST_F(Routing, ApplyingEndsTheCaptureItServed) {
    arm(kKeys, 8);
    m->hotkey_capture_active = 1;
    launcher_route_apply(m.get(),
                         launcher_route_event(m.get(), key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)));
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->hotkey_capture_active, 0);

    arm(kKeys, 8);
    launcher_route_apply(m.get(), launcher_route_event(m.get(), mouse(1)));
    EXPECT_EQ(m->capture_active, 0);

    arm(kHotkey, 3);
    launcher_route_apply(m.get(),
                         launcher_route_event(m.get(), key(SDL_SCANCODE_LCTRL, SDLK_LCTRL)));
    EXPECT_EQ(m->hotkey_capture_active, 1) << "a lone modifier keeps the capture waiting";
    launcher_route_apply(m.get(), launcher_route_event(m.get(), key(SDL_SCANCODE_F5, SDLK_F5)));
    EXPECT_EQ(m->hotkey_capture_active, 0);

    arm(kAssistPad, 1);
    m->assist_bind_count = 2;
    launcher_route_apply(m.get(), launcher_route_event(m.get(), button(7, 0)));
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->settings.assist_pad_bind[1], 1);
}

} // namespace
