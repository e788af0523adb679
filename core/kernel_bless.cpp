#include "core/kernel_bless.h"

#include "core/util/env_switch.h"
#include "core/util/log.h"
#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

int32_t kbless_enabled = -1;
uint32_t s_kb_lo = 0;
uint32_t s_kb_span = 0;
uint32_t s_kb_rom_off = 0;
uint8_t kbless_state[PSX_KBLESS_MAX_BODIES];
uint64_t kbless_native_hits = 0;
uint64_t kbless_verifies = 0;
uint64_t kbless_mismatches = 0;
uint64_t kbless_invalidations = 0;

} // extern "C"

namespace {

// The table the decision validated. Verdicts index into it, so a later activation of another
// record must never be read through them.
const PsxKernelBody* s_kb_bodies = nullptr;
uint32_t s_kb_count = 0;
// Bodies whose state is not unverified; lets the store path skip the scan when nothing is cached.
uint32_t s_kb_cached = 0;

void forget_verdicts(bool counted) {
    if (s_kb_cached == 0) return;
    for (uint32_t i = 0; i < s_kb_count; ++i) {
        if (kbless_state[i] == PSX_KBLESS_UNVERIFIED) continue;
        kbless_state[i] = PSX_KBLESS_UNVERIFIED;
        if (counted) ++kbless_invalidations;
    }
    s_kb_cached = 0;
}

void set_state(uint32_t index, uint8_t state) {
    if (kbless_state[index] == PSX_KBLESS_UNVERIFIED) ++s_kb_cached;
    kbless_state[index] = state;
}

void decide() {
    kbless_enabled = 0;
    s_kb_bodies = psx_bios_kernel_bodies;
    s_kb_count = psx_bios_kernel_body_count;
    const char* sw = psx_env_str("PSX_KERNEL_BLESS");
    if ((sw && sw[0] == '0') || s_kb_count > PSX_KBLESS_MAX_BODIES) return;
    uint32_t lo = psx_bios_image.kbless_ram_lo;
    uint32_t span = psx_bios_image.kbless_ram_hi - lo;
    uint32_t rom_off = psx_bios_image.kbless_rom_off;
    if (span == 0) return;
    if (uint64_t(rom_off) + span > PSX_BIOS_SIZE) {
        std::fprintf(stderr,
                     "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     rom_off, span, unsigned(PSX_BIOS_SIZE));
        std::exit(1);
    }
    char why[160];
    if (!psx_kernel_bless_validate_record(&psx_bios_image, s_kb_bodies, s_kb_count, why,
                                          sizeof why)) {
        psx_log_warn("kernel bless off: %s; kernel routines in RAM are interpreted\n", why);
        return;
    }
    s_kb_lo = lo;
    s_kb_span = span;
    s_kb_rom_off = rom_off;
    kbless_enabled = 1;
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
    if (kbless_enabled >= 0 &&
        (s_kb_bodies != psx_bios_kernel_bodies || s_kb_count != psx_bios_kernel_body_count)) {
        // Another record became active: its table is decided afresh.
        psx_kernel_bless_reset_for_boot();
    }
    if (kbless_enabled < 0) decide();
    if (kbless_enabled != 1 || address - s_kb_lo >= s_kb_span) return 0;
    int i = find_body(address);
    if (i < 0) return 0;
    switch (kbless_state[i]) {
    case PSX_KBLESS_MISMATCHED:
        return 0;
    case PSX_KBLESS_VERIFIED:
        ++kbless_native_hits;
        return 1;
    default:
        break;
    }
    ++kbless_verifies;
    const PsxKernelBody& b = s_kb_bodies[i];
    const uint8_t* rom = psx_memory()->bios_rom + s_kb_rom_off + (b.body_lo - s_kb_lo);
    if (std::memcmp(ram + b.body_lo, rom, b.body_hi - b.body_lo) != 0) {
        set_state(uint32_t(i), PSX_KBLESS_MISMATCHED);
        ++kbless_mismatches;
        return 0;
    }
    set_state(uint32_t(i), PSX_KBLESS_VERIFIED);
    ++kbless_native_hits;
    return 1;
}

extern "C" void psx_kernel_bless_note_range(uint32_t ram_offset, uint32_t length) {
    if (length == 0 || kbless_enabled != 1) return;
    uint64_t end = uint64_t(ram_offset) + length;
    if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
    if (end <= s_kb_lo || ram_offset >= uint64_t(s_kb_lo) + s_kb_span) return;
    if (s_kb_count == 0 || s_kb_count > PSX_KBLESS_MAX_BODIES) return;
    forget_verdicts(true);
}

extern "C" void kernel_bless_note_cpu_store(uint32_t ram_offset) {
    if (kbless_enabled != 1 || s_kb_cached == 0 || ram_offset - s_kb_lo >= s_kb_span) return;
    for (uint32_t i = 0; i < s_kb_count; ++i) {
        const PsxKernelBody& b = s_kb_bodies[i];
        if (ram_offset < b.body_lo || ram_offset >= b.body_hi) continue;
        if (kbless_state[i] == PSX_KBLESS_UNVERIFIED) continue;
        kbless_state[i] = PSX_KBLESS_UNVERIFIED;
        --s_kb_cached;
        ++kbless_invalidations;
    }
}

extern "C" uint64_t psx_kernel_bless_stats(KernelBlessStats* out) {
    if (out) {
        *out = KernelBlessStats{};
        out->entries = psx_bios_kernel_body_count;
        uint32_t n =
            s_kb_count < PSX_KBLESS_MAX_BODIES ? s_kb_count : uint32_t(PSX_KBLESS_MAX_BODIES);
        for (uint32_t i = 0; i < n; ++i) {
            out->clean += kbless_state[i] == PSX_KBLESS_VERIFIED;
            out->mismatch += kbless_state[i] == PSX_KBLESS_MISMATCHED;
        }
        out->native_hits = kbless_native_hits;
        out->verifies = kbless_verifies;
        out->invalidations = kbless_invalidations;
    }
    return kbless_invalidations;
}

extern "C" void psx_kernel_bless_resync_after_restore(void) {
    std::memset(kbless_state, 0, sizeof kbless_state);
    s_kb_cached = 0;
}

extern "C" void psx_kernel_bless_reset_for_boot(void) {
    kbless_enabled = -1;
    s_kb_lo = 0;
    s_kb_span = 0;
    s_kb_rom_off = 0;
    s_kb_bodies = nullptr;
    s_kb_count = 0;
    psx_kernel_bless_resync_after_restore();
}
