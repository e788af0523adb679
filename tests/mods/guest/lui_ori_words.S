# Instruction words for the linked LUI/ORI guard tests, in the order of kInsnNames in
# tests/mods/insn_words.h.
        .set noreorder
        .set noat
        .text
        lui   $a0, 0x1234           # lui_a0
        ori   $a0, $a0, 0x5678      # ori_a0_a0
        ori   $a1, $a0, 0x5678      # ori_a1_a0: another target
        ori   $a0, $a1, 0x5678      # ori_a0_a1: another source
        lui   $zero, 0x1234         # lui_zero
        ori   $zero, $zero, 0x5678  # ori_zero_zero
        addiu $a0, $a0, 0x5678      # addiu_a0_a0
        lui   $at, 0                # lui_at
        ori   $at, $at, 0           # ori_at_at
        lui   $ra, 0xffff           # lui_ra
        ori   $ra, $ra, 0xffff      # ori_ra_ra
        lw    $a0, 0($a0)           # lw_a0
