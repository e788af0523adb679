// GPU debug captures: the GP0 packet ring, the transfer histories, the shaded-quad capture, the
// census and the ordering-table rank. The records live for the whole process and are never
// cleared, so every test reads what its own packets added.
#include "gpu/gpu_captures.h"

#include "core/memory.h"
#include "debug/debug_cpu.h"
#include "core/session_values.h"
#include "gpu/ws_linked_list.h"
#include "gpu_fixture.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class GpuCapturesTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        saved_frame_ = psx_frame_count();
        debug_cpu_ptr = nullptr;
        open_draw_area();
    }
    void TearDown() override {
        psx_set_frame_count(saved_frame_);
        debug_cpu_ptr = nullptr;
        gpu_ws_census_set(0);
        GpuTest::TearDown();
    }
    // A frame number no other test uses, so a dump shows only this test's packets.
    static uint32_t fresh_frame() {
        static uint32_t next = 0x7E570000;
        return ++next;
    }
    std::vector<GP0RingEntry> frame_entries(uint32_t frame) {
        std::vector<GP0RingEntry> out(64);
        out.resize(static_cast<size_t>(gpu_gp0_ring_dump_frame(frame, out.data(), 64)));
        return out;
    }
    uint64_t saved_frame_ = 0;
};

TEST_F(GpuCapturesTest, RingRecordsEachPacketWithItsOrigin) {
    const uint32_t frame = fresh_frame();
    psx_set_frame_count(frame);
    const uint64_t before = gpu_gp0_ring_total();
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x00400010}); // flat triangle
    // A 12-word packet keeps every word; a shaded textured quad (12 words) too.
    gp0({0x3C808080, 0x00100010, 0x00000000, 0x00202020, 0x00100020, 0x00010000, 0x00404040,
         0x00200010, 0x00000100, 0x00606060, 0x00200020, 0x00000101});
    gp0({0x48FFFFFF, 0x00100010, 0x00200020, 0x55555555}); // poly-line: one entry, n = 1
    const std::vector<GP0RingEntry> got = frame_entries(frame);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(gpu_gp0_ring_total() - before, 3u);
    EXPECT_EQ(got[0].op, 0x20);
    EXPECT_EQ(got[0].n, 4);
    EXPECT_EQ(got[0].seq, static_cast<uint32_t>(before));
    EXPECT_EQ(got[0].w[2], 0x00100040u);
    EXPECT_EQ(got[0].ot, 0xFFFF) << "outside a linked list";
    EXPECT_EQ(got[1].n, 12);
    EXPECT_EQ(got[1].w[11], 0x00000101u);
    EXPECT_EQ(got[2].op, 0x48);
    EXPECT_EQ(got[2].n, 1);
    EXPECT_EQ(got[2].w[1], 0u);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(fresh_frame(), std::vector<GP0RingEntry>(4).data(), 4), 0);
    EXPECT_EQ(gpu_get_opcode_count(0x120), gpu_get_opcode_count(0x20)) << "taken as a byte";
}

TEST_F(GpuCapturesTest, LongPacketsKeepTwelveWordsAndCountsClamp) {
    const uint32_t frame = fresh_frame();
    psx_set_frame_count(frame);
    std::vector<uint32_t> words(300);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0x02000000u + static_cast<uint32_t>(i);
    gp0_ring_record(words.data(), 16);
    gp0_ring_record(words.data(), 300);
    gp0_ring_record(words.data(), -5);
    const std::vector<GP0RingEntry> got = frame_entries(frame);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].n, 16);
    EXPECT_EQ(got[0].w[11], 0x0200000Bu);
    EXPECT_EQ(got[1].n, 255);
    EXPECT_EQ(got[2].n, 1);
    EXPECT_EQ(got[2].w[0], 0u) << "no words of a negative count";
}

// The packet that takes the oldest slot keeps nothing of it: the marked packet is a twelve-word
// VRAM copy with a caller found on the stack, the one over it a single word without a CPU.
TEST_F(GpuCapturesTest, RingWrapsAndKeepsTheNewestMillion) {
    CPUState cpu{};
    cpu.gpr[29] = 0x801FF000;
    cpu.gpr[31] = 0x80012344;
    const uint32_t jal = 0x0C000000, caller = 0x80030000;
    std::memcpy(ram + ((caller - 8) & 0x1FFFFC), &jal, 4);
    std::memcpy(ram + (0x801FF000 & 0x1FFFFC), &caller, 4);
    debug_cpu_ptr = &cpu;
    const uint32_t first_frame = fresh_frame();
    psx_set_frame_count(first_frame);
    std::vector<uint32_t> copy(12, 0x00010001);
    copy[0] = 0x80000000;
    gp0_ring_record(copy.data(), 12);
    debug_cpu_ptr = nullptr;
    const uint32_t zero = 0;
    std::memcpy(ram + ((caller - 8) & 0x1FFFFC), &zero, 4);
    std::memcpy(ram + (0x801FF000 & 0x1FFFFC), &zero, 4);
    const uint32_t word = 0x02000000;
    const uint64_t marked = gpu_gp0_ring_total() - 1;
    psx_set_frame_count(fresh_frame());
    while (gpu_gp0_ring_total() < marked + GP0_RING_CAPACITY)
        gp0_ring_record(&word, 1);
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    EXPECT_EQ(oldest, first_frame) << "the marked packet is now the oldest";
    EXPECT_EQ(newest, static_cast<uint32_t>(psx_frame_count()));
    std::vector<GP0RingEntry> one(1);
    ASSERT_EQ(gpu_gp0_ring_dump_frame(first_frame, one.data(), 1), 1);
    EXPECT_EQ(one[0].seq, static_cast<uint32_t>(marked));
    EXPECT_EQ(one[0].bld[0], caller);
    EXPECT_EQ(one[0].csp, 0x801FF000u);
    const uint32_t last_frame = fresh_frame();
    psx_set_frame_count(last_frame);
    gp0_ring_record(&word, 1);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(first_frame, one.data(), 1), 0) << "overwritten";
    ASSERT_EQ(gpu_gp0_ring_dump_frame(last_frame, one.data(), 1), 1);
    GP0RingEntry expected{};
    expected.frame = last_frame;
    expected.seq = static_cast<uint32_t>(marked + GP0_RING_CAPACITY);
    expected.src = one[0].src;
    expected.pc = one[0].pc;
    expected.func = one[0].func;
    expected.op = 0x02;
    expected.n = 1;
    expected.ot = one[0].ot;
    expected.w[0] = word;
    EXPECT_EQ(std::memcmp(&one[0], &expected, sizeof expected), 0)
        << "words, callers or stack pointer of the copy left in the slot";
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0x100000u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
}

// A VRAM copy looks for its caller on the guest stack: return addresses that follow a JAL or
// JALR first, plain code addresses only when none does.
TEST_F(GpuCapturesTest, VramCopyScansTheStackForCallers) {
    CPUState cpu{};
    cpu.gpr[29] = 0x801FF000;
    cpu.gpr[31] = 0x80012344;
    debug_cpu_ptr = &cpu;
    auto put = [](uint32_t address, uint32_t w) { std::memcpy(ram + (address & 0x1FFFFC), &w, 4); };
    for (uint32_t i = 0; i < 256; ++i)
        put(0x801FF000 + 4 * i, 0);
    put(0x80030000 - 8, 0x0C000000); // JAL before 0x80030000
    put(0x80040000 - 8, 0x00400809); // JALR before 0x80040000
    put(0x801FF004, 0x80020000);     // code, but no call before it
    put(0x801FF008, 0x80030000);
    put(0x801FF00C, 0x80040000);
    put(0x801FF010, 0x80200000); // outside the code range
    const uint32_t frame = fresh_frame();
    psx_set_frame_count(frame);
    gp0({0x80000000, 0x00000000, 0x00000010, 0x00010001});
    std::vector<GP0RingEntry> got = frame_entries(frame);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].csp, 0x801FF000u);
    EXPECT_EQ(got[0].ra, 0x80012344u);
    EXPECT_EQ(got[0].bld[0], 0x80030000u);
    EXPECT_EQ(got[0].bld[1], 0x80040000u);
    EXPECT_EQ(got[0].bld[2], 0u);

    put(0x80030000 - 8, 0);
    put(0x80040000 - 8, 0);
    const uint32_t frame2 = fresh_frame();
    psx_set_frame_count(frame2);
    gp0({0x80000000, 0x00000000, 0x00000010, 0x00010001});
    got = frame_entries(frame2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bld[0], 0x80020000u) << "no caller found: plain code addresses";
    EXPECT_EQ(got[0].bld[2], 0x80040000u);
    for (uint32_t i = 0; i < 256; ++i)
        put(0x801FF000 + 4 * i, 0);
}

TEST_F(GpuCapturesTest, TransferHistoriesKeepTheFirstOnes) {
    // CPU-to-VRAM: the opened entry takes the first four data words and counts them all.
    const uint32_t a0_before = gpu_get_a0_count();
    gp0({0xA0000000, 0x00000000, 0x00010004, 0x11112222, 0x33334444});
    if (a0_before < 128) {
        ASSERT_EQ(gpu_get_a0_count(), a0_before + 1);
        int x, y, w, h;
        uint32_t fw0, fw1, words;
        ASSERT_EQ(gpu_get_a0_history(int(a0_before), &x, &y, &w, &h, &fw0, &fw1, &words), 1);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(fw0, 0x11112222u);
        EXPECT_EQ(fw1, 0x33334444u);
        EXPECT_EQ(words, 2u);
    }
    while (gpu_get_a0_count() < 128)
        gp0({0xA0000000, 0x00000000, 0x00010002, 0});
    gp0({0xA0000000, 0x00000000, 0x00010002, 0});
    EXPECT_EQ(gpu_get_a0_count(), 128u) << "the 129th transfer adds no entry";
    EXPECT_EQ(
        gpu_get_a0_history(128, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // VRAM-to-CPU: the entry counts the GPUREAD words of its transfer, then is released.
    const uint32_t c0_before = gpu_get_c0_count();
    gp0({0xC0000000, 0x00000000, 0x00010004});
    gpu_read_gpuread();
    gpu_read_gpuread();
    gpu_read_gpuread(); // past the end: the latch, not counted
    if (c0_before < 32) {
        uint32_t reads = 0;
        ASSERT_EQ(gpu_get_c0_history(int(c0_before), nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, &reads),
                  1);
        EXPECT_EQ(reads, 2u);
    }
}

TEST_F(GpuCapturesTest, ShadedQuadCaptureHoldsThirtyTwoAndDisarms) {
    gpu_arm_shaded_quad_capture();
    for (int i = 0; i < 40; ++i)
        gp0({0x38112233, 0x00100010, 0x00445566, 0x00100020 + uint32_t(i), 0x00778899, 0x00200010,
             0x00AABBCC, 0x00200020});
    const ShadedQuadCapture* quads = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&quads), 32);
    EXPECT_EQ(quads[0].color[0], 0x112233);
    EXPECT_EQ(quads[0].color[3], 0xAABBCC);
    EXPECT_EQ(quads[5].x[1], 0x25);
    EXPECT_EQ(quads[5].y[2], 0x20);
    gp0({0x38112233, 0x00100010, 0x00445566, 0x00100020, 0x00778899, 0x00200010, 0x00AABBCC,
         0x00200020});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&quads), 32) << "disarmed: nothing more is added";
}

TEST_F(GpuCapturesTest, LinkedListRankCountsEmptyNodes) {
    const uint32_t frame = fresh_frame();
    psx_set_frame_count(frame);
    gpu_ws_begin_linked_list();
    gpu_set_gp0_linked_list_node(0x1000, 0);
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x00400010});
    gpu_set_gp0_linked_list_node(0x1010, 4); // a node with words keeps the rank
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x00400010});
    gpu_set_gp0_linked_list_node(0x1020, 0);
    gpu_set_gp0_linked_list_node(0x1030, 0);
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x00400010});
    gpu_ws_end_linked_list();
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x00400010});
    const std::vector<GP0RingEntry> got = frame_entries(frame);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].ot, 0);
    EXPECT_EQ(got[1].ot, 0);
    EXPECT_EQ(got[2].ot, 2);
    EXPECT_EQ(got[3].ot, 0xFFFF);
}

class GpuCensusTest : public GpuCapturesTest {
  protected:
    void SetUp() override {
        GpuCapturesTest::SetUp();
        temp_.SetUpFor();
    }
    void TearDown() override {
        temp_.TearDownFor();
        GpuCapturesTest::TearDown();
    }
    struct Temp : TempDirTest {
        void SetUpFor() { SetUp(); }
        void TearDownFor() { TearDown(); }
        void TestBody() override {}
    } temp_;
};

TEST_F(GpuCensusTest, RecordsDrawnPrimitivesAndDumpsThemAsCsv) {
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFF, "missing/b.csv"), -1);
    const uint32_t frame = fresh_frame();
    psx_set_frame_count(frame);
    const uint16_t cam_x = 0xFFF0, cam_y = 7;
    std::memcpy(psx_memory()->scratchpad + 0x176, &cam_x, 2);
    std::memcpy(psx_memory()->scratchpad + 0x186, &cam_y, 2);
    const uint64_t before = gpu_ws_census_seq();
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x00400005}); // not recorded: census off
    EXPECT_EQ(gpu_ws_census_set(1), 1);
    gp0({0x20FF0000, 0x00100010, 0x00100040, 0x0040FFF0}); // flat triangle, x -16..64
    gp0({0x60123456, 0x00200030, 0x00080008});             // rectangle
    EXPECT_EQ(gpu_ws_census_seq() - before, 2u);
    ASSERT_EQ(gpu_ws_census_dump(frame, frame, "census.csv"), 2);
    EXPECT_EQ(gpu_ws_census_dump(fresh_frame(), fresh_frame(), "empty.csv"), 0);
    // Python's csv reads the file back.
    const std::string check = CORVANE_PYTHON
        " -c \"import csv,sys; rows=list(csv.DictReader(open('census.csv'))); "
        "assert len(rows)==2, rows; t,r=rows; "
        "assert "
        "(t['xmin'],t['xmax'],t['opcode'],t['cam_x'],t['cam_y'])==('-16','64','0x20','-16','7'),t; "
        "assert (r['x'],r['y'],r['xmin'],r['opcode'])==('48','32','48','0x60'),r; "
        "assert open('empty.csv').read().startswith('frame,src_addr'); sys.exit(0)\"";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

} // namespace
