// The frame, register and memory commands: frame fingerprints, the per-frame access record,
// the registered CPU record, and guest memory read and written through the bus (so an I/O
// address has the effects of a guest access and a RAM store those of a guest store).
#include "debug/machine_commands.h"

#include "core/cpu/exception_entry.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "debug/command_keys.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_reply.h"
#include "debug/frame_capture.h"
#include "debug/reply_text.h"

#include <cstdlib>

namespace {

constexpr long kRamMax = 2 * 1024 * 1024;

const char* access_kind_name(uint8_t kind) {
    static const char* const kNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? kNames[kind] : "?";
}

} // namespace

extern "C" void handle_frame_fingerprint(int id, const char* line) {
    const int count = int(debug_key_long(line, "count", 1024, 1, DEBUG_FINGERPRINTS));
    const long lo = debug_key_long(line, "frame_lo", -1, -1, 0xFFFFFFFFL);
    const long hi = debug_key_long(line, "frame_hi", -1, -1, 0xFFFFFFFFL);
    ReplyText text(size_t(count) * 224 + 512);
    if (!text.ok()) return debug_send_error(id, "oom");
    const uint64_t total = debug_fingerprint_total();
    const uint32_t available =
        uint32_t(total < DEBUG_FINGERPRINTS ? total : uint64_t(DEBUG_FINGERPRINTS));
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
             static_cast<unsigned long long>(total), available);
    int printed = 0;
    for (uint64_t seq = total - available; seq < total && printed < count; ++seq) {
        FrameFingerprint f;
        if (!debug_fingerprint_get(seq, &f)) continue;
        if ((lo >= 0 && long(f.frame) < lo) || (hi >= 0 && long(f.frame) > hi)) continue;
        text.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,"
                 "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,"
                 "\"cyc\":%llu}",
                 printed ? "," : "", f.frame, static_cast<unsigned long long>(f.wr_hash),
                 static_cast<unsigned long long>(f.pc_hash),
                 static_cast<unsigned long long>(f.write_count),
                 static_cast<unsigned long long>(f.mmio_hash),
                 static_cast<unsigned long long>(f.mmio_count),
                 static_cast<unsigned long long>(f.sp_hash),
                 static_cast<unsigned long long>(f.sp_count),
                 static_cast<unsigned long long>(f.cycles));
        ++printed;
    }
    text.add("]}\n");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_record_frame(int id, const char* line) {
    long frame = debug_key_long(line, "frame", -1, -1, 0x7FFFFFFFL);
    if (frame < 0) frame = -1;
    debug_record_rearm(frame);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(frame),
                          static_cast<unsigned long long>(psx_frame_count()));
}

extern "C" void handle_record_frame_dump(int id, const char* line) {
    const long offset = debug_key_long(line, "offset", 0, 0, 0x7FFFFFFFL);
    const int count = int(debug_key_long(line, "count", 1500, 1, 4000));
    const long kind = debug_key_long(line, "kind", -1, -1, 255);
    ReplyText text(size_t(count) * 160 + 512);
    if (!text.ok()) return debug_send_error(id, "oom");
    const RecordedAccess* entries = nullptr;
    uint32_t held = 0, overflow = 0;
    debug_record_get(&entries, &held, &overflow);
    text.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,"
             "\"entries\":[",
             id, static_cast<long long>(debug_record_frame()), held, overflow, int(offset));
    int printed = 0;
    for (uint32_t i = uint32_t(offset); i < held && printed < count; ++i) {
        const RecordedAccess& a = entries[i];
        if (kind >= 0 && a.kind != kind) continue;
        text.add("%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\","
                 "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
                 printed ? "," : "", int(i), access_kind_name(a.kind), a.addr, a.val, a.pc, a.ra,
                 static_cast<unsigned long long>(a.cyc));
        ++printed;
    }
    text.add("]}\n");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_record_reads_dump(int id, const char* line) {
    const long offset = debug_key_long(line, "offset", 0, 0, 0x7FFFFFFFL);
    const int count = int(debug_key_long(line, "count", 1500, 1, 4000));
    ReplyText text(size_t(count) * 112 + 512);
    if (!text.ok()) return debug_send_error(id, "oom");
    const RecordedAccess* entries = nullptr;
    uint32_t held = 0, overflow = 0;
    debug_record_get(&entries, &held, &overflow);
    text.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
             static_cast<long long>(debug_record_frame()), held, int(offset));
    long skipped = 0;
    int printed = 0;
    for (uint32_t i = 0; i < held && printed < count; ++i) {
        const RecordedAccess& a = entries[i];
        if (a.kind != 3) continue; // I/O reads only
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        text.add("%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                 printed ? "," : "", int(i), a.addr, a.val, a.pc);
        ++printed;
    }
    text.add("]}\n");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_get_registers(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return debug_send_error(id, "no cpu");
    ReplyText text(1024);
    if (!text.ok()) return debug_send_error(id, "alloc failed");
    text.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id,
             static_cast<unsigned long long>(psx_frame_count()));
    for (int r = 0; r < 32; ++r)
        text.add("%s\"0x%08X\"", r ? "," : "", cpu->gpr[r]);
    text.add("],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":"
             "\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
             "\"pc\":\"0x%08X\"}",
             cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], i_stat, i_mask,
             psx_debug_poll_pc() ? psx_debug_poll_pc() : cpu->pc);
    debug_server_send_line(text.c_str());
}

// "read_ram" and "dump_ram".
extern "C" void handle_read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr)) return;
    const long len = debug_key_long(line, "len", 1, 1, kRamMax);
    const size_t size = size_t(len) * 2 + 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) return debug_send_error(id, "alloc failed");
    int at = std::snprintf(text, size,
                           "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id,
                           addr, int(len));
    static const char kDigits[] = "0123456789abcdef";
    for (long i = 0; i < len; ++i) {
        const uint32_t byte = psx_read_byte(addr + uint32_t(i)) & 0xFF;
        text[at++] = kDigits[byte >> 4];
        text[at++] = kDigits[byte & 15];
    }
    text[at++] = '"';
    text[at++] = '}';
    text[at] = 0;
    debug_server_send_line(text);
    std::free(text);
}

extern "C" void handle_write_ram(int id, const char* line) {
    uint32_t addr = 0, val = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr) ||
        !debug_key_hex_required(id, line, "val", &val))
        return;
    psx_write_byte(addr, val & 0xFF);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr)) return;
    const int count = int(debug_key_long(line, "count", 16, 1, 256));
    ReplyText text(size_t(count) * 32 + 256);
    if (!text.ok()) return debug_send_error(id, "oom");
    text.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    for (int i = 0; i < count; ++i)
        text.add("%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * uint32_t(i)));
    text.add("]}");
    debug_server_send_line(text.c_str());
}
