# Instruction words for the widescreen site checks, one per line in this order; the tests read
# them by index from the raw .text image.
        .set    noreorder
        .set    noat
        .set    nomacro
        .text
        lui     $a0, 0x1F80           # 0  LUI
        slt     $v0, $a0, $a1         # 1  SLT
        sltu    $v0, $a0, $a1         # 2  SLTU
        slti    $v0, $a0, 512         # 3  SLTI, immediate 512
        sltiu   $v0, $a0, 5           # 4  SLTIU
        addiu   $t0, $zero, 1023      # 5  ADDIU rt,zero,1023
        addi    $t1, $zero, 1         # 6  ADDI rt,zero,1
        addiu   $t0, $zero, 1024      # 7  immediate too large
        addiu   $t0, $zero, 0         # 8  immediate zero
        addiu   $t0, $zero, -1        # 9  immediate negative
        addiu   $t0, $a0, 16          # 10 source register not zero
        slti    $v0, $a0, -1          # 11 SLTI, immediate 0xFFFF
        ori     $v0, $a0, 1           # 12 none of the compares
        addu    $v0, $a0, $a1         # 13 SPECIAL, not a compare
