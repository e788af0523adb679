#pragma once
// The host's share of one guest vertical blank. The machine keeps its own share (the GPU's beam,
// the interrupt, the devices' timing) and, once per vertical blank, hands the rest to the host
// frame of the moment, phase by phase in this order: events, pads, pacing, presentation. A game
// window has one host frame; a headless run or a run without a window has the other, which
// polls no devices of its own, never waits and presents nothing.
#include <cstdint>

// What the vertical blank's load and movie work found, for the pacing decisions.
struct HostFrameMedia {
    int turbo = 0;      // fast loading this frame
    int skipping = 0;   // a playing movie is being skipped
    bool resim = false; // the frame re-runs recorded input
};

enum class HostFrameEnd {
    present, // go on to the presentation
    skip,    // the frame ends without a picture
    held,    // a re-simulated frame: the picture already shown stays, the frame ends at once
};

struct HostFrame {
    const char* name;
    // Events and hotkeys, then the modal menus (savestate menu, rewind browser, settings
    // overlay): guest time stands still while one is open.
    void (*events)();
    // This frame's pad words (the host's devices, the self-check's input, or all released),
    // the debug client's overrides over them, and rumble back out.
    void (*pads)(bool netplay);
    // Fast-forward, fast-load and wall-clock waits; whether this frame is presented.
    HostFrameEnd (*pace)(const HostFrameMedia& media);
    // The frame to the screen; true when a picture was presented.
    bool (*present)();
};

const HostFrame& host_frame_windowed();
const HostFrame& host_frame_windowless();
// The host frame of this vertical blank: the windowed one while a game window is up and the run
// is not headless.
const HostFrame& host_frame_current();

// The pads of a frame outside a session: the multitap is engaged once three or more players
// need it, then the pads are sampled (from the host's devices when `host_devices`) unless the
// self-check feeds recorded input; in a session they are only sampled. The debug client's
// overrides follow.
void host_frame_sample_pads(bool netplay, bool host_devices);
// The pad words from the host's devices when `host_devices` and a game controller subsystem is
// up; otherwise the self-check's mash when it drives the pads, else all released.
void host_frame_read_pads(bool host_devices);
