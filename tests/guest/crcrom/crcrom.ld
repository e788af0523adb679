/* Reset runs from ROM; the CRC routines (crc_bits.o) are copied by reset to low RAM and run
   there, so that they run natively while kernel bless finds them unchanged, and the interpreter
   can run them too. The buffer lives with the data. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

SECTIONS
{
    .rom 0xBFC00000 : {
        KEEP(*(.text.reset))
        *(EXCLUDE_FILE(*crc_bits.o) .text EXCLUDE_FILE(*crc_bits.o) .text.*)
    }
    . = ALIGN(16);
    __kernel_rom = .;
    .kernel 0x80001000 : AT(__kernel_rom) {
        __kernel_start = .;
        *crc_bits.o(.text .text.* .rodata .rodata.*)
        . = ALIGN(16);
        __kernel_end = .;
    }
    .data 0x80010000 (NOLOAD) : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
    .results 0x80018000 (NOLOAD) : { *(.results) }
    .pad 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
