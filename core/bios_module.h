#pragma once
/* Records of the compiled-in BIOS images. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo; /* the kernel routines' RAM copy: [lo, hi) from ROM offset rom_off */
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;  /* 0: unknown */
    uint32_t deliver_event_ret; /* where event callbacks return to; 0: unknown */
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum; /* wrapping sum of the image's 32-bit words */
    const char* sha256;     /* lower-case hex */
    const char* image_id;
    uint32_t bundled;
} PsxBiosImage;

/* Tables are sorted by entry. */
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
    /* Null: the unit cannot say, every address is taken to have some. */
    int (*has_native_code)(uint32_t address);
} PsxBiosBackend;

/* Defined once: by the generated unit, or by the empty registry of a build without one. */
extern const PsxBiosBackend* const psx_bios_registry[];
extern const uint32_t psx_bios_registry_count;

typedef struct BiosModuleState {
    const PsxBiosBackend* active;
    PsxBiosImage image;
    const PsxKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
} BiosModuleState;
BiosModuleState* psx_bios(void);

const PsxBiosBackend* psx_bios_find(const char* name);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
/* 0, changing nothing, for a record whose kernel window and body table cannot be used safely. */
int psx_bios_activate(const PsxBiosBackend* backend);

/* Nothing runs when no record is active. */
void psx_dispatch(CPUState* cpu, uint32_t target);
void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret);
/* 1 for a record that cannot say, 0 with no active record. */
int psx_bios_has_native_code(uint32_t address);

#ifdef __cplusplus
}
#endif
