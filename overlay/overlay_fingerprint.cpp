// The register fingerprint log: the registers going into and coming out of each dispatch to a
// candidate address, so that a native and an interpreted session can be compared offline.
#include "core/cpu/cycle_clock.h"
#include "core/util/crc32.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_loader_state.h"
#include "platform/atomic_file.h"
#include "platform/lazy_array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr uint32_t kSlots = 65536;

struct FingerprintRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t addr;
    uint32_t in_crc, out_crc;
    int32_t native;
    OverlayRegsSnapshot in, out;
};

struct FingerprintState {
    // 19 MiB made on the first record: a run without the log never maps it.
    platform::LazyArray<FingerprintRecord, kSlots> ring;
    uint64_t seq = 0;
    int enabled = -1; // not read yet
};
FingerprintState s_fp;

uint32_t snapshot_crc(const OverlayRegsSnapshot& r) {
    uint32_t words[33];
    std::memcpy(words, r.gpr + 1, 31 * sizeof(uint32_t));
    words[31] = r.hi;
    words[32] = r.lo;
    return crc32_compute(words, sizeof words);
}

void append_regs(std::string& out, const OverlayRegsSnapshot& r) {
    char hex[16];
    out += '[';
    for (int i = 0; i < 34; ++i) {
        const uint32_t v = i < 32 ? r.gpr[i] : i == 32 ? r.hi : r.lo;
        std::snprintf(hex, sizeof hex, "%s\"0x%08X\"", i ? "," : "", v);
        out += hex;
    }
    out += ']';
}

} // namespace

extern "C" {

int overlay_fp_enabled(void) {
    if (s_fp.enabled < 0) s_fp.enabled = overlay_env_set("PSX_OVERLAY_FP_LOG");
    return s_fp.enabled;
}

void overlay_fp_reset(void) {
    s_fp.seq = 0;
    s_fp.enabled = -1;
}

void overlay_regs_snap(OverlayRegsSnapshot* out, const CPUState* cpu) {
    std::memcpy(out->gpr, cpu->gpr, sizeof out->gpr);
    out->hi = cpu->hi;
    out->lo = cpu->lo;
}

uint32_t overlay_regs_crc(const CPUState* cpu) {
    OverlayRegsSnapshot r;
    overlay_regs_snap(&r, cpu);
    return snapshot_crc(r);
}

void overlay_fp_log(uint32_t address, const OverlayRegsSnapshot* snapshot, CPUState* cpu,
                    int native) {
    const uint64_t seq = s_fp.seq++;
    FingerprintRecord& r = s_fp.ring[seq & (kSlots - 1)];
    r.seq = seq;
    r.cycle = psx_get_cycle_count();
    r.addr = address & 0x1FFFFFFFu;
    r.native = native;
    r.in = *snapshot;
    overlay_regs_snap(&r.out, cpu);
    r.in_crc = snapshot_crc(r.in);
    r.out_crc = overlay_regs_crc(cpu);
}

int overlay_loader_write_fp(FILE* f) {
    if (!f) return -1;
    const uint64_t n = s_fp.seq < kSlots ? s_fp.seq : kSlots;
    std::fputs("[", f);
    std::string rec;
    for (uint64_t i = 0; i < n; ++i) {
        const FingerprintRecord& r = s_fp.ring[(s_fp.seq - n + i) & (kSlots - 1)];
        char head[256];
        std::snprintf(head, sizeof head,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\","
                      "\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":",
                      i ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle,
                      r.addr, r.in_crc, r.out_crc, r.native);
        rec = head;
        append_regs(rec, r.in);
        rec += ",\"out_regs\":";
        append_regs(rec, r.out);
        rec += '}';
        std::fputs(rec.c_str(), f);
    }
    std::fputs("]\n", f);
    // A full disk shows here: the count must not claim a file that is cut short.
    return std::fflush(f) == 0 && !std::ferror(f) ? int(n) : -1;
}

// The records go to a temporary beside the target, renamed over it once whole: a failed write
// never leaves a cut map under the asked-for name, nor removes the one there before.
int overlay_loader_write_fp_file(const char* path) {
    if (!path) return -1;
    std::string tmp;
    const int fd = platform::open_temp_beside(path, &tmp);
    if (fd < 0) return -1;
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        std::remove(tmp.c_str());
        return -1;
    }
    const int n = overlay_loader_write_fp(f);
    const bool closed = std::fclose(f) == 0;
    if (n >= 0 && closed && std::rename(tmp.c_str(), path) == 0) return n;
    std::remove(tmp.c_str());
    return -1;
}

} // extern "C"
