// The runtime event ring: wrap rules, the file dump and the JSON tail, read back with Python's
// json module.
#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/event_record.h"
#include "tests/debug/child_process.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Records copy the interrupt registers, the last store's address and the current function from
// globals. These are zeroed along with the ring before and after each test, so that no value leaks
// from one test into another.
class EventRingTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        event_ring_clear();
        i_stat = i_mask = 0;
        g_debug_last_store_pc = psx_dispatcher()->current_func_addr = 0;
    }
    void TearDown() override {
        event_ring_clear();
        i_stat = i_mask = 0;
        g_debug_last_store_pc = psx_dispatcher()->current_func_addr = 0;
        TempDirTest::TearDown();
    }
    // The string is built from the returned length, not by looking for a terminator. The default
    // size of 1 MiB leaves the small-buffer case to ask for its own limit.
    static std::string tail(int n, int size = 1 << 20) {
        std::vector<char> buf(size_t(size), 0);
        const int len = event_ring_dump_json(buf.data(), size, n);
        return std::string(buf.data(), size_t(len));
    }
};

TEST_F(EventRingTest, RecordsCarryTheMachineStateInOrder) {
    // Each global gets a different value, so a field filled from the wrong source would show in
    // the output.
    i_stat = 0x0005;
    i_mask = 0x000D;
    g_debug_last_store_pc = 0x80012344;
    psx_dispatcher()->current_func_addr = 0x80011000;
    event_ring_record_aux(EVENT_RING_DMA_KICK, 2, 0x01000201);
    // The form without an aux argument must store 0, not the value left by the record before it.
    event_ring_record(EVENT_RING_IRQ_GATE, 7);
    std::ofstream("tail.json") << tail(64);
    EXPECT_EQ(py_json("tail.json", "(d['total'], [(e['seq'], e['kind'], e['mode'], e['pc'], "
                                   "e['func'], e['ovl'], e['istat'], e['imask'], e['detail'], "
                                   "e['aux']) for e in d['events']])"),
              "(2, [(0, 'DMA_KICK', 'STATIC', '0x80012344', '0x80011000', '0x00000000', "
              "'0x00000005', '0x0000000D', 2, '0x01000201'), (1, 'IRQ_GATE', 'STATIC', "
              "'0x80012344', '0x80011000', '0x00000000', '0x00000005', '0x0000000D', 7, "
              "'0x00000000')])");
    // After a clear the next record is seq 0 again, and a tail of 64 holds just it.
    event_ring_clear();
    event_ring_record(EVENT_RING_DEQ, 1);
    std::ofstream("tail2.json") << tail(64);
    EXPECT_EQ(py_json("tail2.json", "(d['total'], [e['seq'] for e in d['events']])"), "(1, [0])");
}

TEST_F(EventRingTest, FileDumpHoldsTheNewestRingful) {
    struct Case {
        int records;
        const char* expect; // (count, first seq, last seq)
    };
    // With 70,000 records the first 70,000 - 65,536 = 4464 are overwritten, so the dump runs from
    // 4464 to 69,999. An empty ring still gives a valid, empty array.
    const Case cases[] = {
        {0, "(0, None, None)"}, {3, "(3, 0, 2)"}, {70000, "(65536, 4464, 69999)"}};
    for (const Case& c : cases) {
        event_ring_clear();
        // The detail is only a byte and wraps after 255, so the full number goes into aux. The
        // check after the loop compares it with each seq, using the file left by the last and
        // largest case.
        for (int i = 0; i < c.records; ++i)
            event_ring_record_aux(EVENT_RING_ENQ, uint8_t(i), uint32_t(i));
        // The return value is the number of records written, which stops growing at the ring's
        // size.
        ASSERT_EQ(event_ring_dump_file("ring.json"), std::min(c.records, 65536));
        EXPECT_EQ(py_json("ring.json", "(len(d), d[0]['seq'] if d else None, "
                                       "d[-1]['seq'] if d else None)"),
                  c.expect)
            << c.records;
    }
    // Oldest first, every record's aux its own sequence number.
    EXPECT_EQ(py_json("ring.json", "all(int(e['aux'], 16) == e['seq'] for e in d) and "
                                   "[e['seq'] for e in d] == sorted(e['seq'] for e in d)"),
              "True");
    // A file that cannot be opened gives -1, which sets it apart from the 0 of an empty ring.
    EXPECT_EQ(event_ring_dump_file("no/such/dir/ring.json"), -1);
}

TEST_F(EventRingTest, TailSizesAndNames) {
    for (int i = 0; i < 1000; ++i)
        event_ring_record(EVENT_RING_ISTAT_RAISE, 0);
    struct Case {
        int n, size;
        const char* expect; // (total, events, first seq)
    };
    // The first seq is the total less the tail's length: 1000 - 256 = 744 and 1000 - 10 = 990.
    // Asking for more than exists gives all 1000. When the buffer is too small, output starts at
    // the oldest requested record and the newest ones are left off, while total still says 1000.
    const Case cases[] = {
        {0, 1 << 20, "(1000, 256, 744)"}, // n <= 0 means 256
        {10, 1 << 20, "(1000, 10, 990)"},
        {5000, 1 << 20, "(1000, 1000, 0)"},
        // A buffer too small for all: cut at a record boundary, still valid JSON.
        {1000, 4096, "(1000, True, 0)"},
    };
    for (const Case& c : cases) {
        std::ofstream("t.json") << tail(c.n, c.size);
        // How many records fit in the small buffer depends on their printed length, so that case
        // only checks that some, but not all, are there.
        const std::string count =
            c.size < 10000 ? "0 < len(d['events']) < 1000" : "len(d['events'])";
        EXPECT_EQ(py_json("t.json", "(d['total'], " + count + ", d['events'][0]['seq'])"), c.expect)
            << c.n;
    }
    // One byte of the 4096 is kept for the terminator, so the text itself has at most 4095.
    EXPECT_LE(tail(1000, 4096).size(), 4095u);
    // Kind 10 still has a name of its own, while 11 gives the fallback text instead of reading
    // past the names.
    EXPECT_STREQ(event_ring_kind_name(11), "NONE");
    EXPECT_STREQ(event_ring_kind_name(10), "DEQ");
    EXPECT_STREQ(event_ring_mode_name(0), "UNKNOWN");
    EXPECT_STREQ(event_ring_mode_name(2), "NATIVE_OVERLAY");
}

} // namespace
