#pragma once
// The small painter of the savestate menu and the rewind browser: an 8 x 8 font, outlines,
// fills and the pad's button icons on a CPU-side ARGB image.
#include <stdint.h>

struct PanelImage {
    uint32_t* px;
    int w, h;
};

void panel_fill(const PanelImage& img, int x, int y, int w, int h, uint32_t colour);
void panel_stroke_rect(const PanelImage& img, int x, int y, int w, int h, uint32_t colour);
// Upper-cased text, 8 x scale pixels per character; anything above 'Z' draws as '?'.
void panel_draw_text(const PanelImage& img, int x, int y, const char* text, uint32_t colour,
                     int scale);
// One pad icon at reference column x: 'o' circle (its hole in `hole`), 'x' cross, 's' square,
// anything else the direction pad; `lift` moves it up from the menu's footer rows.
void panel_draw_button(const PanelImage& img, int x, char kind, int lift, uint32_t hole);
