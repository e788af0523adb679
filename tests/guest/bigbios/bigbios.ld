/* Reset and the generated C functions run from ROM; the switch and code-pointer shapes
   (shapes_o2.o, shapes_os.o, and the .kernel.text of assembly) and the LCG compute loop
   (bigbios_lcg.o) are copied by reset to low RAM and run there, so the interpreter can run them
   too. Other data lives in RAM and is left unset. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

SECTIONS
{
    .rom 0xBFC00000 : {
        KEEP(*(.text.reset))
        *(EXCLUDE_FILE(*shapes_o2.o *shapes_os.o *bigbios_lcg.o) .text EXCLUDE_FILE(*shapes_o2.o *shapes_os.o *bigbios_lcg.o) .text.*)
        *(EXCLUDE_FILE(*shapes_o2.o *shapes_os.o *bigbios_lcg.o) .rodata EXCLUDE_FILE(*shapes_o2.o *shapes_os.o *bigbios_lcg.o) .rodata.*)
    }
    . = ALIGN(16);
    __kernel_rom = .;
    .kernel 0x80001000 : AT(__kernel_rom) {
        __kernel_start = .;
        *(.kernel.text)
        *shapes_o2.o(.text .text.* .rodata .rodata.*)
        *shapes_os.o(.text .text.* .rodata .rodata.*)
        *bigbios_lcg.o(.text .text.* .rodata .rodata.*)
        . = ALIGN(16);
        __kernel_end = .;
    }
    .data 0x80010000 (NOLOAD) : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
    /* Results at fixed places for the boot test: each build of the shapes, then reset's. */
    .results 0x80018000 (NOLOAD) : {
        *shapes_o2.o(.results)
        . = 0x40;
        *shapes_os.o(.results)
        . = 0x80;
        *(.results)
    }
    .pad 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
