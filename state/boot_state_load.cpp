// The savestate reader. A load is two phases: every section is read, size-checked and inflated
// into staging and the resume address checked; only then is anything applied. Device blobs go
// first, and a device that refuses its blob has the devices before it put back, so a rejected
// image leaves the machine exactly as it was.
#include "core/code_coherence.h"
#include "core/cpu/clock_load.h"
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/event_queue.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/interrupts_snapshot.h"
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
#include "platform/regular_file.h"
#include "state/boot_state_internal.h"
#include "state/boot_state_sections.h"
#include "state/savestate_slots.h"

#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

using namespace boot_state_detail;

namespace {

constexpr uint32_t kLastId = BOOT_STATE_SEC_EVENTS;

char s_last_error[256];
int s_last_checked = 0;

struct Staged {
    bool seen = false;
    uint32_t version = 0; // the layout the payload was written in
    const uint8_t* data = nullptr;
    size_t length = 0;
    std::vector<uint8_t> inflated;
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
        const SectionFace* face = id <= kLastId ? section(id) : nullptr;
        if (!face) return fail("unknown section id %u", id);
        Staged& s = staged[id];
        if (s.seen) return fail("section %u appears twice", id);
        s.seen = true;
        // An older layout is read by the same walk at its own version; a newer one is not ours.
        const uint32_t ours = face->version();
        if (version < face->first_version)
            return fail("section %u has layout version %u, older than this build reads (%u)", id,
                        version, face->first_version);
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
            if (raw < 1 || raw > BOOT_STATE_MAX_BYTES || raw > face->most())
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
        if (face->fits && !face->fits(s.length))
            return fail("section %u has wrong size %zu", id, s.length);
    }
    // Sections of later builds are optional: images older than they are lack them.
    for (uint32_t id = 1; id <= kLastId; id++) {
        const SectionFace* face = section(id);
        if (face && face->required && !staged[id].seen) return fail("section %u missing", id);
    }
    const uint32_t pc = byte_order::load_le32(staged[BOOT_STATE_SEC_CPU].data + 32 * 4);
    if (const char* why = savestate_resume_pc_refusal(pc))
        return fail("resume pc %08X refused: %s", pc, why);
    // The CPU record is only written once every device took its blob: try it on a copy first.
    const Staged& image_cpu = staged[BOOT_STATE_SEC_CPU];
    if (!section(BOOT_STATE_SEC_CPU)
             ->read(image_cpu.data, image_cpu.length, image_cpu.version, cpu))
        return fail("section %u refused: a CPU this machine cannot hold", BOOT_STATE_SEC_CPU);
    if (staged[BOOT_STATE_SEC_INTERRUPTS].length == PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES)
        std::fprintf(stderr, "savestate: interrupts section in its older layout; the cycles since "
                             "the vertical blank start from 0\n");
    return 1;
}

// The sections that judge their payloads first, in table order: each one's present state is
// kept so a refusal can put back those before.
int apply_devices(const Staged* staged) {
    size_t count = 0;
    const SectionFace* table = sections(&count);
    std::vector<std::vector<uint8_t>> backup(count);
    std::vector<uint8_t> scratch;
    const SectionSource source{nullptr, BOOT_STATE_SINK_COPY, &scratch};
    for (size_t i = 0; i < count; i++) {
        if (!table[i].rollback) continue;
        const uint8_t* present = static_cast<const uint8_t*>(table[i].write(source, nullptr));
        backup[i].assign(present, present + table[i].size());
    }
    for (size_t i = 0; i < count; i++) {
        const SectionFace& face = table[i];
        if (!face.rollback) continue;
        const Staged& s = staged[face.id];
        static const uint8_t kEmpty = 0;
        if (face.read(s.length ? s.data : &kEmpty, s.length, s.version, nullptr)) continue;
        for (size_t j = 0; j < i; j++) {
            if (!table[j].rollback) continue;
            static const uint8_t kNone = 0;
            table[j].read(backup[j].empty() ? &kNone : backup[j].data(), backup[j].size(),
                          table[j].version(), nullptr);
        }
        return fail("section %u refused by its device", face.id);
    }
    return 1;
}

// The rest in table order; they cannot refuse what staging let through. A missing optional
// section is read with no data.
void apply_rest(const Staged* staged, CPUState* cpu, double* t_ram, double* t_vram, double* t_spu) {
    size_t count = 0;
    const SectionFace* table = sections(&count);
    for (size_t i = 0; i < count; i++) {
        const SectionFace& face = table[i];
        if (face.rollback) continue;
        const Staged& s = staged[face.id];
        const double t = boot_state_mono_ms();
        face.read(s.seen ? s.data : nullptr, s.seen ? s.length : 0, s.version, cpu);
        const double spent = boot_state_mono_ms() - t;
        if (face.id == BOOT_STATE_SEC_RAM) *t_ram = spent;
        if (face.id == BOOT_STATE_SEC_VRAM) *t_vram = spent;
        if (face.id == BOOT_STATE_SEC_SPU_RAM) *t_spu = spent;
    }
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
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
                 "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate, t_ram, t_vram, t_spu, other, boot_state_mono_ms() - start, size);
    return 1;
}

int boot_state_load(const char* path, uint32_t expected_bios_checksum, uint32_t expected_entry_pc,
                    CPUState* cpu) {
    s_last_error[0] = 0;
    std::string why;
    FILE* file = path ? platform::fopen_regular(path, &why) : nullptr;
    if (!file && path && errno == EINVAL) return fail("%s", why.c_str());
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
