/*
 * Drives guest memory through the bus's read and write functions and checks where accesses land,
 * which ones are dropped and what a store records on the side. The cases share one process-wide
 * machine that the fixture initialises before every test; a case that switches a global mode, hook
 * or pointer puts it back before it ends. The first cases pin down the address map and the mod
 * allocators, later ones the side effects of stores: dirty pages, the watch ring, lockstep and the
 * cycle flush. The last case holds the inline quiet store against the bus, both for stores it
 * takes and for stores it must refuse.
 */
#include "core/bus_workarounds.h"
#include "config/env_switch.h"
#include "core/code_coherence.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/cpu/interp_maps.h"
#include "core/cpu/interp_blocks.h"
#include "core/ram_store.h"
#include "overlay/overlay_loader.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using MemoryBusTest = MemoryTest;

// RAM is 2 MB and repeats, so 0x00200100 and 0x00600100 both reduce to offset 0x100, whichever
// segment the top bits select.
TEST_F(MemoryBusTest, RamIsOneLocationUnderEverySegmentAndMirror) {
    psx_write_word(0x80000100, 0xCAFEF00D);
    for (uint32_t a :
         {0xA0000100u, 0x80000100u, 0x00000100u, 0x00200100u, 0x00600100u, 0x80600100u}) {
        EXPECT_EQ(psx_read_word(a), 0xCAFEF00Du) << std::hex << a;
        EXPECT_EQ(psx_read_half(a + 2), 0xCAFEu) << std::hex << a;
        EXPECT_EQ(psx_read_byte(a + 1), 0xF0u) << std::hex << a;
    }
    // Both stores go through mirrors and overlap the first word: the byte replaces the top 0xCA,
    // the halfword the low 0xF00D, and 0xFE survives from the old value, which gives 0x11FE2233.
    psx_write_byte(0x00600103, 0x11);
    psx_write_half(0xA0200100, 0x2233);
    EXPECT_EQ(psx_read_word(0x100), 0x11FE2233u);
}

// A misaligned address is rounded down to the access width: the word store at 0x801FFFFF lands on
// 0x801FFFFC, the last word of RAM. The same holds for the last halfword of the scratchpad and the
// last word of the ROM.
TEST_F(MemoryBusTest, MisalignedAccessNearTheEndStaysInsideItsArray) {
    // Callers align their addresses; one that does not must still not leave the array.
    psx_write_word(0x801FFFFF, 0x01020304);
    EXPECT_EQ(psx_read_word(0x801FFFFC), 0x01020304u);
    EXPECT_EQ(psx_read_word(0x801FFFFF), 0x01020304u);
    EXPECT_EQ(psx_read_half(0x1F8003FF), psx_read_half(0x1F8003FE));
    EXPECT_EQ(psx_read_word(0xBFC7FFFF), psx_read_word(0xBFC7FFFC));
}

TEST_F(MemoryBusTest, ExpansionRegionReadsAllOnesUntilModMemoryCoversIt) {
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_half(0x1F000000), 0xFFFFu);
    EXPECT_EQ(psx_read_byte(0x1F000000), 0xFFu);
    psx_write_word(0x1F000000, 0x12345678); // dropped: nothing allocated
    // An ASSERT, because the reads below depend on the block starting at offset 0 and being 16
    // bytes long.
    ASSERT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    EXPECT_EQ(psx_read_word(0x1F000000), 0u) << "the block is zeroed";
    EXPECT_EQ(psx_read_byte(0x1F000010), 0xFFu) << "past the used part";
    // Bytes 0x0E and 0x0F are allocated but 0x10 and 0x11 are not. Such a word reads as all ones
    // as a whole; it is not pieced together from both sides.
    EXPECT_EQ(psx_read_word(0x1F00000E), 0xFFFFFFFFu) << "a word that only partly fits";
    // Written through one segment and read back through two others: 0x9F, 0x1F and 0xBF name the
    // same block. The halfword at offset 6 is the upper half of the word at offset 4.
    psx_write_word(0x9F000004, 0xA1B2C3D4);
    psx_write_byte(0x1F000008, 0x5E);
    EXPECT_EQ(psx_read_word(0xBF000004), 0xA1B2C3D4u);
    EXPECT_EQ(psx_read_half(0x1F000006), 0xA1B2u);
    EXPECT_EQ(psx_memory()->mod_memory[8], 0x5E);
}

// The steps run in order against one bump pointer, so an expected address depends on the rows
// above it. A refused request returns 0 and leaves the pointer where it was: the row after the
// 0x100000 refusal still starts at 0x1006.
TEST_F(MemoryBusTest, ModAllocatorsFollowTheirRules) {
    struct Step {
        uint32_t length, alignment, expected;
    };
    // Traced: one byte leaves the pointer at 1, alignment 4096 lifts it to 0x1000, four bytes make
    // it 0x1004 and two more 0x1006. Then 0x1006 + 0xFEFFA = 0x100000, exactly the region size. An
    // alignment of 0 asks for none.
    const Step steps[] = {
        {4, 3, 0},                // alignment not a power of two
        {0, 0, 0},                // empty block
        {4, 8192, 0},             // alignment above 4096
        {1, 0, 0x9F000000},       //
        {4, 4096, 0x9F001000},    // moved up to the alignment
        {2, 0, 0x9F001004},       //
        {0x100000, 0, 0},         // would end past the region
        {0xFEFFA, 0, 0x9F001006}, // exactly fills the region
        {1, 0, 0},                // full
    };
    for (const Step& s : steps)
        EXPECT_EQ(psx_mod_memory_alloc(s.length, s.alignment), s.expected)
            << "length " << s.length << " alignment " << s.alignment;
    EXPECT_EQ(psx_memory()->mod_memory_used, uint32_t(PSX_MOD_REGION_SIZE));
    EXPECT_EQ(psx_memory()->mod_gpu_dma_memory_used, 0u)
        << "the regions have their own bump pointers";
}

// An address counts as mod memory only when its whole word lies in the allocated part; otherwise
// it folds into 2 MB RAM, as 0xF00010 & 0x1FFFFF = 0x100010. The first 16 bytes end just below
// offset 0x10, so it takes the second allocation to change the answer.
TEST_F(MemoryBusTest, ModGpuRegionAndTheAddressTheGpuDmaFollows) {
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00010), 0x100010u);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(16, 0), 0x80F00000u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00010), 0x100010u) << "word not inside";
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4), 0x80F00010u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00010), 0xF00010u);
    // The low two bits are dropped, so any byte address within the word gives the word's own
    // address.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00013), 0xF00010u);
    psx_write_word(0x80F00010, 0x00FFFFFF);
    EXPECT_EQ(psx_read_word(0x00F00010), 0x00FFFFFFu);
    EXPECT_EQ(psx_read_word(0x1FF00010), 0x00FFFFFFu) << "every alias with these low 24 bits";
    EXPECT_EQ(psx_read_word(0x00100010), 0u) << "the RAM mirror is a different place";
}

// Only a word access reaches the register at 0xFFFE0130. A narrower access there, or a word
// elsewhere in KSEG2, reads 0 or is dropped, and is counted as ignored.
TEST_F(MemoryBusTest, CacheControlRegisterAndOtherKseg2Accesses) {
    psx_write_word(0xFFFE0130, 0x0001E988);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
    EXPECT_EQ(psx_bus_stats()->kseg2_ignored_reads, 0u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u) << "word accesses only";
    EXPECT_EQ(psx_bus_stats()->kseg2_ignored_reads, 1u);
    psx_write_half(0xFFFE0130, 0);
    psx_write_word(0xC0000000, 1);
    EXPECT_EQ(psx_read_word(0xC0000000), 0u);
    EXPECT_EQ(psx_bus_stats()->kseg2_ignored_writes, 2u);
    EXPECT_EQ(psx_bus_stats()->kseg2_ignored_reads, 2u);
    // The ignored halfword store of 0 must not have changed the register.
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
}

TEST_F(MemoryBusTest, CacheIsolationDropsStoresButNotTheCacheControlRegister) {
    uint32_t sr = PSX_SR_ISOLATE_CACHE;
    // The bus keeps the pointer, not the value, so setting `sr` to 0 further down ends the
    // isolation without registering it again.
    memory_set_sr_ptr(&sr);
    EXPECT_EQ(memory_get_sr(), sr);
    const uint64_t stores = g_guest_store_count;
    psx_write_word(0x80001000, 0xDEADBEEF);
    psx_write_half(0x80001004, 0xBEEF);
    psx_write_byte(0x80001006, 0xEF);
    psx_write_word(0x1F800000, 0xDEADBEEF);
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(g_guest_store_count - stores, 5u) << "dropped stores are still counted";
    EXPECT_EQ(psx_read_word(0x80001000), 0u);
    EXPECT_EQ(psx_read_word(0x80001004), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000), 0u);
    EXPECT_EQ(psx_memory()->cache_ctrl, 0x804u);
    // 0x80001000 lies in kernel page 1, so a store that had landed there would have set bit 1.
    EXPECT_EQ(dirty_ram_get_bitmap(), 0u) << "an isolated store is no code write";
    sr = 0;
    psx_write_word(0x80001000, 0xDEADBEEF);
    EXPECT_EQ(psx_read_word(0x80001000), 0xDEADBEEFu);
    // `sr` is a local; the pointer has to be withdrawn before the test returns. With none
    // registered the status register reads as 0.
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(memory_get_sr(), 0u);
}

TEST_F(MemoryBusTest, BiosRomIsReadOnlyAndScratchpadIsItsOwnMemory) {
    const uint32_t rom_word = psx_read_word(0xBFC00100);
    EXPECT_EQ(rom_word & 0xFF, synthetic_bios_byte(0x100));
    // The complement differs from the ROM in every bit, so even a partly landed store would show
    // in the reads that follow.
    psx_write_word(0xBFC00100, ~rom_word);
    psx_write_byte(0x9FC00100, 0);
    EXPECT_EQ(psx_read_word(0x1FC00100), rom_word);
    EXPECT_EQ(psx_memory()->bios_rom[0x100], synthetic_bios_byte(0x100));
    EXPECT_EQ(psx_read_byte(0xBFC7FFFF), synthetic_bios_byte(0x7FFFF));

    psx_write_word(0x1F8003FC, 0x55667788);
    EXPECT_EQ(psx_read_word(0x9F8003FC), 0x55667788u);
    EXPECT_EQ(psx_memory()->scratchpad[0x3FC], 0x88);
    EXPECT_EQ(psx_read_word(0x3FC), 0u) << "scratchpad is not RAM";
    EXPECT_EQ(psx_read_word(0x1F900000), 0u) << "unmapped";
}

// The bitmap has one bit for each 4 KB page of the first 64 KB. 0x12340 is in page 18, beyond it,
// and marks nothing; 0x600 sets bit 0; 0x20FFFF folds to 0xFFFF and sets bit 15. The generation
// counter rises when a clean page turns dirty, not on every store.
TEST_F(MemoryBusTest, StoresMarkKernelPagesDirtyAndLeaveDataPagesAlone) {
    const uint32_t gen = dirty_ram_code_gen();
    psx_write_word(0x80012340, 1);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0u);
    EXPECT_EQ(dirty_ram_code_gen(), gen);
    psx_write_word(0x80000600, 1);
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u);
    EXPECT_EQ(dirty_ram_code_gen(), gen + 1);
    psx_write_half(0x80000604, 1);
    EXPECT_EQ(dirty_ram_code_gen(), gen + 1) << "the page was already dirty";
    psx_write_byte(0x0020FFFF, 1); // a mirror of the last kernel-area byte
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u | 1u << 15);
}

TEST_F(MemoryBusTest, StoresToTheWatchedWordAreKeptInTheRing) {
    const uint64_t seq = psx_d44_ring()->seq;
    psx_write_word(0x80079D44, 7);
    psx_write_word(0x80079D44, 9);
    psx_write_half(0x80079D44, 1); // halfword stores are not noted
    ASSERT_EQ(psx_d44_ring()->seq, seq + 2);
    // `seq` is raised before the entry is written, so the newest entry sits at `seq & 31` and
    // carries that same number. Its old value, 7, is what the first of the two stores left.
    const D44Entry& e = psx_d44_ring()->entries[psx_d44_ring()->seq & 31];
    EXPECT_EQ(e.seq, psx_d44_ring()->seq);
    EXPECT_EQ(e.old_value, 7u);
    EXPECT_EQ(e.new_value, 9u);
    EXPECT_EQ(e.dma_channel, -1);
}

TEST_F(MemoryBusTest, RawAndForwardingReadersAgree) {
    psx_write_word_raw(0x80000040, 0x89ABCDEF);
    EXPECT_EQ(psx_read_word_raw(0x40), 0x89ABCDEFu);
    EXPECT_EQ(psx_read_half_raw(0x42), 0x89ABu);
    EXPECT_EQ(psx_guest_read_word(0x40), 0x89ABCDEFu);
    EXPECT_EQ(psx_guest_read_half(0x40), 0xCDEFu);
    EXPECT_EQ(psx_guest_read_byte(0x43), 0x89u);
    memory_clear_low_boot_scratch();
    // 0x10 is the first byte past the cleared range, so a clear that ran one byte too far would
    // wipe the 5.
    psx_write_word(0x80000010, 5);
    EXPECT_EQ(psx_read_word(0x40), 0x89ABCDEFu);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(psx_read_word(0x10), 5u) << "only bytes 0 to 15 are cleared";
    EXPECT_EQ(memory_get_ram_ptr(), ram);
    EXPECT_EQ(memory_get_scratchpad_ptr(), psx_memory()->scratchpad);
}

// During replay an ordinary access is answered by the replay, so RAM has to be inspected with the
// raw reader. While recording, the store reaches RAM as usual, and no operation may be left open
// afterwards.
TEST_F(MemoryBusTest, LockstepReplayNeitherReadsNorWritesMemory) {
    psx_write_word(0x80000200, 0x1234);
    g_ls_mode = PSX_LS_REPLAYING;
    const uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000200, 0x5678);
    EXPECT_EQ(g_guest_store_count, stores) << "the store went to the replay, not the bus";
    EXPECT_EQ(psx_read_word_raw(0x200), 0x1234u);
    g_ls_mode = PSX_LS_RECORDING;
    psx_write_half(0x80000200, 0x9ABC);
    EXPECT_EQ(psx_read_word(0x80000200), 0x9ABCu);
    EXPECT_EQ(psx_memory()->ls_op_active, 0);
    g_ls_mode = PSX_LS_OFF;
}

// The hook is a plain function pointer with no context argument, so the count has to live outside
// the test.
int s_flushes = 0;
void count_flush() {
    ++s_flushes;
}

// The flush comes before the bus decides what becomes of a store: the ROM store and the KSEG2 byte
// store are both dropped and still flush. The read does not, which leaves three.
TEST_F(MemoryBusTest, NativeOverlayCyclesAreFlushedBeforeEveryStore) {
    s_flushes = 0;
    g_overlay_flush_pending_cycles = count_flush;
    psx_write_word(0x80000300, 1);
    psx_write_half(0xBFC00000, 1);
    psx_write_byte(0xFFFE0130, 1);
    (void)psx_read_word(0x80000300);
    g_overlay_flush_pending_cycles = nullptr;
    EXPECT_EQ(s_flushes, 3);
}

// The inline store generated code and decoded blocks try before the bus: it makes exactly the
// stores the bus would only land, and declines every other one without touching anything.
TEST_F(MemoryBusTest, QuietStoreTakesOnlyStoresTheBusWouldJustLand) {
    // Everything the quiet test reads starts off, whatever ran before.
    const uint8_t* const text_image = text_ref_image;
    // Saved above and put back at the end, since the pointer is process-wide and the fixture does
    // not set it.
    text_ref_image = nullptr;
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    overlay_watch_clear_range(0, PSX_RAM_SIZE);
    interp_blocks_flush();
    g_overlay_flush_pending_cycles = nullptr;
    g_ls_mode = PSX_LS_OFF;
    g_ds_recording = 0;
    g_parity_trace_armed = g_card_data_writes_armed = 0;
    g_debug_last_store_pc = 0x80100000;
    struct Plain {
        uint32_t address, value, width;
    };
    // Addresses the quiet path must accept: two mirrors that fold to 0x100102 and 0x100203, the
    // last word of RAM, and 0x10000, the first byte above the kernel area.
    const Plain plain[] = {
        {0x80100000, 0xDEADBEEF, 4}, {0xA0300102, 0xBEEF, 2}, {0x00700203, 0x5A, 1},
        {0x801FFFFC, 0x01020304, 4}, {0x00010000, 0x77, 1},
    };
    for (const Plain& c : plain) {
        const uint64_t stores = g_guest_store_count;
        ASSERT_EQ(psx_ram_store_quiet(c.address, c.value, c.width), 1) << std::hex << c.address;
        EXPECT_EQ(g_guest_store_count, stores + 1);
        const uint32_t got = c.width == 4   ? psx_read_word(c.address)
                             : c.width == 2 ? psx_read_half(c.address)
                                            : psx_read_byte(c.address);
        EXPECT_EQ(got, c.value) << std::hex << c.address;
    }

    uint32_t isolating_sr = PSX_SR_ISOLATE_CACHE;
    struct Declined {
        const char* why;
        uint32_t address, width;
        std::function<void(bool)> set; // true: before the store, false: after
    };
    // Builds a setter that switches one global on before the store and back to zero or null after
    // it. It does not remember the earlier value, which is why the test clears these globals
    // first.
    const auto flag = [](auto& var, auto on) {
        return [&var, on](bool before) { var = before ? on : decltype(on){}; };
    };
    // Page 0x101 is bit 1 of bitmap word 8. The block bitmap has one bit per RAM word, so 0x102010
    // is bit 4 of word 8256.
    const uint32_t exec_page = 0x101, block_word = 0x102010;
    // The first six rows are refused for their address alone and need no setter. The others use
    // ordinary RAM addresses that would be accepted, so the one condition switched on is the sole
    // reason to refuse.
    const Declined declined[] = {
        {"kernel area", 0x80000100, 4, [](bool) {}},
        {"D44 word", 0x80079D44, 4, [](bool) {}},
        {"scratchpad", 0x1F800010, 4, [](bool) {}},
        {"I/O", 0x1F801070, 2, [](bool) {}},
        {"KSEG2", 0xFFFE0130, 4, [](bool) {}},
        {"BIOS", 0xBFC00000, 1, [](bool) {}},
        {"card event guard on", 0x80100010, 4,
         [](bool before) {
             if (before)
                 setenv("PSX_WISP_CARD_EVCB_PROTECT", "1", 1);
             else
                 unsetenv("PSX_WISP_CARD_EVCB_PROTECT");
             // The environment is cached, so the cache is dropped before the watch is armed again;
             // in the other order arming could still see the old setting.
             psx_env_reset_cache();
             psx_bus_watch_arm();
         }},
        {"pending-cycles flush", 0x80100010, 4, flag(g_overlay_flush_pending_cycles, &count_flush)},
        {"lockstep", 0x80100010, 2, flag(g_ls_mode, int(PSX_LS_RECORDING))},
        {"data shard", 0x80100010, 1, flag(g_ds_recording, int32_t(1))},
        {"isolated cache", 0x80100010, 4, flag(sr_ptr, &isolating_sr)},
        {"parity watch", 0x80100010, 4, flag(g_parity_trace_armed, 1)},
        {"card watch", 0x80100010, 1, flag(g_card_data_writes_armed, 1)},
        {"page ran code", exec_page << 12, 4,
         flag(g_dirty_ram_exec_page_bitmap[exec_page >> 5], 1u << (exec_page & 31))},
        {"block word", block_word, 4,
         flag(g_interp_block_words[block_word >> 7], 1u << ((block_word >> 2) & 31))},
        {"overlay watch", 0x80103000, 4,
         [](bool before) {
             if (before)
                 overlay_watch_set_range(0x103000, 0x1000);
             else
                 overlay_watch_clear_range(0x103000, 0x1000);
         }},
    };
    for (const Declined& c : declined) {
        // Rounded down to a word, so a stray write of any width at that address would show in the
        // comparison.
        const uint32_t before_word = psx_read_word_raw(c.address & ~3u);
        const uint64_t stores = g_guest_store_count;
        c.set(true);
        EXPECT_EQ(psx_ram_store_quiet(c.address, 0xFFFFFFFFu, c.width), 0) << c.why;
        c.set(false);
        EXPECT_EQ(g_guest_store_count, stores) << c.why;
        EXPECT_EQ(psx_read_word_raw(c.address & ~3u), before_word) << c.why;
    }
    g_debug_last_store_pc = 0;
    text_ref_image = text_image;
}

} // namespace
