# The shell's kernel calls, through the A0h vector as programs make them.
    .set noreorder
    .section .shell.text, "ax"
    .globl s_memset
s_memset:
    li    $t2, 0xA0
    jr    $t2
    li    $t1, 0x2B

# The load-delay cases of load_delay_cases.inc, run as the shell's generated code runs them: six
# words to out (a0), the two words they load put at out + 24 first.
    .globl s_load_delay
s_load_delay:
    move  $a1, $a0
    addiu $a0, $a1, 24
    li    $t0, 0xAABBCCDD
    sw    $t0, 0($a0)
    li    $t0, 0x44332211
    sw    $t0, 4($a0)
#include "../common/load_delay_cases.inc"
    jr    $ra
    nop
