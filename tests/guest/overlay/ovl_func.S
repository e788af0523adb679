# The code the overlay program copies into RAM and calls: a mixing loop of plain register
# arithmetic with a branch back and its delay slot, then the return. Its words travel with the
# program's text and run only from their RAM home.
    .set noreorder
    .set noat
    .text
    .align 2
    .globl ovl_func_start, ovl_func_end
ovl_func_start:
    addu  $v0, $zero, $zero
    addiu $t0, $zero, 32
1:  sll   $t1, $a0, 3
    xor   $t1, $t1, $a0
    addu  $v0, $v0, $t1
    srl   $t2, $v0, 5
    xor   $v0, $v0, $t2
    addiu $t0, $t0, -1
    bne   $t0, $zero, 1b
    addiu $a0, $a0, 7
    jr    $ra
    nop
ovl_func_end:
