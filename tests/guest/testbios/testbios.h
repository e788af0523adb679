/* Addresses shared by the test BIOS kernel, its EXE and the tests that read the results. */
#pragma once
#include <stdint.h>

#define TESTBIOS_TICKS 0x800001F0u   /* timer interrupts taken */
#define TESTBIOS_VBLANKS 0x800001F4u /* vertical blanks taken */
/* Other exceptions the kernel stepped over: count, OR of 1 << code, the last faulting word. */
#define TESTBIOS_FAULTS 0x800001E0u
#define TESTBIOS_OVERFLOW_KEPT 0x5EEDu /* a register an overflowing instruction must not write */
#define TESTBIOS_EXE_ROM 0xBFC40000u   /* PS-X EXE header in ROM; its body follows at +0x800 */
#define TESTBIOS_RESULTS 0x80100000u   /* what the EXE leaves for the test */
#define TESTBIOS_DONE 0x600DB007u
#define TESTBIOS_SHELL_ROM 0xBFC20000u     /* the shell's ROM copy */
#define TESTBIOS_SHELL_RESULTS 0x80100200u /* what the shell leaves */
/* The log of the delay-slot transfer cases (tests/guest/common/slot_branch_cases.inc) the kernel
   runs at start-up, and where that log ended. */
#define TESTBIOS_SLOT_LOG 0x80100400u
#define TESTBIOS_SLOT_LOG_END 0x801003FCu
/* The same cases in ROM, run by reset (tests/guest/testbios/reset.S spells these out). */
#define TESTBIOS_ROM_SLOT_LOG 0x80100500u
#define TESTBIOS_ROM_SLOT_LOG_END 0x801003F8u
#define TESTBIOS_DEMO_RESULT 0x80100104u /* the demo's last angle, faces drawn, pad bits */
#define DEMO_FRAMES 180u                 /* three seconds of guest time */
#define DEMO_TONE_FRAMES 150u            /* the demo's tone sounds for the first 2.5 s */
#define TESTBIOS_DISC_RESULT 0x80100108u /* what the disc's executable returned */
#define TESTBIOS_DISC_BOOTED 0x8010010Cu /* TESTBIOS_DONE once a disc booted */
/* In TESTBIOS_DISC_BOOTED when a disc was in the drive but not started; TESTBIOS_DISC_RESULT
   then says why (cdboot.c's REFUSED_* codes). */
#define TESTBIOS_DISC_REFUSED 0xB007FA11u
/* What cd_boot found: no disc to boot (the program in ROM runs), a disc it would not start (the
   kernel returns without starting anything, as a console stops), a disc started. */
#define CD_BOOT_NO_DISC 0
#define CD_BOOT_REFUSED 1
#define CD_BOOT_STARTED 2
/* The console output (putchar, puts, printf): a word counting every character written, then
   the first TESTBIOS_TTY_BYTES of them. */
#define TESTBIOS_TTY 0x8000F000u
#define TESTBIOS_KERNEL_STACK 0x8000EF00u /* the kernel's own stack, growing down */
#define TESTBIOS_TTY_BYTES 4092u
