#pragma once
// A whole machine for savestate tests: memory and clock from the interpreter's fixture, then every
// device with a snapshot reset, and helpers that change each part of the machine a little.
#include "core/code_coherence.h"
#include "core/dma.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"
#include "core/cpu/gte/gte.h"
#include "gpu/vram_dirty.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "gpu/gr_backend.h"
#include "state/boot_state.h"
#include "state/state_digests.h"
#include "tests/core/interp_fixture.h"

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

// Every digest of the machine, so one comparison says which part differs.
struct Digests {
    CoreDigestParts core;
    uint32_t av, cdrom, spu_regs, spu, mdec, spad, dma, sio, ext;
    bool operator==(const Digests& o) const {
        return core.cpu == o.core.cpu && core.clk == o.core.clk && core.tim == o.core.tim &&
               core.ram == o.core.ram && core.dirty == o.core.dirty && core.total == o.core.total &&
               av == o.av && cdrom == o.cdrom && spu_regs == o.spu_regs && spu == o.spu &&
               mdec == o.mdec && spad == o.spad && dma == o.dma && sio == o.sio && ext == o.ext;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Digests& d) {
    return os << std::hex << "cpu=" << d.core.cpu << " clk=" << d.core.clk << " tim=" << d.core.tim
              << " ram=" << d.core.ram << " dirty=" << d.core.dirty << " av=" << d.av
              << " cd=" << d.cdrom << " spu=" << d.spu << " mdec=" << d.mdec << " spad=" << d.spad
              << " dma=" << d.dma << " sio=" << d.sio << std::dec;
}

class StateTest : public InterpTest {
  protected:
    void SetUp() override {
        // The software rasterizer and no presenter, before the machine's reset starts the GPU.
        gr_set_backend_table(nullptr);
        gpu_set_vblank_callback(nullptr);
        InterpTest::SetUp();
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        psx_icache_reset(); // the cache on, as the program runs it
        cpu.pc = kCode;
    }

    Digests digests() {
        Digests d{};
        netplay_core_digest_parts(&cpu, &d.core);
        d.av = netplay_av_digest();
        d.cdrom = netplay_cdrom_digest();
        d.spu_regs = netplay_spu_regs_digest();
        d.spu = netplay_spu_digest();
        d.mdec = netplay_mdec_digest();
        d.spad = netplay_spad_digest();
        d.dma = netplay_dma_digest();
        d.sio = netplay_sio_digest();
        d.ext = netplay_baseline_ext_digest();
        return d;
    }

    // Moves every part of the machine away from where it was, by `seed`.
    void perturb(uint32_t seed) {
        for (uint32_t i = 0; i < 32; i++)
            cpu.gpr[i] = seed * 0x9E3779B9u + i;
        cpu.gpr[0] = 0;
        cpu.pc = kCode + 4 * (seed & 0xFF);
        cpu.hi = seed;
        cpu.cop0[PSX_COP0_EPC] = kCode + seed;
        cpu.cop2_ctrl[3] = seed * 3;
        cpu.cop2_data[30] = seed << 20; // the GTE bank stays canonical, as a running one is
        gte_canonicalize_cpu_state(&cpu);
        for (uint32_t i = 0; i < 4096; i++)
            ram[0x1000 + i] = uint8_t(seed + i * 13);
        ram[0x1FFFFF] = uint8_t(seed);
        psx_memory()->scratchpad[seed & 0x3FF] ^= uint8_t(seed | 1);
        i_stat = seed & 0x3FF;
        i_mask = (seed >> 3) & 0x7FF;
        interrupts_set_cycles_since_vblank(seed * 7 % 500000);
        psx_write_half(0x1F801108, seed & 0xFFFF);       // counter 0 target
        psx_write_half(0x1F801114, 0x0100 | (seed & 7)); // counter 1 mode
        psx_cycle_count += 1000 + seed;
        // GPU: an environment command and a fill that lands in VRAM.
        psx_write_word(0x1F801810, 0xE1000000u | (seed & 0x3FF));
        psx_write_word(0x1F801810, 0x02000000u | (seed & 0xFFFFFF));
        psx_write_word(0x1F801810, ((seed & 0xFF) << 16) | ((seed * 16) & 0x3F0));
        psx_write_word(0x1F801810, (16u << 16) | 32u);
        spu_get_ram_ptr()[seed * 101 % spu_get_ram_bytes()] ^= 0x5A;
        psx_write_half(0x1F801D80, seed & 0x3FFF);        // SPU main volume left
        psx_write_byte(0x1F801800, seed & 3);             // CD-ROM index
        psx_write_word(0x1F8010F0, 0x07654321u ^ seed);   // DPCR
        psx_write_half(0x1F80104E, (seed & 0xFF) | 0x88); // JOY_BAUD
        psx_write_word(0x1F801824, 0x60000000u);          // MDEC reset
        psx_write_word(0x1F801820, 0x40000001u);          // MDEC: luminance table follows
        psx_write_word(0x1F801820, seed);
        g_psx_icache_tv[seed & 1023] = kCode + seed * 4;
        psx_icache_tags_changed();
        uint32_t words[16] = {};
        words[seed & 15] = seed | 1;
        dirty_ram_set_bitmap_words(words, 16);
    }

    std::vector<uint8_t> save() {
        uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(boot_state_save_buffer(&cpu, kBios, kEntry, &data, &size), 1);
        std::vector<uint8_t> out(data, data + size);
        std::free(data);
        return out;
    }

    int load(const std::vector<uint8_t>& image) {
        return boot_state_load_buffer(image.data(), image.size(), kBios, kEntry, &cpu);
    }
};

// Offsets of the section heads of an image, in file order.
struct SectionAt {
    uint32_t id, encoding;
    size_t head;
    uint64_t length;
};
inline std::vector<SectionAt> section_walk(const std::vector<uint8_t>& image) {
    std::vector<SectionAt> out;
    size_t at = BOOT_STATE_HEADER_BYTES;
    while (at + BOOT_STATE_SECTION_HEAD_BYTES <= image.size()) {
        SectionAt s{};
        std::memcpy(&s.id, &image[at], 4);
        std::memcpy(&s.encoding, &image[at + 4], 4);
        std::memcpy(&s.length, &image[at + 8], 8);
        s.head = at;
        out.push_back(s);
        at += BOOT_STATE_SECTION_HEAD_BYTES + s.length;
    }
    return out;
}

// The image as a writer without section `id` would have made it: the section dropped, the count
// one less and a closing whole-image check computed again over what is left.
inline std::vector<uint8_t> without_section(const std::vector<uint8_t>& image, uint32_t id) {
    std::vector<uint8_t> out(image.begin(), image.begin() + BOOT_STATE_HEADER_BYTES);
    uint32_t count = 0;
    for (const SectionAt& s : section_walk(image))
        count += s.id != id;
    std::memcpy(&out[28], &count, 4); // the check covers the count
    for (const SectionAt& s : section_walk(image)) {
        if (s.id == id) continue;
        const size_t at = out.size();
        out.insert(out.end(), image.begin() + s.head,
                   image.begin() + s.head + BOOT_STATE_SECTION_HEAD_BYTES + s.length);
        if (s.id == BOOT_STATE_SEC_CHECK && s.length == 4) {
            uLong crc = crc32(crc32(0, nullptr, 0), out.data(), 32);
            crc = crc32(crc, out.data() + BOOT_STATE_HEADER_BYTES,
                        uInt(at - BOOT_STATE_HEADER_BYTES));
            const uint32_t check = uint32_t(crc);
            std::memcpy(&out[at + BOOT_STATE_SECTION_HEAD_BYTES], &check, 4);
        }
    }
    return out;
}
