#pragma once
/* The launcher's palette and metrics, one per console family, chosen from the system code. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherColor {
    float r, g, b, a;
} LauncherColor;

typedef struct LauncherTheme {
    LauncherColor bg, bg_alt, surface, surface_raised, control, control_hover, border, accent,
        accent_dark, on_accent, accent_alt, text, text_muted, ok, warn, focus, scanline;
    float space_xs, space_sm, space_md, space_lg;
    float rounding_sm, rounding_lg;
    float row_height;
    float font_size;
    float reserved_a, reserved_b;
    float focus_thickness;
    int scanlines;
} LauncherTheme;

/* Palette names: "psx", "gba", "nds", "n64", "nes", "gbc", "gb", "genesis", "default". */
const char* launcher_theme_palette_name(const char* system_code);
LauncherTheme launcher_theme_for_system(const char* system_code);

/* The theme of the running frame loop, for drawing code without a parameter for it. */
extern const LauncherTheme* g_th;

#ifdef __cplusplus
}
#endif
