// The SPU state blob: its layout at power-on, refusal of wrong sizes, a full round trip, a note
// that continues sample-exactly after a restore, the bounds applied to foreign blobs, and the
// event ring and debug views.
#include "tests/media/spu_fixture.h"

#include <zlib.h>

using namespace spu_test;

namespace {

using Blob = std::vector<uint8_t>;

Blob snapshot() {
    Blob b(static_cast<size_t>(spu_snapshot_bytes()));
    spu_snapshot_write(b.data());
    return b;
}

// A busy SPU: looping voices at several pitches with sweeps and envelopes, noise, reverb, CD
// capture and an IRQ address, so the blob has something in every part.
void program_scene() {
    for (int k = 0; k < 8; ++k) {
        std::vector<uint8_t> b = flat_block(k - 4, k == 0 ? 0x04 : k == 7 ? 0x03 : 0x00);
        b[0] = uint8_t(0x10 * (k % 5) + 8 + k % 3);
        for (int i = 2; i < 16; ++i)
            b[size_t(i)] = uint8_t(i * 37 + k * 11);
        std::memcpy(spu_get_ram() + 0x2000 + 16 * k, b.data(), 16);
    }
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0xC05A); // sweep
    spu_write(kRevBase, 0xE000);
    spu_write(0x1F801D84, 0x3000);
    spu_write(0x1F801D86, 0x3000);
    spu_write(0x1F801DC4, 0x5000);
    spu_write(0x1F801DCE, 0x4000);
    spu_write(0x1F801DC6, 0x3000);
    spu_write(0x1F801DD4, 0x123);
    spu_write(0x1F801DD8, 0x120);
    spu_write(0x1F801DE0, 0x080);
    spu_write(0x1F801DFC, 0x7000);
    spu_write(0x1F801DFE, 0x7000);
    spu_write(kEonLo, 0x00F0);
    spu_write(kNonLo, 0x0100);
    spu_write(kIrqAddr, 0x7000);
    for (int v = 0; v < 10; ++v) {
        spu_write(voice_addr(v, 0x0), v % 3 == 0 ? uint16_t(0x8000 | (0x0F + v)) : 0x2000);
        spu_write(voice_addr(v, 0x2), 0x1800 + 0x100 * uint16_t(v));
        spu_write(voice_addr(v, 0x4), uint16_t(0x0700 + 0x2B1 * v));
        spu_write(voice_addr(v, 0x6), 0x2000 / 8);
        spu_write(voice_addr(v, 0x8), uint16_t(0x8A3F - 0x0101 * v));
        spu_write(voice_addr(v, 0xA), uint16_t(0x4C4A + 0x0040 * v));
    }
    spu_write(kSpuCnt, 0xC0C0 | 3 << 8 | 6 << 10);
    spu_write(kKonLo, 0x03FF);
}

std::vector<int16_t> play(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, 333);
        spu_render(out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

TEST_F(SpuTest, PowerOnBlobIsAllZero) {
    const Blob b = snapshot();
    ASSERT_EQ(b.size(), 3120u);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), 3120);
    spu_snapshot_write(nullptr); // writes nothing, does not crash
}

TEST_F(SpuTest, WrongSizesAndNullAreRefusedWithTheStateUnchanged) {
    program_scene();
    play(500);
    const Blob before = snapshot();
    Blob other(3121, 0x5A);
    for (int length : {3119, 3121, 0, -1}) {
        EXPECT_EQ(spu_snapshot_read(other.data(), length), 0) << length;
        EXPECT_EQ(snapshot(), before) << length;
    }
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SpuTest, RoundTripRestoresRegistersVoicesAndLatches) {
    program_scene();
    play(700);
    const Blob saved = snapshot();
    std::vector<SpuVoiceState> voices_saved(SPU_VOICES);
    for (uint32_t v = 0; v < SPU_VOICES; ++v)
        spu_get_voice_state(v, &voices_saved[v]);
    SpuDebugInfo d0;
    spu_debug_info(&d0);
    spu_write(kKonLo, 0xFC00);
    spu_write(voice_addr(3, 4), 0x1234);
    play(300);
    spu_write(kKoffLo, 0x0007);
    EXPECT_NE(snapshot(), saved);
    ASSERT_EQ(spu_snapshot_read(saved.data(), 3120), 1);
    EXPECT_EQ(snapshot(), saved);
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        SpuVoiceState s;
        spu_get_voice_state(v, &s);
        EXPECT_EQ(std::memcmp(&s, &voices_saved[v], sizeof s), 0) << v;
    }
    SpuDebugInfo d1;
    spu_debug_info(&d1);
    EXPECT_EQ(d1.key_on_count, d0.key_on_count) << "later key ons are undone";
    EXPECT_EQ(d1.render_frames, d0.render_frames + 300) << "statistics keep running";
}

// A note saved mid-block, mid-envelope and between two reverb half steps continues exactly,
// even into an SPU that was reset in between.
TEST_F(SpuTest, SnapshotMidNoteContinuesSampleExact) {
    program_scene();
    play(1234);
    const Blob saved = snapshot();
    const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    SpuGlobalState g;
    spu_get_global_state(&g);
    ASSERT_NE(g.active_mask, 0u);
    const std::vector<int16_t> reference = play(4001);
    spu_init();
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_EQ(spu_snapshot_read(saved.data(), int(saved.size())), 1);
    const std::vector<int16_t> replay = play(4001);
    ASSERT_EQ(replay.size(), reference.size());
    for (size_t i = 0; i < replay.size(); ++i)
        ASSERT_EQ(replay[i], reference[i]) << "frame " << i / 2;
    EXPECT_GT(std::count_if(replay.begin(), replay.end(), [](int16_t s) { return s != 0; }), 4000);
}

// Positions read from a blob index sound RAM and the voice's block directly: a foreign blob is
// brought inside them instead of steering reads and writes out of bounds.
TEST_F(SpuTest, RestoreBoundsPositionsFromForeignBlobs) {
    Blob b = snapshot();
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(3056, 0xFFFFFFFFu);           // transfer_addr
    put32(3104, 0xFFFFFFFFu);           // capture_pos
    put32(512 + 0, 1);                  // voice 0 active
    put32(512 + 74, 1000);              // voice 0 sample_idx
    put32(512 + 106 + 0, 1);            // voice 1 active
    put32(512 + 106 + 74, 0x80000000u); // voice 1 sample_idx (negative)
    ASSERT_EQ(spu_snapshot_read(b.data(), 3120), 1);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 0x3FEu);
    SpuVoiceState v0, v1;
    spu_get_voice_state(0, &v0);
    spu_get_voice_state(1, &v1);
    EXPECT_EQ(v0.sample_idx, 28);
    EXPECT_EQ(v1.sample_idx, 0);
    spu_write(kFifo, 0xABCD); // at 0x7FFFF: the halfword would pass the end, dropped
    spu_write(kFifo, 0x1234); // wrapped to 1
    EXPECT_EQ(spu_get_ram()[1], 0x34);
    spu_write(kSpuCnt, 0x8000);
    play(100); // runs inside the bounds (the sanitizers watch)
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, (0x3FEu + 200) & 0x3FF);
}

// Counters a slot file may hold at any value: past their range the next envelope, sweep or noise
// step overflowed (the undefined-behaviour sanitizer stops the test there).
TEST_F(SpuTest, RestoreBoundsCountersAndTimersFromForeignBlobs) {
    program_scene();
    play(64);
    Blob b = snapshot();
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto get32 = [](const Blob& blob, size_t at) {
        int32_t v;
        std::memcpy(&v, &blob[at], 4);
        return v;
    };
    for (int v = 0; v < 24; ++v) {
        const size_t voice = 512 + 106 * size_t(v);
        put32(voice + 89, 0x7FFFFFFFu);  // env_counter
        put32(voice + 96, 0x7FFFFFF0u);  // sweep of the left volume
        put32(voice + 102, 0x80000000u); // sweep of the right volume (negative)
    }
    put32(3079, 0x80000001u); // noise_timer
    put32(3088, 0x7FFFFFFFu); // reverb input hold, left
    put32(3092, 0x80000000u); // and right
    put32(3110, 0x7FFFFFFFu); // main volume sweep, left
    put32(3116, 0x7FFFFFFFu); // and right
    ASSERT_EQ(spu_snapshot_read(b.data(), 3120), 1);
    const Blob back = snapshot();
    for (int v = 0; v < 24; ++v) {
        const size_t voice = 512 + 106 * size_t(v);
        EXPECT_EQ(get32(back, voice + 89), 0x7FFF);
        EXPECT_EQ(get32(back, voice + 96), 0x7FFF);
        EXPECT_EQ(get32(back, voice + 102), 0);
    }
    EXPECT_EQ(get32(back, 3079), 0);
    EXPECT_EQ(get32(back, 3088), 1 << 24);
    EXPECT_EQ(get32(back, 3092), -(1 << 24));
    EXPECT_EQ(get32(back, 3110), 0x7FFF);
    play(2000);
    // Values inside the ranges come back as they were.
    const Blob running = snapshot();
    ASSERT_EQ(spu_snapshot_read(running.data(), 3120), 1);
    EXPECT_TRUE(snapshot() == running);
}

TEST_F(SpuTest, PartDigestsFollowTheirParts) {
    SpuPartDigests a, b;
    spu_snapshot_part_digests(&a);
    const Blob zero(3120, 0);
    EXPECT_EQ(a.regs, uint32_t(crc32(0, zero.data(), 512)));
    EXPECT_EQ(a.globals, uint32_t(crc32(0, zero.data(), 64)));
    spu_write(voice_addr(0, 4), 0x1000);
    spu_snapshot_part_digests(&b);
    EXPECT_NE(b.regs, a.regs);
    EXPECT_EQ(b.voices, a.voices);
    EXPECT_EQ(b.globals, a.globals);
    spu_write(kTransferAddr, 0x10);
    spu_snapshot_part_digests(&a);
    EXPECT_NE(a.globals, b.globals);
    spu_snapshot_part_digests(nullptr);
}

TEST_F(SpuTest, EventRingKeepsTheNewestOldestFirst) {
    setup_voice(0, 0x1000, 0x1000, 0, 0);
    for (int k = 0; k < 3; ++k)
        key_on(0);
    std::vector<SpuEvent> e(5);
    ASSERT_EQ(spu_event_get(e.data(), 5), 3u);
    for (uint64_t k = 0; k < 3; ++k)
        EXPECT_EQ(e[k].seq, k);
    EXPECT_EQ(spu_event_get(nullptr, 5), 0u);
    EXPECT_EQ(spu_event_get(e.data(), 0), 0u);
    const uint64_t total = 1048580;
    for (uint64_t k = 3; k < total; ++k)
        key_on(0);
    EXPECT_EQ(spu_event_total(), total);
    std::vector<SpuEvent> all(2000000);
    ASSERT_EQ(spu_event_get(all.data(), 2000000), 1048576u);
    EXPECT_EQ(all[0].seq, 4u) << "starts with the fifth event ever written";
    EXPECT_EQ(all[1048575].seq, total - 1);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(all.data(), 10), 0u);
}

TEST_F(SpuTest, VoiceStateOutOfRangeIsZeroAndViewsIgnoreNull) {
    program_scene();
    play(10);
    SpuVoiceState s;
    std::memset(&s, 0xAB, sizeof s);
    spu_get_voice_state(24, &s);
    const SpuVoiceState zero{};
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    spu_get_voice_state(0, nullptr);
    spu_debug_info(nullptr);
    spu_get_global_state(nullptr);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.sweep_l_mask, 0x249u); // voices 0, 3, 6, 9
    EXPECT_EQ(g.sweep_main, 2u);
    EXPECT_EQ(g.irq_addr, 0x7000u * 8);
    EXPECT_EQ(g.reverb_mbase, 0xE000u * 8);
    EXPECT_EQ(g.eon, 0xF0u);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.main_l, 0x7FFE >> 1) << "the current volume halved";
    EXPECT_EQ(d.key_on_count, 10u);
}

} // namespace
