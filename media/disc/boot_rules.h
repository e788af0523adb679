/* What a console's BIOS asks of a disc before it starts the program on it: SYSTEM.CNF's BOOT
   line (PSX.EXE;1 with the console's defaults when the disc has no SYSTEM.CNF) and the PS-X EXE
   header of the file it names. The start-up check and the project's own BIOS both read a disc
   through these functions, so whatever the check accepts the BIOS starts, and whatever the BIOS
   would not start the check refuses with its reason. Plain C without a library: the BIOS is
   built from the same file by the guest compiler. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_PATH_MAX 64u          /* characters of the boot path after "cdrom:" */
#define BOOT_FOLDERS_MAX 8u        /* folders the boot path may go through */
#define BOOT_CNF_BYTES 2048u       /* SYSTEM.CNF is read from its first sector only */
#define BOOT_EXE_HEADER 2048u      /* a PS-X EXE's header sector */
#define BOOT_RAM_BYTES 0x200000u   /* main RAM */
#define BOOT_KERNEL_BYTES 0x10000u /* the kernel's part of main RAM */

/* The console's defaults, for a disc without SYSTEM.CNF and for each line SYSTEM.CNF leaves
   out (the BOOT line excepted: a SYSTEM.CNF that names no program starts nothing). */
#define BOOT_DEFAULT_PATH "PSX.EXE"
#define BOOT_DEFAULT_TCB 4u
#define BOOT_DEFAULT_EVENT 16u
#define BOOT_DEFAULT_STACK 0x801FFF00u

enum BootCnfVerdict {
    BOOT_CNF_OK = 0,
    BOOT_CNF_EMPTY,        /* nothing but blanks */
    BOOT_CNF_NO_BOOT_LINE, /* text, but no BOOT line */
    BOOT_CNF_NOT_CDROM,    /* the BOOT line names no "cdrom:" file */
    BOOT_CNF_BAD_PATH      /* "." or "..", an empty folder name, too long or too deep */
};

typedef struct BootConfig {
    char path[BOOT_PATH_MAX + 1]; /* folders and file, upper case, '\\' between, no version */
    uint32_t folders;             /* how many '\\' the path holds */
    uint32_t tcb, event, stack;
    uint32_t boot_at, boot_len; /* where the BOOT line's value is in the text (for a message) */
} BootConfig;

/* The boot of a disc without SYSTEM.CNF: PSX.EXE;1 in the root folder with the defaults. */
void boot_config_defaults(BootConfig* config);

/* Reads SYSTEM.CNF's text (its first `length` bytes; a NUL ends it earlier) into `config`,
   which starts from the defaults; returns a BootCnfVerdict. */
int boot_config_parse(const uint8_t* text, uint32_t length, BootConfig* config);

enum BootExeVerdict {
    BOOT_EXE_OK = 0,
    BOOT_EXE_SHORT,             /* shorter than its header sector */
    BOOT_EXE_MAGIC,             /* the header does not begin with "PS-X EXE" */
    BOOT_EXE_NO_CODE,           /* t_size 0 */
    BOOT_EXE_PAST_FILE,         /* t_size asks for more than the file holds after its header */
    BOOT_EXE_LOAD_OUTSIDE_RAM,  /* t_addr .. t_addr + t_size leaves main RAM */
    BOOT_EXE_LOAD_OVER_KERNEL,  /* t_addr inside the kernel's part of RAM */
    BOOT_EXE_ENTRY_MISALIGNED,  /* pc0 not a word address: an address error before it runs */
    BOOT_EXE_ENTRY_OUTSIDE_RAM, /* pc0 in ROM, I/O or nowhere */
    BOOT_EXE_ENTRY_IN_KERNEL,   /* pc0 inside the kernel's part of RAM */
    BOOT_EXE_STACK_OUTSIDE_RAM  /* the stack it would start on is no word of RAM above the kernel */
};

typedef struct BootExe {
    uint32_t pc0, gp0, t_addr, t_size, s_addr, s_size;
} BootExe;

/* Checks a boot file of `file_size` bytes by its header sector (BOOT_EXE_HEADER bytes, the part
   past the file's end zero); fills `exe` from the header; returns a BootExeVerdict. */
int boot_exe_check(const uint8_t* header, uint32_t file_size, BootExe* exe);

/* The stack pointer the program starts with: the header's s_addr + s_size when s_addr is set,
   else SYSTEM.CNF's STACK (or its default). Returns BOOT_EXE_OK, or BOOT_EXE_STACK_OUTSIDE_RAM
   when that is no word-aligned top of a stack in RAM above the kernel. */
int boot_exe_stack(const BootConfig* config, const BootExe* exe, uint32_t* sp);

/* The physical offset of a main RAM address (its KUSEG, KSEG0 and KSEG1 views), else
   0xFFFFFFFF. */
uint32_t boot_ram_offset(uint32_t address);

#ifdef __cplusplus
}
#endif
