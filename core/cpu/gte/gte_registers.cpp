// The MFC2/MTC2/CFC2/CTC2 rules over the COP2 bank and over a working record.
#include "core/enhancement_hooks.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_bank_copy.h"
#include "core/cpu/gte/gte_internal.h"

namespace Corvane::GTE {
namespace {

// Unsigned halfwords. Reads and writes both consult this test, so the top half of a written value
// is dropped: 0x12348765 written to SZ0 is stored as 0x00008765.
bool is_zext_data(uint32_t n) {
    return n == kRegOTZ || (n >= kRegSZ0 && n <= kRegSZ3);
}
// Signed halfwords: 0x8000 reads back as 0xFFFF8000. write_data_bank names the same registers in
// its switch instead of calling this, with IR1 to IR3 apart because they also feed the packed
// colour, so a change to the set has to be made in both places.
bool is_sext_data(uint32_t n) {
    return (n >= kRegIR0 && n <= kRegIR3) || n == kRegVZ0 || n == kRegVZ1 || n == kRegVZ2;
}
// H reads back sign-extended like the other lone halfwords, though the divider takes it unsigned.
bool is_sext_ctrl(uint32_t n) {
    return n == kCtlRT33 || n == kCtlL33 || n == kCtlLB3 || n == kCtlH || n == kCtlDQA ||
           n == kCtlZSF3 || n == kCtlZSF4;
}

// SXYP, IRGB, ORGB and LZCR are worked out from their source registers on each read; what their
// own slots hold does not show.
[[gnu::always_inline]] inline uint32_t read_data_bank(const uint32_t* d, uint32_t n) {
    n &= 0xFF;
    if (n > 31) return 0;
    if (is_zext_data(n)) return zext16(d[n]);
    if (is_sext_data(n)) return sext16(d[n]);
    switch (n) {
    case kRegSXYP:
        return d[kRegSXY2];
    case kRegIRGB:
    case kRegORGB:
        return packed_ir_color_of_bank(d);
    case kRegLZCR:
        return static_cast<uint32_t>(leading_bit_count(d[kRegLZCS]));
    default:
        return d[n];
    }
}

[[gnu::always_inline]] inline uint32_t read_ctrl_bank(const uint32_t* c, uint32_t n) {
    if (n > 31) return 0;
    if (is_sext_ctrl(n)) return sext16(c[n]);
    return c[n];
}

// `notify` decides whether the vertex hook hears of screen-position writes; the stored result is
// the same either way.
[[gnu::always_inline]] inline void write_data_bank(uint32_t* d, uint32_t* c, uint32_t n, uint32_t v,
                                                   bool notify) {
    if (n > 31) return;
    // Done before the write because some cases below derive one register from others, such as the
    // packed colour from IR1 to IR3. A number above 31 has already returned and leaves the bank as
    // it was.
    canonicalize_bank(d, c);
    if (is_zext_data(n)) {
        d[n] = zext16(v);
        return;
    }
    switch (n) {
    case kRegVZ0:
    case kRegVZ1:
    case kRegVZ2:
    case kRegIR0:
        d[n] = sext16(v);
        return;
    case kRegIR1:
    case kRegIR2:
    case kRegIR3:
        d[n] = sext16(v);
        d[kRegIRGB] = d[kRegORGB] = packed_ir_color_of_bank(d);
        return;
    case kRegSXY0:
    case kRegSXY1:
        d[n] = v;
        if (notify) g_gte_enhancement_hooks.vertex.reg_written(n, v);
        return;
    case kRegSXYP:
        // A write to SXYP pushes the queue: with A, B, C in SXY0 to SXY2, writing D leaves B, C,
        // D. SXY0 has to be filled first, or B would be lost. A write to SXY2 enters below and
        // replaces the newest entry without a shift.
        d[kRegSXY0] = d[kRegSXY1];
        d[kRegSXY1] = d[kRegSXY2];
        [[fallthrough]];
    case kRegSXY2:
        d[kRegSXY2] = d[kRegSXYP] = v;
        if (notify) {
            g_gte_enhancement_hooks.vertex.reg_written(kRegSXY2, v);
            g_gte_enhancement_hooks.vertex.reg_written(kRegSXYP, v);
        }
        return;
    case kRegIRGB:
        // Each 5-bit field becomes a multiple of 128: 0x0421 puts 0x80 in IR1, IR2 and IR3, and
        // 0x7FFF puts 0xF80 in each. Bits 15 and up are dropped.
        d[kRegIR1] = (v & 0x1F) << 7;
        d[kRegIR2] = ((v >> 5) & 0x1F) << 7;
        d[kRegIR3] = ((v >> 10) & 0x1F) << 7;
        d[kRegIRGB] = d[kRegORGB] = v & 0x7FFF;
        return;
    case kRegORGB:
        // The written value is ignored: both copies are rebuilt from the IR registers.
        d[kRegIRGB] = d[kRegORGB] = packed_ir_color_of_bank(d);
        return;
    case kRegLZCS:
        d[n] = v;
        d[kRegLZCR] = static_cast<uint32_t>(leading_bit_count(v));
        return;
    case kRegLZCR:
        // Ignores the written value too and counts LZCS again.
        d[n] = static_cast<uint32_t>(leading_bit_count(d[kRegLZCS]));
        return;
    default:
        d[n] = v;
        return;
    }
}

[[gnu::always_inline]] inline void write_ctrl_bank(uint32_t* d, uint32_t* c, uint32_t n,
                                                   uint32_t v) {
    if (n > 31) return;
    canonicalize_bank(d, c);
    // FLAG is cut to its writable bits first and gets its summary second, so bit 31 follows the
    // error bits that survived the mask.
    if (is_sext_ctrl(n))
        c[n] = sext16(v);
    else if (n == kCtlFLAG)
        c[n] = flag_with_summary(v & kCtrlFlagWritable);
    else
        c[n] = v;
}

} // namespace

// The standalone accessors go through a scratch bank so that one set of rules serves both.
uint32_t gte_mfc2(const GTEState& s, uint32_t reg) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    return read_data_bank(d, reg);
}

void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    write_data_bank(d, c, reg, value, false);
    // FLAG is carried around the reload by hand, so a data write leaves it unchanged whatever
    // gte_load_state puts there.
    uint32_t flag = s.FLAG;
    gte_load_state(s, d, c);
    s.FLAG = flag;
}

uint32_t gte_cfc2(const GTEState& s, uint32_t reg) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    return read_ctrl_bank(c, reg);
}

void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value) {
    uint32_t d[32], c[32];
    gte_store_state(s, d, c);
    write_ctrl_bank(d, c, reg, value);
    gte_load_state(s, d, c);
    // Taken from the bank explicitly, so the record ends with the masked and summarised FLAG that
    // write_ctrl_bank stored.
    s.FLAG = c[kCtlFLAG];
}

} // namespace Corvane::GTE

using namespace Corvane::GTE;

extern "C" uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    return read_data_bank(cpu->cop2_data, reg);
}

extern "C" uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    return read_ctrl_bank(cpu->cop2_ctrl, reg);
}

extern "C" void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    // Inside the replay sandbox the bank still changes, but the vertex hook is not told.
    write_data_bank(cpu->cop2_data, cpu->cop2_ctrl, reg, value, !replay_sandbox_active());
}

extern "C" void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    write_ctrl_bank(cpu->cop2_data, cpu->cop2_ctrl, reg, value);
}

extern "C" void gte_reset(void) {
    // No register is touched: what goes is the state kept beside the bank.
    g_gte_enhancement_hooks.vertex.invalidate_all();
    geometry_timeline_invalidate();
}

extern "C" void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize_bank(cpu->cop2_data, cpu->cop2_ctrl);
    gte_reset();
}
