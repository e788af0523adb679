    .set noreorder
    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui   $sp, 0x801F
    jal   bios_main
    ori   $sp, $sp, 0xFF00
    jr    $zero
    nop
