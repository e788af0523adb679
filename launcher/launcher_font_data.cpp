// The fallback font's bytes, taken whole into the program when it is built, so a launcher
// started far from any font folder still draws every character of its own texts.
#include "launcher/launcher_font_data.h"

#ifndef CORVANE_LAUNCHER_FONT
#error "CORVANE_LAUNCHER_FONT names the font file built into the launcher"
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define CORVANE_SYM(name) "_" #name
#else
#define CORVANE_SYM(name) #name
#endif

// clang-format off
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl " CORVANE_SYM(corvane_launcher_font_begin) "\n"
    CORVANE_SYM(corvane_launcher_font_begin) ":\n"
    ".incbin \"" CORVANE_LAUNCHER_FONT "\"\n"
    ".globl " CORVANE_SYM(corvane_launcher_font_end) "\n"
    CORVANE_SYM(corvane_launcher_font_end) ":\n"
    ".popsection\n");
// clang-format on

extern "C" const unsigned char corvane_launcher_font_begin[];
extern "C" const unsigned char corvane_launcher_font_end[];

const unsigned char* launcher_fallback_font_data() {
    return corvane_launcher_font_begin;
}

size_t launcher_fallback_font_size() {
    return static_cast<size_t>(corvane_launcher_font_end - corvane_launcher_font_begin);
}
