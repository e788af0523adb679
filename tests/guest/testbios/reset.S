# Reset and the boot-time exception vector, run from ROM.
    .set noreorder
    .set noat
    .section .text.reset, "ax"
    .globl _reset
_reset:
    lui   $t0, 0x0040              # BEV: exceptions through ROM until the RAM vector exists
    mtc0  $t0, $12
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFF00
    # Kernel routines: ROM copy to their RAM home.
    lui   $t0, %hi(__kernel_rom)
    addiu $t0, $t0, %lo(__kernel_rom)
    lui   $t1, %hi(__kernel_start)
    addiu $t1, $t1, %lo(__kernel_start)
    lui   $t2, %hi(__kernel_end)
    addiu $t2, $t2, %lo(__kernel_end)
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t1)
    addiu $t1, $t1, 4
    bne   $t1, $t2, 1b
    nop
    lui   $t0, %hi(kernel_main)
    addiu $t0, $t0, %lo(kernel_main)
    jalr  $t0
    nop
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
