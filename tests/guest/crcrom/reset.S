# Reset: copies the CRC routines to their RAM home, fills the buffer, runs the CRC once and
# leaves for the host the CRC, the CRC routine's entry, the buffer's address and its length.
#include "../common/copy_to_ram.inc"
    .set noreorder
    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    copy_to_ram __kernel_rom, __kernel_start, __kernel_end
    lui   $s0, %hi(crcrom_results)
    addiu $s0, $s0, %lo(crcrom_results)
    lui   $t0, %hi(crc_bits_fill)        # RAM lies out of a jump's reach from ROM
    addiu $t0, $t0, %lo(crc_bits_fill)
    jalr  $t0
    nop
    lui   $t0, %hi(crc_bits_buffer)
    addiu $t0, $t0, %lo(crc_bits_buffer)
    sw    $t0, 8($s0)
    li    $t0, 2048
    sw    $t0, 12($s0)
    lui   $t0, %hi(crc_bits_main)
    addiu $t0, $t0, %lo(crc_bits_main)
    sw    $t0, 4($s0)                    # the entry, for the host
    jalr  $t0
    nop
    sw    $v0, 0($s0)
    jr    $zero                          # boot over: nothing left to run
    nop

    .section .results, "aw", @nobits
    .globl crcrom_results
    .align 4
crcrom_results:
    .space 16
