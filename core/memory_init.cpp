// Start-up of guest memory: clearing the machine's state and loading the BIOS image.
#include "core/memory.h"

#include "core/bus_workarounds.h"
#include "core/code_coherence.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/kernel_bless.h"
#include "platform/lazy_array.h"
#include "platform/regular_file.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t s_bios_checksum = 0;

} // namespace

extern "C" uint32_t memory_word_sum(const uint8_t* bytes, size_t size) {
    // A little-endian host sums the words as loaded, which the compiler vectorises; the
    // byte-by-byte form, kept for other hosts, cost 15 instructions a word, an eighth of the CPU
    // of a start-up.
    uint32_t sum = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (size_t i = 0; i + 4 <= size; i += 4) {
            uint32_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            sum += word;
        }
    } else {
        for (size_t i = 0; i + 4 <= size; i += 4)
            sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                   uint32_t(bytes[i + 3]) << 24;
    }
    return sum;
}

extern "C" int memory_load_bios_file(const char* bios_path, char* err, size_t err_size) {
    auto fail = [&](auto... args) {
        if (err && err_size) std::snprintf(err, err_size, args...);
        return -1;
    };
    std::string why;
    std::FILE* f = bios_path ? platform::fopen_regular(bios_path, &why) : nullptr;
    if (!f && bios_path && errno == EINVAL)
        return fail("FATAL: %s, not a BIOS image\n", why.c_str());
    if (!f) return fail("FATAL: cannot open BIOS file: %s\n", bios_path ? bios_path : "(null)");
    // Read into a staging buffer so a short file leaves the current image untouched.
    std::vector<uint8_t> image(PSX_BIOS_SIZE);
    size_t got = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (got < image.size())
        return fail("FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                    int(PSX_BIOS_SIZE));
    std::memcpy(psx_memory()->bios_rom, image.data(), image.size());
    s_bios_checksum = memory_word_sum(psx_memory()->bios_rom, PSX_BIOS_SIZE);
    return 0;
}

extern "C" void memory_reset(void) {
    // Most of RAM is never touched by a short run: its pages come back only when written.
    platform::zero_pages(ram, sizeof ram);
    std::memset(psx_memory()->scratchpad, 0, sizeof psx_memory()->scratchpad);
    std::memset(psx_io_dispatch()->mem_ctrl, 0, sizeof psx_io_dispatch()->mem_ctrl);
    psx_io_dispatch()->ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    *psx_bus_stats() = BusStats{};
    g_guest_store_count = 0;
    g_debug_last_store_pc = 0;
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    psx_bus_watch_arm();
}

extern "C" void memory_init(const char* bios_path) {
    memory_reset();
    char err[4096 + 128];
    if (memory_load_bios_file(bios_path, err, sizeof err) != 0) {
        std::fputs(err, stderr);
        std::exit(1);
    }
}

extern "C" uint8_t* memory_get_ram_ptr(void) {
    return ram;
}
extern "C" uint8_t* memory_get_scratchpad_ptr(void) {
    return psx_memory()->scratchpad;
}
extern "C" uint32_t memory_get_bios_checksum(void) {
    return s_bios_checksum;
}
extern "C" void memory_set_sr_ptr(uint32_t* sr) {
    sr_ptr = sr;
}
extern "C" uint32_t memory_get_sr(void) {
    return sr_ptr ? *sr_ptr : 0;
}
extern "C" void memory_clear_low_boot_scratch(void) {
    std::memset(ram, 0, 16);
}
