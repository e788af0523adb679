#pragma once
// Where one SDL event goes while the launcher runs: to ImGui, or, while the model captures a
// key, button, hotkey or camera binding, into that capture. The decision reads the model and
// the event only (and the held buttons of a pad for chords); applying it calls the model and
// the binding store.
#include "setup/launcher_model.h"

#include <SDL2/SDL.h>

enum LauncherRouteKind {
    kRouteImGui,        // no capture: ImGui gets the event
    kRouteIgnore,       // a capture is active and this event means nothing to it
    kRouteCancelAll,    // Escape: every capture ends
    kRouteCamera,       // camera binding: index, value = scancode
    kRouteHotkey,       // hotkey: index, value = key code, direction = modifier state
    kRouteAssistPad,    // assist shortcut from a pad: value = code
    kRouteReleaseCheck, // waiting for the pad to come to rest: value = pad instance
    kRoutePadButton,    // player, index, type 1 button / 2 axis, value, direction
    kRoutePadField,     // player, index, slot, type 2..4, value (pad of a device-field store)
    kRouteAssistKey,    // assist shortcut from the keyboard: value = scancode
    kRouteKeySlot,      // player, index, slot, value = scancode or 512 + mouse button
    kRouteKeyField,     // player, index, slot, type 1, value = scancode
    kRouteKey,          // player, index, value = scancode
};

struct LauncherRoute {
    LauncherRouteKind kind = kRouteImGui;
    int player = 0; // 1-based
    int index = 0;
    int slot = 0;
    int type = 0;
    int value = 0;
    int direction = 0;
};

// Stick and trigger travel that counts as a deliberate move while capturing.
constexpr int kCaptureAxisThreshold = 20000;

LauncherRoute launcher_route_event(const LauncherModel* model, const SDL_Event& event);
void launcher_route_apply(LauncherModel* model, const LauncherRoute& route);
