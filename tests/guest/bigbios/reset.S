# Reset: copies the shapes and the LCG loop to their RAM home, runs both builds of the shapes,
# the chains of ROM functions and the LCG loop, and leaves each result in RAM for the boot test,
# with the LCG loop's entry for hosts that call it again.
#include "../common/copy_to_ram.inc"
    .set noreorder
    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    copy_to_ram __kernel_rom, __kernel_start, __kernel_end
    lui   $s0, %hi(bigbios_results)
    addiu $s0, $s0, %lo(bigbios_results)
    lui   $t0, %hi(shapes_main_o2)       # RAM lies out of a jump's reach from ROM
    addiu $t0, $t0, %lo(shapes_main_o2)
    jalr  $t0
    nop
    sw    $v0, 0($s0)
    lui   $t0, %hi(shapes_main_os)
    addiu $t0, $t0, %lo(shapes_main_os)
    jalr  $t0
    nop
    sw    $v0, 4($s0)
    jal   bios_main
    nop
    sw    $v0, 8($s0)
    lui   $t0, %hi(lcg_main)
    addiu $t0, $t0, %lo(lcg_main)
    sw    $t0, 16($s0)             # the entry, for the host
    jalr  $t0
    nop
    sw    $v0, 12($s0)
    jr    $zero                    # boot over: nothing left to run
    nop

    .section .results, "aw", @nobits
    .globl bigbios_results
    .align 4
bigbios_results:
    .space 32
