/* A 512 KiB ROM shaped like a console BIOS: reset code in ROM, kernel routines that reset copies
   to low RAM, a shell the kernel copies to RAM and runs, and a PS-X EXE (header and body) that the kernel loads and runs. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

SECTIONS
{
    .rom 0xBFC00000 : {
        KEEP(*(.text.reset))
        . = 0x180;
        KEEP(*(.text.romvec))
        KEEP(*(.text.romslot))
    }
    . = ALIGN(16);
    __kernel_rom = .;
    .kernel 0x80000500 : AT(__kernel_rom) {
        __kernel_start = .;
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
        __kernel_end = .;
    }
    .kbss 0x80008000 (NOLOAD) : { __kbss_start = .; *(.bss .bss.*) *(COMMON) __kbss_end = .; }
    .shell 0x80030000 : AT(0xBFC20000) {
        __shell_start = .;
        KEEP(*(.shell.text))
        . = ALIGN(16);
        __shell_end = .;
    }
    __shell_rom = LOADADDR(.shell);
    .exehdr 0xBFC40000 : AT(0xBFC40000) { KEEP(*(.exe.header)) }
    .exe 0x80080000 : AT(0xBFC40800) {
        __exe_start = .;
        *(.exe.text) *(.exe.data)
        . = ALIGN(2048);
        __exe_end = .;
    }
    __exe_size = __exe_end - __exe_start;
    .pad 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
