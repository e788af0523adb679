# The shell's kernel calls, through the A0h vector as programs make them.
    .set noreorder
    .section .shell.text, "ax"
    .globl s_memset
s_memset:
    li    $t2, 0xA0
    jr    $t2
    li    $t1, 0x2B
