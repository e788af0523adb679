// Device digests take each device's snapshot blob into a scratch buffer that grows and is never
// shrunk, so a frame of digests allocates nothing once warm.
#include "state/state_digests.h"

#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "core/util/crc32.h"
#include "config/env_switch.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Scratch {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    bool fit(size_t n) {
        if (n <= capacity) return true;
        void* grown = std::realloc(data, n);
        if (!grown) return false;
        data = static_cast<uint8_t*>(grown);
        capacity = n;
        return true;
    }
};

Scratch s_shared, s_cdrom, s_gpu, s_sio;

uint32_t crc_of(uint32_t crc, uint32_t value) {
    uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                     uint8_t(value >> 24)};
    return crc32_update(crc, le, 4);
}

uint32_t crc_of_values(const uint32_t* values, int count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; i++)
        crc = crc_of(crc, values[i]);
    return ~crc;
}

// The CRC of a device blob taken into `scratch`; `*length` gets its size. 0 when it cannot grow.
template <typename WriteFn>
uint32_t blob_crc(Scratch& scratch, size_t size, WriteFn write, size_t* length = nullptr) {
    if (length) *length = 0;
    if (!scratch.fit(size ? size : 1)) return 0;
    write(scratch.data);
    if (length) *length = size;
    return crc32_compute(scratch.data, size);
}

uint32_t spu_blob_crc() {
    return blob_crc(s_shared, spu_snapshot_bytes(), spu_snapshot_write);
}
uint32_t mdec_blob_crc() {
    return blob_crc(s_shared, mdec_snapshot_bytes(), mdec_snapshot_write);
}
uint32_t cdrom_blob_crc() {
    if (cdrom_snapshot_bytes() == 0) return 0;
    return blob_crc(s_cdrom, cdrom_snapshot_bytes(), cdrom_snapshot_write);
}
uint32_t dma_blob_crc() {
    return blob_crc(s_shared, dma_snapshot_bytes(), dma_snapshot_write);
}

// Read through the cached switches, so tests can change it; the banner is printed once.
bool spu_regs_only() {
    static bool told = false;
    const bool on = psx_env_flag("PSX_RB_SPU_DIG_REGS_ONLY");
    if (on && !told) {
        told = true;
        {
            std::fprintf(stderr, "corvane: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — "
                                 "skip SPU RAM in spu/aux)\n");
            std::fflush(stderr);
        }
    }
    return on;
}

} // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out) {
    if (!out) return;
    *out = CoreDigestParts{};
    if (!cpu) return;
    uint32_t crc = crc32_update(0xFFFFFFFFu, cpu->gpr, sizeof cpu->gpr);
    const uint32_t regs[6] = {cpu->pc,
                              cpu->hi,
                              cpu->lo,
                              cpu->cop0[PSX_COP0_SR],
                              cpu->cop0[PSX_COP0_CAUSE],
                              cpu->cop0[PSX_COP0_EPC]};
    for (uint32_t r : regs)
        crc = crc_of(crc, r);
    crc = crc32_update(crc, cpu->cop2_data, sizeof cpu->cop2_data);
    out->cpu = ~crc32_update(crc, cpu->cop2_ctrl, sizeof cpu->cop2_ctrl);

    const uint64_t cycles = psx_get_cycle_count();
    crc = crc_of(crc_of(0xFFFFFFFFu, uint32_t(cycles)), uint32_t(cycles >> 32));
    crc = crc_of(crc_of(crc_of(crc, i_stat), i_mask), interrupts_get_cycles_since_vblank());
    out->clk = ~crc32_update(crc, g_psx_icache_tv, PSX_ICACHE_TAG_BYTES);

    // The root counters as five arrays, the same packing as their savestate section.
    uint8_t timers[48];
    timers_snapshot_write(timers);
    out->tim = crc32_compute(timers, sizeof timers);

    const uint8_t* ram = memory_get_ram_ptr();
    out->ram = ram ? crc32_compute(ram, 2 * 1024 * 1024) : 0;
    crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); i++)
        crc = crc_of(crc, dirty_ram_get_bitmap_word(i));
    out->dirty = ~crc;
    const uint32_t parts[5] = {out->cpu, out->clk, out->tim, out->ram, out->dirty};
    out->total = crc_of_values(parts, 5);
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    CoreDigestParts parts;
    netplay_core_digest_parts(cpu, &parts);
    return parts.total;
}

uint32_t netplay_av_digest(void) {
    const size_t regs = gpu_snapshot_bytes();
    if (!s_gpu.fit(regs ? regs : 1)) return 0;
    gpu_snapshot_write(s_gpu.data);
    uint32_t crc = crc32_update(0xFFFFFFFFu, s_gpu.data, regs);
    if (const uint16_t* vram = gpu_get_vram()) crc = crc32_update(crc, vram, 1024 * 512 * 2);
    return ~crc;
}

uint32_t netplay_cdrom_digest(void) {
    return cdrom_blob_crc();
}

uint32_t netplay_spu_regs_digest(void) {
    return spu_blob_crc();
}

uint32_t netplay_spu_digest(void) {
    uint32_t crc = crc_of(0xFFFFFFFFu, spu_blob_crc());
    if (!spu_regs_only() && spu_get_ram_ptr())
        crc = crc32_update(crc, spu_get_ram_ptr(), spu_get_ram_bytes());
    return ~crc;
}

uint32_t netplay_mdec_digest(void) {
    return mdec_blob_crc();
}

uint32_t netplay_aux_digest(void) {
    const uint32_t parts[2] = {netplay_spu_digest(), mdec_blob_crc()};
    return crc_of_values(parts, 2);
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, 1024) : 0;
}

uint32_t netplay_dma_digest(void) {
    return dma_blob_crc();
}

uint32_t netplay_sio_digest(void) {
    size_t length = 0;
    const size_t size = sio_snapshot_bytes();
    if (!s_sio.fit(size ? size : 1)) return 0;
    sio_snapshot_write(s_sio.data);
    length = size;
    SioSnapshotSectionEnds ends{};
    sio_snapshot_section_ends(&ends);
    if (ends.total == length && ends.protocol <= length) length = ends.protocol;
    return crc32_compute(s_sio.data, length);
}

uint32_t netplay_sio_digest_parts(SioDigestParts* out) {
    if (!out) return 0;
    *out = SioDigestParts{};
    const size_t size = sio_snapshot_bytes();
    if (!s_shared.fit(size ? size : 1)) return 0;
    sio_snapshot_write(s_shared.data);
    SioSnapshotSectionEnds e{};
    sio_snapshot_section_ends(&e);
    if (!(e.header <= e.pads && e.pads <= e.memcard && e.memcard <= e.protocol &&
          e.protocol <= e.total && e.total == size))
        return 0;
    const uint8_t* b = s_shared.data;
    out->regs = crc32_compute(b, e.header);
    out->pads = crc32_compute(b + e.header, e.pads - e.header);
    out->memcard = crc32_compute(b + e.pads, e.memcard - e.pads);
    out->protocol = crc32_compute(b + e.memcard, e.protocol - e.memcard);
    out->rest = crc32_compute(b + e.protocol, size - e.protocol);
    return out->rest;
}

uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t parts[5] = {netplay_aux_digest(), cdrom_blob_crc(), netplay_spad_digest(),
                               dma_blob_crc(), netplay_sio_digest()};
    return crc_of_values(parts, 5);
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t parts[2] = {netplay_core_digest(cpu), cdrom_blob_crc()};
    return crc_of_values(parts, 2);
}

} // extern "C"
