# Reset and the boot-time exception vector, run from ROM.
#include "../common/copy_to_ram.inc"
    .set noreorder
    .set noat
    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui   $t0, 0x0040              # BEV: exceptions through ROM until the RAM vector exists
    mtc0  $t0, $12
    # The cache control register as the console's own start-up leaves it (the instruction
    # cache and the scratchpad enabled).
    lui   $t0, 0x0001
    ori   $t0, $t0, 0xE988
    lui   $t1, 0xFFFE
    sw    $t0, 0x0130($t1)
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    # Jumps and branches in delay slots, run from ROM; their log and where it ended.
    lui   $a0, %hi(0x80100500)
    jal   rslot_run
    addiu $a0, $a0, %lo(0x80100500)
    lui   $t0, %hi(0x801003F8)
    sw    $v0, %lo(0x801003F8)($t0)
    # Kernel routines: ROM copy to their RAM home.
    copy_to_ram __kernel_rom, __kernel_start, __kernel_end
    # The kernel runs on a stack of its own below the user area (TESTBIOS_KERNEL_STACK), as the
    # console's does: a program starts on the stack SYSTEM.CNF or its header names, which may
    # cover any of user RAM.
    lui   $sp, %hi(0x8000EF00)
    addiu $sp, $sp, %lo(0x8000EF00)
    lui   $t0, %hi(kernel_main)
    addiu $t0, $t0, %lo(kernel_main)
    jalr  $t0
    nop
    lui   $sp, 0x801F              # back where reset started, for the exit trace
    ori   $sp, $sp, 0xFF00
    lui   $t0, %hi(0x80100100)
    sw    $v0, %lo(0x80100100)($t0)
    jr    $zero                    # boot over: nothing left to run
    nop

    .section .text.romvec, "ax"
    .globl _rom_exception
_rom_exception:
    lui   $k0, %hi(exception_handler)
    addiu $k0, $k0, %lo(exception_handler)
    jr    $k0
    nop
