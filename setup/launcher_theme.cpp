// Palettes of the launcher by console family. Only the first thirteen colours differ; the
// state colours and metrics are shared.
#include "setup/launcher_theme.h"

#include <cstring>

extern "C" {
// Starts as null and owns nothing: whoever sets it must point it at a theme that outlives its use,
// since launcher_theme_for_system returns its result by value. The functions below do not set it.
const LauncherTheme* g_th = nullptr;
}

namespace {

// One row of the table: what differs between console families. Everything else in a LauncherTheme
// is filled in by launcher_theme_for_system.
struct Palette {
    const char* name;
    // Red, green and blue from 0 to 1, without alpha. The position alone decides the role of a
    // colour, so the thirteen entries must stay in the order of the colours array in
    // launcher_theme_for_system; a swap would compile and show the wrong colours.
    float rgb[13][3];
    // Copied into the theme as it stands; 1 for nes, genesis and default, 0 for the others.
    int scanlines;
};

// bg, bg_alt, surface, surface_raised, control, control_hover, border, accent, accent_dark,
// on_accent, accent_alt, text, text_muted.
constexpr Palette kPalettes[] = {
    {"psx",
     {{0.039f, 0.047f, 0.078f},
      {0.063f, 0.078f, 0.122f},
      {0.071f, 0.094f, 0.149f},
      {0.11f, 0.153f, 0.251f},
      {0.086f, 0.114f, 0.18f},
      {0.129f, 0.176f, 0.271f},
      {0.157f, 0.196f, 0.282f},
      {0.18f, 0.49f, 1.0f},
      {0.102f, 0.353f, 0.839f},
      {1, 1, 1},
      {0.18f, 0.49f, 1.0f},
      {0.91f, 0.925f, 0.961f},
      {0.494f, 0.541f, 0.639f}},
     0},
    {"gba",
     {{0.047f, 0.043f, 0.09f},
      {0.082f, 0.075f, 0.145f},
      {0.094f, 0.086f, 0.165f},
      {0.145f, 0.133f, 0.247f},
      {0.118f, 0.11f, 0.2f},
      {0.161f, 0.149f, 0.271f},
      {0.204f, 0.188f, 0.325f},
      {0.463f, 0.427f, 0.945f},
      {0.325f, 0.29f, 0.741f},
      {1, 1, 1},
      {0.463f, 0.427f, 0.945f},
      {0.922f, 0.918f, 0.957f},
      {0.525f, 0.51f, 0.647f}},
     0},
    {"nds",
     {{0.035f, 0.043f, 0.055f},
      {0.059f, 0.071f, 0.086f},
      {0.075f, 0.086f, 0.102f},
      {0.114f, 0.133f, 0.157f},
      {0.094f, 0.11f, 0.129f},
      {0.133f, 0.165f, 0.192f},
      {0.204f, 0.235f, 0.267f},
      {0.078f, 0.788f, 0.886f},
      {0.047f, 0.553f, 0.667f},
      {0.02f, 0.043f, 0.055f},
      {0.329f, 0.573f, 0.929f},
      {0.925f, 0.941f, 0.957f},
      {0.557f, 0.596f, 0.639f}},
     0},
    {"n64",
     {{0.075f, 0.078f, 0.086f},
      {0.106f, 0.11f, 0.122f},
      {0.098f, 0.102f, 0.114f},
      {0.145f, 0.153f, 0.169f},
      {0.125f, 0.129f, 0.145f},
      {0.176f, 0.184f, 0.204f},
      {0.204f, 0.212f, 0.235f},
      {0.878f, 0.227f, 0.184f},
      {0.686f, 0.145f, 0.114f},
      {1, 1, 1},
      {0.204f, 0.451f, 0.878f},
      {0.929f, 0.933f, 0.945f},
      {0.541f, 0.557f, 0.596f}},
     0},
    {"nes",
     {{0.051f, 0.055f, 0.063f},
      {0.086f, 0.094f, 0.106f},
      {0.098f, 0.106f, 0.118f},
      {0.149f, 0.161f, 0.18f},
      {0.125f, 0.137f, 0.153f},
      {0.173f, 0.188f, 0.212f},
      {0.2f, 0.216f, 0.239f},
      {0.898f, 0.196f, 0.153f},
      {0.659f, 0.118f, 0.09f},
      {1, 1, 1},
      {0.898f, 0.196f, 0.153f},
      {0.925f, 0.925f, 0.933f},
      {0.541f, 0.557f, 0.588f}},
     1},
    {"gbc",
     {{0.055f, 0.039f, 0.063f},
      {0.09f, 0.063f, 0.102f},
      {0.102f, 0.071f, 0.114f},
      {0.157f, 0.106f, 0.176f},
      {0.129f, 0.09f, 0.145f},
      {0.18f, 0.125f, 0.204f},
      {0.235f, 0.161f, 0.263f},
      {0.859f, 0.239f, 0.616f},
      {0.643f, 0.157f, 0.451f},
      {1, 1, 1},
      {0.604f, 0.361f, 1.0f},
      {0.937f, 0.918f, 0.945f},
      {0.596f, 0.541f, 0.62f}},
     0},
    {"gb",
     {{0.043f, 0.055f, 0.031f},
      {0.071f, 0.09f, 0.051f},
      {0.082f, 0.102f, 0.059f},
      {0.122f, 0.153f, 0.086f},
      {0.098f, 0.125f, 0.071f},
      {0.141f, 0.176f, 0.098f},
      {0.18f, 0.22f, 0.125f},
      {0.545f, 0.675f, 0.059f},
      {0.376f, 0.51f, 0.098f},
      {0.043f, 0.055f, 0.031f},
      {0.604f, 0.361f, 1.0f},
      {0.914f, 0.929f, 0.878f},
      {0.545f, 0.573f, 0.475f}},
     0},
    {"genesis",
     {{0.035f, 0.047f, 0.075f},
      {0.059f, 0.082f, 0.129f},
      {0.067f, 0.094f, 0.149f},
      {0.106f, 0.153f, 0.235f},
      {0.082f, 0.114f, 0.176f},
      {0.122f, 0.173f, 0.263f},
      {0.149f, 0.204f, 0.298f},
      {0.09f, 0.635f, 0.902f},
      {0.055f, 0.451f, 0.702f},
      {1, 1, 1},
      {0.09f, 0.635f, 0.902f},
      {0.914f, 0.929f, 0.961f},
      {0.498f, 0.545f, 0.643f}},
     1},
    {"default",
     {{0.039f, 0.051f, 0.086f},
      {0.071f, 0.09f, 0.145f},
      {0.078f, 0.102f, 0.157f},
      {0.125f, 0.165f, 0.243f},
      {0.106f, 0.137f, 0.208f},
      {0.145f, 0.188f, 0.278f},
      {0.169f, 0.208f, 0.314f},
      {0.604f, 0.361f, 1.0f},
      {0.431f, 0.247f, 0.812f},
      {1, 1, 1},
      {0.604f, 0.361f, 1.0f},
      {0.925f, 0.933f, 0.965f},
      {0.529f, 0.565f, 0.659f}},
     1},
};

// Changes only ASCII letters, so matching a system code does not depend on the locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Matches a system code by its first two or three letters without regard to case and ignores what
// follows: "PS1" gives psx and "gbx" gives gb. A null, empty or unknown code gives the default
// palette, so a caller gets a valid reference in every case.
const Palette& palette_for(const char* code) {
    // The default palette is found by its index here and in by_name, so it must stay the ninth
    // entry; when adding a palette before it, change both places.
    const Palette* def = &kPalettes[8];
    // Looks the row up by name, so the order of the other palettes does not matter. A name missing
    // from the table falls back to the default.
    const auto by_name = [](const char* name) -> const Palette& {
        for (const Palette& p : kPalettes)
            if (std::strcmp(p.name, name) == 0) return p;
        return kPalettes[8];
    };
    if (code == nullptr || code[0] == '\0') return *def;
    const char c0 = lower(code[0]);
    const char c1 = lower(code[1]);
    // A one-letter code has its terminator at index 1, so index 2 would lie past the end of the
    // text; it is read only when a second letter exists.
    const char c2 = c1 != '\0' ? lower(code[2]) : '\0';
    if (c0 == 'p' && c1 == 's') return by_name("psx");
    if (c0 == 'g') {
        // The three-letter codes are tested before plain "gb", which would otherwise claim "gba"
        // and "gbc" as well.
        if (c1 == 'b' && c2 == 'a') return by_name("gba");
        if (c1 == 'b' && c2 == 'c') return by_name("gbc");
        if (c1 == 'b') return by_name("gb");
        if (c1 == 'e') return by_name("genesis");
        return *def;
    }
    // These need all three letters: "n6" or "ne" matches none of them and falls through to the
    // default.
    if (c0 == 'n') {
        if (c1 == 'd' && c2 == 's') return by_name("nds");
        if (c1 == '6' && c2 == '4') return by_name("n64");
        if (c1 == 'e' && c2 == 's') return by_name("nes");
    }
    return *def;
}

// The parameter is a reference to an array of exactly three floats, so the compiler rejects a row
// of another length. Alpha is set to fully opaque.
LauncherColor rgb(const float (&c)[3]) {
    return {c[0], c[1], c[2], 1.0f};
}

} // namespace

// Gives the name of the palette chosen, not the code passed in: "PS1" returns "psx" and null
// returns "default". The text is a literal and needs no freeing.
extern "C" const char* launcher_theme_palette_name(const char* system_code) {
    return palette_for(system_code).name;
}

// Builds a complete theme by value: thirteen colours and the scanline flag from the palette, the
// rest fixed for all consoles. The empty braces zero any field not assigned below.
extern "C" LauncherTheme launcher_theme_for_system(const char* system_code) {
    const Palette& p = palette_for(system_code);
    LauncherTheme t{};
    // Pointers to the fields of t in palette order, so the loop below can fill them by index:
    // entry 7 of a palette lands in accent. A new palette colour needs a place here, in Palette
    // and in both loop and array counts.
    LauncherColor* colours[13] = {
        &t.bg,        &t.bg_alt, &t.surface,     &t.surface_raised, &t.control,    &t.control_hover,
        &t.border,    &t.accent, &t.accent_dark, &t.on_accent,      &t.accent_alt, &t.text,
        &t.text_muted};
    for (int i = 0; i < 13; ++i)
        *colours[i] = rgb(p.rgb[i]);
    t.ok = {0.275f, 0.89f, 0.608f, 1.0f};
    t.warn = {0.961f, 0.698f, 0.235f, 1.0f};
    t.focus = {0.22f, 0.882f, 0.902f, 1.0f};
    // Black at 18 percent opacity, set even where the palette's scanline flag is 0; the flag is
    // carried separately in t.scanlines.
    t.scanline = {0.0f, 0.0f, 0.0f, 0.18f};
    t.space_xs = 4;
    t.space_sm = 8;
    t.space_md = 16;
    t.space_lg = 24;
    t.rounding_sm = 6;
    t.rounding_lg = 14;
    t.row_height = 44;
    t.font_size = 18;
    t.reserved_a = 34;
    t.reserved_b = 13;
    t.focus_thickness = 2.5f;
    t.scanlines = p.scanlines;
    return t;
}
