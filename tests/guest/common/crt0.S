# Start-up of guest test programs: clears .bss, calls main and stores its result
# in __guest_result. Returns to its caller so a host test can run it as a function.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    la    $gp, _gp
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  jal   main
    nop
    la    $t0, __guest_result
    sw    $v0, 0($t0)
    lw    $ra, 4($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop

    .data
    .globl __guest_result
    .align 2
__guest_result:
    .word 0xDEADBEEF
