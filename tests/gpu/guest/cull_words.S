# Instruction words for the cull-site checks, one per line in this order; the tests read them by
# index from the raw .text image.
        .set    noreorder
        .set    noat
        .set    nomacro
        .text
        slti    $v0, $a0, 320         # 0  against the screen width
        sltiu   $v0, $a0, 240         # 1  against the screen height
        bltz    $a0, .                # 2  BLTZ a0
        addu    $t0, $a0, $a1         # 3  ADDU t0 = a0 + a1
        bltz    $t0, .                # 4  BLTZ on the ADDU's result
        subu    $t1, $a0, $a1         # 5  SUBU with the ADDU's sources
        slti    $v0, $t1, 320         # 6  then against the width
        slti    $v0, $a0, -32         # 7  lower bound -32
        sltiu   $v0, $a0, 352         # 8  range 352
        addiu   $t0, $zero, 300       # 9  angle 300
        lui     $a0, 0x0140           # 10 LUI 320 << 16
        slt     $v0, $a0, $a1         # 11 SLT
        nop                           # 12
        bltz    $a1, .                # 13 BLTZ on another register
        subu    $t1, $a1, $a0         # 14 SUBU with the sources swapped
        sltiu   $v0, $a0, 200         # 15 neither width nor height
