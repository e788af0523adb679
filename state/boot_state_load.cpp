// The savestate reader. A load is two phases: every section is read, size-checked and inflated
// into staging and the resume address checked; only then is anything applied. Device blobs go
// first, and a device that refuses its blob has the devices before it put back, so a rejected
// image leaves the machine exactly as it was.
#include "core/code_coherence.h"
#include "core/cpu/clock_load.h"
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/event_queue.h"
#include "core/fntrace.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "core/cpu/gte/gte.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "gpu/gr_backend.h"
#include "core/cpu/cpu_snapshot.h"
#include "core/dma_snapshot.h"
#include "core/timers_snapshot.h"
#include "gpu/gpu_snapshot.h"
#include "input/sio_snapshot.h"
#include "media/cdrom_snapshot.h"
#include "media/mdec_snapshot.h"
#include "media/spu_snapshot.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

using namespace boot_state_detail;

namespace {

constexpr uint32_t kRamBytes = 2 * 1024 * 1024;
constexpr uint32_t kLastId = BOOT_STATE_SEC_EVENTS;
// Sections every image has; the later ones are absent from images older than they are.
constexpr uint32_t kLastRequiredId = BOOT_STATE_SEC_MDEC;
// An events section of a later build may name events this one lacks, up to this many.
constexpr size_t kMostEvents = 64;

char s_last_error[256];
int s_last_checked = 0;

struct Staged {
    bool seen = false;
    uint32_t version = 0; // the layout the payload was written in
    const uint8_t* data = nullptr;
    size_t length = 0;
    std::vector<uint8_t> inflated;
};

// One device blob's restore at a layout version, and the functions that take its present state
// for a roll-back.
struct DeviceFace {
    uint32_t id;
    size_t (*bytes)();
    void (*write)(uint8_t*);
    int (*read)(const uint8_t*, size_t, uint32_t version);
};

const DeviceFace kDevices[] = {
    {BOOT_STATE_SEC_GPU, [] { return gpu_snapshot_bytes(); },
     [](uint8_t* out) { gpu_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) { return gpu_snapshot_read_version(in, n, v); }},
    {BOOT_STATE_SEC_SPU, [] { return size_t(spu_snapshot_bytes()); },
     [](uint8_t* out) { spu_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) {
         return spu_snapshot_read_version(in, int(n), int(v));
     }},
    {BOOT_STATE_SEC_CDROM, [] { return size_t(cdrom_snapshot_bytes()); },
     [](uint8_t* out) { cdrom_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) {
         return cdrom_snapshot_read_version(in, uint32_t(n), v);
     }},
    {BOOT_STATE_SEC_DMA, [] { return size_t(dma_snapshot_bytes()); },
     [](uint8_t* out) { dma_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) {
         return dma_snapshot_read_version(in, uint32_t(n), v);
     }},
    {BOOT_STATE_SEC_SIO, [] { return size_t(sio_snapshot_bytes()); },
     [](uint8_t* out) { sio_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) {
         return int(sio_snapshot_read_version(in, uint32_t(n), v));
     }},
    {BOOT_STATE_SEC_MDEC, [] { return size_t(mdec_snapshot_bytes()); },
     [](uint8_t* out) { mdec_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) {
         return mdec_snapshot_read_version(in, uint32_t(n), v);
     }},
    // The counters refuse what they cannot hold; a refusal rolls the devices back like any other.
    {BOOT_STATE_SEC_TIMERS, [] { return size_t(timers_snapshot_bytes()); },
     [](uint8_t* out) { timers_snapshot_write(out); },
     [](const uint8_t* in, size_t n, uint32_t v) {
         return timers_snapshot_read_version(in, n, v);
     }},
};

int fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_last_error, sizeof s_last_error, format, args);
    va_end(args);
    std::fprintf(stderr, "boot_state: reject — %s\n", s_last_error);
    return 0;
}

// Appends one reason, comma-separated, cut to the space left; dropped when not even the
// separator fits.
void add_reason(char* reason, size_t reason_size, const char* format, ...) {
    if (!reason || reason_size == 0) return;
    char scratch[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    size_t used = std::strlen(reason);
    if (used > 0) {
        if (used + 2 > reason_size) return;
        reason[used++] = ',';
        reason[used] = 0;
    }
    std::snprintf(reason + used, reason_size - used, "%s", scratch);
}

// The size each fixed section must have; 0 for device blobs, whose owners judge them.
bool size_fits(uint32_t id, size_t length) {
    switch (id) {
    case BOOT_STATE_SEC_CPU:
        return length == PSX_CPU_SNAPSHOT_BYTES;
    case BOOT_STATE_SEC_RAM:
        return length == kRamBytes;
    case BOOT_STATE_SEC_SCRATCHPAD:
        return length == 1024;
    case BOOT_STATE_SEC_INTERRUPTS:
        return length == InterruptsImage::kBytes || length == InterruptsImage::kOlderBytes;
    case BOOT_STATE_SEC_TIMERS:
        return length == timers_snapshot_bytes();
    case BOOT_STATE_SEC_CYCLES:
        return length == 8;
    case BOOT_STATE_SEC_VRAM:
        return length == kVramBytes;
    case BOOT_STATE_SEC_SPU_RAM:
        return length == spu_get_ram_bytes();
    case BOOT_STATE_SEC_DIRTY_RAM:
        return length % 4 == 0 && length / 4 <= dirty_ram_get_bitmap_word_count();
    case BOOT_STATE_SEC_ICACHE:
        return length == PSX_ICACHE_TAG_BYTES;
    case BOOT_STATE_SEC_EVENTS:
        return length % PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES == 0 &&
               length <= kMostEvents * PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES;
    default:
        return true;
    }
}

// The most a section may inflate to: its fixed size, or what its device's snapshot holds, so
// a small crafted image cannot make the loader stage buffers far larger than any real state.
size_t section_limit(uint32_t id) {
    for (const DeviceFace& d : kDevices)
        if (d.id == id) return d.bytes();
    switch (id) {
    case BOOT_STATE_SEC_CPU:
        return PSX_CPU_SNAPSHOT_BYTES;
    case BOOT_STATE_SEC_RAM:
        return kRamBytes;
    case BOOT_STATE_SEC_SCRATCHPAD:
        return 1024;
    case BOOT_STATE_SEC_INTERRUPTS:
        return InterruptsImage::kBytes;
    case BOOT_STATE_SEC_TIMERS:
        return timers_snapshot_bytes();
    case BOOT_STATE_SEC_CYCLES:
        return 8;
    case BOOT_STATE_SEC_VRAM:
        return kVramBytes;
    case BOOT_STATE_SEC_SPU_RAM:
        return spu_get_ram_bytes();
    case BOOT_STATE_SEC_DIRTY_RAM:
        return size_t(dirty_ram_get_bitmap_word_count()) * 4;
    case BOOT_STATE_SEC_ICACHE:
        return PSX_ICACHE_TAG_BYTES;
    case BOOT_STATE_SEC_EVENTS:
        return kMostEvents * PSX_EVENT_QUEUE_SNAPSHOT_ENTRY_BYTES;
    default:
        return 0;
    }
}

// Execution resumes at a word in RAM (any of its mirrors and segments) or in the BIOS ROM, and
// never at an exception vector, which only an exception may enter.
bool resume_pc_ok(uint32_t pc) {
    if (pc & 3) return false;
    if (pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    const uint32_t segment = pc >> 29;
    if (segment != 0 && segment != 4 && segment != 5) return false;
    const uint32_t physical = pc & 0x1FFFFFFFu;
    return physical < 0x00800000u || (physical >= 0x1FC00000u && physical < 0x1FC80000u);
}

// The whole-image check at `head`: it must close the image, and the CRC-32 of the header's first
// 32 bytes and of every section before it must be the one it holds.
int verify_check(const uint8_t* image, size_t head, uint32_t encoding, uint64_t length, bool last) {
    if (!last) return fail("image check is not the last section");
    if (encoding != 0 || length != 4) return fail("image check section is malformed");
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, image, 32);
    crc = crc32_z(crc, image + BOOT_STATE_HEADER_BYTES, head - BOOT_STATE_HEADER_BYTES);
    const uint32_t stored = byte_order::load_le32(image + head + BOOT_STATE_SECTION_HEAD_BYTES);
    if (uint32_t(crc) != stored)
        return fail("image check failed: the image is damaged (crc %08X, stored %08X)",
                    unsigned(crc), unsigned(stored));
    s_last_checked = 1;
    return 1;
}

// `cpu` is a scratch copy of the record: the CPU section is tried on it.
int stage(const uint8_t* image, size_t size, uint32_t count, Staged* staged, CPUState* cpu) {
    size_t offset = BOOT_STATE_HEADER_BYTES;
    for (uint32_t n = 0; n < count; n++) {
        if (size - offset < BOOT_STATE_SECTION_HEAD_BYTES)
            return fail("truncated: %u of %u sections present", n, count);
        const size_t head = offset;
        const uint32_t id = byte_order::load_le32(image + offset);
        const uint32_t word = byte_order::load_le32(image + offset + 4);
        const uint32_t encoding = word & BOOT_STATE_ENCODING_MASK;
        const uint32_t version = word >> BOOT_STATE_SECTION_VERSION_SHIFT;
        const uint64_t length = byte_order::load_le(image + offset + 8, 8);
        offset += BOOT_STATE_SECTION_HEAD_BYTES;
        if (length > BOOT_STATE_MAX_BYTES || length > size - offset)
            return fail("section %u length %llu exceeds the %zu bytes left", id,
                        (unsigned long long)length, size - offset);
        if (id == BOOT_STATE_SEC_CHECK) {
            if (!verify_check(image, head, word, length, n + 1 == count)) return 0;
            offset += size_t(length);
            continue;
        }
        if (id < 1 || id > kLastId) return fail("unknown section id %u", id);
        Staged& s = staged[id];
        if (s.seen) return fail("section %u appears twice", id);
        s.seen = true;
        // An older layout is read by the same walk at its own version; a newer one is not ours.
        const uint32_t ours = boot_state_section_version(id);
        if (version > ours)
            return fail("section %u has layout version %u, newer than this build reads (%u)", id,
                        version, ours);
        if (version < ours)
            std::fprintf(stderr,
                         "savestate: section %u has layout version %u; read by its older walk "
                         "(this build writes %u)\n",
                         id, version, ours);
        s.version = version;
        const uint8_t* payload = image + offset;
        offset += size_t(length);
        if (encoding == 0) {
            s.data = payload;
            s.length = size_t(length);
        } else if (encoding == 1) {
            if (length < 4) return fail("section %u compressed payload too short", id);
            const uint32_t raw = byte_order::load_le32(payload);
            if (raw < 1 || raw > BOOT_STATE_MAX_BYTES || raw > section_limit(id))
                return fail("section %u inflated size %u out of range", id, raw);
            s.inflated.resize(raw);
            uLongf got = raw;
            if (uncompress(s.inflated.data(), &got, payload + 4, uLong(length - 4)) != Z_OK ||
                got != raw)
                return fail("section %u does not inflate to %u bytes", id, raw);
            s.data = s.inflated.data();
            s.length = raw;
        } else {
            return fail("section %u has unknown encoding %u", id, encoding);
        }
        if (!size_fits(id, s.length)) return fail("section %u has wrong size %zu", id, s.length);
    }
    for (uint32_t id = 1; id <= kLastRequiredId; id++)
        if (!staged[id].seen) return fail("section %u missing", id);
    const uint32_t pc = byte_order::load_le32(staged[BOOT_STATE_SEC_CPU].data + 32 * 4);
    if (!resume_pc_ok(pc)) return fail("resume pc %08X is not a safe place in RAM or BIOS", pc);
    // The CPU record is only written once every device took its blob: try it on a copy first.
    const Staged& image_cpu = staged[BOOT_STATE_SEC_CPU];
    if (!cpu_snapshot_read_version(cpu, image_cpu.data, uint32_t(image_cpu.length),
                                   image_cpu.version))
        return fail("section %u refused: a CPU this machine cannot hold", BOOT_STATE_SEC_CPU);
    if (staged[BOOT_STATE_SEC_INTERRUPTS].length == InterruptsImage::kOlderBytes)
        std::fprintf(stderr, "savestate: interrupts section in its older layout; the cycles since "
                             "the vertical blank start from 0\n");
    return 1;
}

// Device blobs first: each one's present state is kept so a refusal can put back those before.
int apply_devices(const Staged* staged) {
    constexpr size_t kCount = sizeof kDevices / sizeof kDevices[0];
    std::vector<uint8_t> backup[kCount];
    for (size_t i = 0; i < kCount; i++) {
        backup[i].assign(kDevices[i].bytes() + 1, 0);
        kDevices[i].write(backup[i].data());
        backup[i].pop_back();
    }
    for (size_t i = 0; i < kCount; i++) {
        const Staged& s = staged[kDevices[i].id];
        static const uint8_t kEmpty = 0;
        if (!kDevices[i].read(s.length ? s.data : &kEmpty, s.length, s.version)) {
            for (size_t j = 0; j < i; j++) {
                static const uint8_t kNone = 0;
                kDevices[j].read(backup[j].empty() ? &kNone : backup[j].data(), backup[j].size(),
                                 boot_state_section_version(kDevices[j].id));
            }
            return fail("section %u refused by its device", kDevices[i].id);
        }
    }
    return 1;
}

void apply_rest(const Staged* staged, CPUState* cpu, double* t_ram, double* t_vram, double* t_spu) {
    const Staged& image_cpu = staged[BOOT_STATE_SEC_CPU];
    cpu_snapshot_read_version(cpu, image_cpu.data, uint32_t(image_cpu.length), image_cpu.version);
    gte_canonicalize_cpu_state(cpu);

    double t = boot_state_mono_ms();
    std::memcpy(memory_get_ram_ptr(), staged[BOOT_STATE_SEC_RAM].data, kRamBytes);
    psx_kernel_bless_note_range(0, kRamBytes);
    *t_ram = boot_state_mono_ms() - t;

    std::memcpy(memory_get_scratchpad_ptr(), staged[BOOT_STATE_SEC_SCRATCHPAD].data, 1024);
    const Staged& irq = staged[BOOT_STATE_SEC_INTERRUPTS];
    InterruptsImage interrupts;
    state_walk_load([&](auto& w) { interrupts.walk(w); }, irq.data, irq.length, irq.version);
    i_stat = interrupts.stat;
    i_mask = interrupts.mask;
    interrupts_set_cycles_since_vblank(interrupts.since_vblank);
    psx_cyc_batch_flush();
    psx_cycle_count = byte_order::load_le(staged[BOOT_STATE_SEC_CYCLES].data, 8);
    // Left at the old clock, a catch-up would take the loaded devices as already past (or short
    // of) the cycles between the two.
    psx_devices_synced_to_now();

    t = boot_state_mono_ms();
    const uint8_t* vram = staged[BOOT_STATE_SEC_VRAM].data;
    std::vector<uint16_t> pixels(kVramBytes / 2);
    std::memcpy(pixels.data(), vram, kVramBytes);
    gr_vram_transfer_in(0, 0, kVramWidth, kVramHeight, pixels.data());
    vram_mirror_after_load(vram);
    *t_vram = boot_state_mono_ms() - t;

    t = boot_state_mono_ms();
    std::memcpy(spu_get_ram_ptr(), staged[BOOT_STATE_SEC_SPU_RAM].data, spu_get_ram_bytes());
    *t_spu = boot_state_mono_ms() - t;

    const Staged& dirty = staged[BOOT_STATE_SEC_DIRTY_RAM];
    uint32_t words[64];
    const uint32_t count = uint32_t(dirty.length / 4);
    for (uint32_t i = 0; i < count; i++)
        words[i] = byte_order::load_le32(dirty.data + 4 * i);
    dirty_ram_set_bitmap_words(words, count);
    // Images without cache tags keep the present ones.
    if (staged[BOOT_STATE_SEC_ICACHE].seen) {
        std::memcpy(g_psx_icache_tv, staged[BOOT_STATE_SEC_ICACHE].data, PSX_ICACHE_TAG_BYTES);
        psx_icache_tags_changed();
    }
    // The queue the image names, else none: the first catch-up then asks every loaded device
    // where its next event lies, as it did before images carried the queue.
    psx_event_queue_reset();
    const Staged& events = staged[BOOT_STATE_SEC_EVENTS];
    if (events.seen)
        psx_event_queue_snapshot_read_version(events.data, events.length, events.version);
    else
        std::fprintf(stderr, "savestate: image carries no event queue; it is rebuilt from the "
                             "loaded devices\n");
}

} // namespace

extern "C" {

int boot_state_check_buffer(const uint8_t* image, size_t size, uint32_t expected_bios_checksum,
                            uint32_t expected_entry_pc, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    if (!image || size < BOOT_STATE_HEADER_BYTES) {
        add_reason(reason, reason_size, "missing_or_truncated");
        return 0;
    }
    if (size > BOOT_STATE_MAX_BYTES) {
        add_reason(reason, reason_size, "too_large");
        return 0;
    }
    uint32_t w[9];
    for (int i = 0; i < 9; i++)
        w[i] = byte_order::load_le32(image + 4 * i);
    int ok = 1;
    if (w[0] != BOOT_STATE_MAGIC) {
        ok = 0;
        add_reason(reason, reason_size, "magic=%08X(want %08X)", w[0], BOOT_STATE_MAGIC);
    }
    if (w[1] != BOOT_STATE_VERSION) {
        ok = 0;
        add_reason(reason, reason_size, "version=%u(want %u..%u)", w[1], BOOT_STATE_VERSION,
                   BOOT_STATE_VERSION);
    }
    if (w[2] != expected_bios_checksum) {
        ok = 0;
        add_reason(reason, reason_size, "bios=%08X(want %08X)", w[2], expected_bios_checksum);
    }
    if (w[3] != expected_entry_pc) {
        ok = 0;
        add_reason(reason, reason_size, "entry=%08X(want %08X)", w[3], expected_entry_pc);
    }
    if (w[4] != BOOT_STATE_CODEGEN_HASH) {
        ok = 0;
        add_reason(reason, reason_size, "codegen_hash=%08X(want %08X)", w[4],
                   BOOT_STATE_CODEGEN_HASH);
    }
    if (w[5] != BOOT_STATE_ABI_TAG) {
        ok = 0;
        add_reason(reason, reason_size, "abi_tag=%d(want %d)", int(w[5]), BOOT_STATE_ABI_TAG);
    }
    if (w[6] != BOOT_STATE_CODEGEN_VERSION) {
        ok = 0;
        add_reason(reason, reason_size, "codegen_ver=%u(want %u)", w[6],
                   BOOT_STATE_CODEGEN_VERSION);
    }
    return ok;
}

int boot_state_load_buffer(const uint8_t* image, size_t size, uint32_t expected_bios_checksum,
                           uint32_t expected_entry_pc, CPUState* cpu) {
    const double start = boot_state_mono_ms();
    s_last_error[0] = 0;
    s_last_checked = 0;
    if (!cpu) return fail("no CPU record");
    char reason[256];
    if (!boot_state_check_buffer(image, size, expected_bios_checksum, expected_entry_pc, reason,
                                 sizeof reason))
        return fail("%s", reason[0] ? reason : "unknown");
    const uint32_t count = byte_order::load_le32(image + 28);
    if (count == 0) return fail("no sections");

    double t = boot_state_mono_ms();
    Staged staged[kLastId + 1];
    CPUState scratch = *cpu;
    if (!stage(image, size, count, staged, &scratch)) return 0;
    const double inflate = boot_state_mono_ms() - t;

    t = boot_state_mono_ms();
    if (!apply_devices(staged)) return 0;
    const double devices = boot_state_mono_ms() - t;
    double t_ram = 0, t_vram = 0, t_spu = 0;
    t = boot_state_mono_ms();
    apply_rest(staged, cpu, &t_ram, &t_vram, &t_spu);
    const double other = devices + (boot_state_mono_ms() - t) - t_ram - t_vram - t_spu;
    overlay_watch_invalidate_after_ram_restore();
    // The player resumed a saved machine: the start-up's boot is behind it, whether or not this
    // run went through the disc's entry.
    fntrace_mark_boot_entry_reached();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
                 "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate, t_ram, t_vram, t_spu, other, boot_state_mono_ms() - start, size);
    return 1;
}

int boot_state_load(const char* path, uint32_t expected_bios_checksum, uint32_t expected_entry_pc,
                    CPUState* cpu) {
    s_last_error[0] = 0;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return fail("missing %s", path ? path : "(null)");
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < BOOT_STATE_HEADER_BYTES || size > BOOT_STATE_MAX_BYTES) {
        std::fclose(file);
        return fail("bad size %ld for %s", size, path);
    }
    std::vector<uint8_t> image(static_cast<size_t>(size));
    const bool read = std::fseek(file, 0, SEEK_SET) == 0 &&
                      std::fread(image.data(), 1, image.size(), file) == image.size();
    std::fclose(file);
    if (!read) return fail("cannot read %s", path);
    return boot_state_load_buffer(image.data(), image.size(), expected_bios_checksum,
                                  expected_entry_pc, cpu);
}

const char* boot_state_last_error(void) {
    return s_last_error;
}

int boot_state_last_load_checked(void) {
    return s_last_checked;
}

} // extern "C"
