// The settings rows' operations on the model's working copy: value cycles, toggles, deltas and
// their labels. Each operation behind an offer switch leaves the setting alone while the host
// does not offer it.
#include "setup/launcher_settings_ops.h"

#include "setup/launcher_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Table order is cycle order: 32040, 32000, 44100, 48000, then 32040 again.
constexpr int kFreqTable[] = {32040, 32000, 44100, 48000};
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};
// 0 is a real entry, labelled "Display refresh".
constexpr int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr const char* kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
constexpr const char* kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
constexpr const char* kFullscreenLabels[] = {"Off", "Borderless", "Exclusive"};
// Indexed directly by the setting's value from 0 to 8; the cycle stores just 0, 2, 4 and 8, and
// the values between them read "On".
constexpr const char* kAaLabels[] = {"Off", "On", "2x", "On", "4x", "On", "On", "On", "8x"};
// Holds the names for values 1 to 3, so the index is the value less one; other values are labelled
// "Bicubic".
constexpr const char* kFmvFilterLabels[] = {"Nearest", "Bilinear", "Sharp"};

// Gives the position of value, or -1 when the table lacks it, which callers use to detect a
// setting outside the offered choices.
template <size_t N> int index_in(const int (&table)[N], int value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) return static_cast<int>(i);
    return -1;
}

// The entry after value in a cyclic table, or fallback when value is not in it.
template <size_t N> int next_in(const int (&table)[N], int value, int fallback) {
    const int i = index_in(table, value);
    // The modulo wraps the last entry to the first: in the window widths 1920 is followed by 960.
    return i < 0 ? fallback : table[(static_cast<size_t>(i) + 1) % N];
}

// Any nonzero value counts as on, so a flag of 5 becomes 0 and the result is always 0 or 1.
void toggle(int& flag) {
    flag = flag != 0 ? 0 : 1;
}

// The step of every host-listed choice: a negative value restarts at the second entry.
int next_listed(int value, int n) {
    // A negative value is shown as entry 0, so the step goes to entry 1; the modulo keeps a
    // one-entry list at 0. n must be positive.
    if (value < 0) return 1 % n;
    // Clamping first makes a value past the end act as the last entry: with n = 3, both 2 and 9 go
    // to 0.
    return (std::min(value, n - 1) + 1) % n;
}

// Clamps for display without changing the setting. n must be at least 1, since std::clamp needs
// its upper bound not to lie below the lower one.
const char* listed(const char* const* list, int n, int value) {
    return list[std::clamp(value, 0, n - 1)];
}

// A list of names from the host takes precedence over the aspect mask wherever both could apply.
bool has_aspect_list(const LauncherModel* m) {
    return m->aspect_names != nullptr && m->aspect_count > 0;
}

// With neither a list nor a mask, the view mode falls back on the widescreen flag instead of the
// aspect value.
bool no_aspect_choices(const LauncherModel* m) {
    return !has_aspect_list(m) && m->aspect_mask == 0;
}

// Requires the offer too, so a stored adaptive flag has no effect here while the host does not
// offer the mode.
bool adaptive_on(const LauncherModel* m) {
    return m->offer_adaptive_view && m->settings.adaptive_view != 0;
}

// The walk of the view-mode cycle over the aspect mask; -2 when nothing is taken.
int next_masked_aspect(int value, uint32_t mask) {
    // Bit 1 of the mask allows aspect 1 and bit 2 allows aspect 2. Mask 6 walks 0, 1, 2 and then
    // -2; mask 4 skips from 0 to 2. Negative values enter at 0.
    int v = value;
    while (v < -1)
        ++v;
    if (v == -1) return 0;
    if (v == 0) {
        if (mask & 2u) return 1;
        // Aspect 1 is not offered, so go on as if it were current and try aspect 2 next.
        v = 1;
    }
    if (v == 1 && (mask & 4u)) return 2;
    return -2;
}

} // namespace

extern "C" {

void launcher_model_cycle_scale(LauncherModel* m) {
    if (m == nullptr) return;
    int& s = m->settings.scale;
    // Runs 1 to 6 and wraps; a value outside that range also restarts at 1.
    s = (s >= 1 && s <= 5) ? s + 1 : 1;
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    // The text lives in a static buffer that the next call overwrites, so callers must use or copy
    // it first. The other formatted labels below work the same way.
    static char buf[8];
    const int s = m != nullptr ? m->settings.scale : 1;
    // The cap of 99999 keeps the longest text at six characters, which fits the buffer with its
    // terminator.
    std::snprintf(buf, sizeof buf, "%dx", s < 2 ? 1 : std::min(s, 99999));
    return buf;
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (m == nullptr) return;
    toggle(m->settings.linear_filter);
    // Sharp fractional wins over linear in the label, so it has to be cleared for the newly
    // enabled linear filter to show.
    if (m->settings.linear_filter && m->offer_sharp_fractional) m->settings.sharp_fractional = 0;
}

// Cycles Nearest, Linear, Sharp fractional over two flags, setting at most one of them. If both
// were stored as set, the state counts as sharp and the step goes to Nearest.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (m == nullptr || !m->offer_sharp_fractional) return;
    RecompLauncherCSettings& s = m->settings;
    if (s.sharp_fractional) {
        s.sharp_fractional = 0;
        s.linear_filter = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (m == nullptr) return "Nearest";
    if (m->settings.sharp_fractional) return "Sharp fractional";
    return m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m != nullptr && m->offer_affine_filter) toggle(m->settings.affine_filter);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m != nullptr && m->offer_widescreen) toggle(m->settings.widescreen);
}

// Leaves aspect and widescreen as they are, so the earlier choice shows again once adaptive is
// switched off.
void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m != nullptr && m->offer_adaptive_view) toggle(m->settings.adaptive_view);
}

// Merges the adaptive flag with either the aspect or the widescreen flag into one cycle, with
// adaptive as the last stop. With mask 6 and adaptive offered, the labels run 4:3, 16:9, 21:9,
// Adaptive and back to 4:3.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (m == nullptr) return;
    RecompLauncherCSettings& s = m->settings;
    const bool none = no_aspect_choices(m);
    if (adaptive_on(m)) {
        // Leaving adaptive restarts the cycle at its first entry, so the value kept from before
        // adaptive is reset too.
        s.adaptive_view = 0;
        if (none)
            s.widescreen = 0;
        else
            s.aspect = 0;
        return;
    }
    if (none) {
        // Without aspect choices the cycle is Native, 16:9 fixed, Adaptive, leaving out whichever
        // modes are not offered.
        if (m->offer_widescreen && !s.widescreen) {
            s.widescreen = 1;
            return;
        }
        s.widescreen = 0;
        if (m->offer_adaptive_view) s.adaptive_view = 1;
    } else if (has_aspect_list(m)) {
        // Accepts -1 so that it steps to entry 0. The last entry, or a value out of range, falls
        // through to the end of the cycle.
        if (s.aspect >= -1 && s.aspect + 1 < m->aspect_count) {
            s.aspect += 1;
            return;
        }
    } else {
        const int next = next_masked_aspect(s.aspect, m->aspect_mask);
        // -2 means the mask has no further aspect, so the end of the cycle below decides.
        if (next != -2) {
            s.aspect = next;
            return;
        }
    }
    // End of the walk: go to adaptive when offered, else back to the first aspect. The branch
    // without aspect choices also passes through here, which repeats its adaptive setting or
    // zeroes the aspect.
    if (m->offer_adaptive_view)
        s.adaptive_view = 1;
    else
        s.aspect = 0;
}

// Tests the sources in the same order of precedence as the cycle, with adaptive first because it
// hides the aspect underneath.
const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (m == nullptr) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (has_aspect_list(m)) return listed(m->aspect_names, m->aspect_count, m->settings.aspect);
    if (no_aspect_choices(m)) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return kAspectLabels[std::clamp(m->settings.aspect, 0, 2)];
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (m == nullptr) return kAspectLabels[0];
    if (has_aspect_list(m)) return listed(m->aspect_names, m->aspect_count, m->settings.aspect);
    return kAspectLabels[std::clamp(m->settings.aspect, 0, 2)];
}

// Aspect 0 is offered even for a null model. Aspects 1 and 2 follow their mask bits; the host's
// name list is not consulted.
int launcher_model_aspect_offered(const LauncherModel* m, int aspect) {
    if (aspect == 0) return 1;
    if (m == nullptr || (aspect != 1 && aspect != 2)) return 0;
    return (m->aspect_mask >> aspect) & 1u ? 1 : 0;
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (m == nullptr) return;
    RecompLauncherCSettings& s = m->settings;
    // While adaptive view is active in a fullscreen mode the aspect is left alone.
    if (adaptive_on(m) && s.fullscreen != 0) return;
    if (has_aspect_list(m)) {
        s.aspect = next_listed(s.aspect, m->aspect_count);
        return;
    }
    if (m->aspect_mask == 0) return;
    const int cur = std::clamp(s.aspect, 0, 2);
    // Tries the next aspects in turn and skips those the mask lacks: with mask 4, 0 passes over 1
    // to reach 2, and 2 wraps to 0. Aspect 0 is never skipped, so three steps always find a
    // result.
    for (int step = 1; step <= 3; ++step) {
        const int c = (cur + step) % 3;
        if (c == 1 && !(m->aspect_mask & 2u)) continue;
        if (c == 2 && !(m->aspect_mask & 4u)) continue;
        s.aspect = c;
        return;
    }
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (m == nullptr || m->display_layout_names == nullptr || m->display_layout_count <= 0) return;
    // next_listed divides by the count, which is why an empty list returns above.
    m->settings.display_layout = next_listed(m->settings.display_layout, m->display_layout_count);
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (m == nullptr || m->display_layout_names == nullptr || m->display_layout_count <= 0)
        return "Default";
    return listed(m->display_layout_names, m->display_layout_count, m->settings.display_layout);
}

void launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
    if (m == nullptr || m->profile == nullptr || !m->profile->features[kLmFeatureWsCells]) return;
    // 0 stands for the default of 8, so a delta of +1 from 0 gives 9. The clamp to 1..16 means 0
    // is not written back.
    const int v = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = std::clamp(v + delta, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char buf[16];
    const int v = m != nullptr ? m->settings.ws_cells : 0;
    std::snprintf(buf, sizeof buf, "%d cells", v == 0 ? 8 : std::clamp(v, 1, 16));
    return buf;
}

void launcher_model_cycle_freq(LauncherModel* m) {
    // A frequency outside the table restarts at 32000, the second entry.
    if (m != nullptr) m->settings.frequency = next_in(kFreqTable, m->settings.frequency, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d Hz", m != nullptr ? m->settings.frequency : 0);
    return buf;
}

void launcher_model_volume_delta(LauncherModel* m, int delta) {
    // The volume stops at 0 and 100 instead of wrapping.
    if (m != nullptr) m->settings.volume = std::clamp(m->settings.volume + delta, 0, 100);
}

void launcher_model_cycle_window_size(LauncherModel* m) {
    if (m != nullptr)
        m->settings.window_width = next_in(kWindowWidths, m->settings.window_width, 1280);
}

// The height is derived from the width and aspect, not stored: a width of 960 gives 720 at 4:3,
// 540 at 16:9 and 411 at 21:9, rounded down.
const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char buf[32];
    int w = m != nullptr ? m->settings.window_width : 0;
    if (w <= 0) w = 960;
    const int aspect = m != nullptr ? std::clamp(m->settings.aspect, 0, 2) : 0;
    const int h = aspect == 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
    // The two escaped bytes are the UTF-8 multiplication sign; the space after them ends the hex
    // escape before the next character.
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
    return buf;
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (m == nullptr) return;
    int& r = m->settings.renderer;
    // Adding the count before the second modulo keeps a negative value in range: -2 with three
    // renderers gives -1, then 2.
    if (m->renderer_names != nullptr && m->renderer_count > 0)
        r = ((r + 1) % m->renderer_count + m->renderer_count) % m->renderer_count;
    else
        r = r != 0 ? 0 : 1;
}

// Names come from the host's list first, then from the profile's pair, then from the built-in
// pair.
const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (m == nullptr) return "Software";
    const int r = m->settings.renderer;
    if (m->renderer_names != nullptr && m->renderer_count > 0)
        return listed(m->renderer_names, m->renderer_count, r);
    const LauncherSystemProfile* p = m->profile;
    // Exactly two labels are required, because the value is reduced to index 0 or 1.
    if (p != nullptr && p->renderer_labels != nullptr && p->renderer_label_count == 2)
        return p->renderer_labels[r == 0 ? 0 : 1];
    return r != 0 ? "OpenGL" : "Software";
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (m == nullptr) return;
    int& s = m->settings.supersampling;
    // Values of 0 or less are shown as 1x, so they step to 2 just as 1 does; 4 and above wrap to
    // 1.
    s = s <= 0 ? 2 : (s < 4 ? s + 1 : 1);
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char buf[24];
    int s = m != nullptr ? m->settings.supersampling : 1;
    if (s == 0) s = 1;
    std::snprintf(buf, sizeof buf, "%dx", s <= 1 ? 1 : std::min(s, 4));
    return buf;
}

void launcher_model_cycle_aa(LauncherModel* m) {
    if (m == nullptr) return;
    int& a = m->settings.antialiasing;
    // Doubles through 2, 4 and 8, then switches off; a value outside this sequence also goes to 0.
    a = a == 0 ? 2 : a == 2 ? 4 : a == 4 ? 8 : 0;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    const int a = m != nullptr ? m->settings.antialiasing : 0;
    // Together with the lower bound below, this keeps the index within the nine labels.
    if (a > 8) return "On";
    return kAaLabels[std::max(a, 0)];
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.texture_filtering);
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    return m != nullptr && m->settings.texture_filtering ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (m == nullptr || !m->offer_fmv_filter) return;
    int& f = m->settings.fmv_filter;
    // Runs 1 to 4. Values outside that range are labelled like 4, so they go to 1 as 4 does.
    f = (f >= 1 && f <= 3) ? f + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    const int f = m != nullptr ? m->settings.fmv_filter : 4;
    return (f >= 1 && f <= 3) ? kFmvFilterLabels[f - 1] : "Bicubic";
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (m == nullptr || !m->offer_shader) return;
    lm_set(m->settings.shader_path, path);
    // Choosing a shader also moves the video mode and renderer to fixed values; an empty path
    // leaves both alone.
    if (m->settings.shader_path[0] != '\0') {
        m->settings.video_mode = 2;
        m->settings.renderer = 1;
    }
}

// Clears the path alone: the video mode and renderer set along with a shader stay as they are.
void launcher_model_clear_shader_path(LauncherModel* m) {
    if (m != nullptr && m->offer_shader) m->settings.shader_path[0] = '\0';
}

void launcher_model_toggle_geometry_correction(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.geometry_correction);
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.perspective_texturing);
}

// Reports that geometry correction is on while supersampling is below 2. It changes neither
// setting, and a null model gives 0.
int launcher_model_geometry_correction_inert(const LauncherModel* m) {
    return m != nullptr && m->settings.geometry_correction && m->settings.supersampling < 2;
}

// Never returns less than 1, which next_listed relies on. The fallback of 4 has to match the
// number of built-in screen kind names. m must not be null.
static int screen_kind_count(const LauncherModel* m) {
    const LauncherSystemProfile* p = m->profile;
    if (p == nullptr || p->screen_kinds == nullptr || p->screen_kind_count <= 0) return 4;
    return p->screen_kind_count;
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (m != nullptr)
        m->settings.crt_filter = next_listed(m->settings.crt_filter, screen_kind_count(m));
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    if (m == nullptr) return kScreenKindNames[0];
    const LauncherSystemProfile* p = m->profile;
    if (p != nullptr && p->screen_kinds != nullptr && p->screen_kind_count > 0)
        return listed(p->screen_kinds, p->screen_kind_count, m->settings.crt_filter);
    // The bound of 3 is the last built-in name, in step with the fallback count of 4.
    return kScreenKindNames[std::clamp(m->settings.crt_filter, 0, 3)];
}

void launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.frame_interpolation);
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    // Starts from 0, the display refresh, and returns to it after 240; a rate outside the table
    // goes to 90.
    if (m != nullptr)
        m->settings.frame_interpolation_fps =
            next_in(kInterpFpsTable, m->settings.frame_interpolation_fps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char buf[24];
    const int f = m != nullptr ? m->settings.frame_interpolation_fps : 0;
    if (f == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", f);
    return buf;
}

void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.spu_hq);
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    // An unlisted depth is shown as 50, so the fallback of 100 is the entry the player expects to
    // follow it.
    if (m != nullptr && m->offer_rewind)
        m->settings.rewind_depth = next_in(kRewindDepths, m->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char buf[16];
    const int v = m != nullptr ? m->settings.rewind_depth : 50;
    std::snprintf(buf, sizeof buf, "%d", index_in(kRewindDepths, v) >= 0 ? v : 50);
    return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    // Matches the label in the same way: an unlisted interval reads 15, and the step after 15 is
    // 30.
    if (m != nullptr && m->offer_rewind)
        m->settings.rewind_interval = next_in(kRewindIntervals, m->settings.rewind_interval, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char buf[16];
    const int v = m != nullptr ? m->settings.rewind_interval : 15;
    std::snprintf(buf, sizeof buf, "%d", index_in(kRewindIntervals, v) >= 0 ? v : 15);
    return buf;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (m == nullptr || !m->offer_vsync) return;
    int& v = m->settings.vsync;
    // Cycles 1, 2, 3 and back to 1. Other values are labelled "On" like 1, so they also step to 2.
    v = (v == 1 || v == 2) ? v + 1 : v == 3 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    const int v = m != nullptr ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.auto_skip_fmv);
}

void launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (m != nullptr) toggle(m->settings.turbo_loads);
}

void launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (m == nullptr) return;
    int& f = m->settings.fullscreen;
    // A negative value is shown as "Off", so it steps to 1 like 0 does; 2 and above return to 0.
    f = f < 0 ? 1 : f >= 2 ? 0 : f + 1;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    return kFullscreenLabels[std::clamp(m != nullptr ? m->settings.fullscreen : 0, 0, 2)];
}

// Switches between off and borderless. Exclusive mode goes to off as well, and the next toggle
// brings borderless, not exclusive.
void launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (m != nullptr) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (m == nullptr || m->language_names == nullptr || m->language_count <= 0) return;
    const int n = m->language_count;
    // The second modulo corrects negative remainders, so the result is always a valid index; -1
    // becomes 0.
    m->settings.language = ((m->settings.language + 1) % n + n) % n;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (m == nullptr || m->language_names == nullptr || m->language_count <= 0) return "";
    const char* name = listed(m->language_names, m->language_count, m->settings.language);
    // A null entry in the host's list becomes an empty string, so callers always get text.
    return name != nullptr ? name : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (m == nullptr) return;
    // Clamps to 0..50 and rounds down to a multiple of 5, so a stored 37 counts as 35 and steps to
    // 40.
    const int v = std::clamp(m->settings.deadzone_pct[0], 0, 50) / 5 * 5;
    const int next = v < 46 ? v + 5 : 0;
    // Both entries receive the value derived from the first, so a differing second entry is
    // overwritten.
    m->settings.deadzone_pct[0] = next;
    m->settings.deadzone_pct[1] = next;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char buf[8];
    std::snprintf(buf, sizeof buf, "%d%%",
                  std::clamp(m != nullptr ? m->settings.deadzone_pct[0] : 0, 0, 50));
    return buf;
}

const char* launcher_button_name(int index) {
    // Position is meaning here: the index selects the name, so reordering the entries would
    // relabel existing buttons. An index outside the table gives "?".
    static constexpr const char* kNames[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                             "X",  "Y",    "L",    "R",     "Start", "Select"};
    return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "?";
}

const char* launcher_hotkey_name(int index) {
    static constexpr const char* kNames[] = {"Fullscreen",
                                             "Reset",
                                             "Pause",
                                             "Pause (dimmed)",
                                             "Fast-forward",
                                             "Window bigger",
                                             "Window smaller",
                                             "Volume up",
                                             "Volume down",
                                             "FPS readout",
                                             "Toggle renderer",
                                             "Solar level up",
                                             "Solar level down",
                                             "Resume live solar",
                                             "Rewind",
                                             "Save states menu"};
    // The bound comes from the table's own size, so a name appended at the end is reachable
    // without another change.
    return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "?";
}

const char* launcher_view_name(int index) {
    static constexpr const char* kNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                             "Mods",      "Assist Tools", "Credits"};
    // The range test comes before the lookup, so a negative or too large view index yields "?"
    // instead of reading outside the table.
    return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "?";
}

} // extern "C"
