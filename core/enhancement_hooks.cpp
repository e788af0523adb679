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

void no_push_sxy(int32_t, int32_t, int16_t, uint32_t) {}
int no_screen_xy(uint32_t, int32_t*, int32_t*) {
    return 0;
}
void no_reg_written(uint32_t, uint32_t) {}
void no_invalidate() {}
int no_suppress() {
    return 0;
}
int no_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) {
    return 0;
}
int not_on() {
    return 0;
}
void no_projection(int) {}

constexpr PsxGteVertexHooks kPlainGteVertex = {
    .push_sxy = no_push_sxy,
    .screen_xy = no_screen_xy,
    .reg_written = no_reg_written,
    .invalidate_all = no_invalidate,
    .suppress_begin = no_suppress,
    .suppress_end = no_suppress,
    .store_reg = no_gte_store,
    .load_word = no_load_word,
};
constexpr PsxGteWidescreenHooks kPlainGteWs = {
    .present_native_43 = not_on,
    .precise_nclip = not_on,
    .note_projection = no_projection,
};

} // namespace

extern "C" {

PsxEnhancementHooks g_enhancement_hooks = {kPlainVertex, kPlainWs};
// Constant-initialised, so that the rows installed as the program loads land on a filled table.
constinit PsxGteEnhancementHooks g_gte_enhancement_hooks = {kPlainGteVertex, kPlainGteWs};
int g_pgxp_active = 0;
uint8_t g_ws_interp_hooks = 0;

void psx_enhancement_vertex_hooks_install(const PsxVertexHooks* hooks) {
    g_enhancement_hooks.vertex = hooks ? *hooks : kPlainVertex;
}

void psx_enhancement_ws_hooks_install(const PsxWidescreenSiteHooks* hooks) {
    g_enhancement_hooks.ws = hooks ? *hooks : kPlainWs;
}

void psx_gte_vertex_hooks_install(const PsxGteVertexHooks* hooks) {
    g_gte_enhancement_hooks.vertex = hooks ? *hooks : kPlainGteVertex;
}

void psx_gte_ws_hooks_install(const PsxGteWidescreenHooks* hooks) {
    g_gte_enhancement_hooks.ws = hooks ? *hooks : kPlainGteWs;
}

} // extern "C"
