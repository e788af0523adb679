#include "core/kernel_bless.h"

#include "config/env_switch.h"
#include "core/util/log.h"
#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

KernelBlessState s_kb = {-1, 0, 0, 0, {}}; // undecided until the first dispatch asks
KernelBlessCounters s_kb_counters;

// The table the decision validated. Verdicts index into it, so a later activation of another
// record must never be read through them.
const PsxKernelBody* s_kb_bodies = nullptr;
uint32_t s_kb_count = 0;
// Bodies whose state is not unverified; lets the store path skip the scan when nothing is cached.
uint32_t s_kb_cached = 0;

void forget_verdicts(bool counted) {
    if (s_kb_cached == 0) return;
    for (uint32_t i = 0; i < s_kb_count; ++i) {
        if (s_kb.state[i] == PSX_KBLESS_UNVERIFIED) continue;
        s_kb.state[i] = PSX_KBLESS_UNVERIFIED;
        if (counted) ++s_kb_counters.invalidations;
    }
    s_kb_cached = 0;
}

void set_state(uint32_t index, uint8_t state) {
    if (s_kb.state[index] == PSX_KBLESS_UNVERIFIED) ++s_kb_cached;
    s_kb.state[index] = state;
}

void decide() {
    s_kb.enabled = 0;
    s_kb_bodies = psx_bios()->kernel_bodies;
    s_kb_count = psx_bios()->kernel_body_count;
    if (!psx_env_flag_or("PSX_KERNEL_BLESS", 1) || s_kb_count > PSX_KBLESS_MAX_BODIES) return;
    uint32_t lo = psx_bios()->image.kbless_ram_lo;
    uint32_t span = psx_bios()->image.kbless_ram_hi - lo;
    uint32_t rom_off = psx_bios()->image.kbless_rom_off;
    if (span == 0) return;
    if (uint64_t(rom_off) + span > PSX_BIOS_SIZE) {
        std::fprintf(stderr,
                     "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     rom_off, span, unsigned(PSX_BIOS_SIZE));
        std::exit(1);
    }
    char why[160];
    if (!psx_kernel_bless_validate_record(&psx_bios()->image, s_kb_bodies, s_kb_count, why,
                                          sizeof why)) {
        psx_log_warn("kernel bless off: %s; kernel routines in RAM are interpreted\n", why);
        return;
    }
    s_kb.lo = lo;
    s_kb.span = span;
    s_kb.rom_off = rom_off;
    s_kb.enabled = 1;
}

// Index of the body whose entry is `address`, or -1.
int find_body(uint32_t address) {
    uint32_t lo = 0, hi = s_kb_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t e = s_kb_bodies[mid].entry;
        if (e == address) return int(mid);
        if (e < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

} // namespace

extern "C" int psx_kernel_bless_validate_record(const PsxBiosImage* image,
                                                const PsxKernelBody* bodies, uint32_t count,
                                                char* error, uint32_t error_size) {
    auto fail = [&](auto... args) {
        if (error && error_size) std::snprintf(error, error_size, args...);
        return 0;
    };
    if (!image) return fail("%s", "no image descriptor");
    uint32_t lo = image->kbless_ram_lo, hi = image->kbless_ram_hi;
    if (lo == hi) return 1; // no window: nothing is ever compared
    if (hi < lo || hi > PSX_RAM_SIZE)
        return fail("kernel window [0x%X,0x%X) is not inside RAM", lo, hi);
    if (uint64_t(image->kbless_rom_off) + (hi - lo) > PSX_BIOS_SIZE)
        return fail("kernel window's ROM copy at 0x%X exceeds the ROM", image->kbless_rom_off);
    if (count > PSX_KBLESS_MAX_BODIES)
        return fail("%u kernel bodies (at most %u)", count, unsigned(PSX_KBLESS_MAX_BODIES));
    if (count && !bodies) return fail("%s", "no kernel-body table");
    for (uint32_t i = 0; i < count; ++i) {
        const PsxKernelBody& b = bodies[i];
        if (b.body_lo < lo || b.body_lo >= b.body_hi || b.body_hi > hi)
            return fail("kernel body %u [0x%X,0x%X) is outside the window [0x%X,0x%X)", i,
                        b.body_lo, b.body_hi, lo, hi);
        if (i && b.entry <= bodies[i - 1].entry)
            return fail("kernel body %u (entry 0x%X) is out of order", i, b.entry);
    }
    return 1;
}

extern "C" int psx_kernel_bless_dispatchable(uint32_t address) {
    if (s_kb.enabled >= 0 &&
        (s_kb_bodies != psx_bios()->kernel_bodies || s_kb_count != psx_bios()->kernel_body_count)) {
        // Another record became active: its table is decided afresh.
        psx_kernel_bless_reset_for_boot();
    }
    if (s_kb.enabled < 0) decide();
    if (s_kb.enabled != 1 || address - s_kb.lo >= s_kb.span) return 0;
    int i = find_body(address);
    if (i < 0) return 0;
    switch (s_kb.state[i]) {
    case PSX_KBLESS_MISMATCHED:
        return 0;
    case PSX_KBLESS_VERIFIED:
        ++s_kb_counters.native_hits;
        return 1;
    default:
        break;
    }
    ++s_kb_counters.verifies;
    const PsxKernelBody& b = s_kb_bodies[i];
    const uint8_t* rom = psx_memory()->bios_rom + s_kb.rom_off + (b.body_lo - s_kb.lo);
    if (std::memcmp(ram + b.body_lo, rom, b.body_hi - b.body_lo) != 0) {
        set_state(uint32_t(i), PSX_KBLESS_MISMATCHED);
        ++s_kb_counters.mismatches;
        return 0;
    }
    set_state(uint32_t(i), PSX_KBLESS_VERIFIED);
    ++s_kb_counters.native_hits;
    return 1;
}

extern "C" void psx_kernel_bless_note_range(uint32_t ram_offset, uint32_t length) {
    if (length == 0 || s_kb.enabled != 1) return;
    uint64_t end = uint64_t(ram_offset) + length;
    if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
    if (end <= s_kb.lo || ram_offset >= uint64_t(s_kb.lo) + s_kb.span) return;
    if (s_kb_count == 0 || s_kb_count > PSX_KBLESS_MAX_BODIES) return;
    forget_verdicts(true);
}

extern "C" void kernel_bless_note_cpu_store(uint32_t ram_offset) {
    if (s_kb.enabled != 1 || s_kb_cached == 0 || ram_offset - s_kb.lo >= s_kb.span) return;
    for (uint32_t i = 0; i < s_kb_count; ++i) {
        const PsxKernelBody& b = s_kb_bodies[i];
        if (ram_offset < b.body_lo || ram_offset >= b.body_hi) continue;
        if (s_kb.state[i] == PSX_KBLESS_UNVERIFIED) continue;
        s_kb.state[i] = PSX_KBLESS_UNVERIFIED;
        --s_kb_cached;
        ++s_kb_counters.invalidations;
    }
}

extern "C" uint64_t psx_kernel_bless_stats(KernelBlessStats* out) {
    if (out) {
        *out = KernelBlessStats{};
        out->entries = psx_bios()->kernel_body_count;
        uint32_t n =
            s_kb_count < PSX_KBLESS_MAX_BODIES ? s_kb_count : uint32_t(PSX_KBLESS_MAX_BODIES);
        for (uint32_t i = 0; i < n; ++i) {
            out->clean += s_kb.state[i] == PSX_KBLESS_VERIFIED;
            out->mismatch += s_kb.state[i] == PSX_KBLESS_MISMATCHED;
        }
        out->native_hits = s_kb_counters.native_hits;
        out->verifies = s_kb_counters.verifies;
        out->invalidations = s_kb_counters.invalidations;
    }
    return s_kb_counters.invalidations;
}

extern "C" void psx_kernel_bless_resync_after_restore(void) {
    std::memset(s_kb.state, 0, sizeof s_kb.state);
    s_kb_cached = 0;
}

extern "C" KernelBlessState* psx_kernel_bless(void) {
    return &s_kb;
}

extern "C" KernelBlessCounters* psx_kernel_bless_counters(void) {
    return &s_kb_counters;
}

extern "C" void psx_kernel_bless_reset_for_boot(void) {
    s_kb.enabled = -1;
    s_kb.lo = 0;
    s_kb.span = 0;
    s_kb.rom_off = 0;
    s_kb_bodies = nullptr;
    s_kb_count = 0;
    psx_kernel_bless_resync_after_restore();
}
