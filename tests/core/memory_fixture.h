#pragma once
// A machine with freshly initialised memory and a synthetic BIOS whose every byte is known.
#include "core/bios_module.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "tests/support/temp_dir.h"

#include <string>

// Byte i of the synthetic BIOS image.
inline uint8_t synthetic_bios_byte(uint32_t i) {
    return uint8_t((i * 7) ^ (i >> 8) ^ (i >> 16));
}

inline std::string synthetic_bios(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char(synthetic_bios_byte(uint32_t(i)));
    return s;
}

class MemoryTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Made once: built a byte at a time in every case's set-up, it was a tenth of the core
        // program's time under the sanitizers.
        static const std::string image = synthetic_bios(PSX_BIOS_SIZE);
        write_file("bios.bin", image);
        sr_ptr = nullptr;
        psx_memory()->cache_ctrl = 0;
        psx_memory()->mod_memory_used = 0;
        psx_memory()->mod_gpu_dma_memory_used = 0;
        psx_bus_stats()->kseg2_ignored_reads = psx_bus_stats()->kseg2_ignored_writes = 0;
        psx_set_overlay_region_floor(PSX_OVERLAY_REGION_FLOOR_DEFAULT);
        psx_bios()->image = PsxBiosImage{};
        psx_bios()->kernel_bodies = nullptr;
        psx_bios()->kernel_body_count = 0;
        memory_init((dir() / "bios.bin").c_str());
    }
};
