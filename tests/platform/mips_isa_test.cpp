// The shared instruction vocabulary against words the cross assembler produced for the same
// instructions (mipsel-linux-gnu-as -march=r3000), so the encoders, the accessors and the names
// are checked against something other than themselves.
#include "platform/mips_isa.h"

#include <gtest/gtest.h>

namespace {

uint32_t cop(uint32_t op, uint32_t sub, uint32_t rt, uint32_t rd, uint32_t funct = 0) {
    return mips_i_type(op, sub, rt, 0) | mips_r_type(funct, 0, 0, rd, 0);
}

// Arguments follow the word's fields, not the assembly text: addu v0, a0, a1 passes rs a0, rt a1,
// rd v0, and a store passes its base register before the value. The immediate must be cut to 16
// bits, as uint32_t(-2) would otherwise spill ones into the opcode and registers. A jump keeps
// bits 27 to 2 of its address: 0x80012340 becomes 0x48D0 under the opcode.
TEST(MipsIsa, EncodersBuildTheAssemblersWords) {
    struct Case {
        const char* what;
        uint32_t built;
        uint32_t assembled;
    } cases[] = {
        {"lui t0, 0x8000", mips_i_type(MIPS_OP_LUI, 0, MIPS_R_T0, 0x8000), 0x3C088000},
        {"addiu t0, t0, 0x600", mips_i_type(MIPS_OP_ADDIU, MIPS_R_T0, MIPS_R_T0, 0x600),
         0x25080600},
        {"jr t0", mips_r_type(MIPS_FN_JR, MIPS_R_T0, 0, 0, 0), 0x01000008},
        {"jalr t1", mips_r_type(MIPS_FN_JALR, MIPS_R_T1, 0, MIPS_R_RA, 0), 0x0120F809},
        {"addu v0, a0, a1", mips_r_type(MIPS_FN_ADDU, MIPS_R_A0, MIPS_R_A1, MIPS_R_V0, 0),
         0x00851021},
        {"sub v0, a0, a1", mips_r_type(MIPS_FN_SUB, MIPS_R_A0, MIPS_R_A1, MIPS_R_V0, 0),
         0x00851022},
        {"sll t2, t1, 2", mips_r_type(MIPS_FN_SLL, 0, MIPS_R_T1, MIPS_R_T2, 2), 0x00095080},
        {"sra v1, v0, 31", mips_r_type(MIPS_FN_SRA, 0, MIPS_R_V0, MIPS_R_V1, 31), 0x00021FC3},
        {"mult a0, a1", mips_r_type(MIPS_FN_MULT, MIPS_R_A0, MIPS_R_A1, 0, 0), 0x00850018},
        {"divu a0, a1", mips_r_type(MIPS_FN_DIVU, MIPS_R_A0, MIPS_R_A1, 0, 0), 0x0085001B},
        {"mfhi v0", mips_r_type(MIPS_FN_MFHI, 0, 0, MIPS_R_V0, 0), 0x00001010},
        {"mflo v1", mips_r_type(MIPS_FN_MFLO, 0, 0, MIPS_R_V1, 0), 0x00001812},
        {"mthi a0", mips_r_type(MIPS_FN_MTHI, MIPS_R_A0, 0, 0, 0), 0x00800011},
        {"slt a0, v1, v0", mips_r_type(MIPS_FN_SLT, MIPS_R_V1, MIPS_R_V0, MIPS_R_A0, 0),
         0x0062202A},
        {"syscall", mips_r_type(MIPS_FN_SYSCALL, 0, 0, 0, 0), 0x0000000C},
        {"break", mips_r_type(MIPS_FN_BREAK, 0, 0, 0, 0), 0x0000000D},
        {"lw t0, 8(t0)", mips_i_type(MIPS_OP_LW, MIPS_R_T0, MIPS_R_T0, 8), 0x8D080008},
        {"sh t1, -2(sp)", mips_i_type(MIPS_OP_SH, MIPS_R_SP, MIPS_R_T1, uint32_t(-2)), 0xA7A9FFFE},
        {"lb t3, 1(t0)", mips_i_type(MIPS_OP_LB, MIPS_R_T0, MIPS_R_T3, 1), 0x810B0001},
        {"swl t0, 5(a0)", mips_i_type(MIPS_OP_SWL, MIPS_R_A0, MIPS_R_T0, 5), 0xA8880005},
        {"lwc2 9, 4(sp)", mips_i_type(MIPS_OP_LWC2, MIPS_R_SP, 9, 4), 0xCBA90004},
        {"swc2 10, 0(sp)", mips_i_type(MIPS_OP_SWC2, MIPS_R_SP, 10, 0), 0xEBAA0000},
        {"mtc0 a1, sr", cop(MIPS_OP_COP0, MIPS_COP_MT, MIPS_R_A1, MIPS_CP0_SR), 0x40856000},
        {"mfc0 k0, epc", cop(MIPS_OP_COP0, MIPS_COP_MF, 26, MIPS_CP0_EPC), 0x401A7000},
        {"rfe", cop(MIPS_OP_COP0, MIPS_COP_CO, 0, 0, MIPS_COP0_RFE), 0x42000010},
        {"mfc2 t1, 14", cop(MIPS_OP_COP2, MIPS_COP_MF, MIPS_R_T1, 14), 0x48097000},
        {"ctc2 t0, 31", cop(MIPS_OP_COP2, MIPS_COP_CT, MIPS_R_T0, 31), 0x48C8F800},
        {"bltzal a3, +1", mips_i_type(MIPS_OP_REGIMM, MIPS_R_A3, MIPS_RI_BLTZAL, 1), 0x04F00001},
        {"bgez a0, -1", mips_i_type(MIPS_OP_REGIMM, MIPS_R_A0, MIPS_RI_BGEZ, 0xFFFF), 0x0481FFFF},
        {"j 0x80012340", mips_j_type(MIPS_OP_J, 0x80012340), 0x080048D0},
    };
    // EXPECT lets the loop go on after a mismatch, so one run can name several wrong encodings.
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.assembled) << c.what;
}

TEST(MipsIsa, AccessorsTakeTheAssemblersWordsApart) {
    // sll t2, t1, 2
    EXPECT_EQ(mips_op(0x00095080), uint32_t(MIPS_OP_SPECIAL));
    // 0x00095080 splits into rt 9 (bits 20 to 16), rd 10 (15 to 11), sa 2 (10 to 6) and funct 0.
    EXPECT_EQ(mips_rt(0x00095080), uint32_t(MIPS_R_T1));
    EXPECT_EQ(mips_rd(0x00095080), uint32_t(MIPS_R_T2));
    EXPECT_EQ(mips_sa(0x00095080), 2u);
    EXPECT_EQ(mips_funct(0x00095080), uint32_t(MIPS_FN_SLL));
    // sh t1, -2(sp)
    EXPECT_EQ(mips_op(0xA7A9FFFE), uint32_t(MIPS_OP_SH));
    EXPECT_EQ(mips_rs(0xA7A9FFFE), uint32_t(MIPS_R_SP));
    // The same low half is read twice: raw as 0xFFFE, then sign-extended as -2.
    EXPECT_EQ(mips_imm(0xA7A9FFFE), 0xFFFEu);
    EXPECT_EQ(mips_simm(0xA7A9FFFE), -2);
    // Edges of the signed ranges: 0x80 is the lowest negative byte, 0x7FFF the highest positive
    // halfword.
    EXPECT_EQ(mips_sext8(0x80), -128);
    EXPECT_EQ(mips_sext16(0x7FFF), 0x7FFF);
    // Branch targets count from the delay slot; a jump keeps the delay slot's segment, which is
    // the next one for a jump in the last word of a 256 MiB segment.
    EXPECT_EQ(mips_branch_target(0x80, 0x0481FFFF), 0x80u);
    // 0x78 + 4 is the delay slot at 0x7C, and an offset of one word leads to 0x80.
    EXPECT_EQ(mips_branch_target(0x78, 0x04F00001), 0x80u);
    EXPECT_EQ(mips_jump_target(0x80001000, 0x080048D0), 0x80012340u);
    // The delay slot is at 0x90000000, so its top four bits join 0x48D0 << 2 = 0x12340.
    EXPECT_EQ(mips_jump_target(0x8FFFFFFC, 0x080048D0), 0x90012340u);
    // The opcode and bit 25, together 0x4A000000, drop out and the low 25 bits remain.
    EXPECT_EQ(mips_cop_cmd(0x4A180001), 0x00180001u); // an RTPS command word
}

TEST(MipsIsa, ClassesOfInstruction) {
    struct Case {
        uint32_t word;
        // At most one of these is true in a row; addu and lwc2 expect none.
        bool load, store, control;
    } cases[] = {
        {0x8D080008, true, false, false},  // lw
        {0x810B0001, true, false, false},  // lb
        {0xA7A9FFFE, false, true, false},  // sh
        {0xA8880005, false, true, false},  // swl
        {0xCBA90004, false, false, false}, // lwc2 moves into the GTE, not a GPR
        {0x01000008, false, false, true},  // jr
        {0x0120F809, false, false, true},  // jalr
        {0x0481FFFF, false, false, true},  // bgez
        {0x00851021, false, false, false}, // addu
        {0x080048D0, false, false, true},  // j
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(mips_is_load(mips_op(c.word))), c.load) << std::hex << c.word;
        EXPECT_EQ(bool(mips_is_store(mips_op(c.word))), c.store) << std::hex << c.word;
        // This check needs the whole word, while the load and store checks take just the opcode:
        // jr, jalr and addu share opcode 0, and funct tells them apart.
        EXPECT_EQ(bool(mips_is_control_transfer(c.word)), c.control) << std::hex << c.word;
    }
}

} // namespace
