// The enhancement table's rows and the entries that stand until an enhancement installs its own.
#include "core/enhancement_hooks.h"

namespace {

void no_access(CPUState*, uint32_t, uint32_t, uint32_t) {}
void no_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_gte_store(uint32_t, uint32_t) {}

uint32_t plain_addi(uint32_t, uint32_t, uint32_t, uint32_t plain) {
    return plain;
}
uint32_t plain_slt(const uint32_t*, uint32_t, uint32_t, uint32_t plain) {
    return plain;
}
uint32_t plain_pc_word(uint32_t, uint32_t, uint32_t plain) {
    return plain;
}
uint32_t plain_slti(const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t plain) {
    return plain;
}
int plain_bltz(uint32_t, uint32_t, int plain_taken) {
    return plain_taken;
}
uint32_t plain_value(uint32_t, uint32_t plain) {
    return plain;
}
int no_backdrop(CPUState*, uint32_t, uint32_t) {
    return 0;
}

constexpr PsxVertexHooks kPlainVertex = {
    .load = no_access,
    .store = no_access,
    .alu = no_alu,
    .muldiv = no_muldiv,
    .cop2 = no_access,
    .gte_store_word = no_gte_store,
};
constexpr PsxWidescreenSiteHooks kPlainWs = {
    .addi = plain_addi,
    .slt = plain_slt,
    .sltu = plain_pc_word,
    .slti = plain_slti,
    .sltiu = plain_addi,
    .negsub = plain_pc_word,
    .bltz = plain_bltz,
    .lui = plain_pc_word,
    .lw = plain_value,
    .sh = plain_value,
    .backdrop = no_backdrop,
};

} // namespace

extern "C" {

PsxEnhancementHooks g_enhancement_hooks = {kPlainVertex, kPlainWs};
int g_pgxp_active = 0;
uint8_t g_ws_interp_hooks = 0;

void psx_enhancement_vertex_hooks_install(const PsxVertexHooks* hooks) {
    g_enhancement_hooks.vertex = hooks ? *hooks : kPlainVertex;
}

void psx_enhancement_ws_hooks_install(const PsxWidescreenSiteHooks* hooks) {
    g_enhancement_hooks.ws = hooks ? *hooks : kPlainWs;
}

} // extern "C"
