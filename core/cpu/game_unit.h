#pragma once
/* The game's generated unit: native functions for the boot executable's code as the generator
   saw it. A unit offers itself when the program starts; it is taken only when the executable
   the project registers as its text image is the one it was generated from, and then only while
   the game runs (the BIOS may run other code at those addresses before). Each dispatch into the
   text asks the text guard first: code the game has overwritten runs in the interpreter. */
#include "core/cpu/dispatcher.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxGameUnit {
    const PsxDispatchEntry* table; /* sorted by unique physical key */
    const uint32_t* row_ends;      /* per row: the end of the code of the function it enters */
    uint32_t rows;
    uint32_t text_lo;    /* physical address of the executable's first text byte */
    uint32_t text_size;  /* bytes of text the generator read */
    uint32_t text_crc32; /* CRC-32 of those bytes, before any patch */
    const char* name;    /* the unit's file stem */
} PsxGameUnit;

typedef struct GameUnitStats {
    uint64_t native;   /* dispatches run by a native function of the unit */
    uint64_t refused;  /* dispatches to a native function whose code in RAM had changed */
    uint64_t unlisted; /* dispatches into the text where the unit has no entry */
} GameUnitStats;
GameUnitStats* psx_game_unit_stats(void) __attribute__((const));

/* Called by a unit's static initialiser; the last one offered is the one considered. */
void psx_game_unit_offer(const PsxGameUnit* unit);
/* The text image the project registered: takes the offered unit when the bytes at its start are
   the ones it was generated from, else drops it. */
void psx_game_unit_match_text(uint32_t ram_offset, const uint8_t* bytes, uint32_t size);
const PsxGameUnit* psx_game_unit_active(void);

/* The native entry to run for a physical target, or null: outside the active unit, before the
   game started, with the interpreter forced, where the unit has no entry, or where the
   function's code in RAM no longer matches the executable. In the last two cases, and for the
   project's registered text when no unit was taken, the page is marked dirty, so the
   interpreter takes it. */
const PsxDispatchEntry* psx_game_unit_entry(uint32_t phys);

/* The statistics start again; the active unit stays. */
void psx_game_unit_reset(void);

#ifdef __cplusplus
}
#endif
