// The overlay's software renderer: dims the game frame, blends the panel over it and writes the
// header, list, footer and status as g x g squares, g being one 224th of the frame's height.
// Integer arithmetic only, and every write is clipped to the frame.
#include "launcher/runtime_ui_argb.h"
#include "launcher/runtime_ui_internal.h"
#include "setup/launcher_theme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Frame {
    uint32_t* pixels;
    int width, height, stride;
    uint32_t* row(int y) const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                           int64_t(y) * stride);
    }
};

void fill(const Frame& f, int x, int y, int w, int h, uint32_t rgb) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = int(std::min<int64_t>(int64_t(x) + w, f.width));
    const int y1 = int(std::min<int64_t>(int64_t(y) + h, f.height));
    const uint32_t argb = 0xFF000000u | rgb;
    for (int row = y0; row < y1; ++row)
        std::fill(f.row(row) + x0, f.row(row) + std::max(x0, x1), argb);
}

uint32_t channel(uint32_t c, int shift) {
    return c >> shift & 0xFF;
}

// The dim and the panel's blend per channel value, worked out once per draw: a pixel then costs
// three table reads.
struct Shade {
    uint8_t dim[256];
    uint8_t panel[3][256]; // of a dimmed value, per channel (red, green, blue)
    explicit Shade(uint32_t tint) {
        for (uint32_t c = 0; c < 256; ++c) {
            dim[c] = uint8_t(c * 125 / 255);
            for (int k = 0; k < 3; ++k)
                panel[k][c] =
                    uint8_t((17 * (c * 125 / 255) + 238 * channel(tint, 16 - 8 * k)) / 255);
        }
    }
};

void shade_run(uint32_t* p, int from, int to, const uint8_t* r, const uint8_t* g,
               const uint8_t* b) {
    for (int x = from; x < to; ++x) {
        const uint32_t c = p[x];
        p[x] = 0xFF000000u | uint32_t(r[channel(c, 16)]) << 16 | uint32_t(g[channel(c, 8)]) << 8 |
               b[channel(c, 0)];
    }
}

// Dims every pixel; those inside [x0, x1) x [y0, y1) are blended with the tint as well.
void dim_and_blend(const Frame& f, const Shade& s, int x0, int y0, int x1, int y1) {
    const int a = std::clamp(x0, 0, f.width), b = std::clamp(x1, a, f.width);
    for (int y = 0; y < f.height; ++y) {
        uint32_t* p = f.row(y);
        if (y < y0 || y >= y1) {
            shade_run(p, 0, f.width, s.dim, s.dim, s.dim);
            continue;
        }
        shade_run(p, 0, a, s.dim, s.dim, s.dim);
        shade_run(p, a, b, s.panel[0], s.panel[1], s.panel[2]);
        shade_run(p, b, f.width, s.dim, s.dim, s.dim);
    }
}

void text(const Frame& f, int x, int y, int g, uint32_t rgb, const char* s, int right) {
    draw_text(f.pixels, f.width, f.height, f.stride, x, y, g, rgb, s, right);
}

void text_right(const Frame& f, int right, int y, int g, uint32_t rgb, const char* s) {
    text(f, right - runtime_ui_text_width(s, g), y, g, rgb, s, right);
}

// The value column's text of an item row.
void value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem& item, char* out,
                size_t size) {
    std::snprintf(out, size, "?");
    if (item.kind == RECOMP_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, ">");
        return;
    }
    int v = 0;
    if (!recomp_runtime_ui_current_value(ui, &item, &v)) return;
    if (item.kind == RECOMP_RUNTIME_UI_SWITCH) {
        std::snprintf(out, size, "%s", v != 0 ? "On" : "Off");
    } else if (item.kind == RECOMP_RUNTIME_UI_CHOICE && item.option_labels != nullptr &&
               item.option_count > 0) {
        const char* label = runtime_ui_choice_label(item, v);
        if (label != nullptr) std::snprintf(out, size, "%s", label);
    } else {
        std::snprintf(out, size, "%d", v);
    }
}

// No display is this large; the bound keeps every layout product inside an int.
constexpr int kMaxSide = 1 << 16;

// The hint under the footer's separator: one line when it fits between the panel's margins,
// else two lines broken at the last space that fits (the second cut at the margin), moved up so
// that the status line below stays clear.
void hint_text(const Frame& f, int left, int right, int bottom_y, int g, uint32_t rgb,
               const char* hint) {
    if (runtime_ui_text_width(hint, g) <= right - left) {
        text(f, left, bottom_y - 31 * g, g, rgb, hint, right);
        return;
    }
    std::string first(hint), second;
    size_t cut = std::string::npos;
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] == ' ' && runtime_ui_text_width(first.substr(0, i).c_str(), g) <= right - left)
            cut = i;
    if (cut == std::string::npos) {
        // One word wider than the panel: broken where the margin falls.
        cut = 0;
        while (cut < first.size() &&
               runtime_ui_text_width(first.substr(0, cut + 1).c_str(), g) <= right - left)
            ++cut;
        second = first.substr(cut);
    } else {
        const size_t rest = first.find_first_not_of(' ', cut);
        if (rest != std::string::npos) second = first.substr(rest);
    }
    first.resize(cut);
    while (!first.empty() && first.back() == ' ')
        first.pop_back();
    text(f, left, bottom_y - 35 * g, g, rgb, first.c_str(), right);
    text(f, left, bottom_y - 26 * g, g, rgb, second.c_str(), right);
}

} // namespace

RuntimeUiPalette runtime_ui_palette(const char* system_code) {
    struct Named {
        const char* name;
        RuntimeUiPalette colors;
    };
    static const Named kPalettes[] = {
        {"psx", {0xE8EBF5, 0x7D89A2, 0x2D7CFF, 0x121725, 0x283147, 0x202C45}},
        {"gba", {0xEBEAF4, 0x8582A4, 0x766CF0, 0x17152A, 0x342F52, 0x292545}},
        {"nds", {0xEBEFF4, 0x8E97A2, 0x5392EC, 0x13151A, 0x343B44, 0x212A30}},
        {"n64", {0xECEDF0, 0x898E97, 0x3473DF, 0x181A1D, 0x34363B, 0x2C2E34}},
        {"nes", {0xEBEBED, 0x898E95, 0xE43127, 0x181B1E, 0x33373C, 0x2C2F36}},
        {"gbc", {0xEEEAF0, 0x97899E, 0x9A5CFF, 0x1A121D, 0x3B2943, 0x2D1F34}},
        {"gb", {0xE9ECDF, 0x8A9279, 0x9A5CFF, 0x141A0F, 0x2D381F, 0x232C18}},
        {"genesis", {0xE9ECF5, 0x7E8AA3, 0x16A1E6, 0x111725, 0x25344B, 0x1F2C43}},
        {"default", {0xEBEDF6, 0x8690A8, 0x9A5CFF, 0x131A28, 0x2B3550, 0x242F46}},
    };
    const char* name = launcher_theme_palette_name(system_code);
    for (const Named& p : kPalettes)
        if (std::strcmp(p.name, name) == 0) return p.colors;
    return kPalettes[8].colors;
}

extern "C" void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width,
                                                  int height, int stride_bytes) {
    if (ui == nullptr || !ui->open || pixels == nullptr || width <= 0 || height <= 0 ||
        int64_t(stride_bytes) < 4 * int64_t(width) || width > kMaxSide || height > kMaxSide)
        return;
    const int g = std::max(1, height / 224);
    const int pw = std::min(244 * g, width - 12 * g);
    // Too small for the panel's margins and one list row between header and footer: the game
    // frame stays as it is rather than showing a menu no one could read.
    if (pw < 32 * g || height < 87 * g) return;
    const Frame f{pixels, width, height, stride_bytes};
    const RuntimeUiPalette pal = runtime_ui_palette(ui->desc.system_code);
    const int x0 = (width - pw) / 2, top = 6 * g, bottom = height - 6 * g;
    const int right = x0 + pw - 8 * g, left = x0 + 8 * g;

    dim_and_blend(f, Shade(pal.tint), x0, top, x0 + pw, bottom);
    fill(f, x0, top, pw, g, pal.accent);
    fill(f, x0, bottom - g, pw, g, pal.accent);
    fill(f, x0, top, g, bottom - top, pal.accent);
    fill(f, x0 + pw - g, top, g, bottom - top, pal.accent);

    const char* title = ui->desc.title != nullptr ? ui->desc.title : "Settings";
    const char* subtitle = ui->desc.subtitle;
    int e = 0;
    text(f, left, 14 * g, g, pal.accent, title, right);
    if (subtitle != nullptr && subtitle[0] != '\0') {
        const int64_t need =
            (int64_t(std::strlen(title)) + int64_t(std::strlen(subtitle))) * 6 * g + 4 * g;
        if (need > pw - 16 * g) e = 10 * g;
        text_right(f, right, 14 * g + e, g, pal.muted, subtitle);
    }
    fill(f, left, 30 * g + e, pw - 16 * g, g, pal.separator);

    const size_t count = ui->in_section ? recomp_runtime_ui_section_item_count(ui, ui->section)
                                        : recomp_runtime_ui_section_count(ui);
    const size_t selected = ui->in_section ? ui->item : ui->section;
    const int rows = std::max(1, (height - 72 * g - e) / (15 * g));
    const size_t first = selected < size_t(rows) ? 0 : selected - rows + 1;
    for (size_t i = first; i < count && i < first + size_t(rows); ++i) {
        const int y = 38 * g + e + int(i - first) * 15 * g;
        const bool sel = i == selected;
        if (sel) fill(f, x0 + 4 * g, y - 3 * g, pw - 8 * g, 15 * g, pal.selection);
        if (!ui->in_section) {
            text(f, left, y, g, sel ? pal.text : pal.muted, recomp_runtime_ui_section_name(ui, i),
                 right - 12 * g);
            text(f, x0 + pw - 13 * g, y, g, sel ? pal.accent : pal.muted, ">", right);
            continue;
        }
        const RecompRuntimeUiItem* item = recomp_runtime_ui_section_item(ui, ui->section, i);
        if (item == nullptr) continue;
        char value[64];
        value_text(ui, *item, value, sizeof value);
        const bool lit = sel && recomp_runtime_ui_item_enabled(ui, item);
        const int value_x = right - runtime_ui_text_width(value, g);
        text(f, value_x, y, g, lit ? pal.accent : pal.muted, value, right);
        text(f, left, y, g, lit ? pal.text : pal.muted, item->label ? item->label : "",
             value_x - 8 * g);
    }

    fill(f, left, height - 38 * g, pw - 16 * g, g, pal.separator);
    const RecompRuntimeUiItem* item = ui->in_section ? runtime_ui_selected_item(ui) : nullptr;
    const char* hint = item != nullptr && item->description != nullptr && item->description[0]
                           ? item->description
                           : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    hint_text(f, left, right, height, g, pal.muted, hint);
    if (ui->status_frames > 0) {
        text_right(f, right, height - 18 * g, g, pal.accent, ui->status);
        --ui->status_frames;
    }
}
