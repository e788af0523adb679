// Rewind's ring of raw snapshots with their thumbnails, the capture and the load served at the
// interrupt check's poll, and the browser's state and picture.
#include "state/rewind.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/scheduler.h"
#include "config/env_switch.h"
#include "core/host_services.h"
#include "gpu/gpu.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "state/boot_state.h"
#include "state/menu_panels.h"
#include "state/netplay.h"
#include "state/panel_paint.h"
#include "state/savestate_slots.h"
#include "state/snap_ring.h"
#include "state/state_polls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPanelW = 640, kPanelH = 176;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr uint32_t kFirstRepeatMs = 280, kRepeatMs = 70;
constexpr double kSlideMs = 180.0;

struct Thumb {
    uint32_t tick;
    uint32_t pixels[kThumbPixels];
};

struct Rewind {
    int enabled = -1;
    int interval_pref = -1, depth_pref = -1;
    uint32_t interval = 15, fmv_interval = 4, depth = 50;

    int configured = 0;
    uint32_t bios = 0, entry = 0;
    rbe_snap_ring* ring = nullptr;
    // The buffer of the snapshot the last capture evicted: the next capture writes into it, so a
    // full ring captures without faulting in a fresh image's pages.
    uint8_t* spare = nullptr;
    uint64_t spare_size = 0;
    Thumb* thumbs = nullptr;
    uint32_t count = 0;
    uint32_t frame = 0;
    int64_t last_capture = -1;
    bool capture_due = false;

    bool open = false;
    int sel = 0;
    bool panel_current = false;
    bool load_pending = false;
    uint32_t load_tick = 0;
    double slide = 0.0;
    int anim_dir = 0;
    uint32_t anim_t0 = 0;
    bool left_was = false, right_was = false, acc_was = false, can_was = false;
    int rep_dir = 0;
    uint32_t rep_next = 0;
};
Rewind s_rw;
uint32_t s_panel[kPanelW * kPanelH];

uint32_t nearest(int n, const int* allowed, int count) {
    int best = allowed[0];
    for (int i = 1; i < count; i++)
        if (std::abs(allowed[i] - n) < std::abs(best - n)) best = allowed[i];
    return uint32_t(best);
}

// Set and not empty: its number, else `fallback`.
int env_number(const char* name, int fallback) {
    const char* v = psx_env_live(name);
    return v && v[0] ? std::atoi(v) : fallback;
}

void free_all() {
    rbe_snap_ring_destroy(s_rw.ring);
    std::free(s_rw.spare);
    s_rw.spare = nullptr;
    s_rw.spare_size = 0;
    std::free(s_rw.thumbs);
    s_rw.ring = nullptr;
    s_rw.thumbs = nullptr;
}

void slide_to(bool open) {
    s_rw.open = open;
    s_rw.anim_dir = open ? 1 : -1;
    s_rw.anim_t0 = 0;
}

void request_load_of_selection() {
    s_rw.load_pending = true;
    s_rw.load_tick = s_rw.thumbs[s_rw.sel].tick;
    slide_to(false);
}

void step(int delta) {
    const int last = int(s_rw.count) - 1;
    s_rw.sel = std::clamp(s_rw.sel + delta, 0, std::max(last, 0));
    s_rw.panel_current = false;
}

void serve_load(CPUState* cpu) {
    s_rw.load_pending = false;
    slide_to(false);
    if (!cpu) return;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "corvane: rewind load needs HLE scheduler\n");
        return;
    }
    uint64_t size = 0;
    const void* image = rbe_snap_ring_peek(s_rw.ring, s_rw.load_tick, &size);
    if (!image) {
        std::fprintf(stderr, "corvane: rewind load refused — no snapshot at frame %u\n",
                     s_rw.load_tick);
        return;
    }
    // The loader checks everything, the resume address included, before it changes anything.
    if (!boot_state_load_buffer(static_cast<const uint8_t*>(image), size_t(size), s_rw.bios,
                                s_rw.entry, cpu))
        return;
    if (!savestate_pc_is_safe(cpu->pc)) {
        std::fprintf(stderr, "corvane: rewind load refused — resume pc=0x%08X\n", cpu->pc);
        return;
    }
    rbe_snap_ring_drop_after(s_rw.ring, s_rw.load_tick);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_rw.count; i++)
        if (s_rw.thumbs[i].tick <= s_rw.load_tick) {
            if (kept != i) std::memcpy(&s_rw.thumbs[kept], &s_rw.thumbs[i], sizeof(Thumb));
            kept++;
        }
    s_rw.count = kept;
    s_rw.sel = std::min(s_rw.sel, std::max(int(kept) - 1, 0));
    s_rw.panel_current = false;
    s_rw.frame = s_rw.load_tick;
    s_rw.last_capture = s_rw.load_tick;
    savestate_resync_after_load(cpu);
    psx_host_services().osd.push("Rewind loaded", 1200);
    psx_scheduler_resume_at(cpu->pc);
}

void capture(CPUState* cpu, uint32_t hint) {
    const uint32_t pc = savestate_choose_resume_pc(cpu, hint);
    if (pc == 0) return; // stays due for the next poll
    psx_devices_mmio_sync();
    psx_devices_mmio_done();
    CPUState copy = *cpu;
    copy.pc = pc;
    uint8_t* data = s_rw.spare;
    size_t size = 0;
    s_rw.spare = nullptr;
    if (!boot_state_save_buffer_raw_into(&copy, s_rw.bios, s_rw.entry, &data,
                                         size_t(s_rw.spare_size), &size))
        return;
    void* released = nullptr;
    uint64_t released_size = 0;
    if (!rbe_snap_ring_store_keep(s_rw.ring, s_rw.frame, data, size, &released, &released_size)) {
        s_rw.spare = data;
        s_rw.spare_size = size;
        return;
    }
    s_rw.spare = static_cast<uint8_t*>(released);
    s_rw.spare_size = released ? released_size : 0;
    Thumb* slot = nullptr;
    for (uint32_t i = 0; i < s_rw.count && !slot; i++)
        if (s_rw.thumbs[i].tick == s_rw.frame) slot = &s_rw.thumbs[i];
    if (!slot) {
        if (s_rw.count == s_rw.depth) {
            std::memmove(&s_rw.thumbs[0], &s_rw.thumbs[1], sizeof(Thumb) * (s_rw.count - 1));
            s_rw.count--;
        }
        slot = &s_rw.thumbs[s_rw.count++];
        slot->tick = s_rw.frame;
        s_rw.sel = int(s_rw.count) - 1;
    }
    savestate_sample_thumb(slot->pixels, 0x00000000u);
    s_rw.panel_current = false;
    s_rw.last_capture = s_rw.frame;
    s_rw.capture_due = false;
}

void paint_entry(const PanelImage& img, uint32_t e) {
    const bool selected = int(e) == s_rw.sel;
    const int w = selected ? 120 : 96, h = selected ? 90 : 72, top = selected ? 20 : 28;
    const int left = (int(e) - s_rw.sel) * 106 + 260 + (int(e) > s_rw.sel ? 24 : 0);
    if (left >= 639 || left + w < 0) return;
    const uint32_t* px = s_rw.thumbs[e].pixels;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            if (left + c >= 0 && left + c < kPanelW)
                s_panel[size_t(top + r) * kPanelW + left + c] =
                    px[(r * 96 / h) * SAVESTATE_THUMB_W + c * 128 / w];
    if (selected) {
        for (int k = 1; k <= 3; k++)
            panel_stroke_rect(img, left - k, top - k, w + 2 * k, h + 2 * k, 0xFFFFD24Du);
    } else {
        panel_stroke_rect(img, left - 1, top - 1, w + 2, h + 2, 0xFF3A3A3Au);
    }
}

void paint_panel() {
    const PanelImage img{s_panel, kPanelW, kPanelH};
    panel_fill(img, 0, 0, kPanelW, kPanelH, 0xE0101218u);
    panel_draw_text(img, 12, 8, "REWIND", 0xFFFFD24Du, 1);
    char text[64];
    if (s_rw.count > 0) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", s_rw.sel + 1, s_rw.count,
                      s_rw.thumbs[s_rw.sel].tick);
        panel_draw_text(img, 120, 8, text, 0xFFE8E8E8u, 1);
    } else {
        panel_draw_text(img, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u, 1);
    }
    const int lift = 270;
    panel_draw_button(img, 12, 'd', lift, 0xE0101218u);
    panel_draw_text(img, 36, 159, "SEEK", 0xFFE2E5EBu, 1);
    panel_draw_button(img, 116, 'x', lift, 0xE0101218u);
    panel_draw_text(img, 140, 159, "LOAD", 0xFFE2E5EBu, 1);
    panel_draw_button(img, 216, 'o', lift, 0xE0101218u);
    panel_draw_text(img, 240, 159, "CLOSE", 0xFFE2E5EBu, 1);
    char key[48];
    psx_host_services().osd.key_label(HOST_KEY_REWIND, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F8");
    panel_draw_text(img, 512, 159, text, 0xFFAAAAAAu, 1);
    for (uint32_t e = 0; e < s_rw.count; e++)
        paint_entry(img, e);
    s_rw.panel_current = true;
}

} // namespace

extern "C" {

uint32_t rewind_snap_interval(int n) {
    static const int kAllowed[] = {1, 4, 8, 12, 15};
    if (n == 0) n = 1;
    if (n < 0 || n > 60) n = 60;
    return nearest(n, kAllowed, 5);
}

uint32_t rewind_snap_depth(int n) {
    static const int kAllowed[] = {50, 100, 150, 200};
    if (n >= 0 && n <= 4) n = 4;
    if (n < 0 || n > 200) n = 200;
    return nearest(n, kAllowed, 4);
}

int rewind_wanted(void) {
    if (s_rw.enabled >= 0) return s_rw.enabled;
    s_rw.enabled = psx_env_live_flag_or("PSX_REWIND", 1);
    s_rw.interval = rewind_snap_interval(
        env_number("PSX_REWIND_INTERVAL", s_rw.interval_pref > 0 ? s_rw.interval_pref : 15));
    const int fmv = env_number("PSX_REWIND_FMV_INTERVAL", 4);
    s_rw.fmv_interval = uint32_t(fmv == 0 ? 1 : (fmv < 0 || fmv > 16) ? 16 : fmv);
    s_rw.depth = rewind_snap_depth(
        env_number("PSX_REWIND_DEPTH", s_rw.depth_pref > 0 ? s_rw.depth_pref : 50));
    return s_rw.enabled;
}

void psx_rewind_set_depth(int n) {
    s_rw.depth_pref = int(rewind_snap_depth(n));
    if (s_rw.enabled >= 0) s_rw.depth = uint32_t(s_rw.depth_pref);
}

void psx_rewind_set_interval(int n) {
    s_rw.interval_pref = int(rewind_snap_interval(n));
    if (s_rw.enabled >= 0) s_rw.interval = uint32_t(s_rw.interval_pref);
}

int psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    if (!rewind_wanted()) return 0;
    psx_rewind_shutdown();
    s_rw.bios = bios_checksum;
    s_rw.entry = entry_pc;
    s_rw.ring = rbe_snap_ring_create(s_rw.depth);
    s_rw.thumbs = static_cast<Thumb*>(std::calloc(s_rw.depth, sizeof(Thumb)));
    if (!s_rw.ring || !s_rw.thumbs) {
        free_all();
        std::fprintf(stderr, "corvane: rewind alloc failed — disabled\n");
        s_rw.enabled = 0;
        return 0;
    }
    state_layer_hooks_install();
    s_rw.configured = 1;
    s_rw.frame = 0;
    s_rw.last_capture = -1;
    s_rw.count = 0;
    s_rw.sel = 0;
    std::fprintf(
        stderr, "corvane: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n",
        s_rw.interval, s_rw.fmv_interval, s_rw.depth, double(s_rw.depth) * s_rw.interval / 60.0);
    return 1;
}

void psx_rewind_shutdown(void) {
    free_all();
    s_rw.count = 0;
    s_rw.configured = 0;
    s_rw.open = false;
    s_rw.slide = 0.0;
    s_rw.anim_dir = 0;
    s_rw.load_pending = false;
    s_rw.capture_due = false;
}

void psx_rewind_reset(void) {
    psx_rewind_shutdown();
    s_rw = Rewind{};
}

int psx_rewind_enabled(void) {
    return rewind_wanted() && s_rw.configured && s_rw.ring ? 1 : 0;
}
uint32_t psx_rewind_interval(void) {
    return s_rw.interval;
}
uint32_t psx_rewind_depth(void) {
    return s_rw.depth;
}
uint32_t psx_rewind_count(void) {
    return s_rw.count;
}
uint32_t psx_rewind_tick_at(uint32_t i) {
    return i < s_rw.count ? s_rw.thumbs[i].tick : 0;
}
int psx_rewind_selection(void) {
    return s_rw.sel;
}

void psx_rewind_note_frame(void) {
    if (!rewind_wanted() || !s_rw.configured || s_rw.open || psx_netplay_active()) return;
    s_rw.frame++;
    const bool movie =
        gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
    const uint32_t every = movie ? std::min(s_rw.interval, s_rw.fmv_interval) : s_rw.interval;
    if (s_rw.last_capture < 0 || int64_t(s_rw.frame) - s_rw.last_capture >= int64_t(every))
        s_rw.capture_due = true;
}

void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    if (!psx_rewind_enabled()) return;
    if (s_rw.load_pending) return serve_load(cpu);
    if (s_rw.capture_due && !s_rw.open && !psx_netplay_active() && cpu) capture(cpu, pc);
}

int psx_rewind_toggle(void) {
    if (!psx_rewind_enabled()) return 0;
    if (psx_netplay_active()) {
        psx_host_services().osd.push("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_rw.open) {
        slide_to(false);
        return 1;
    }
    slide_to(true);
    s_rw.left_was = s_rw.right_was = s_rw.acc_was = s_rw.can_was = true;
    s_rw.rep_dir = 0;
    s_rw.sel = std::max(int(s_rw.count) - 1, 0);
    s_rw.panel_current = false;
    psx_host_services().osd.push(s_rw.count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    std::fprintf(stderr, "corvane: rewind strip opened (%u snapshots)\n", unsigned(s_rw.count));
    return 1;
}

int psx_rewind_cancel(void) {
    if (!s_rw.open) return 0;
    slide_to(false);
    return 1;
}

int psx_rewind_accept(void) {
    if (!s_rw.open || s_rw.count == 0) return 0;
    request_load_of_selection();
    return 1;
}

void psx_rewind_move(int delta) {
    if (s_rw.open && s_rw.count > 0 && delta != 0) step(delta);
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!s_rw.open) return;
    const bool new_left = left && !s_rw.left_was, new_right = right && !s_rw.right_was;
    const bool new_acc = accept && !s_rw.acc_was, new_can = cancel && !s_rw.can_was;
    s_rw.left_was = left;
    s_rw.right_was = right;
    s_rw.acc_was = accept;
    s_rw.can_was = cancel;
    if (new_can) {
        slide_to(false);
    } else if (new_acc) {
        if (s_rw.count > 0) request_load_of_selection();
    } else if (new_left || new_right) {
        s_rw.rep_dir = new_left ? -1 : 1;
        step(s_rw.rep_dir);
        s_rw.rep_next = now_ms + kFirstRepeatMs;
    } else if (left || right) {
        const int dir = left ? -1 : 1;
        if (dir == s_rw.rep_dir && int32_t(now_ms - s_rw.rep_next) >= 0) {
            step(dir);
            s_rw.rep_next = now_ms + kRepeatMs;
        }
    } else {
        s_rw.rep_dir = 0;
    }
}

int psx_rewind_is_open(void) {
    return s_rw.open ? 1 : 0;
}

int psx_rewind_present_tick(uint32_t now_ms) {
    const int dir = s_rw.anim_dir;
    if (dir == 0) return 0;
    if (s_rw.anim_t0 == 0) s_rw.anim_t0 = now_ms ? now_ms : 1;
    const double p = std::min(1.0, double(now_ms - s_rw.anim_t0) / kSlideMs);
    const double eased = 1.0 - (1.0 - p) * (1.0 - p);
    s_rw.slide = dir > 0 ? eased : 1.0 - eased;
    if (dir > 0 && s_rw.slide >= 0.999) {
        s_rw.slide = 1.0;
        s_rw.anim_dir = 0;
    } else if (dir < 0 && s_rw.slide <= 0.001) {
        s_rw.slide = 0.0;
        s_rw.anim_dir = 0;
    }
    return dir;
}

int psx_rewind_needs_present(void) {
    return s_rw.anim_dir != 0 || s_rw.slide > 0.01 || s_rw.open ? 1 : 0;
}

double psx_rewind_slide(void) {
    return s_rw.slide;
}

int psx_rewind_overlay_image(void** pixels, int* width, int* height) {
    if (s_rw.slide <= 0.01) return panel_none(pixels, width, height);
    if (!s_rw.panel_current) paint_panel();
    if (pixels) *pixels = s_panel;
    if (width) *width = kPanelW;
    if (height) *height = kPanelH;
    return 1;
}

} // extern "C"
