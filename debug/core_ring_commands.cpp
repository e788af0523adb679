// Readers of the machine core's small rings: stores to the watched RAM word, runtime-entered
// exceptions, stack-region switches and recent dispatches. Each walks the newest entries, oldest
// first, by sequence number, within a text budget per entry.
#include "debug/freeze_diag_commands.h"

#include "core/bus_workarounds.h"
#include "core/cpu/exception_entry.h"
#include "core/fntrace.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"

#include <cstdio>
#include <cstdlib>

namespace {

using ull = unsigned long long;

uint64_t min3(uint64_t a, uint64_t b, uint64_t c) {
    const uint64_t ab = a < b ? a : b;
    return ab < c ? ab : c;
}

// Appends with snprintf; false (and nothing added) when the piece does not fit.
template <class... Args> bool put(char* buf, size_t size, size_t* at, const char* fmt, Args... a) {
    int n;
    if constexpr (sizeof...(a) == 0)
        n = std::snprintf(buf + *at, size - *at, "%s", fmt);
    else
        n = std::snprintf(buf + *at, size - *at, fmt, a...);
    if (n < 0 || size_t(n) >= size - *at) {
        buf[*at] = 0;
        return false;
    }
    *at += size_t(n);
    return true;
}

// Room kept past the entries for the reply's closing, which must always fit: an entry longer
// than its share of the budget would otherwise leave a reply without its closing brackets.
constexpr size_t kTail = 32;

char* reserve(int id, size_t bytes) {
    char* buf = static_cast<char*>(std::malloc(bytes));
    if (!buf) debug_send_error(id, "oom");
    return buf;
}

} // namespace

extern "C" void handle_d44_ring(int id, const char*) {
    constexpr size_t kSize = 8192, kStop = 7936;
    char buf[kSize];
    const uint64_t total = psx_d44_ring()->seq;
    const uint64_t n = total < uint64_t(PSX_D44_RING_SIZE) ? total : uint64_t(PSX_D44_RING_SIZE);
    size_t at = 0;
    put(buf, kSize, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    for (uint64_t k = 0; k < n && at < kStop; ++k) {
        // The store path numbers its entries from 1.
        const uint64_t seq = total - n + k + 1;
        const D44Entry& e = psx_d44_ring()->entries[seq % PSX_D44_RING_SIZE];
        put(buf, kSize - kTail, &at,
            "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\","
            "\"store_pc\":\"0x%08X\",\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\","
            "\"dma_bcr\":\"0x%08X\"}",
            k ? "," : "", ull(e.seq), e.frame, e.old_value, e.new_value, e.store_pc, e.dma_depth,
            e.dma_channel, e.dma_madr, e.dma_bcr);
    }
    put(buf, kSize, &at, "]}");
    debug_server_send_line(buf);
}

extern "C" void handle_irqctx_ring(int id, const char* line) {
    int32_t frame_lo = -1, frame_hi = -1;
    debug_key_int(line, "frame_lo", &frame_lo);
    debug_key_int(line, "frame_hi", &frame_hi);
    const int32_t count = debug_key_count(line, "count", 128, PSX_IRQCTX_RING_SIZE);
    const uint64_t total = psx_irqctx_log()->seq;
    const uint64_t b = min3(uint64_t(count), total, PSX_IRQCTX_RING_SIZE);
    const size_t budget = size_t(b) * 410;
    const size_t size = budget + 512;
    char* buf = reserve(id, size);
    if (!buf) return;
    size_t at = 0;
    put(buf, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    const size_t head = at;
    int emitted = 0;
    for (uint64_t k = 0; k < b && at - head < budget; ++k) {
        const IrqCtxEntry& e = psx_irqctx_log()->ring[(total - b + k) % PSX_IRQCTX_RING_SIZE];
        if ((frame_lo >= 0 && e.frame < uint32_t(frame_lo)) ||
            (frame_hi >= 0 && e.frame > uint32_t(frame_hi)))
            continue;
        if (!put(buf, size - kTail, &at,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\","
                 "\"cdrom_active\":%u,\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\","
                 "\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\","
                 "\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                 "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\","
                 "\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\","
                 "\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
                 emitted ? "," : "", ull(e.seq), ull(e.cycle), e.frame, e.vblank, e.d44,
                 e.cdrom_active, e.dma_depth, e.sr, e.istat, e.imask, e.take_pc, e.real_epc,
                 e.exit_pc, e.exit_reason, e.same_thread, e.restored, e.v0_exit, e.v0_saved,
                 e.v1_exit, e.v1_saved, e.ra_exit, e.ra_saved, e.redirects, e.entry_sp,
                 e.pump_site))
            break;
        ++emitted;
    }
    put(buf, size, &at, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

extern "C" void handle_sp_ring(int id, const char* line) {
    const int32_t count = debug_key_count(line, "count", 64, PSX_SPDOM_RING_SIZE);
    const uint64_t total = fntrace_state()->spdom_seq;
    const uint64_t n = min3(uint64_t(count), total, PSX_SPDOM_RING_SIZE);
    const size_t budget = size_t(n) * 200;
    const size_t size = budget + 256;
    char* buf = reserve(id, size);
    if (!buf) return;
    size_t at = 0;
    put(buf, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    const size_t head = at;
    for (uint64_t k = 0; k < n && at - head < budget; ++k) {
        const PsxSpdomEntry& e = fntrace_state()->spdom_ring[(total - n + k) % PSX_SPDOM_RING_SIZE];
        if (!put(buf, size - kTail, &at,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\","
                 "\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                 "\"tcb\":\"0x%08X\"}",
                 k ? "," : "", ull(e.seq), ull(e.cycle), e.frame, e.prev_sp, e.new_sp, e.target,
                 e.ra, e.tcb))
            break;
    }
    put(buf, size, &at, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

extern "C" void handle_disp_ring(int id, const char* line) {
    const int32_t count = debug_key_count(line, "count", 64, PSX_DISP_TAIL_SIZE);
    const uint64_t total = fntrace_state()->disp_tail_seq;
    const uint64_t n = min3(uint64_t(count), total, PSX_DISP_TAIL_SIZE);
    const size_t budget = size_t(n) * 130 + 56;
    const size_t size = budget + 256;
    char* buf = reserve(id, size);
    if (!buf) return;
    size_t at = 0;
    put(buf, size, &at, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    for (uint64_t k = 0; k < n && (k == 0 || at < budget); ++k) {
        const uint64_t seq = total - n + k;
        const PsxDispTailEntry& e = fntrace_state()->disp_tail[seq % PSX_DISP_TAIL_SIZE];
        if (!put(buf, size - kTail, &at,
                 "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                 "\"sp\":\"0x%08X\"}",
                 k ? "," : "", ull(seq), ull(e.cycle), e.target, e.ra, e.sp))
            break;
    }
    put(buf, size, &at, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}
