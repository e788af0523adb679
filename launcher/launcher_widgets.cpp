#include "launcher/launcher_widgets.h"

#include "launcher/imgui_compat.h"
#include "launcher/launcher_assets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6"; // "…"
// Pad binding texts are at most this long, terminator included.
constexpr size_t kPadLabelLimit = 48;

ImU32 col(const LauncherColor& c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

ImVec4 vec(const LauncherColor& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

float text_width(const char* text) {
    return ImGui::CalcTextSize(text).x;
}

} // namespace

void copy_utf8_bounded(char* dst, size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    if (src == nullptr) src = "";
    size_t n = strnlen(src, size - 1);
    // Cut before the lead byte of a sequence the buffer cannot hold whole.
    if (src[n] != '\0')
        while (n > 0 && continuation(static_cast<unsigned char>(src[n])))
            --n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void eyebrow(const char* caption) {
    const LauncherColor c = g_th != nullptr ? g_th->accent_alt : LauncherColor{1, 1, 1, 1};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3, p.y + 0.9f * h), col(c), 1.5f);
    float x = p.x + 10;
    for (const char* s = caption != nullptr ? caption : ""; *s != '\0'; ++s) {
        const char one[2] = {*s, '\0'};
        dl->AddText(ImVec2(x, p.y), col(c), one);
        x += text_width(one) + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

void state_mark(bool ok, const LauncherTheme& th) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float c = p.y + h / 2;
    const float x = p.x;
    if (ok) {
        const ImU32 k = col(th.ok);
        dl->AddLine(ImVec2(x + 0.16f * h, c), ImVec2(x + 0.4f * h, c + 0.26f * h), k, 2);
        dl->AddLine(ImVec2(x + 0.4f * h, c + 0.26f * h), ImVec2(x + 0.84f * h, c - 0.26f * h), k,
                    2);
    } else {
        const ImU32 k = col(th.warn);
        dl->AddLine(ImVec2(x + 0.22f * h, c - 0.24f * h), ImVec2(x + 0.78f * h, c + 0.24f * h), k,
                    2);
        dl->AddLine(ImVec2(x + 0.78f * h, c - 0.24f * h), ImVec2(x + 0.22f * h, c + 0.24f * h), k,
                    2);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void kv_row(const char* key, const char* value, const LauncherTheme& th, bool show_mark, bool ok) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(vec(th.text_muted), "%s", key != nullptr ? key : "");
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value != nullptr ? value : "");
    ImGui::TableNextColumn();
    if (show_mark) state_mark(ok, th);
}

void image_fit_centered(const LauncherTexture& t, float box_w, float box_h, float avail_w) {
    const bool loaded = t.id != 0 && t.width > 0 && t.height > 0;
    const float s = loaded ? std::min(box_w / t.width, box_h / t.height) : 0.0f;
    const float drawn_w = loaded ? t.width * s : box_w;
    if (avail_w - drawn_w > 0)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - drawn_w) / 2);
    if (loaded)
        ImGui::Image(launcher_compat::texture_ref(t.id), ImVec2(t.width * s, t.height * s));
    else
        ImGui::Dummy(ImVec2(box_w, box_h));
}

const char* elide_left(const char* text, float max_w, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return buf;
    const char* t = text != nullptr ? text : "";
    if (text_width(t) <= max_w) {
        copy_utf8_bounded(buf, size, t);
        return buf;
    }
    const size_t len = std::strlen(t);
    if (len >= 2) {
        // Drop whole characters from the left until the ellipsis and the tail fit.
        for (size_t cut = 1; cut < len; ++cut) {
            if (continuation(static_cast<unsigned char>(t[cut]))) continue;
            const std::string candidate = std::string(kEllipsis) + (t + cut);
            if (text_width(candidate.c_str()) <= max_w && candidate.size() < size) {
                copy_utf8_bounded(buf, size, candidate.c_str());
                return buf;
            }
        }
    }
    copy_utf8_bounded(buf, size, kEllipsis);
    return buf;
}

void stepper(const char* id, int value, int* delta_out) {
    ImGui::PushID(id != nullptr ? id : "stepper");
    const float start = ImGui::GetCursorPosX();
    if (ImGui::Button("-", ImVec2(32, 30)) && delta_out != nullptr) *delta_out = -5;
    ImGui::SameLine(0, 6);
    char text[32];
    std::snprintf(text, sizeof text, "%d%s", value, "%");
    const float slot = ImGui::GetCursorPosX();
    const float w = text_width(text);
    ImGui::SetCursorPosX(slot + std::max(0.0f, (58 - w) / 2));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(start + 32 + 6 + 58 + 6);
    if (ImGui::Button("+", ImVec2(32, 30)) && delta_out != nullptr) *delta_out = 5;
    ImGui::PopID();
}

const char* settings_pad_button_label(int button) {
    const char* name = launcher_compat::gamepad_button_name(button);
    if (name == nullptr || name[0] == '\0') return "button";
    static const struct {
        const char* from;
        const char* to;
    } kRenames[] = {{"back", "select"},
                    {"leftstick", "l3"},
                    {"rightstick", "r3"},
                    {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(name, r.from) == 0) return r.to;
    return name;
}

void settings_pad_label(int code, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return;
    std::string text;
    if (code >= 1 && code <= 99) {
        text = settings_pad_button_label(code - 1);
    } else if (code >= 100 && code <= 999) {
        const char* axis = launcher_compat::gamepad_axis_name((code - 100) / 2);
        text = axis != nullptr && axis[0] != '\0' ? axis : "axis";
        text += code % 2 == 1 ? '+' : '-';
    } else if (code >= 1000) {
        const unsigned mask = static_cast<unsigned>(code - 1000);
        for (int i = 0; i < 32; ++i) {
            if ((mask & (1u << i)) == 0) continue;
            if (!text.empty()) text += " + ";
            text += settings_pad_button_label(i);
        }
        if (text.size() > 95) text.resize(95);
    }
    if (text.empty()) text = "(unbound)";
    copy_utf8_bounded(buf, std::min(size, kPadLabelLimit), text.c_str());
}

int lps_streq_ci(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 0;
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return 0;
        if (x == '\0') return 1;
    }
}

void draw_verdict_block(const LauncherModel* m, const LauncherTheme& th, float w) {
    const bool media = m != nullptr && m->media_selected;
    const LauncherTexture* icon = &g_verdict_none;
    const char* text = "No disc selected";
    ImVec4 colour = vec(th.text_muted);
    if (media) {
        switch (m->disc_verdict) {
        case 1:
            icon = &g_verdict_ok, text = "Disc verified", colour = vec(th.ok);
            break;
        case 3:
            icon = &g_verdict_bad, text = "Disc verification failed";
            colour = ImVec4(0.945f, 0.322f, 0.322f, 1);
            break;
        case 2:
            icon = &g_verdict_warn, text = "Disc verified (warnings)", colour = vec(th.warn);
            break;
        default:
            text = "Disc not recognized", colour = vec(th.warn);
            break;
        }
    }
    const float ih = ImGui::GetTextLineHeight() * 1.35f;
    const float iw = icon->height > 0 ? ih * icon->width / icon->height : ih;
    const float shift = (w - (text_width(text) + 6 + iw)) / 2;
    if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
    if (icon->id != 0) {
        ImGui::Image(launcher_compat::texture_ref(icon->id), ImVec2(iw, ih));
    } else if (media) {
        state_mark(m->disc_verdict == 1, th);
    } else {
        ImGui::Dummy(ImVec2(iw, ih));
    }
    ImGui::SameLine(0, 6);
    ImGui::TextColored(colour, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
        // Measured in the font in use: the launcher's own font is wider than ImGui's, and a
        // fixed width let the longest name run into its value.
        float key_w = 0;
        for (const char* key : {"Serial", "Region", "ISO header", "Tracks"})
            key_w = std::max(key_w, text_width(key));
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                key_w + ImGui::GetStyle().ItemSpacing.x);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        const char* dash = "\xE2\x80\x94";
        if (media) {
            const bool serial = m->disc_serial[0] != '\0', region = m->disc_region[0] != '\0';
            kv_row("Serial", serial ? m->disc_serial : dash, th, true, serial);
            kv_row("Region", region ? m->disc_region : dash, th, true, region);
            kv_row("ISO header", m->disc_iso_found ? "OK" : "Mismatch", th, true,
                   m->disc_iso_found != 0);
            if (m->netplay_enabled) {
                char count[16];
                std::snprintf(count, sizeof count, "%d", m->disc_track_count);
                if (m->disc_track_count > 0)
                    kv_row("Tracks", count, th, true, m->disc_fingerprint_ok != 0);
                else if (m->disc_message[0] != '\0')
                    kv_row("Tracks", dash, th, true, m->disc_fingerprint_ok != 0);
            }
        } else {
            for (const char* key : {"Serial", "Region", "ISO header"})
                kv_row(key, dash, th, false, false);
        }
        ImGui::EndTable();
    }
    // A refused disc says why, as standard error does.
    const bool refused = media && m->disc_verdict == 3;
    if (refused && m->disc_message[0] != '\0') {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(ImVec4(0.945f, 0.322f, 0.322f, 1), "%s", m->disc_message);
        ImGui::PopTextWrapPos();
    } else if (media && m->netplay_enabled && m->disc_message[0] != '\0' &&
               !m->disc_fingerprint_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(vec(th.warn), "%s", m->disc_message);
        ImGui::PopTextWrapPos();
    }
}
