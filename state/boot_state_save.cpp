// The savestate writer: header, then every section in the order readers expect.
#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/event_queue.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "gpu/vram_dirty.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "platform/atomic_file.h"
#include "gpu/gr_backend.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"
#include "state/boot_state_sections.h"
#include "state/state_polls.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace boot_state_detail;

namespace {

constexpr size_t kFirstGrowth = 256 * 1024;
constexpr size_t kCompressedCapacity = 2 * 1024 * 1024;
constexpr size_t kRawCapacity = 5 * 1024 * 1024;

uint8_t* s_vram_mirror = nullptr;
bool s_vram_mirror_valid = false;
int s_last_vram_dirty_rows = kVramHeight;
int s_last_vram_incremental = 0;

char s_capture_path[512];
uint32_t s_capture_checksum = 0;
uint32_t s_capture_entry_pc = 0;

// `length` more bytes at the end of a memory sink, grown as needed; null when it cannot grow.
uint8_t* sink_grow(BootStateSink* sink, size_t length) {
    const size_t need = sink->size + length;
    if (need < sink->size || need > size_t(PTRDIFF_MAX)) return nullptr;
    if (need > sink->capacity) {
        size_t capacity = sink->capacity ? sink->capacity : kFirstGrowth;
        while (capacity < need) {
            if (capacity > size_t(PTRDIFF_MAX) / 2) return nullptr;
            capacity *= 2;
        }
        void* grown = std::realloc(sink->data, capacity);
        if (!grown) return nullptr;
        sink->data = static_cast<uint8_t*>(grown);
        sink->capacity = capacity;
    }
    uint8_t* at = sink->data + sink->size;
    sink->size = need;
    return at;
}

// Bytes the whole-image check does not cover (the header's reserved word) go through here.
bool sink_append_unchecked(BootStateSink* sink, const void* bytes, size_t length) {
    if (length == 0) return true;
    if (sink->file) {
        if (std::fwrite(bytes, 1, length, sink->file) != length) return false;
        sink->size += length;
        return true;
    }
    uint8_t* at = sink_grow(sink, length);
    if (!at) return false;
    std::memcpy(at, bytes, length);
    return true;
}

// Only compressed sinks make files, and only files carry the check: the in-memory images of
// rewind and the self-check never leave the process, and a copy is checked once compressed.
bool sink_append(BootStateSink* sink, const void* bytes, size_t length) {
    if (!sink_append_unchecked(sink, bytes, length)) return false;
    if (sink->raw == BOOT_STATE_SINK_COMPRESSED && length != 0)
        sink->check = uint32_t(crc32(sink->check, static_cast<const Bytef*>(bytes), uInt(length)));
    return true;
}

// The header with the section count of the sink's kind; the reserved word stays unchecked, as
// readers never read it.
bool append_header(BootStateSink* sink, const uint8_t* header) {
    uint8_t counted[BOOT_STATE_HEADER_BYTES];
    std::memcpy(counted, header, sizeof counted);
    byte_order::store_le32(counted + 28, sink->raw == BOOT_STATE_SINK_COMPRESSED
                                             ? BOOT_STATE_SECTION_COUNT
                                             : BOOT_STATE_SECTION_COUNT_UNCHECKED);
    sink->check = uint32_t(crc32(0, nullptr, 0));
    return sink_append(sink, counted, 32) && sink_append_unchecked(sink, counted + 32, 4);
}

// The last section of a compressed image: the check of everything before it.
bool append_check(BootStateSink* sink) {
    if (sink->raw != BOOT_STATE_SINK_COMPRESSED) return true;
    uint8_t value[4];
    const uint32_t check = sink->check;
    byte_order::store_le32(value, check);
    uint8_t head[BOOT_STATE_SECTION_HEAD_BYTES];
    byte_order::store_le32(head, BOOT_STATE_SEC_CHECK);
    byte_order::store_le32(head + 4, 0);
    byte_order::store_le(head + 8, sizeof value, 8);
    return sink_append_unchecked(sink, head, sizeof head) &&
           sink_append_unchecked(sink, value, sizeof value);
}

bool write_section_raw(BootStateSink* sink, uint32_t id, uint32_t encoding, const void* payload,
                       uint64_t length) {
    uint8_t head[BOOT_STATE_SECTION_HEAD_BYTES];
    byte_order::store_le32(head, id);
    byte_order::store_le32(head + 4, encoding);
    byte_order::store_le(head + 8, length, 8);
    return sink_append(sink, head, sizeof head) && sink_append(sink, payload, size_t(length));
}

// One zlib stream made of independently deflated parts, so large sections compress on several
// threads: each part ends on a byte boundary (a full flush), the last one finishes the stream,
// and the checksums of the parts are combined. Any zlib reader inflates it as one stream.
bool deflate_part(const uint8_t* in, size_t length, bool last, std::vector<uint8_t>* out) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out->resize(deflateBound(&z, uLong(length)) + 16);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(length);
    z.next_out = out->data();
    z.avail_out = uInt(out->size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
    out->resize(out->size() - z.avail_out);
    deflateEnd(&z);
    return ok;
}

constexpr size_t kPartBytes = 256 * 1024;
constexpr size_t kMaxParts = 4;

// The compressed payload: u32 raw length, zlib header, the parts, Adler-32. Empty on failure.
std::vector<uint8_t> compress_payload(const uint8_t* in, size_t length) {
    size_t parts = std::min(kMaxParts, std::max<size_t>(1, length / kPartBytes));
    const size_t step = (length + parts - 1) / parts;
    parts = (length + step - 1) / step;
    std::vector<std::vector<uint8_t>> out(parts);
    bool ok[kMaxParts] = {};
    auto work = [&](size_t i) {
        const size_t from = i * step, n = std::min(step, length - from);
        ok[i] = deflate_part(in + from, n, i + 1 == parts, &out[i]);
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < parts; i++) {
        try {
            threads.emplace_back(work, i);
        } catch (...) { // no thread to be had: this part on ours
            work(i);
        }
    }
    work(0);
    for (std::thread& t : threads)
        t.join();
    std::vector<uint8_t> payload(6);
    byte_order::store_le32(payload.data(), uint32_t(length));
    payload[4] = 0x78; // deflate, 32 KiB window, fastest level
    payload[5] = 0x01;
    for (size_t i = 0; i < parts; i++) {
        if (!ok[i]) return {};
        payload.insert(payload.end(), out[i].begin(), out[i].end());
    }
    const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), in, uInt(length)));
    const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                                uint8_t(adler)};
    payload.insert(payload.end(), trailer, trailer + 4);
    return payload;
}

// A section of an uncompressed memory sink: its head, then the payload made in place (or copied
// there when it is the state itself). Such sinks carry no check.
bool write_section_in_place(BootStateSink* sink, const SectionFace& face,
                            const SectionSource& source) {
    const size_t length = face.size();
    uint8_t head[BOOT_STATE_SECTION_HEAD_BYTES];
    byte_order::store_le32(head, face.id);
    byte_order::store_le32(head + 4, face.version() << BOOT_STATE_SECTION_VERSION_SHIFT);
    byte_order::store_le(head + 8, length, 8);
    if (!sink_append_unchecked(sink, head, sizeof head)) return false;
    uint8_t* at = sink_grow(sink, length);
    if (!at && length) return false;
    const void* payload = face.write(source, at);
    if (!payload) return false;
    if (payload != at && length) std::memcpy(at, payload, length);
    return true;
}

// Large payloads of compressed sinks are stored compressed behind their u32 raw length; small
// ones, raw sinks and any compression failure keep the bytes as they are. The head carries the
// layout version the payload was walked in.
bool write_section_at(BootStateSink* sink, uint32_t id, uint32_t version, const void* payload,
                      uint64_t length) {
    if (!payload && length != 0) return false;
    const uint32_t versioned = version << BOOT_STATE_SECTION_VERSION_SHIFT;
    if (sink->raw == BOOT_STATE_SINK_COMPRESSED && length >= BOOT_STATE_COMPRESS_MIN &&
        length < (uint64_t(1) << 32)) {
        const std::vector<uint8_t> packed =
            compress_payload(static_cast<const uint8_t*>(payload), size_t(length));
        if (!packed.empty())
            return write_section_raw(sink, id, versioned | 1, packed.data(), packed.size());
    }
    return write_section_raw(sink, id, versioned, payload, length);
}

bool write_section(BootStateSink* sink, uint32_t id, const void* payload, uint64_t length) {
    return write_section_at(sink, id, boot_state_section_version(id), payload, length);
}

// The small fixed sections, always stored as they are.
bool write_section_plain(BootStateSink* sink, uint32_t id, const void* payload, uint64_t length) {
    return write_section_raw(sink, id,
                             boot_state_section_version(id) << BOOT_STATE_SECTION_VERSION_SHIFT,
                             payload, length);
}

bool ensure_mirror() {
    if (!s_vram_mirror) s_vram_mirror = static_cast<uint8_t*>(std::calloc(kVramBytes, 1));
    return s_vram_mirror != nullptr;
}

void download_vram(uint8_t* out) {
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, reinterpret_cast<uint16_t*>(out));
}

// Raw saves with row tracking copy only the rows the GPU changed since the last baseline.
bool sync_vram_mirror_for_save() {
    if (!ensure_mirror()) return false;
    if (!gpu_vram_dirty_tracking()) {
        const uint16_t* vram = gpu_get_vram();
        if (vram)
            std::memcpy(s_vram_mirror, vram, kVramBytes);
        else
            download_vram(s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = kVramHeight;
        s_last_vram_incremental = 0;
        return true;
    }
    s_last_vram_dirty_rows = gpu_vram_dirty_row_count();
    const uint8_t* vram = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    if (vram) {
        if (s_vram_mirror_valid && s_last_vram_dirty_rows < kVramHeight) {
            const uint64_t* mask = gpu_vram_dirty_mask();
            for (int y = 0; y < kVramHeight; y++)
                if (mask[y >> 6] >> (y & 63) & 1)
                    std::memcpy(s_vram_mirror + y * kRowBytes, vram + y * kRowBytes, kRowBytes);
            s_last_vram_incremental = 1;
        } else {
            std::memcpy(s_vram_mirror, vram, kVramBytes);
            s_last_vram_dirty_rows = kVramHeight; // rows copied: all of them
            s_last_vram_incremental = 0;
        }
        s_vram_mirror_valid = true;
        if (gpu_vram_dirty_verify_enabled()) {
            uint8_t* whole = static_cast<uint8_t*>(std::malloc(kVramBytes));
            if (!whole) return false;
            download_vram(whole);
            if (std::memcmp(whole, s_vram_mirror, kVramBytes) != 0) {
                std::fprintf(stderr,
                             "corvane: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing "
                             "full mirror\n",
                             unsigned(s_last_vram_dirty_rows), s_last_vram_incremental);
                std::fflush(stderr);
                std::memcpy(s_vram_mirror, whole, kVramBytes);
                s_last_vram_dirty_rows = kVramHeight;
                s_last_vram_incremental = 0;
            }
            std::free(whole);
        }
    } else {
        download_vram(s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = kVramHeight;
        s_last_vram_incremental = 0;
    }
    gpu_vram_dirty_clear();
    return true;
}

// The buffer of the last compressed copy, ready for the next: at least kRawCapacity bytes.
std::atomic<uint8_t*> s_spare_copy{nullptr};

int save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out_data,
                size_t* out_size, int raw) {
    if (!out_data || !out_size) return 0;
    *out_data = nullptr;
    *out_size = 0;
    BootStateSink sink{};
    sink.raw = raw;
    sink.capacity = raw != BOOT_STATE_SINK_COMPRESSED ? kRawCapacity : kCompressedCapacity;
    if (raw == BOOT_STATE_SINK_COPY) sink.data = s_spare_copy.exchange(nullptr);
    if (!sink.data) sink.data = static_cast<uint8_t*>(std::malloc(sink.capacity));
    if (!sink.data) return 0;
    if (!boot_state_save_to(&sink, cpu, bios_checksum, entry_pc)) {
        std::free(sink.data);
        return 0;
    }
    *out_data = sink.data;
    *out_size = sink.size;
    return 1;
}

} // namespace

namespace boot_state_detail {

// Raw sinks with row tracking take the mirror, refreshed row by row; every other sink the whole
// of VRAM as the renderer holds it.
const void* vram_payload(int sink_kind, std::vector<uint8_t>* scratch, uint8_t* into) {
    if (sink_kind == BOOT_STATE_SINK_RAW && gpu_vram_dirty_tracking())
        return sync_vram_mirror_for_save() ? s_vram_mirror : nullptr;
    if (!into) {
        scratch->resize(kVramBytes);
        into = scratch->data();
    }
    download_vram(into);
    s_last_vram_dirty_rows = kVramHeight;
    s_last_vram_incremental = 0;
    return into;
}

uint8_t* vram_mirror() {
    return ensure_mirror() ? s_vram_mirror : nullptr;
}

void vram_mirror_after_load(const uint8_t* vram) {
    if (gpu_vram_dirty_tracking() && ensure_mirror()) {
        std::memcpy(s_vram_mirror, vram, kVramBytes);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = false;
    }
}

} // namespace boot_state_detail

extern "C" {

int boot_state_save_to(BootStateSink* sink, const CPUState* cpu, uint32_t bios_checksum,
                       uint32_t entry_pc) {
    if (!sink || !cpu) return 0;
    uint8_t header[BOOT_STATE_HEADER_BYTES];
    const uint32_t words[9] = {BOOT_STATE_MAGIC,
                               BOOT_STATE_VERSION,
                               bios_checksum,
                               entry_pc,
                               BOOT_STATE_CODEGEN_HASH,
                               BOOT_STATE_ABI_TAG,
                               BOOT_STATE_CODEGEN_VERSION,
                               BOOT_STATE_SECTION_COUNT,
                               0};
    for (int i = 0; i < 9; i++)
        byte_order::store_le32(header + 4 * i, words[i]);
    if (!append_header(sink, header)) return 0;

    std::vector<uint8_t> scratch;
    const SectionSource source{cpu, sink->raw, &scratch};
    size_t count = 0;
    const SectionFace* table = sections(&count);
    // Uncompressed memory sinks take each copy straight into their own buffer.
    const bool in_place = !sink->file && sink->raw != BOOT_STATE_SINK_COMPRESSED;
    for (size_t i = 0; i < count; i++) {
        const SectionFace& face = table[i];
        if (in_place) {
            if (!write_section_in_place(sink, face, source)) return 0;
            continue;
        }
        const void* payload = face.write(source, nullptr);
        if (!payload) return 0;
        const bool ok = face.plain ? write_section_plain(sink, face.id, payload, face.size())
                                   : write_section(sink, face.id, payload, face.size());
        if (!ok) return 0;
    }
    return append_check(sink) ? 1 : 0;
}

void boot_state_copy_release(uint8_t* copy) {
    std::free(s_spare_copy.exchange(copy));
}

int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                           uint8_t** out_data, size_t* out_size) {
    return save_buffer(cpu, bios_checksum, entry_pc, out_data, out_size, 0);
}

int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                               uint8_t** out_data, size_t* out_size) {
    return save_buffer(cpu, bios_checksum, entry_pc, out_data, out_size, BOOT_STATE_SINK_RAW);
}

int boot_state_save_buffer_raw_into(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                                    uint8_t** data, size_t capacity, size_t* out_size) {
    if (!data || !out_size) return 0;
    *out_size = 0;
    if (!*data)
        return save_buffer(cpu, bios_checksum, entry_pc, data, out_size, BOOT_STATE_SINK_RAW);
    BootStateSink sink{};
    sink.raw = BOOT_STATE_SINK_RAW;
    sink.data = *data;
    sink.capacity = capacity;
    *data = nullptr;
    if (!boot_state_save_to(&sink, cpu, bios_checksum, entry_pc)) {
        std::free(sink.data);
        return 0;
    }
    *data = sink.data;
    *out_size = sink.size;
    return 1;
}

int boot_state_save_buffer_copy(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                                uint8_t** out_data, size_t* out_size) {
    return save_buffer(cpu, bios_checksum, entry_pc, out_data, out_size, BOOT_STATE_SINK_COPY);
}

// Every section a compressed sink would have compressed went through write_section, and every one
// written raw on purpose is below the compression threshold, so the threshold alone tells which.
int boot_state_compress_image(const uint8_t* copy, size_t size, uint8_t** out_data,
                              size_t* out_size) {
    if (!out_data || !out_size) return 0;
    *out_data = nullptr;
    *out_size = 0;
    if (!copy || size < BOOT_STATE_HEADER_BYTES) return 0;
    BootStateSink sink{};
    sink.capacity = kCompressedCapacity;
    sink.data = static_cast<uint8_t*>(std::malloc(sink.capacity));
    if (!sink.data) return 0;
    bool ok = append_header(&sink, copy);
    size_t at = BOOT_STATE_HEADER_BYTES;
    while (ok && at < size) {
        if (size - at < BOOT_STATE_SECTION_HEAD_BYTES) {
            ok = false;
            break;
        }
        const uint8_t* head = copy + at;
        const uint32_t id = byte_order::load_le32(head);
        const uint32_t encoding = byte_order::load_le32(head + 4);
        const uint64_t length = byte_order::load_le(head + 8, 8);
        at += BOOT_STATE_SECTION_HEAD_BYTES;
        if ((encoding & BOOT_STATE_ENCODING_MASK) != 0 || length > size - at) {
            ok = false;
            break;
        }
        // A check the copy may carry covers the copy, not the compressed image.
        if (id != BOOT_STATE_SEC_CHECK)
            ok = write_section_at(&sink, id, encoding >> BOOT_STATE_SECTION_VERSION_SHIFT,
                                  copy + at, length);
        at += size_t(length);
    }
    ok = ok && append_check(&sink);
    if (!ok) {
        std::free(sink.data);
        return 0;
    }
    *out_data = sink.data;
    *out_size = sink.size;
    return 1;
}

// The image is built in memory and lands through a sibling temporary renamed over the path, so a
// failed save never leaves a half-written file where an older good one was. The card files are
// the store of record beside a state file, so they are brought up to date first.
int boot_state_save(const CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc,
                    const char* path) {
    if (!path || !*path) return 0;
    memcard_flush_all();
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer(cpu, bios_checksum, entry_pc, &data, &size)) return 0;
    std::string error;
    const bool ok = platform::write_file_atomic(path, data, size, &error);
    std::free(data);
    if (!ok) std::fprintf(stderr, "savestate: %s\n", error.c_str());
    return ok ? 1 : 0;
}

double boot_state_mono_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void boot_state_set_capture(const char* path, uint32_t bios_checksum, uint32_t entry_pc) {
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_checksum = bios_checksum;
    s_capture_entry_pc = entry_pc;
    state_layer_hooks_install();
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (!s_capture_path[0]) return;
    if (!boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, s_capture_path))
        std::fprintf(stderr, "boot_state: capture to %s failed\n", s_capture_path);
    s_capture_path[0] = 0;
}

int boot_state_last_vram_dirty_rows(void) {
    return s_last_vram_dirty_rows;
}

int boot_state_last_vram_incremental(void) {
    return s_last_vram_incremental;
}

void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = false;
    s_last_vram_dirty_rows = kVramHeight;
    s_last_vram_incremental = 0;
}

} // extern "C"
