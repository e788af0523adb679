/*
 * Drives the dirty-page bookkeeping that tells whether code in PSX RAM can still run as compiled,
 * and checks it through its public calls. A marked range or a CPU store goes in. What comes out is
 * read from the page bitmaps, the code generation counter, the interpreter's word maps, the
 * overlay page generations and the verdicts of the text guard. This state is global, so a test
 * takes its baseline after its setup and compares against it. The second fixture builds on the
 * first by registering a reference image, against which live RAM is then compared.
 */
#include "core/code_coherence.h"
#include "config/env_switch.h"
#include "core/cpu/interp_blocks.h"
#include "core/cpu/interp_maps.h"
#include "core/memory.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One bit per 4 KiB page, 32 pages to a word: page 152 is bit 24 of word 4. The page is not
// range-checked, so it must lie inside the bitmap.
bool page_set(const uint32_t* bitmap, uint32_t page) {
    return bitmap[page >> 5] >> (page & 31) & 1;
}

class CodeCoherenceTest : public MemoryTest {
  protected:
    // The environment outlives a test, so the switches are removed here. The cache has to be
    // dropped after that, or answers read while they were set could carry over into the next test.
    void TearDown() override {
        unsetenv("PSX_FORCE_INTERP");
        unsetenv("PSX_SHELLWIN_INTERP");
        psx_env_reset_cache();
        MemoryTest::TearDown();
    }
};

// A page counts as touched when a single byte of the range falls in it: 0x0FFF with length 2
// covers 0x0FFF and 0x1000, hence pages 0 and 1. In the last case 0x1FF000 + 0xFFFFFFFF is
// 0x1FEFFF in 32 bits, below the start, and must still be treated as running to the end of RAM.
TEST_F(CodeCoherenceTest, ExecutableRangesMarkEveryPageTheyTouch) {
    struct Case {
        uint32_t offset, length;
        std::vector<uint32_t> pages; // empty: nothing marked
    };
    const Case cases[] = {
        {0x1FFF00, 0x200, {511}},     // the end is clamped to RAM
        {0x0FFF, 2, {0, 1}},          //
        {0x3000, 0x1000, {3}},        //
        {0x200000, 0x10, {}},         // past RAM
        {0x5000, 0, {}},              // empty
        {0x1FF000, 0xFFFFFFFF, {511}} // the end wraps past 2^32
    };
    for (const Case& c : cases) {
        dirty_ram_reset_for_boot();
        // Read after the reset, so that the difference below counts the marking call alone.
        const uint32_t gen = dirty_ram_code_gen();
        dirty_ram_mark_executable_range(c.offset, c.length);
        std::vector<uint32_t> marked;
        for (uint32_t p = 0; p < PSX_RAM_PAGES; ++p)
            if (page_set(code_coherence()->dirty_bitmap, p)) marked.push_back(p);
        EXPECT_EQ(marked, c.pages) << std::hex << c.offset << "+" << c.length;
        // The generation moves once per call that marks something, not once per page, and stays
        // put when the range is empty or lies past RAM.
        EXPECT_EQ(dirty_ram_code_gen(), gen + (c.pages.empty() ? 0 : 1));
    }
}

TEST_F(CodeCoherenceTest, DirtyAnswerHonoursSwitchesFloorAndRamEnd) {
    // Addresses from this floor upward answer dirty without having been marked; 0x98000 itself is
    // the first of them.
    psx_set_overlay_region_floor(0x98000);
    dirty_ram_mark_executable_range(0x2000, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x2000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x40000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x98000), 1) << "overlay region";
    EXPECT_EQ(dirty_ram_is_dirty(0x200000), 0);

    setenv("PSX_FORCE_INTERP", "1", 1);
    setenv("PSX_SHELLWIN_INTERP", "yes", 1);
    psx_env_reset_cache();
    dirty_ram_reset_for_boot();
    // 0x60000 lies beyond the shell window, which ends at 0x5B000, so this answer comes from the
    // force switch alone.
    EXPECT_EQ(dirty_ram_is_dirty(0x60000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0xFFFF), 0) << "the kernel area is not forced";
    EXPECT_EQ(dirty_ram_is_dirty(0x200000), 0) << "even with every switch on";

    // Only the force switch changes here. The shell window switch keeps its value from above,
    // which is why 0x5AFFF, the last byte of the window, still answers dirty.
    setenv("PSX_FORCE_INTERP", "0x", 1);
    psx_env_reset_cache();
    dirty_ram_reset_for_boot();
    EXPECT_EQ(dirty_ram_is_dirty(0x60000), 0) << "a value starting with 0 is off";
    EXPECT_EQ(dirty_ram_is_dirty(0x5AFFF), 1) << "shell window";
    EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 0);
}

// The floor 0x98000 is the start of page 152. Clearing covers pages 16 to 151 and leaves the
// kernel pages below and the overlay pages above as they were; the pages tested sit on both sides
// of each border.
TEST_F(CodeCoherenceTest, ImageBaselineClearsTheExecutablePagesOnly) {
    psx_set_overlay_region_floor(0x98000);
    dirty_ram_mark_executable_range(0, PSX_RAM_SIZE);
    const uint32_t gen = dirty_ram_code_gen();
    dirty_ram_clear_image_baseline();
    for (uint32_t p : {0u, 15u, 152u, 511u})
        EXPECT_TRUE(page_set(code_coherence()->dirty_bitmap, p)) << p;
    for (uint32_t p : {16u, 100u, 151u})
        EXPECT_FALSE(page_set(code_coherence()->dirty_bitmap, p)) << p;
    // Clearing dirty bits does not move the generation, unlike marking.
    EXPECT_EQ(dirty_ram_code_gen(), gen);
}

// 512 pages at 32 to a word make 16 words, so the last four of the 20 passed in are ignored, and
// reading index 16 gives 0 rather than running off the bitmap.
TEST_F(CodeCoherenceTest, BitmapWordsForSavestates) {
    uint32_t words[20];
    for (uint32_t i = 0; i < 20; ++i)
        words[i] = 0x1000 + i;
    dirty_ram_set_bitmap_words(words, 20);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x100Fu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x1000u);
    const uint32_t gen = dirty_ram_code_gen();
    // A count of zero leaves the stored words alone, yet the generation still moves: it advances
    // per call here, not per changed word.
    dirty_ram_set_bitmap_words(words, 0);
    EXPECT_EQ(dirty_ram_code_gen(), gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x1000u);
}

TEST_F(CodeCoherenceTest, StoreClearsTheInterpreterMapsOfAnExecutedPage) {
    const uint32_t page = 0x20, other = 0x21;
    // The maps hold one bit per instruction word, so a 4 KiB page of 1024 words takes 32 map words
    // starting at page * 32. The page bit set here is what makes a store look at that slice.
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    // Both maps' slices of the page and its neighbours, every word set.
    for (uint32_t k = (page - 1) * 32; k < (other + 1) * 32; ++k)
        g_dirty_ram_exec_pc_bitmap[k] = g_dirty_ram_dispatch_pc_bitmap[k] = 0xFFFFFFFFu;
    psx_write_word(0x80000000 + other * 0x1000 + 0x10, 1); // unexecuted page: maps untouched
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[page * 32 + 5], 0xFFFFFFFFu);
    // One byte in the middle of the page is enough to drop the page's whole slice from both maps.
    psx_write_byte(0x80000000 + page * 0x1000 + 0x800, 1);
    for (uint32_t k = (page - 1) * 32; k < (other + 1) * 32; ++k) {
        // The slices directly before and after must survive, which catches a clear that starts or
        // ends one slice off.
        const uint32_t want = k / 32 == page ? 0 : 0xFFFFFFFFu;
        EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[k], want) << "execution map word " << k;
        EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[k], want) << "dispatch map word " << k;
    }
    // The page bit goes together with the slices, so the page counts as unexecuted until code runs
    // there again.
    EXPECT_FALSE(page_set(g_dirty_ram_exec_page_bitmap, page));
}

// Watching works on whole pages: 0x1800 bytes from 0x40000 end inside page 0x41, and that page is
// watched to its end. The sum adds the generations of the pages in a range, so one store to a
// watched page raises it by one.
TEST_F(CodeCoherenceTest, OverlayWatchCountsWritesToWatchedPages) {
    overlay_watch_set_range(0x40000, 0x1800); // pages 0x40 and 0x41
    const uint32_t sum = overlay_watch_pagegen_sum(0x40000, 0x2000);
    psx_write_word(0x80041000, 1);
    psx_write_word(0x80042000, 1); // not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum + 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x42000, 0x1000), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 0x1000), 0u);
    // A length of one byte is enough to stop watching the whole of page 0x41, so the next store
    // there is not counted.
    overlay_watch_clear_range(0x41000, 1);
    psx_write_word(0x80041000, 2);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum + 1);
    // Both pages move by one, page 0x41 too although it is no longer watched: sum + 1 from the
    // store plus 2 makes sum + 3.
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum + 3) << "every page moves on";
}

// Registers a reference image of three pages, 0x10 to 0x12, with live RAM holding the same bytes,
// so that each test starts from a full match and introduces its own difference.
class TextGuardTest : public CodeCoherenceTest {
  protected:
    static constexpr uint32_t kLo = 0x10000, kSize = 0x3000;
    void SetUp() override {
        CodeCoherenceTest::SetUp();
        // The overlay floor is put directly behind the image, so the text pages stay below it.
        psx_set_overlay_region_floor(kLo + kSize);
        text.resize(kSize);
        for (uint32_t i = 0; i < kSize; ++i)
            text[i] = uint8_t(i * 13 + 1);
        // Copied straight into RAM rather than stored through the bus, so the setup itself passes
        // through no store bookkeeping.
        std::memcpy(ram + kLo, text.data(), kSize);
        dirty_ram_register_text_image(kLo, text.data(), kSize);
    }
    std::vector<uint8_t> text;
};

TEST_F(TextGuardTest, StoresMarkPagesModifiedOnlyWhenTheyChangeTheText) {
    ASSERT_EQ(dirty_ram_text_image_registered(), 1);
    // The half is built low byte first, as RAM holds it: bytes 0x01 and 0x0E give 0x0E01. A store
    // is judged by the value it leaves, not by having happened.
    psx_write_half(0x80010100, text[0x100] | text[0x101] << 8);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u) << "same value as the reference";
    psx_write_half(0x80010100, 0xFFFF);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 16);
    // 0x13000 is the first byte behind the image; its page would be bit 19.
    psx_write_word(0x80013000, 0xFFFFFFFF); // past the reference
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 16);
}

TEST_F(TextGuardTest, NativeCheckRefusesADivergedPageUntilBlessed) {
    EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 1);
    // The pattern gives 384 * 13 + 1 = 4993, low byte 0x81, so storing 0 is certain to differ.
    psx_write_byte(0x80010180, 0); // text[0x180] is never 0
    // The order of these checks matters. A modified page is compared window by window, and the
    // first window that differs marks the whole page diverged. Asked before that, 0x10400 passes;
    // asked after it, the same address is refused although its own bytes still match.
    EXPECT_EQ(dirty_ram_text_native_ok(0x10400), 1) << "modified page, matching window";
    EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 0) << "the 256-byte window differs";
    EXPECT_EQ(dirty_ram_text_native_ok(0x10400), 0) << "a diverged page stays refused";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1) << "other pages are unaffected";
    // Refusals are counted per question, diverged pages per page: two refused calls, one page.
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 16);

    dirty_ram_text_bless(0x10000, ram + 0x10000, 0x100); // already matches: nothing changes
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 16);
    const uint8_t live = ram[0x10180];
    // Blessing takes the live byte into the guard's reference. The page then matches again and
    // loses its diverged mark, though RAM was not changed back.
    dirty_ram_text_bless(0x10180, &live, 1);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 1);
    EXPECT_NE(text[0x180], 0) << "blessing rewrites the guard's copy, never the caller's";
}

TEST_F(TextGuardTest, GuardKeepsItsOwnCopyOfTheReference) {
    std::fill(text.begin(), text.end(), 0); // the caller reuses its buffer
    EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 1);
    // Ranges are pairs of address and length, and the count is in pairs, not in array elements.
    const uint32_t whole[] = {0x80010000, kSize};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(whole, 1), 1);
}

// The bus leaves out code_coherence_note_cpu_store for a store the inline test calls quiet: the
// test must never call quiet a store the function would have noted.
TEST_F(TextGuardTest, StoresCalledQuietChangeNoBookkeeping) {
    // Each of the three reasons for a store not to be quiet gets a place of its own, away from the
    // text image and from the others, so that a wrong answer points to one reason.
    const uint32_t exec_page = 0x20, watched_page = 0x41, block_word = 0x30010;
    g_dirty_ram_exec_page_bitmap[exec_page >> 5] |= 1u << (exec_page & 31);
    g_dirty_ram_exec_pc_bitmap[exec_page * 32] = 1;
    overlay_watch_set_range(watched_page << 12, 0x1000);
    // The block map has one bit per RAM word: 0x30010 is word 0xC004, which is bit 4 of map word
    // 0x600.
    g_interp_block_words[block_word >> 7] |= 1u << ((block_word >> 2) & 31);

    struct State {
        std::vector<uint32_t> words;
        bool operator==(const State& o) const { return words == o.words; }
    };
    // Joins the maps and counters in a fixed order and with fixed lengths, so equal vectors mean
    // that each of them is unchanged.
    const auto state = [] {
        State st;
        const auto add = [&st](const uint32_t* a, size_t n) {
            st.words.insert(st.words.end(), a, a + n);
        };
        add(code_coherence()->dirty_bitmap, PSX_PAGE_BITMAP_WORDS);
        add(&code_coherence()->code_gen, 1);
        add(code_coherence()->text_modified_bitmap, PSX_PAGE_BITMAP_WORDS);
        add(g_dirty_ram_exec_page_bitmap, PSX_INTERP_PAGE_MAP_WORDS);
        add(g_dirty_ram_exec_pc_bitmap, PSX_INTERP_WORD_MAP_WORDS);
        add(g_dirty_ram_dispatch_pc_bitmap, PSX_INTERP_WORD_MAP_WORDS);
        add(code_coherence()->overlay_page_gen, PSX_RAM_PAGES);
        return st;
    };

    struct Case {
        uint32_t off;
        bool quiet;
    };
    const Case cases[] = {
        {0x100, false},                         // kernel area
        {0xFFFC, false},                        // its last word
        {kLo, false},                           // the text guard's first word
        {kLo + kSize - 4, false},               // and its last
        {kLo + kSize, true},                    // just past it
        {exec_page * 0x1000 + 0x800, false},    // a page that ran code
        {watched_page * 0x1000 + 0xFFC, false}, // an overlay-watched page
        {block_word, false},                    // a word a block holds
        {block_word + 4, true},                 // the word after it
        {0x1FFFFC, true},                       // the last word of RAM
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_coherence_store_is_quiet(c.off) != 0, c.quiet) << std::hex << c.off;
        const State before = state();
        // The value is the complement of the low half now in RAM, so it differs from the live
        // contents whatever they are; an equal value could pass unnoticed by the text guard.
        code_coherence_note_cpu_store(c.off, 4, ~(ram[c.off] | ram[c.off + 1] << 8));
        // The comparison goes one way. A store that is not called quiet may still change nothing,
        // which merely costs a call; a quiet one that changes something would lose an update.
        if (c.quiet) {
            EXPECT_TRUE(state() == before) << std::hex << c.off;
        }
    }
    // A sweep over the low pages, every width: quiet always means untouched.
    for (uint32_t off = 0; off < 0x50000; off += 0x1F4) {
        // Steps of 500 bytes land at least eight times in each page, and the range takes in the
        // kernel area, the text image, the executed page and the watched page.
        if (!code_coherence_store_is_quiet(off)) continue;
        const State before = state();
        for (uint32_t width : {1u, 2u, 4u})
            code_coherence_note_cpu_store(off & ~(width - 1), width, 0xA5A5A5A5u);
        EXPECT_TRUE(state() == before) << std::hex << off;
    }
    // The block map and the watch were set by hand in globals, so they are put back by hand.
    g_interp_block_words[block_word >> 7] = 0;
    overlay_watch_clear_range(watched_page << 12, 0x1000);
}

TEST_F(TextGuardTest, RangeChecks) {
    // Flipped in RAM directly, with no store to mark the page modified: the range check has to
    // find it by comparing the bytes.
    ram[0x11234] ^= 0xFF;
    struct Case {
        std::vector<uint32_t> pairs;
        // Bytes below this address are left out of the comparison. Starting at 0x80011235, one
        // past the flipped byte, turns a refusal into a pass, but a start that skips everything is
        // refused, because nothing was compared.
        uint32_t from;
        int ok;
    };
    const Case cases[] = {
        {{0x80010000, 0x1000}, 0, 1},
        {{0x80010000, 0x1000, 0x80011000, 0x1000}, 0, 0}, // second range differs
        {{0x80011000, 0x1000}, 0x80011235, 1},            // compared from after the byte
        {{0x80010000, 0x1000}, 0x80011000, 0},            // every pair skipped
        {{0x80010000, 0}, 0, 0},                          // empty pair
        {{0x8000FFFC, 8}, 0, 0},                          // not inside the reference
    };
    for (const Case& c : cases) {
        const uint64_t blocked = dirty_ram_text_native_blocked();
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(c.pairs.data(), uint32_t(c.pairs.size() / 2),
                                                       c.from),
                  c.ok)
            << std::hex << c.pairs[0] << " from " << c.from;
        // A refusal adds exactly one to the counter, whatever its reason and however many pairs
        // were given.
        EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + (c.ok ? 0 : 1));
    }
    // Four of the cases are refused, but just one because a byte differed; the others compared
    // nothing or fell outside the image, and these statistics leave them out.
    uint64_t count = 0;
    TextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&count, &last);
    EXPECT_EQ(count, 1u);
    // Addresses are reported as RAM offsets, without the 0x80000000 segment bits the pairs
    // carried.
    EXPECT_EQ(last.range_lo, 0x11000u);
    EXPECT_EQ(last.range_len, 0x1000u);
    EXPECT_EQ(last.mismatch, 0x11234u);
    // Here the reference byte is 0xA5 and the live one 0x5A.
    EXPECT_EQ(last.live, uint32_t(uint8_t(text[0x1234] ^ 0xFF)));
    EXPECT_EQ(last.ref, uint32_t(text[0x1234]));
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
}

} // namespace
