# Load delays worked out by hand, as the console runs them: each case leaves one word in
# `load_delay_results`, and main returns their sum. The interpreter's two paths must agree with
# the values listed beside each case (and with each other).
    .set noreorder
    .set noat
    .text
    .globl main
main:
    la    $a0, load_delay_data
    la    $a1, load_delay_results
#include "load_delay_cases.inc"
    # The sum of the six words.
    lw    $t0, 0($a1)
    lw    $t1, 4($a1)
    lw    $t2, 8($a1)
    addu  $v0, $t0, $t1
    addu  $v0, $v0, $t2
    lw    $t0, 12($a1)
    lw    $t1, 16($a1)
    lw    $t2, 20($a1)
    addu  $v0, $v0, $t0
    addu  $v0, $v0, $t1
    jr    $ra
    addu  $v0, $v0, $t2

    .data
    .align 2
load_delay_data:
    .word 0xAABBCCDD, 0x44332211
    .globl load_delay_results
load_delay_results:
    .word 0, 0, 0, 0, 0, 0
