#pragma once
/* Records of a compiled-in BIOS image: its descriptor, its table of kernel routine bodies and
   the backend that dispatches into its generated code. */
#include "core/cpu_state.h"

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
} PsxBiosBackend;

/* The active record and what activation copied out of it. */
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

#ifdef __cplusplus
}
#endif
