# An unconditional branch with data after its delay slot, as hand-written code keeps a constant
# pool: the words are read, never run, and one of them looks like a call.
    .set noreorder
    .section .kernel.text, "ax"
    .globl literal_sum
    .type literal_sum, @function
literal_sum:
    b     1f
    move  $v0, $a0
2:  .word 0x0C000400               # would be "jal 0x1000"
    .word 0x1000FFFE               # would be "b" backwards
    .word 0x12345678
    .word 0x0000002A
1:  lui   $t0, %hi(2b)
    addiu $t0, $t0, %lo(2b)
    lw    $t1, 8($t0)
    lw    $t2, 12($t0)
    addu  $v0, $v0, $t1
    jr    $ra
    addu  $v0, $v0, $t2
