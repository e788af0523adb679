// State digests: each names the part of the machine that changed, and reading them changes
// nothing. The core digest is checked against a CRC-32 built here from the documented byte list.
#include "state_fixture.h"

#include "config/env_switch.h"

#include <zlib.h>

TEST_F(StateTest, DigestsAreStableAndEachChangeShowsInItsOwnPart) {
    perturb(11);
    const Digests a = digests();
    EXPECT_EQ(digests(), a) << "no guest activity, no change";

    // The cpu part, from the register list with zlib's CRC-32.
    std::vector<uint8_t> bytes;
    auto add = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    add(cpu.gpr, 128);
    add(&cpu.pc, 4);
    add(&cpu.hi, 4);
    add(&cpu.lo, 4);
    add(&cpu.cop0[PSX_COP0_SR], 4);
    add(&cpu.cop0[PSX_COP0_CAUSE], 4);
    add(&cpu.cop0[PSX_COP0_EPC], 4);
    add(cpu.cop2_data, 128);
    add(cpu.cop2_ctrl, 128);
    EXPECT_EQ(a.core.cpu, uint32_t(crc32(0, bytes.data(), uInt(bytes.size()))));
    const uint32_t parts[5] = {a.core.cpu, a.core.clk, a.core.tim, a.core.ram, a.core.dirty};
    EXPECT_EQ(a.core.total, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(parts), 20)));

    struct Change {
        const char* name;
        void (*apply)(CPUState*);
        uint32_t Digests::*only; // the one device digest that moves, or null for core parts
        uint32_t CoreDigestParts::*core_part;
    };
    const Change changes[] = {
        {"one RAM byte", [](CPUState*) { ram[0x12345] ^= 1; }, nullptr, &CoreDigestParts::ram},
        {"a COP0 register not digested", [](CPUState* c) { c->cop0[9] ^= 1; }, nullptr, nullptr},
        {"EPC", [](CPUState* c) { c->cop0[PSX_COP0_EPC] ^= 4; }, nullptr, &CoreDigestParts::cpu},
        {"cycle count", [](CPUState*) { psx_cycle_count += 1; }, nullptr, &CoreDigestParts::clk},
        {"dirty page",
         [](CPUState*) {
             uint32_t w[16] = {0x80000000u};
             dirty_ram_set_bitmap_words(w, 16);
         },
         nullptr, &CoreDigestParts::dirty},
        {"scratchpad", [](CPUState*) { psx_memory()->scratchpad[3] ^= 1; }, &Digests::spad,
         nullptr},
        {"VRAM", [](CPUState*) { gpu_get_vram()[5000] ^= 1; }, &Digests::av, nullptr},
        {"sound RAM", [](CPUState*) { spu_get_ram_ptr()[77] ^= 1; }, &Digests::spu, nullptr},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const Digests before = digests();
        c.apply(&cpu);
        const Digests after = digests();
        for (auto part : {&CoreDigestParts::cpu, &CoreDigestParts::clk, &CoreDigestParts::tim,
                          &CoreDigestParts::ram, &CoreDigestParts::dirty})
            EXPECT_EQ(after.core.*part != before.core.*part, part == c.core_part);
        EXPECT_EQ(after.core.total != before.core.total, c.core_part != nullptr);
        for (auto dev : {&Digests::av, &Digests::cdrom, &Digests::spad, &Digests::dma,
                         &Digests::sio, &Digests::mdec, &Digests::spu})
            EXPECT_EQ(after.*dev != before.*dev, dev == c.only);
    }
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    CoreDigestParts zero;
    netplay_core_digest_parts(nullptr, &zero);
    EXPECT_EQ(zero.total, 0u);
}

// The SIO parts cut the blob at its reported section ends; the plain SIO digest leaves out the
// pacing tail.
TEST_F(StateTest, SioDigestPartsFollowTheBlobsSections) {
    std::vector<uint8_t> blob(sio_snapshot_bytes());
    sio_snapshot_write(blob.data());
    SioSnapshotSectionEnds e{};
    sio_snapshot_section_ends(&e);
    ASSERT_EQ(e.total, blob.size());
    auto crc = [&](uint32_t from, uint32_t to) {
        return uint32_t(crc32(0, blob.data() + from, to - from));
    };
    SioDigestParts parts{};
    EXPECT_EQ(netplay_sio_digest_parts(&parts), crc(e.protocol, e.total));
    EXPECT_EQ(parts.regs, crc(0, e.header));
    EXPECT_EQ(parts.pads, crc(e.header, e.pads));
    EXPECT_EQ(parts.memcard, crc(e.pads, e.memcard));
    EXPECT_EQ(parts.protocol, crc(e.memcard, e.protocol));
    EXPECT_EQ(netplay_sio_digest(), crc(0, e.protocol));
}

// The sound RAM leaves the SPU digests while the flag is on, by the flag switches' one rule.
TEST_F(StateTest, SpuRegistersOnlySwitchFollowsTheFlagRule) {
    struct Case {
        const char* value;
        bool ram_counts;
    };
    for (const Case c : {Case{"1", false}, Case{"10", false}, Case{"", true}, Case{"0", true},
                         Case{"off", true}}) {
        SCOPED_TRACE(c.value);
        setenv("PSX_RB_SPU_DIG_REGS_ONLY", c.value, 1);
        psx_env_reset_cache();
        const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
        spu_get_ram_ptr()[1000] ^= 0x10;
        EXPECT_EQ(netplay_spu_digest() != spu, c.ram_counts);
        EXPECT_EQ(netplay_aux_digest() != aux, c.ram_counts);
    }
    unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
    psx_env_reset_cache();
}
