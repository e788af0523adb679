#pragma once
/* The R3000A instruction vocabulary every decoder shares: the interpreter, the precise-vertex
   hooks, the trap reports, the dispatcher and exception entry, and the tests' assembler. Every
   encoding the console's CPU knows has a name here, so that no decoder switches on bare numbers. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Primary operation field, bits 31..26. */
enum MipsOp {
    MIPS_OP_SPECIAL = 0x00,
    MIPS_OP_REGIMM = 0x01, /* BLTZ, BGEZ, BLTZAL, BGEZAL by the rt field */
    MIPS_OP_J = 0x02,
    MIPS_OP_JAL = 0x03,
    MIPS_OP_BEQ = 0x04,
    MIPS_OP_BNE = 0x05,
    MIPS_OP_BLEZ = 0x06,
    MIPS_OP_BGTZ = 0x07,
    MIPS_OP_ADDI = 0x08,
    MIPS_OP_ADDIU = 0x09,
    MIPS_OP_SLTI = 0x0A,
    MIPS_OP_SLTIU = 0x0B,
    MIPS_OP_ANDI = 0x0C,
    MIPS_OP_ORI = 0x0D,
    MIPS_OP_XORI = 0x0E,
    MIPS_OP_LUI = 0x0F,
    MIPS_OP_COP0 = 0x10,
    MIPS_OP_COP1 = 0x11,
    MIPS_OP_COP2 = 0x12,
    MIPS_OP_COP3 = 0x13,
    MIPS_OP_LB = 0x20,
    MIPS_OP_LH = 0x21,
    MIPS_OP_LWL = 0x22,
    MIPS_OP_LW = 0x23,
    MIPS_OP_LBU = 0x24,
    MIPS_OP_LHU = 0x25,
    MIPS_OP_LWR = 0x26,
    MIPS_OP_SB = 0x28,
    MIPS_OP_SH = 0x29,
    MIPS_OP_SWL = 0x2A,
    MIPS_OP_SW = 0x2B,
    MIPS_OP_SWR = 0x2E,
    MIPS_OP_LWC0 = 0x30,
    MIPS_OP_LWC1 = 0x31,
    MIPS_OP_LWC2 = 0x32,
    MIPS_OP_LWC3 = 0x33,
    MIPS_OP_SWC0 = 0x38,
    MIPS_OP_SWC1 = 0x39,
    MIPS_OP_SWC2 = 0x3A,
    MIPS_OP_SWC3 = 0x3B,
};

/* SPECIAL function field, bits 5..0. */
enum MipsFunct {
    MIPS_FN_SLL = 0x00,
    MIPS_FN_SRL = 0x02,
    MIPS_FN_SRA = 0x03,
    MIPS_FN_SLLV = 0x04,
    MIPS_FN_SRLV = 0x06,
    MIPS_FN_SRAV = 0x07,
    MIPS_FN_JR = 0x08,
    MIPS_FN_JALR = 0x09,
    MIPS_FN_SYSCALL = 0x0C,
    MIPS_FN_BREAK = 0x0D,
    MIPS_FN_SYNC = 0x0F, /* not an R3000A instruction; some compilers emit it and it does nothing */
    MIPS_FN_MFHI = 0x10,
    MIPS_FN_MTHI = 0x11,
    MIPS_FN_MFLO = 0x12,
    MIPS_FN_MTLO = 0x13,
    MIPS_FN_MULT = 0x18,
    MIPS_FN_MULTU = 0x19,
    MIPS_FN_DIV = 0x1A,
    MIPS_FN_DIVU = 0x1B,
    MIPS_FN_ADD = 0x20,
    MIPS_FN_ADDU = 0x21,
    MIPS_FN_SUB = 0x22,
    MIPS_FN_SUBU = 0x23,
    MIPS_FN_AND = 0x24,
    MIPS_FN_OR = 0x25,
    MIPS_FN_XOR = 0x26,
    MIPS_FN_NOR = 0x27,
    MIPS_FN_SLT = 0x2A,
    MIPS_FN_SLTU = 0x2B,
};

/* REGIMM branch kinds in the rt field. Only bit 0 (greater-or-equal) and bit 4 (link, when bits
   3..1 are clear) matter to the CPU; these are the encodings compilers emit. */
enum MipsRegimm {
    MIPS_RI_BLTZ = 0x00,
    MIPS_RI_BGEZ = 0x01,
    MIPS_RI_BLTZAL = 0x10,
    MIPS_RI_BGEZAL = 0x11,
};

/* Coprocessor sub-operation in the rs field (COP0 and COP2). */
enum MipsCopOp {
    MIPS_COP_MF = 0x00, /* MFCz: data register to GPR */
    MIPS_COP_CF = 0x02, /* CFCz: control register to GPR */
    MIPS_COP_MT = 0x04, /* MTCz */
    MIPS_COP_CT = 0x06, /* CTCz */
    MIPS_COP_BC = 0x08, /* BCzF/BCzT */
    MIPS_COP_CO = 0x10, /* bit 25 set: a coprocessor command (RFE, a GTE operation) */
};

/* COP0 command function field. */
enum MipsCop0Funct {
    MIPS_COP0_RFE = 0x10,
};

/* COP0 registers the runtime reads or writes by number. */
enum MipsCop0Reg {
    MIPS_CP0_BPC = 3,
    MIPS_CP0_BDA = 5,
    MIPS_CP0_DCIC = 7,
    MIPS_CP0_BADVADDR = 8,
    MIPS_CP0_BDAM = 9,
    MIPS_CP0_BPCM = 11,
    MIPS_CP0_SR = 12,
    MIPS_CP0_CAUSE = 13,
    MIPS_CP0_EPC = 14,
    MIPS_CP0_PRID = 15,
};

/* Exception codes in CAUSE bits 6..2. */
enum MipsExcCode {
    MIPS_EXC_INT = 0,
    MIPS_EXC_ADEL = 4,
    MIPS_EXC_ADES = 5,
    MIPS_EXC_IBE = 6,
    MIPS_EXC_DBE = 7,
    MIPS_EXC_SYSCALL = 8,
    MIPS_EXC_BREAK = 9,
    MIPS_EXC_RI = 10,
    MIPS_EXC_CPU = 11,
    MIPS_EXC_OV = 12,
};

/* General registers by their calling-convention names. */
enum MipsReg {
    MIPS_R_ZERO = 0,
    MIPS_R_AT = 1,
    MIPS_R_V0 = 2,
    MIPS_R_V1 = 3,
    MIPS_R_A0 = 4,
    MIPS_R_A1 = 5,
    MIPS_R_A2 = 6,
    MIPS_R_A3 = 7,
    MIPS_R_T0 = 8,
    MIPS_R_T1 = 9,
    MIPS_R_T2 = 10,
    MIPS_R_T3 = 11,
    MIPS_R_T4 = 12,
    MIPS_R_T5 = 13,
    MIPS_R_T6 = 14,
    MIPS_R_T7 = 15,
    MIPS_R_S0 = 16,
    MIPS_R_S1 = 17,
    MIPS_R_S2 = 18,
    MIPS_R_S3 = 19,
    MIPS_R_S4 = 20,
    MIPS_R_S5 = 21,
    MIPS_R_S6 = 22,
    MIPS_R_S7 = 23,
    MIPS_R_T8 = 24,
    MIPS_R_T9 = 25,
    MIPS_R_K0 = 26,
    MIPS_R_K1 = 27,
    MIPS_R_GP = 28,
    MIPS_R_SP = 29,
    MIPS_R_FP = 30,
    MIPS_R_RA = 31,
};

/* Field accessors. */
static inline uint32_t mips_op(uint32_t w) {
    return w >> 26;
}
static inline uint32_t mips_rs(uint32_t w) {
    return (w >> 21) & 31u;
}
static inline uint32_t mips_rt(uint32_t w) {
    return (w >> 16) & 31u;
}
static inline uint32_t mips_rd(uint32_t w) {
    return (w >> 11) & 31u;
}
static inline uint32_t mips_sa(uint32_t w) {
    return (w >> 6) & 31u;
}
static inline uint32_t mips_funct(uint32_t w) {
    return w & 0x3Fu;
}
static inline uint32_t mips_imm(uint32_t w) {
    return w & 0xFFFFu;
}
static inline uint32_t mips_target(uint32_t w) {
    return w & 0x03FFFFFFu;
}
static inline uint32_t mips_cop_cmd(uint32_t w) {
    return w & 0x01FFFFFFu;
}

/* Sign extension. */
static inline int32_t mips_sext8(uint32_t v) {
    return (int32_t)(int8_t)(uint8_t)v;
}
static inline int32_t mips_sext16(uint32_t v) {
    return (int32_t)(int16_t)(uint16_t)v;
}
static inline int32_t mips_simm(uint32_t w) {
    return mips_sext16(w);
}

/* Targets: a branch is relative to its delay slot; a jump keeps the delay slot's top four bits. */
static inline uint32_t mips_branch_target(uint32_t pc, uint32_t w) {
    return pc + 4u + ((uint32_t)mips_simm(w) << 2);
}
static inline uint32_t mips_jump_target(uint32_t pc, uint32_t w) {
    return ((pc + 4u) & 0xF0000000u) | (mips_target(w) << 2);
}

/* Encoders, for the tests' assembler and for stubs the runtime writes into guest memory. */
static inline uint32_t mips_r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd,
                                   uint32_t sa) {
    return ((rs & 31u) << 21) | ((rt & 31u) << 16) | ((rd & 31u) << 11) | ((sa & 31u) << 6) |
           (funct & 0x3Fu);
}
static inline uint32_t mips_i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return ((op & 0x3Fu) << 26) | ((rs & 31u) << 21) | ((rt & 31u) << 16) | (imm & 0xFFFFu);
}
static inline uint32_t mips_j_type(uint32_t op, uint32_t target) {
    return ((op & 0x3Fu) << 26) | ((target >> 2) & 0x03FFFFFFu);
}

/* Classes of instruction the decoders ask about. */
static inline int mips_is_load(uint32_t op) {
    return op >= MIPS_OP_LB && op <= MIPS_OP_LWR;
}
static inline int mips_is_store(uint32_t op) {
    return op == MIPS_OP_SB || op == MIPS_OP_SH || op == MIPS_OP_SWL || op == MIPS_OP_SW ||
           op == MIPS_OP_SWR;
}
static inline int mips_is_control_transfer(uint32_t w) {
    const uint32_t op = mips_op(w);
    if (op >= MIPS_OP_REGIMM && op <= MIPS_OP_BGTZ) return 1;
    if (op != MIPS_OP_SPECIAL) return 0;
    return mips_funct(w) == MIPS_FN_JR || mips_funct(w) == MIPS_FN_JALR;
}

/* The general register an instruction writes, 0 when none: a load still in its delay that this
   register would receive is overtaken by the later write. */
static inline uint32_t mips_dest_reg(uint32_t w) {
    const uint32_t op = mips_op(w);
    if (op == MIPS_OP_SPECIAL) {
        const uint32_t fn = mips_funct(w);
        if (fn == MIPS_FN_JALR) return mips_rd(w) ? mips_rd(w) : (uint32_t)MIPS_R_RA;
        if (fn == MIPS_FN_MFHI || fn == MIPS_FN_MFLO) return mips_rd(w);
        if (fn <= MIPS_FN_SRAV && fn != 0x01 && fn != 0x05) return mips_rd(w);
        return fn >= MIPS_FN_ADD && fn <= MIPS_FN_SLTU ? mips_rd(w) : 0;
    }
    if (op == MIPS_OP_REGIMM)
        return (mips_rt(w) & 0x1E) == MIPS_RI_BLTZAL ? (uint32_t)MIPS_R_RA : 0u;
    if (op == MIPS_OP_JAL) return MIPS_R_RA;
    if ((op >= MIPS_OP_ADDI && op <= MIPS_OP_LUI) || mips_is_load(op)) return mips_rt(w);
    if ((op == MIPS_OP_COP0 || op == MIPS_OP_COP2) &&
        (mips_rs(w) == MIPS_COP_MF || mips_rs(w) == MIPS_COP_CF))
        return mips_rt(w);
    return 0;
}
/* Whether an instruction reads general register r (not r0) as an operand. The register an LWL or
   LWR merges into is not counted: the merge sees a load still in its delay. SYSCALL and BREAK
   count as reading every register, their handlers may. */
static inline int mips_reads_reg(uint32_t w, uint32_t r) {
    const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w);
    if (r == 0) return 0;
    switch (op) {
    case MIPS_OP_SPECIAL: {
        const uint32_t fn = mips_funct(w);
        if (fn == MIPS_FN_SYSCALL || fn == MIPS_FN_BREAK) return 1;
        if (fn == MIPS_FN_SLL || fn == MIPS_FN_SRL || fn == MIPS_FN_SRA) return rt == r;
        if (fn == MIPS_FN_JR || fn == MIPS_FN_JALR || fn == MIPS_FN_MTHI || fn == MIPS_FN_MTLO)
            return rs == r;
        if (fn == MIPS_FN_MFHI || fn == MIPS_FN_MFLO) return 0;
        return rs == r || rt == r;
    }
    case MIPS_OP_REGIMM:
    case MIPS_OP_BLEZ:
    case MIPS_OP_BGTZ:
        return rs == r;
    case MIPS_OP_J:
    case MIPS_OP_JAL:
    case MIPS_OP_LUI:
        return 0;
    case MIPS_OP_BEQ:
    case MIPS_OP_BNE:
        return rs == r || rt == r;
    case MIPS_OP_COP0:
    case MIPS_OP_COP2:
        return (rs == MIPS_COP_MT || rs == MIPS_COP_CT) && rt == r;
    default:
        if (mips_is_store(op)) return rs == r || rt == r;
        return rs == r; /* immediate arithmetic, loads, coprocessor loads and stores */
    }
}
#ifdef __cplusplus
}
#endif
