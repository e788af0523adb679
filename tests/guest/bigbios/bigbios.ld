/* Everything runs from ROM; data lives in RAM and is left unset (the image is only translated). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)

SECTIONS
{
    .rom 0xBFC00000 : { KEEP(*(.text.reset)) *(.text .text.*) *(.rodata .rodata.*) }
    .data 0x80010000 (NOLOAD) : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
    .pad 0xBFC7FFFC : AT(0xBFC7FFFC) { LONG(0) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) }
}
