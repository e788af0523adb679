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
    # The instruction after a load sees the old value: 0x11111111.
    li    $t0, 0x11111111
    lw    $t0, 0($a0)
    move  $v0, $t0
    sw    $v0, 0($a1)
    # A write right after a load overtakes it: 0x1F, not the loaded word.
    li    $t1, 0x80
    lw    $t1, 4($a0)
    li    $t1, 0x1F
    sw    $t1, 4($a1)
    # LWL right after LW merges into the loaded word: 0x2211CCDD.
    lw    $t2, 0($a0)
    lwl   $t2, 5($a0)
    nop
    sw    $t2, 8($a1)
    # Two loads into one register in a row: the later stays, 0x44332211, and the instruction
    # after the second still sees the value from before both: 5.
    li    $t3, 5
    lw    $t3, 0($a0)
    lw    $t3, 4($a0)
    move  $v1, $t3
    sw    $t3, 12($a1)
    sw    $v1, 16($a1)
    # A branch right after a load compares the old value: not taken (t4 was 0), so 7.
    li    $t4, 0
    li    $t5, 0
    lw    $t4, 0($a0)
    bne   $t4, $zero, 1f
    nop
    li    $t5, 7
1:  sw    $t5, 20($a1)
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
