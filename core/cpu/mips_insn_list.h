#pragma once
/* Every R3000A instruction the runtime runs, one row each, grouped by class: the instruction
   executor's cases, the decoded blocks' kinds and their run loop's label tables are expanded from
   these rows, so that a new instruction of a class the decoders already know is one row here.
   The recompilers read the same rows (tools/mips_insn_list.py) and write the expressions into
   the units they make as they stand here, with the operands named: a row stays one X(...) of
   plain C, and a change to an expression changes the generated code with it.

   Every row starts with the field that selects the instruction (OP: the primary operation,
   FN: the SPECIAL function, RI: the REGIMM rt field; its enumerator is MIPS_<field>_<name>), its
   mnemonic and its operand format:
     R    rd = rs op rt              SH   rd = rt shifted by sa       SHV  rd = rt shifted by rs
     IS   rt = rs op simm (sign-extended immediate)                   IZ   rt = rs op imm (zero-)
     IU   rt = imm << 16             B    branch on rs (and rt) to pc + 4 + (simm << 2)
     J    jump to the 26-bit target  JR   jump to rs                  MD   hi:lo from rs, rt
     HL   a move between hi/lo and a register                         M    rt, simm(rs)
     S    system (code field)        C    coprocessor operation
   The expressions use x (rs's value), y (rt's value), k (the immediate as the format extends it)
   and sa (the shift amount); `tracked` is 1 when precise vertices follow the result. */

/* Arithmetic and logic that cannot trap: X(field, name, format, tracked, value). */
#define MIPS_INSNS_ALU(X)                                                                          \
    X(FN, SLL, SH, 1, y << sa)                                                                     \
    X(FN, SRL, SH, 1, y >> sa)                                                                     \
    X(FN, SRA, SH, 1, (uint32_t)((int32_t)y >> sa))                                                \
    X(FN, SLLV, SHV, 1, y << (x & 31))                                                             \
    X(FN, SRLV, SHV, 1, y >> (x & 31))                                                             \
    X(FN, SRAV, SHV, 1, (uint32_t)((int32_t)y >> (x & 31)))                                        \
    X(FN, ADDU, R, 1, x + y)                                                                       \
    X(FN, SUBU, R, 1, x - y)                                                                       \
    X(FN, AND, R, 0, x& y)                                                                         \
    X(FN, OR, R, 1, x | y)                                                                         \
    X(FN, XOR, R, 0, x ^ y)                                                                        \
    X(FN, NOR, R, 0, ~(x | y))                                                                     \
    X(FN, SLT, R, 0, (uint32_t)((int32_t)x < (int32_t)y))                                          \
    X(FN, SLTU, R, 0, (uint32_t)(x < y))                                                           \
    X(OP, ADDIU, IS, 1, x + k)                                                                     \
    X(OP, SLTI, IS, 0, (uint32_t)((int32_t)x < (int32_t)k))                                        \
    X(OP, SLTIU, IS, 0, (uint32_t)(x < k))                                                         \
    X(OP, ANDI, IZ, 0, x& k)                                                                       \
    X(OP, ORI, IZ, 1, x | k)                                                                       \
    X(OP, XORI, IZ, 0, x ^ k)                                                                      \
    X(OP, LUI, IU, 1, k)

/* Arithmetic that raises the overflow exception and then writes nothing:
   X(field, name, format, tracked, value, overflows). */
#define MIPS_INSNS_ALU_TRAP(X)                                                                     \
    X(FN, ADD, R, 1, x + y, psx_gen_add_overflows(x, y))                                           \
    X(FN, SUB, R, 1, x - y, psx_gen_sub_overflows(x, y))                                           \
    X(OP, ADDI, IS, 1, x + k, psx_gen_add_overflows(x, k))

/* Branches that do not link, their delay slot run before they go: X(field, name, format, taken). */
#define MIPS_INSNS_BRANCH(X)                                                                       \
    X(OP, BEQ, B, x == y)                                                                          \
    X(OP, BNE, B, x != y)                                                                          \
    X(OP, BLEZ, B, (int32_t)x <= 0)                                                                \
    X(OP, BGTZ, B, (int32_t)x > 0)                                                                 \
    X(RI, BLTZ, B, (int32_t)x < 0)                                                                 \
    X(RI, BGEZ, B, (int32_t)x >= 0)

/* The rest, written out by each decoder: X(field, name, format, what it does). */
#define MIPS_INSNS_OTHER(X)                                                                        \
    X(OP, J, J, "jump")                                                                            \
    X(FN, JR, JR, "jump to rs; address error when unaligned")                                      \
    X(OP, JAL, J, "call: r31 = pc + 8")                                                            \
    X(FN, JALR, JR, "call through rs: rd (r31 when 0) = pc + 8")                                   \
    X(RI, BLTZAL, B, "call when rs < 0: r31 = pc + 8 either way")                                  \
    X(RI, BGEZAL, B, "call when rs >= 0: r31 = pc + 8 either way")                                 \
    X(FN, MULT, MD, "hi:lo = signed rs * rt, ready after a latency by the operand")                \
    X(FN, MULTU, MD, "hi:lo = unsigned rs * rt")                                                   \
    X(FN, DIV, MD, "lo = signed rs / rt, hi = remainder")                                          \
    X(FN, DIVU, MD, "lo = unsigned rs / rt, hi = remainder")                                       \
    X(FN, MFHI, HL, "rd = hi, stalling until the multiplier is done")                              \
    X(FN, MFLO, HL, "rd = lo, stalling until the multiplier is done")                              \
    X(FN, MTHI, HL, "hi = rs")                                                                     \
    X(FN, MTLO, HL, "lo = rs")                                                                     \
    X(OP, LB, M, "rt = sign-extended byte, one instruction late")                                  \
    X(OP, LBU, M, "rt = zero-extended byte")                                                       \
    X(OP, LH, M, "rt = sign-extended halfword; address error when odd")                            \
    X(OP, LHU, M, "rt = zero-extended halfword")                                                   \
    X(OP, LW, M, "rt = word; address error when unaligned")                                        \
    X(OP, LWL, M, "rt's upper bytes from an unaligned word")                                       \
    X(OP, LWR, M, "rt's lower bytes from an unaligned word")                                       \
    X(OP, SB, M, "byte at simm(rs) = rt")                                                          \
    X(OP, SH, M, "halfword; address error when odd")                                               \
    X(OP, SW, M, "word; address error when unaligned")                                             \
    X(OP, SWL, M, "rt's upper bytes into an unaligned word")                                       \
    X(OP, SWR, M, "rt's lower bytes into an unaligned word")                                       \
    X(FN, SYSCALL, S, "system call exception")                                                     \
    X(FN, BREAK, S, "breakpoint exception")                                                        \
    X(FN, SYNC, S, "nothing (not an R3000A instruction; some compilers emit it)")                  \
    X(OP, COP0, C, "system control: moves to and from COP0, RFE")                                  \
    X(OP, COP2, C, "the GTE: moves to and from its registers, its commands")                       \
    X(OP, LWC2, M, "GTE data register = word")                                                     \
    X(OP, SWC2, M, "word = GTE data register")

/* The whole list. */
#define MIPS_INSNS(X_ALU, X_ALU_TRAP, X_BRANCH, X_OTHER)                                           \
    MIPS_INSNS_ALU(X_ALU)                                                                          \
    MIPS_INSNS_ALU_TRAP(X_ALU_TRAP) MIPS_INSNS_BRANCH(X_BRANCH) MIPS_INSNS_OTHER(X_OTHER)
