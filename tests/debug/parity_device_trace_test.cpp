// The parity trace over a small scripted guest memory, and the device-event trace fed by the
// interrupt controller.
#include "core/fntrace.h"
#include "core/interrupts.h"
#include "trace/device_trace.h"
#include "trace/parity_trace.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// Sparse guest memory, looked up by the exact address asked for: 0x80000110 and 0x110 are separate
// keys here, so a test must seed a word under the same form of the address that the trace will
// read.
std::map<uint32_t, uint32_t> s_words;

// Uses find rather than the index operator so that a read never adds a key; an unseeded word reads
// as 0.
uint32_t read_word(CPUState*, uint32_t address) {
    auto it = s_words.find(address);
    return it == s_words.end() ? 0 : it->second;
}

// The two blocks lie 0x88 = 136 bytes apart, so kTcbA + 136, where the first test puts the saved
// EPC, is the same address as kTcbB.
constexpr uint32_t kTcbA = 0xA000E35C, kTcbB = 0xA000E3E4;

class ParityTraceTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The traces are process-wide and outlive the fixture, so this runs before and after each
    // test, and between cases inside the table-driven ones.
    static void reset() {
        parity_trace_arm(0);
        parity_trace_config(0, 0, 0, 0, nullptr, 0);
        parity_trace_reset();
        device_trace_arm(0);
        device_trace_reset();
        s_words.clear();
    }
    // The running thread: the word at 0x108 points at the word holding the current TCB.
    static void run_thread(uint32_t tcb) {
        // The stored pointer has to match the key used on the next line, because read_word does
        // not fold address segments together.
        s_words[0x108] = 0x80000110;
        s_words[0x80000110] = tcb;
    }
    static void dispatch(uint32_t target) {
        parity_trace_record(PARITY_EVENT_FUNCTION_ENTRY, target, 0x80010000, 0x801FFF00, target,
                            read_word, nullptr, parity_host_cycle(), parity_host_frame());
    }
    static std::vector<ParityTraceRecord> records() {
        // Sixteen slots hold everything, as no test here records more than three events; the
        // vector then shrinks to the count actually copied.
        std::vector<ParityTraceRecord> out(16);
        out.resize(parity_trace_get(out.data(), 16));
        return out;
    }
};

TEST_F(ParityTraceTest, WatchedThreadAndTriggerFreeze) {
    const uint32_t watch[] = {0x80079D44};
    // Watches thread kTcbA with 0x800CD3F8 as trigger, the EPC at offset 136, the state at offset
    // 0, and one data word.
    parity_trace_config(kTcbA, 0x800CD3F8, 136, 0, watch, 1);
    parity_trace_arm(1);
    s_words[kTcbA + 136] = 0x80044440; // saved EPC
    s_words[kTcbA] = 0x4000;           // state
    s_words[0x80079D44] = 0xCAFEF00D;
    run_thread(kTcbA);
    dispatch(0x80020000);
    run_thread(kTcbB); // another thread's events are dropped
    dispatch(0x80030000);
    run_thread(kTcbA);
    dispatch(0x800CD3F8); // the trigger: recorded as the last event, then frozen
    dispatch(0x80040000);
    parity_trace_note_write(0x80079D44, 4, 0x80050000, parity_host_cycle(),
                            parity_host_frame()); // frozen: no writer noted
    const auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(parity_trace_total(), 2u);
    EXPECT_TRUE(parity_trace_is_frozen());
    EXPECT_EQ(r[0].kind, uint32_t(PARITY_EVENT_FUNCTION_ENTRY));
    EXPECT_EQ(r[0].target, 0x80020000u);
    EXPECT_EQ(r[0].current_tcb, kTcbA);
    EXPECT_EQ(r[0].watched_epc, 0x80044440u);
    EXPECT_EQ(r[0].watched_state, 0x4000u);
    EXPECT_EQ(r[0].watch_values[0], 0xCAFEF00Du);
    EXPECT_EQ(r[1].kind, uint32_t(PARITY_EVENT_TRIGGER));
    EXPECT_EQ(r[1].seq, 1u);
    EXPECT_EQ(r[1].writer_pc[0], 0u);
    // Without a watched thread every dispatch counts, whichever thread runs.
    parity_trace_config(0, 0, 136, 0, watch, 1);
    // No new arm call follows: after the new configuration and this reset the trace records again,
    // counting from zero.
    parity_trace_reset();
    for (uint32_t tcb : {kTcbA, kTcbB, 0u}) {
        run_thread(tcb);
        dispatch(0x80020000);
    }
    EXPECT_EQ(parity_trace_total(), 3u);
    // Stays 0 although the saved EPC of kTcbA is still seeded, since no thread is watched.
    EXPECT_EQ(records()[1].watched_epc, 0u);
}

TEST_F(ParityTraceTest, StoresOverlappingAWatchedWordMarkItsWriter) {
    struct Case {
        uint32_t address, length;
        bool marks;
    };
    // The watched word covers 0x80079D44 to 0x80079D47. Four bytes from ...42 reach ...45 and
    // overlap; four from ...40 end at ...43 and miss. Segment bits are ignored, and a zero length
    // still marks the word at its address.
    const Case cases[] = {
        {0x80079D47, 1, true},  {0x80079D48, 1, false}, {0x80079D43, 1, false},
        {0x80079D42, 4, true},  {0x00079D44, 2, true},  {0xA0079D46, 2, true},
        {0x80079D40, 4, false}, {0x80079D47, 0, true},
    };
    // The real word sits in slot 1, so the checks also show that a store marks the matching slot
    // and leaves slot 0 alone.
    const uint32_t watch[] = {0, 0x80079D44};
    for (const Case& c : cases) {
        reset();
        parity_trace_config(0, 0, 0, 0, watch, 2);
        parity_trace_arm(1);
        run_thread(kTcbB);
        dispatch(0x80020000); // learns the current thread
        // The store passes no thread, so the expected kTcbB can only come from the dispatch before
        // it. The mark is then seen in the next recorded event, hence the second dispatch.
        parity_trace_note_write(c.address, c.length, 0x80012345, parity_host_cycle(),
                                parity_host_frame());
        dispatch(0x80020004);
        const auto r = records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[1].writer_pc[1], c.marks ? 0x80012345u : 0u) << std::hex << c.address;
        EXPECT_EQ(r[1].writer_tcb[1], c.marks ? kTcbB : 0u);
        EXPECT_EQ(r[1].writer_pc[0], 0u);
    }
}

TEST_F(ParityTraceTest, ConfigurationClampsAndCopyOut) {
    const uint32_t nine[] = {0x100, 0x104, 0x108, 0x10C, 0x110, 0x114, 0x118, 0x11C, 0x120};
    struct Case {
        int count;
        int kept;
    };
    // Nine words are cut to the first six and a negative count becomes none; slots past the kept
    // ones must read 0.
    for (const Case& c : {Case{9, 6}, Case{-1, 0}, Case{3, 3}}) {
        reset();
        for (uint32_t a : nine)
            s_words[a] = a * 2;
        parity_trace_config(0, 0, 0, 0, nine, c.count);
        parity_trace_arm(1);
        dispatch(0x80020000);
        const ParityTraceRecord r = records().at(0);
        for (int i = 0; i < PARITY_WATCH_MAX; ++i)
            EXPECT_EQ(r.watch_values[i], i < c.kept ? nine[i] * 2 : 0u) << c.count << " " << i;
    }
    // Asking for more than was written copies what exists; nothing for no buffer or n 0.
    dispatch(0x80020004);
    // The last case is still in force: three watched words and one event recorded, so the dispatch
    // above makes two.
    std::vector<ParityTraceRecord> out(100);
    EXPECT_EQ(parity_trace_get(out.data(), 100), 2u);
    EXPECT_EQ(out[1].seq, 1u);
    EXPECT_EQ(parity_trace_get(nullptr, 5), 0u);
    EXPECT_EQ(parity_trace_get(out.data(), 0), 0u);
    // A read of a watched word lands in the reads ring with its writer.
    parity_trace_note_write(nine[1], 4, 0x80055555, parity_host_cycle(), parity_host_frame());
    // Address 0x106 falls inside the word at 0x104, which is slot 1. The record takes the value
    // passed here, not the 0x208 held in memory.
    parity_trace_note_read(nine[1] + 2, 0x11112222, 0x80066666, parity_host_cycle(),
                           parity_host_frame());
    std::vector<ParityTraceRecord> reads(4);
    ASSERT_EQ(parity_trace_reads_get(reads.data(), 4), 1u);
    EXPECT_EQ(reads[0].watch_values[1], 0x11112222u);
    EXPECT_EQ(reads[0].target, 0x80066666u);
    EXPECT_EQ(reads[0].writer_pc[1], 0x80055555u);
    EXPECT_STREQ(parity_kind_str(7), "?");
    EXPECT_STREQ(parity_kind_str(6), "trigger");
    EXPECT_STREQ(parity_kind_str(1), "changethread");
}

TEST_F(ParityTraceTest, DeviceTraceRecordsRaisedLinesWhileArmed) {
    psx_irq_raise(2, 0x11);
    EXPECT_EQ(device_trace_total(), 0u);
    device_trace_arm(1);
    psx_irq_raise(2, 0x11);
    psx_irq_raise(7, 0x22);
    std::vector<DeviceTraceRecord> out(8);
    ASSERT_EQ(device_trace_get(out.data(), 8), 2u);
    EXPECT_EQ(out[0].source, 2u);
    EXPECT_EQ(out[0].value, 0x11u);
    EXPECT_EQ(out[1].seq, 1u);
    EXPECT_EQ(out[1].source, 7u);
    // With room for one record the newest is copied, so source 7 replaces source 2 in the first
    // slot.
    EXPECT_EQ(device_trace_get(out.data(), 1), 1u);
    EXPECT_EQ(out[0].source, 7u);
    EXPECT_STREQ(device_source_str(0), "vblank");
    EXPECT_STREQ(device_source_str(7), "sio0");
    EXPECT_STREQ(device_source_str(10), "pio");
    EXPECT_STREQ(device_source_str(11), "?");
    device_trace_reset();
    EXPECT_EQ(device_trace_total(), 0u);
    EXPECT_EQ(device_trace_get(out.data(), 8), 0u);
    // The fixture's reset does not touch the interrupt status word, so it is cleared by hand after
    // the raises above.
    i_stat = 0;
}

} // namespace
