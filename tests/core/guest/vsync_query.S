# A vertical-blank query routine as a game carries it: reads the GPUSTAT and root counter 1
# pointers from its variables, saves ra, s1 and s0, reads both devices, takes the time since its
# cached timer-1 value and, for a0 = -1, returns the vertical-blank counter.
# Variables: counter 0x80090100, GPUSTAT pointer 0x80090104, timer 1 pointer 0x80090108,
# cached timer-1 value 0x8009010C.
    .set noreorder
    .set noat
    .text
vsync_query:
    lui   $2, 0x8009
    lw    $2, 0x104($2)
    lui   $3, 0x8009
    lw    $3, 0x108($3)
    addiu $sp, $sp, -32
    sw    $ra, 24($sp)
    sw    $17, 20($sp)
    sw    $16, 16($sp)
    lw    $16, 0($2)
    lw    $2, 0($3)
    lui   $3, 0x8009
    lw    $3, 0x10C($3)
    nop
    subu  $2, $2, $3
    bgez  $4, restore
    andi  $17, $2, 0xFFFF
    lui   $2, 0x8009
    lw    $2, 0x100($2)
    b     restore
    nop
    .space 0x130 - 0x50
restore:
    lw    $ra, 24($sp)
    lw    $17, 20($sp)
    lw    $16, 16($sp)
    addiu $sp, $sp, 32
    jr    $ra
    nop
