#include "core/ot_hints.h"

namespace {

uint32_t s_wood_batch_ot = 0;
uint32_t s_wood_batch_ot_code = 0;
uint32_t s_wood_batch_ot_glow = 0;
uint32_t s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

constexpr uint32_t kTagCode = 0x45444F43; // "CODE"
constexpr uint32_t kTagGlow = 0x574F4C47; // "GLOW"
constexpr uint32_t kTagBox = 0x5F584F42;  // "BOX_"

bool accepted(uint32_t address) {
    return (address & 0xFFFF8003u) == 0x800F0000u;
}

} // namespace

extern "C" void psx_qj_note_wood_batch_ot(uint32_t address) {
    if (accepted(address)) s_wood_batch_ot = address;
}

extern "C" void psx_qj_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address)) return;
    s_wood_batch_ot = address;
    if (tag == kTagCode) s_wood_batch_ot_code = address;
    if (tag == kTagGlow) s_wood_batch_ot_glow = address;
    if (tag == kTagBox) s_wood_batch_ot_box = address;
}

extern "C" uint32_t psx_qj_wood_batch_ot(void) {
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

extern "C" void psx_qj_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address)) s_sibling_ot_hint = address;
}

extern "C" uint32_t psx_qj_sibling_ot_hint(void) {
    return s_sibling_ot_hint;
}
