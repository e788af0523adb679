#pragma once
/* Records of a compiled-in BIOS image: its descriptor, its table of kernel routine bodies and
   the backend that dispatches into its generated code. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Descriptor of the ROM image a generated unit was built from. */
typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;     /* first RAM address of the kernel routines copied from ROM */
    uint32_t kbless_ram_hi;     /* end of that window, exclusive */
    uint32_t kbless_rom_off;    /* ROM offset they are copied from */
    uint32_t shell_entry_phys;  /* physical entry of the BIOS shell, 0 when unknown */
    uint32_t deliver_event_ret; /* where event callbacks return to, 0 when unknown */
    uint32_t size;              /* image size in bytes */
    uint32_t crc32;
    uint32_t image_wordsum; /* wrapping sum of the image's 32-bit words */
    const char* sha256;     /* 64 lower-case hex digits */
    const char* image_id;   /* short identifier, e.g. "OPENBIOS" */
    uint32_t bundled;       /* 1 for the image built into the program */
} PsxBiosImage;

/* One dispatch key inside the RAM kernel window and the RAM range [body_lo, body_hi) of the
   routine that contains it. Tables are sorted by entry. */
typedef struct PsxKernelBody {
    uint32_t entry;
    uint32_t body_lo;
    uint32_t body_hi;
} PsxKernelBody;

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(CPUState* cpu, uint32_t target);
    void (*dispatch_call)(CPUState* cpu, uint32_t target, uint32_t ret);
    const PsxKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    /* 1 when the unit has native code starting at this guest address; null when the unit
       cannot say (every address is then taken to have some). */
    int (*has_native_code)(uint32_t address);
} PsxBiosBackend;

/* The compiled-in records. Exactly one place in a build defines these two: the generated unit
   that lists its records, or the empty registry of a build without one. */
extern const PsxBiosBackend* const psx_bios_registry[];
extern const uint32_t psx_bios_registry_count;

/* The active record and what activation copied out of it. */
typedef struct BiosModuleState {
    const PsxBiosBackend* active;
    PsxBiosImage image;
    const PsxKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
} BiosModuleState;
BiosModuleState* psx_bios(void);

/* The first record whose image id is `name` (exact); null for a null name or no match. */
const PsxBiosBackend* psx_bios_find(const char* name);
/* The first record of the image built into the program, or null. */
const PsxBiosBackend* psx_bios_bundled(void);
/* 1 when a record of an image other than the built-in one is compiled in. */
int psx_bios_has_selectable(void);
/* Makes the record active: 1, or 0 for a null record, one without an image, or one whose kernel
   window and kernel-body table could not be used safely (nothing changes then). */
int psx_bios_activate(const PsxBiosBackend* backend);

/* Through the active record; nothing runs when none is active. */
void psx_dispatch(CPUState* cpu, uint32_t target);
void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret);
/* Whether the active record has native code to resume at this guest address: its own answer,
   1 for a record that cannot say, 0 with no active record. */
int psx_bios_has_native_code(uint32_t address);

#ifdef __cplusplus
}
#endif
