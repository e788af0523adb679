// Hooks run after guest instructions: each moves or combines the precise shadows the way the
// instruction moved or combined the values they describe.
#include "platform/mips_isa.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp_internal.h"

using namespace Corvane::GTE::Pgxp;

namespace {

constexpr uint16_t kXY = PGXP_VALID_X | PGXP_VALID_Y;

PGXPValue fresh(uint32_t w) {
    return PGXPValue{0, 0, 0, 0, w, generation()};
}

// The destination's new shadow; r0 has none.
void assign(uint32_t reg, const PGXPValue& v) {
    if (reg != 0) gpr_shadow(reg) = v;
}

// A move: the source's shadow follows the value when it is live.
PGXPValue copy_from(uint32_t src, uint32_t result) {
    if (src != 0) {
        PGXPValue& s = gpr_shadow(src);
        if (live(s)) {
            check(s, result);
            return s;
        }
    }
    return fresh(result);
}

int32_t wrap_add(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// ADDI/ADDIU by k != 0 keeps precision while the low half does not carry.
PGXPValue add_immediate(uint32_t rs, uint32_t result, uint32_t a, int32_t k) {
    if (rs == 0 || a + static_cast<uint32_t>(k) != result) return fresh(result);
    int32_t low = static_cast<int32_t>(a & 0xFFFF) + k;
    if (low < 0 || low > 0xFFFF) return fresh(result);
    const PGXPValue& s = gpr_shadow(rs);
    bool ux = usable_x(s, a), uy = usable_y(s, a);
    if (!ux && !uy) return fresh(result);
    PGXPValue d = fresh(result);
    d.x = wrap_add(ux ? s.x : integer_x(a), static_cast<int64_t>(k) * 65536);
    d.y = uy ? s.y : integer_y(a);
    d.flags = kXY;
    return d;
}

// ADD/ADDU/SUB/SUBU of two registers: componentwise while neither low half carries or borrows.
PGXPValue add_registers(uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, uint32_t b,
                        bool subtract) {
    uint32_t expect = subtract ? a - b : a + b;
    int32_t low = subtract ? static_cast<int32_t>(a & 0xFFFF) - static_cast<int32_t>(b & 0xFFFF)
                           : static_cast<int32_t>(a & 0xFFFF) + static_cast<int32_t>(b & 0xFFFF);
    if (expect != result || low < 0 || low > 0xFFFF) return fresh(result);
    PGXPValue none = PGXPValue{};
    const PGXPValue& sa = rs ? gpr_shadow(rs) : none;
    const PGXPValue& sb = rt ? gpr_shadow(rt) : none;
    bool any = (rs && (usable_x(sa, a) || usable_y(sa, a))) ||
               (rt && (usable_x(sb, b) || usable_y(sb, b)));
    if (!any) return fresh(result);
    auto cx = [](const PGXPValue& s, uint32_t reg, uint32_t v) {
        return reg && usable_x(s, v) ? s.x : integer_x(v);
    };
    auto cy = [](const PGXPValue& s, uint32_t reg, uint32_t v) {
        return reg && usable_y(s, v) ? s.y : integer_y(v);
    };
    int64_t sign = subtract ? -1 : 1;
    PGXPValue d = fresh(result);
    d.x = wrap_add(cx(sa, rs, a), sign * cx(sb, rt, b));
    d.y = wrap_add(cy(sa, rs, a), sign * cy(sb, rt, b));
    d.flags = kXY;
    return d;
}

// OR of two registers with disjoint bits: typically an x half joined to a y half.
PGXPValue or_registers(uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, uint32_t b) {
    PGXPValue d = fresh(result);
    if (a & b) return d;
    const PGXPValue& low_src = gpr_shadow((a & 0xFFFF) ? rs : rt);
    const PGXPValue& high_src = gpr_shadow(a < 0x10000 ? rt : rs);
    if (usable_x(low_src, result)) {
        d.x = low_src.x;
        d.flags |= PGXP_VALID_X;
    } else if ((result & 0xFFFF) == 0) {
        d.flags |= PGXP_VALID_X;
    }
    if (usable_y(high_src, result)) {
        d.y = high_src.y;
        d.flags |= PGXP_VALID_Y;
    } else if (result < 0x10000) {
        d.flags |= PGXP_VALID_Y;
    }
    return d;
}

// ORI: the high half passes through; a non-zero immediate supplies an exact x.
PGXPValue or_immediate(uint32_t rs, uint32_t result, uint32_t a, uint32_t imm) {
    PGXPValue d = fresh(result);
    if (imm != 0 && (!cpu_mode() || (a & 0xFFFF) != 0)) return d;
    if (rs != 0) {
        const PGXPValue& s = gpr_shadow(rs);
        if (usable_y(s, a)) {
            d.y = s.y;
            d.flags |= PGXP_VALID_Y;
        }
        if (imm == 0 && usable_x(s, a)) {
            d.x = s.x;
            d.flags |= PGXP_VALID_X;
        }
    }
    if (imm != 0) {
        d.x = integer_x(imm);
        d.flags |= PGXP_VALID_X;
    }
    return d;
}

// Shifts by 16 move a precise component from one half to the other.
PGXPValue shift_by_16(uint32_t rt, uint32_t result, uint32_t a, bool left) {
    if (!cpu_mode() || rt == 0 || !live(gpr_shadow(rt))) return fresh(result);
    PGXPValue& s = gpr_shadow(rt);
    check(s, a);
    PGXPValue d = fresh(result);
    if (left) {
        d.flags = PGXP_VALID_X; // the low half is now exactly 0
        if (s.flags & PGXP_VALID_X) {
            d.y = s.x;
            d.flags |= PGXP_VALID_Y;
        }
    } else {
        d.y = integer_y(result);
        d.flags = PGXP_VALID_Y;
        if (s.flags & PGXP_VALID_Y) {
            d.x = s.y;
            d.flags |= PGXP_VALID_X;
        }
    }
    return d;
}

void special_alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = mips_rs(word), rt = mips_rt(word), rd = mips_rd(word);
    switch (mips_funct(word)) {
    case MIPS_FN_MTHI:
    case MIPS_FN_MTLO: {
        uint32_t dest = mips_funct(word) == MIPS_FN_MTHI ? kHi : kLo;
        gpr_shadow(dest) = cpu_mode() && rs != 0 ? copy_from(rs, result) : fresh(result);
        return;
    }
    case MIPS_FN_MFHI:
    case MIPS_FN_MFLO:
        assign(rd, cpu_mode() ? copy_from(mips_funct(word) == MIPS_FN_MFHI ? kHi : kLo, result)
                              : fresh(result));
        return;
    case MIPS_FN_SLL:
    case MIPS_FN_SLLV:
    case MIPS_FN_SRL:
    case MIPS_FN_SRA:
    case MIPS_FN_SRLV:
    case MIPS_FN_SRAV: {
        bool left = mips_funct(word) == MIPS_FN_SLL || mips_funct(word) == MIPS_FN_SLLV;
        assign(rd, (b & 31) == 16 ? shift_by_16(rt, result, a, left) : fresh(result));
        return;
    }
    case MIPS_FN_ADD:
    case MIPS_FN_ADDU:
    case MIPS_FN_OR: {
        bool is_or = mips_funct(word) == MIPS_FN_OR;
        if (rt == 0)
            assign(rd, copy_from(rs, result));
        else if (rs == 0)
            assign(rd, copy_from(rt, result));
        else if (!cpu_mode())
            assign(rd, fresh(result));
        else if (is_or)
            assign(rd, or_registers(rs, rt, result, a, b));
        else
            assign(rd, add_registers(rs, rt, result, a, b, false));
        return;
    }
    case MIPS_FN_SUB:
    case MIPS_FN_SUBU:
        assign(rd, cpu_mode() ? add_registers(rs, rt, result, a, b, true) : fresh(result));
        return;
    default:
        assign(rd, fresh(result));
        return;
    }
}

} // namespace

extern "C" void psx_pgxp_alu(CPUState*, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    const uint32_t rs = mips_rs(word), rt = mips_rt(word);
    switch (mips_op(word)) {
    case MIPS_OP_SPECIAL:
        special_alu(word, result, a, b);
        return;
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU: {
        int32_t k = mips_simm(word);
        if (k == 0)
            assign(rt, copy_from(rs, result));
        else
            assign(rt, cpu_mode() ? add_immediate(rs, result, a, k) : fresh(result));
        return;
    }
    case MIPS_OP_ORI:
        assign(rt, or_immediate(rs, result, a, mips_imm(word)));
        return;
    case MIPS_OP_LUI: {
        PGXPValue d = fresh(result);
        d.y = integer_y(result);
        d.flags = kXY;
        assign(rt, d);
        return;
    }
    default:
        assign(rt, fresh(result));
        return;
    }
}

extern "C" void psx_pgxp_load(CPUState*, uint32_t word, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const uint32_t rt = mips_rt(word);
    PGXPValue d = fresh(value);
    switch (mips_op(word)) {
    case MIPS_OP_LW: {
        PGXPValue* s = memory_shadow(address);
        if (s && live(*s)) {
            check(*s, value);
            d = *s;
        }
        break;
    }
    case MIPS_OP_LH:
    case MIPS_OP_LHU: {
        d.y = integer_y(value); // the extension half is exact
        d.flags = PGXP_VALID_Y;
        const uint32_t h = (address & 2) ? 1 : 0;
        const PGXPValue* s = memory_shadow(address);
        const uint16_t half_flag = h ? PGXP_VALID_Y : PGXP_VALID_X;
        if (s && live(*s) && (s->flags & half_flag) &&
            ((s->word >> (16 * h)) & 0xFFFF) == (value & 0xFFFF)) {
            d.x = h ? s->y : s->x;
            d.flags = kXY;
        }
        break;
    }
    default:
        break; // bytes and partial words carry nothing precise
    }
    assign(rt, d);
}

extern "C" void psx_pgxp_store(CPUState*, uint32_t word, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    PGXPValue* t = memory_shadow(address);
    if (!t) return;
    const uint32_t rt = mips_rt(word);
    switch (mips_op(word)) {
    case MIPS_OP_SW:
        if (rt != 0 && live(gpr_shadow(rt))) {
            PGXPValue& r = gpr_shadow(rt);
            check(r, value);
            *t = r;
        } else {
            *t = fresh(value);
        }
        return;
    case MIPS_OP_SH: {
        const uint32_t h = (address >> 1) & 1;
        const uint32_t shift = 16 * h;
        const uint32_t half = value & 0xFFFF;
        if (!live(*t)) *t = fresh(half << shift);
        t->word = (t->word & ~(0xFFFFu << shift)) | (half << shift);
        const uint16_t half_flag = h ? PGXP_VALID_Y : PGXP_VALID_X;
        t->flags &= static_cast<uint16_t>(~(half_flag | PGXP_VALID_Z));
        t->z = 0;
        if (rt != 0) {
            const PGXPValue& r = gpr_shadow(rt);
            if (live(r) && (r.flags & PGXP_VALID_X) && (r.word & 0xFFFF) == half) {
                (h ? t->y : t->x) = r.x;
                t->flags |= half_flag;
            }
        }
        return;
    }
    case MIPS_OP_SB: {
        if (!live(*t)) return;
        const uint32_t shift = 8 * (address & 3);
        t->word = (t->word & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
        const uint16_t half_flag = (address & 2) ? PGXP_VALID_Y : PGXP_VALID_X;
        t->flags &= static_cast<uint16_t>(~(half_flag | PGXP_VALID_Z));
        t->z = 0;
        return;
    }
    case MIPS_OP_SWL:
    case MIPS_OP_SWR:
        t->gen = 0;
        return;
    default:
        return;
    }
}

extern "C" void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t hi, uint32_t lo, uint32_t, uint32_t) {
    if (!g_pgxp_active) return;
    gpr_shadow(kHi) = fresh(hi);
    gpr_shadow(kLo) = fresh(lo);
}

extern "C" void psx_pgxp_cop2(CPUState*, uint32_t word, uint32_t value, uint32_t address) {
    if (!g_pgxp_active) return;
    const uint32_t rt = mips_rt(word), rd = mips_rd(word);
    switch (mips_op(word)) {
    case MIPS_OP_COP2:
        switch (mips_rs(word)) {
        case MIPS_COP_MF: {
            if (rt == 0) return;
            PGXPValue& g = gte_shadow(rd);
            if (live(g)) {
                check(g, value);
                gpr_shadow(rt) = g;
            } else {
                gpr_shadow(rt) = fresh(value);
            }
            return;
        }
        case MIPS_COP_CF:
            if (rt != 0) gpr_shadow(rt) = fresh(value);
            return;
        case MIPS_COP_MT:
            if (rt != 0 && live(gpr_shadow(rt))) {
                PGXPValue& r = gpr_shadow(rt);
                check(r, value);
                gte_shadow(rd) = r;
            } else {
                gte_shadow(rd) = fresh(value);
            }
            return;
        default:
            return;
        }
    case MIPS_OP_LWC2: {
        PGXPValue* s = memory_shadow(address);
        if (s && live(*s)) {
            check(*s, value);
            gte_shadow(rt) = *s;
        } else {
            gte_shadow(rt) = fresh(value);
        }
        return;
    }
    case MIPS_OP_SWC2: {
        PGXPValue* t = memory_shadow(address);
        if (!t) return;
        PGXPValue& g = gte_shadow(rt);
        if (live(g)) {
            check(g, value);
            *t = g;
        } else {
            *t = fresh(value);
        }
        return;
    }
    default:
        return;
    }
}

extern "C" const PGXPHooks pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu,
                                               psx_pgxp_muldiv, psx_pgxp_cop2};

void Corvane::GTE::Pgxp::pgxp_vertex_hooks_install() {
    static constexpr PsxVertexHooks kVertex = {
        .load = psx_pgxp_load,
        .store = psx_pgxp_store,
        .alu = psx_pgxp_alu,
        .muldiv = psx_pgxp_muldiv,
        .cop2 = psx_pgxp_cop2,
        .gte_store_word = gte_precision_store_word,
    };
    psx_enhancement_vertex_hooks_install(&kVertex);
}
