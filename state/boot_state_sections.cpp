// The savestate's sections: what each one saves, how large it may be and how it is restored. The
// device sections take their layout version from the device, whose one field walk reads every
// version up to it; the memory sections are byte copies with a single layout.
#include "state/boot_state_sections.h"

#include "core/code_coherence.h"
#include "core/cpu/clock_load.h"
#include "core/cpu/cpu_snapshot.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/icache.h"
#include "core/dma.h"
#include "core/dma_snapshot.h"
#include "core/event_queue.h"
#include "core/interrupts_snapshot.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/timers.h"
#include "core/timers_snapshot.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "input/sio.h"
#include "input/sio_snapshot.h"
#include "media/cdrom.h"
#include "media/cdrom_snapshot.h"
#include "media/mdec.h"
#include "media/mdec_snapshot.h"
#include "media/spu.h"
#include "media/spu_snapshot.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

#include <cstdio>
#include <cstring>

namespace boot_state_detail {
namespace {

constexpr size_t kRamBytes = 2 * 1024 * 1024;
constexpr size_t kScratchpadBytes = 1024;
// An events section of a later build may name events this one lacks, up to this many.
constexpr size_t kMostEvents = 64;

uint32_t layout_0() {
    return 0;
}

// Room for a copy of n bytes, zeroed: the sink's own memory when given, else the scratch.
uint8_t* copy_room(const SectionSource& s, uint8_t* into, size_t n) {
    if (into) {
        std::memset(into, 0, n);
        return into;
    }
    s.scratch->assign(n ? n : 1, 0);
    return s.scratch->data();
}

template <size_t (*Size)(), void (*Write)(void*)>
const void* device_blob(const SectionSource& s, uint8_t* into) {
    uint8_t* out = copy_room(s, into, Size());
    Write(out);
    return out;
}

// Each device's size, write and read in the table's types.
size_t gpu_size() {
    return gpu_snapshot_bytes();
}
void gpu_write(void* out) {
    gpu_snapshot_write(out);
}
int gpu_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return gpu_snapshot_read_version(in, n, v);
}
size_t spu_size() {
    return size_t(spu_snapshot_bytes());
}
void spu_write(void* out) {
    spu_snapshot_write(out);
}
int spu_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return spu_snapshot_read_version(in, int(n), int(v));
}
uint32_t spu_version() {
    return uint32_t(spu_snapshot_version());
}
size_t cdrom_size() {
    return cdrom_snapshot_bytes();
}
void cdrom_write(void* out) {
    cdrom_snapshot_write(out);
}
int cdrom_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return cdrom_snapshot_read_version(in, uint32_t(n), v);
}
size_t dma_size() {
    return dma_snapshot_bytes();
}
void dma_write(void* out) {
    dma_snapshot_write(static_cast<uint8_t*>(out));
}
int dma_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return dma_snapshot_read_version(in, uint32_t(n), v);
}
size_t sio_size() {
    return sio_snapshot_bytes();
}
void sio_write(void* out) {
    sio_snapshot_write(out);
}
int sio_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return int(sio_snapshot_read_version(in, uint32_t(n), v));
}
size_t mdec_size() {
    return mdec_snapshot_bytes();
}
// Its blob grows with the parameters and output in flight, up to this.
size_t mdec_most() {
    return mdec_snapshot_max_bytes();
}
void mdec_write(void* out) {
    mdec_snapshot_write(out);
}
int mdec_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return mdec_snapshot_read_version(in, uint32_t(n), v);
}
size_t timers_size() {
    return timers_snapshot_bytes();
}
void timers_write(void* out) {
    timers_snapshot_write(out);
}
bool timers_fit(size_t n) {
    return n == timers_snapshot_bytes();
}
// The counters refuse what they cannot hold; a refusal rolls the devices back like any other.
int timers_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return timers_snapshot_read_version(in, n, v);
}

// The CPU record: its first bytes (registers, PC, HI, LO, COP0 and the GTE's registers).
size_t cpu_size() {
    return PSX_CPU_SNAPSHOT_BYTES;
}
bool cpu_fit(size_t n) {
    return n == PSX_CPU_SNAPSHOT_BYTES;
}
const void* cpu_write(const SectionSource& s, uint8_t* into) {
    uint8_t* out = copy_room(s, into, PSX_CPU_SNAPSHOT_BYTES);
    cpu_snapshot_write(s.cpu, out);
    return out;
}
int cpu_read(const uint8_t* in, size_t n, uint32_t v, CPUState* cpu) {
    if (!cpu_snapshot_read_version(cpu, in, uint32_t(n), v)) return 0;
    gte_canonicalize_cpu_state(cpu);
    return 1;
}

size_t ram_size() {
    return kRamBytes;
}
bool ram_fit(size_t n) {
    return n == kRamBytes;
}
const void* ram_write(const SectionSource&, uint8_t*) {
    return memory_get_ram_ptr();
}
int ram_read(const uint8_t* in, size_t, uint32_t, CPUState*) {
    std::memcpy(memory_get_ram_ptr(), in, kRamBytes);
    psx_kernel_bless_note_range(0, kRamBytes);
    return 1;
}

size_t scratchpad_size() {
    return kScratchpadBytes;
}
bool scratchpad_fit(size_t n) {
    return n == kScratchpadBytes;
}
const void* scratchpad_write(const SectionSource&, uint8_t*) {
    return memory_get_scratchpad_ptr();
}
int scratchpad_read(const uint8_t* in, size_t, uint32_t, CPUState*) {
    std::memcpy(memory_get_scratchpad_ptr(), in, kScratchpadBytes);
    return 1;
}

// The interrupt controller and the clock walk their own state.
size_t interrupts_size() {
    return PSX_INTERRUPTS_SNAPSHOT_BYTES;
}
bool interrupts_fit(size_t n) {
    return n == PSX_INTERRUPTS_SNAPSHOT_BYTES || n == PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES;
}
void interrupts_write(void* out) {
    interrupts_snapshot_write(out);
}
int interrupts_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    return interrupts_snapshot_read(in, n, v);
}
size_t clock_size() {
    return PSX_CLOCK_SNAPSHOT_BYTES;
}
bool clock_fit(size_t n) {
    return n == PSX_CLOCK_SNAPSHOT_BYTES;
}
void clock_write(void* out) {
    psx_clock_snapshot_write(out);
}
int clock_read(const uint8_t* in, size_t n, uint32_t, CPUState*) {
    return psx_clock_snapshot_read(in, n);
}

size_t vram_size() {
    return kVramBytes;
}
bool vram_fit(size_t n) {
    return n == kVramBytes;
}
const void* vram_write(const SectionSource& s, uint8_t* into) {
    return vram_payload(s.sink_kind, s.scratch, into);
}
int vram_read(const uint8_t* in, size_t, uint32_t, CPUState*) {
    std::vector<uint16_t> pixels(kVramBytes / 2);
    std::memcpy(pixels.data(), in, kVramBytes);
    gr_vram_transfer_in(0, 0, kVramWidth, kVramHeight, pixels.data());
    vram_mirror_after_load(in);
    return 1;
}

size_t spu_ram_size() {
    return spu_get_ram_bytes();
}
bool spu_ram_fit(size_t n) {
    return n == spu_get_ram_bytes();
}
const void* spu_ram_write(const SectionSource&, uint8_t*) {
    return spu_get_ram_ptr();
}
int spu_ram_read(const uint8_t* in, size_t, uint32_t, CPUState*) {
    std::memcpy(spu_get_ram_ptr(), in, spu_get_ram_bytes());
    return 1;
}

// Images without cache tags keep the present ones.
size_t icache_size() {
    return PSX_ICACHE_TAG_BYTES;
}
bool icache_fit(size_t n) {
    return n == PSX_ICACHE_TAG_BYTES;
}
const void* icache_write(const SectionSource&, uint8_t*) {
    return g_psx_icache_tv;
}
int icache_read(const uint8_t* in, size_t, uint32_t, CPUState*) {
    if (!in) return 1;
    std::memcpy(g_psx_icache_tv, in, PSX_ICACHE_TAG_BYTES);
    psx_icache_tags_changed();
    return 1;
}

// The dirty-RAM page bitmap, one little-endian word per 32 pages.
size_t dirty_size() {
    return 4 * size_t(dirty_ram_get_bitmap_word_count());
}
bool dirty_fit(size_t n) {
    return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
}
const void* dirty_write(const SectionSource& s, uint8_t* into) {
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    if (words > 64) return nullptr;
    uint8_t* out = copy_room(s, into, 4 * size_t(words));
    for (uint32_t i = 0; i < words; i++)
        byte_order::store_le32(out + 4 * i, dirty_ram_get_bitmap_word(i));
    return out;
}
int dirty_read(const uint8_t* in, size_t n, uint32_t, CPUState*) {
    uint32_t words[64];
    const uint32_t count = uint32_t(n / 4);
    for (uint32_t i = 0; i < count; i++)
        words[i] = byte_order::load_le32(in + 4 * i);
    dirty_ram_set_bitmap_words(words, count);
    return 1;
}

// The clock's event queue by name; without one the first catch-up asks every loaded device
// where its next event lies, as it did before images carried the queue.
size_t events_size() {
    return psx_event_queue_snapshot_bytes();
}
size_t events_most() {
    return kMostEvents * PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES;
}
bool events_fit(size_t n) {
    return n % PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES == 0 && n <= events_most();
}
const void* events_write(const SectionSource& s, uint8_t* into) {
    uint8_t* out = copy_room(s, into, psx_event_queue_snapshot_bytes());
    psx_event_queue_snapshot_write(out);
    return out;
}
int events_read(const uint8_t* in, size_t n, uint32_t v, CPUState*) {
    psx_event_queue_reset();
    if (in) return psx_event_queue_snapshot_read_version(in, n, v), 1;
    std::fprintf(stderr, "savestate: image carries no event queue; it is rebuilt from the "
                         "loaded devices\n");
    return 1;
}

template <void (*Write)(void*), size_t Bytes>
const void* small_blob(const SectionSource& s, uint8_t* into) {
    uint8_t* out = copy_room(s, into, Bytes);
    Write(out);
    return out;
}

constexpr uint32_t kFirst = 0; // every layout this build reads starts at version 0

// File order. Roll-back sections are the devices that judge their blobs; they are applied first,
// in this order, and a refusal puts the ones before it back.
const SectionFace kSections[] = {
    {BOOT_STATE_SEC_CPU, "cpu", cpu_size, cpu_size, cpu_fit, cpu_write, cpu_read,
     cpu_snapshot_version, kFirst, true, false, false},
    {BOOT_STATE_SEC_RAM, "ram", ram_size, ram_size, ram_fit, ram_write, ram_read, layout_0, kFirst,
     true, false, false},
    {BOOT_STATE_SEC_SCRATCHPAD, "scratchpad", scratchpad_size, scratchpad_size, scratchpad_fit,
     scratchpad_write, scratchpad_read, layout_0, kFirst, true, false, false},
    {BOOT_STATE_SEC_INTERRUPTS, "interrupts", interrupts_size, interrupts_size, interrupts_fit,
     small_blob<interrupts_write, PSX_INTERRUPTS_SNAPSHOT_BYTES>, interrupts_read, layout_0, kFirst,
     true, true, false},
    {BOOT_STATE_SEC_TIMERS, "timers", timers_size, timers_size, timers_fit,
     device_blob<timers_size, timers_write>, timers_read, timers_snapshot_version, kFirst, true,
     true, true},
    {BOOT_STATE_SEC_CYCLES, "cycles", clock_size, clock_size, clock_fit,
     small_blob<clock_write, PSX_CLOCK_SNAPSHOT_BYTES>, clock_read, layout_0, kFirst, true, true,
     false},
    {BOOT_STATE_SEC_GPU, "gpu", gpu_size, gpu_size, nullptr, device_blob<gpu_size, gpu_write>,
     gpu_read, gpu_snapshot_version, kFirst, true, false, true},
    {BOOT_STATE_SEC_VRAM, "vram", vram_size, vram_size, vram_fit, vram_write, vram_read, layout_0,
     kFirst, true, false, false},
    {BOOT_STATE_SEC_SPU, "spu", spu_size, spu_size, nullptr, device_blob<spu_size, spu_write>,
     spu_read, spu_version, kFirst, true, false, true},
    {BOOT_STATE_SEC_SPU_RAM, "spu_ram", spu_ram_size, spu_ram_size, spu_ram_fit, spu_ram_write,
     spu_ram_read, layout_0, kFirst, true, false, false},
    {BOOT_STATE_SEC_CDROM, "cdrom", cdrom_size, cdrom_size, nullptr,
     device_blob<cdrom_size, cdrom_write>, cdrom_read, cdrom_snapshot_version, kFirst, true, false,
     true},
    {BOOT_STATE_SEC_DMA, "dma", dma_size, dma_size, nullptr, device_blob<dma_size, dma_write>,
     dma_read, dma_snapshot_version, kFirst, true, false, true},
    {BOOT_STATE_SEC_SIO, "sio", sio_size, sio_size, nullptr, device_blob<sio_size, sio_write>,
     sio_read, sio_snapshot_version, kFirst, true, false, true},
    {BOOT_STATE_SEC_MDEC, "mdec", mdec_size, mdec_most, nullptr, device_blob<mdec_size, mdec_write>,
     mdec_read, mdec_snapshot_version, kFirst, true, false, true},
    {BOOT_STATE_SEC_ICACHE, "icache", icache_size, icache_size, icache_fit, icache_write,
     icache_read, layout_0, kFirst, false, false, false},
    {BOOT_STATE_SEC_DIRTY_RAM, "dirty_ram", dirty_size, dirty_size, dirty_fit, dirty_write,
     dirty_read, layout_0, kFirst, true, false, false},
    {BOOT_STATE_SEC_EVENTS, "events", events_size, events_most, events_fit, events_write,
     events_read, psx_event_queue_snapshot_version, kFirst, false, true, false},
};

} // namespace

const SectionFace* sections(size_t* count) {
    if (count) *count = sizeof kSections / sizeof kSections[0];
    return kSections;
}

const SectionFace* section(uint32_t id) {
    for (const SectionFace& s : kSections)
        if (s.id == id) return &s;
    return nullptr;
}

} // namespace boot_state_detail

extern "C" size_t boot_state_section_table_text(char* out, size_t size) {
    size_t count = 0, need = 0;
    const boot_state_detail::SectionFace* table = boot_state_detail::sections(&count);
    if (out && size) out[0] = 0;
    for (size_t i = 0; i < count; i++) {
        const boot_state_detail::SectionFace& f = table[i];
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%u %s %zu %d %u %u\n", f.id, f.name,
                                    f.most(), f.required ? 1 : 0, f.first_version, f.version());
        if (n <= 0) continue;
        if (out && need + size_t(n) < size) std::memcpy(out + need, line, size_t(n) + 1);
        need += size_t(n);
    }
    return need;
}

extern "C" uint32_t boot_state_section_version(uint32_t id) {
    const boot_state_detail::SectionFace* s = boot_state_detail::section(id);
    return s ? s->version() : 0;
}
