// The savestate menu's picture: twelve slots shown three at a time with their thumbnails and
// dates, painted into a CPU-side image only when something changed.
#include "state/menu_panels.h"

#include "core/host_services.h"
#include "state/panel_paint.h"
#include "state/savestate_slots.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

struct MenuState {
    int open = 0;
    int selected = 0;
    int current = 0; // the cached panel matches open, selection and slot files
};
MenuState s_menu;
uint32_t s_panel[kW * kH];
uint32_t s_thumbs[SAVESTATE_SLOTS][kThumbPixels];
int s_have_thumb[SAVESTATE_SLOTS];

void paint_card(const PanelImage& img, int k, int slot, bool selected) {
    const int y0 = 58 + 114 * k;
    panel_fill(img, 28, y0, 584, 108, selected ? 0xFF2B2830u : 0xFF191D27u);
    panel_stroke_rect(img, 28, y0, 584, 108, selected ? 0xFFFFD24Du : 0xFF303746u);
    char text[48];
    std::snprintf(text, sizeof text, "SLOT %02d", slot + 1);
    panel_draw_text(img, 46, y0 + 18, text, selected ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
    if (s_have_thumb[slot]) {
        for (int r = 0; r < 102; r++)
            for (int c = 0; c < 136; c++)
                s_panel[size_t(y0 + 3 + r) * kW + 146 + c] =
                    s_thumbs[slot][(r * 96 / 102) * SAVESTATE_THUMB_W + c * 128 / 136] |
                    0xFF000000u;
    } else {
        panel_fill(img, 146, y0 + 3, 136, 102, 0xFF242A35u);
        panel_stroke_rect(img, 146, y0 + 3, 136, 102, 0xFF3A4352u);
        panel_draw_text(img, 197, y0 + 46, "NEW", 0xFF707887u, 1);
    }
    int64_t mtime = 0;
    if (savestate_slot_mtime(slot, &mtime)) {
        const time_t t = time_t(mtime);
        struct tm local;
        localtime_r(&t, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "NEW SLOT");
    }
    panel_draw_text(img, 306, y0 + 42, text, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
    if (selected) panel_draw_text(img, 524, y0 + 82, "SELECT", 0xFFFFD24Du, 1);
}

void paint_menu() {
    const PanelImage img{s_panel, kW, kH};
    panel_fill(img, 0, 0, kW, kH, 0xFF0F1118u);
    panel_fill(img, 0, 0, kW, 46, 0xFF171B25u);
    panel_fill(img, 0, 410, kW, 70, 0xFF171B25u);
    panel_draw_text(img, 24, 14, "SAVE STATES", 0xFFFFD24Du, 2);
    char key[64], text[80];
    psx_host_services().osd.key_label(HOST_KEY_SAVE_STATE_MENU, key, sizeof key);
    std::snprintf(text, sizeof text, "%s MENU", key[0] ? key : "F7");
    panel_draw_text(img, 432, 18, text, 0xFFB8BDC8u, 1);
    for (int slot = 0; slot < SAVESTATE_SLOTS; slot++)
        s_have_thumb[slot] =
            savestate_read_thumb(slot, s_thumbs[slot], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    const int first = (s_menu.selected < 1 ? 1 : s_menu.selected > 10 ? 10 : s_menu.selected) - 1;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
    panel_draw_text(img, 24, 42, text, 0xFF7F8796u, 1);
    for (int k = 0; k < 3; k++)
        paint_card(img, k, first + k, first + k == s_menu.selected);
    const struct {
        int x;
        char kind;
        const char* label;
    } footer[] = {{32, 'd', "SLOT"}, {132, 'x', "LOAD"}, {230, 's', "SAVE"}, {328, 'o', "BACK"}};
    for (const auto& f : footer) {
        panel_draw_button(img, f.x, f.kind, 0, 0xFF171B25u);
        panel_draw_text(img, f.x + 24, 428, f.label, 0xFFE2E5EBu, 1);
    }
    panel_draw_text(img, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK",
                    0xFFB8BDC8u, 1);
    s_menu.current = 1;
}

int no_panel(void** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

} // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int slot) {
    slot = slot < 0 ? 0 : slot > SAVESTATE_SLOTS - 1 ? SAVESTATE_SLOTS - 1 : slot;
    open = open ? 1 : 0;
    if (open != s_menu.open || slot != s_menu.selected) s_menu.current = 0;
    s_menu.open = open;
    s_menu.selected = slot;
}

void psx_savestate_menu_note_slots_changed(void) {
    s_menu.current = 0;
}

void psx_savestate_menu_reset(void) {
    s_menu = MenuState{};
}

int psx_savestate_menu_needs_present(void) {
    return s_menu.open;
}

int psx_savestate_menu_overlay_image(void** pixels, int* width, int* height) {
    if (!s_menu.open) return no_panel(pixels, width, height);
    if (!s_menu.current) paint_menu();
    if (pixels) *pixels = s_panel;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}

int panel_none(void** pixels, int* width, int* height) {
    return no_panel(pixels, width, height);
}

} // extern "C"
