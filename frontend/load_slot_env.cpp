/*
 * Parses a savestate slot from the environment; an unset variable and a rejected value both give
 * -1, but only the rejected one prints a message.
 */
#include "frontend/load_slot_env.h"

#include "config/env_switch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

int parse_load_slot(const char* text) {
    if (!text) return -1;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    int slot = 0;
    int digits = 0;
    // Three digits at most keep slot from overflowing; the fourth in "0005" stays unread and fails
    // the end-of-text test below, while "005" gives 5.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && digits < 3; ++p, ++digits)
        slot = slot * 10 + (*p - '0');
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (digits == 0 || *p != '\0' || slot > 11) return -1;
    return slot;
}

int load_slot_from_env() {
    const char* v = psx_env_live("PSX_LOAD_SLOT");
    if (!v) return -1;
    const int slot = parse_load_slot(v);
    if (slot < 0)
        std::fprintf(stderr, "corvane: PSX_LOAD_SLOT=%s ignored: not a slot number 0..11\n", v);
    return slot;
}
