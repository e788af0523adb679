#include "core/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/machine_reset.h"
#include "core/timers.h"
#include "platform/byte_order.h"
#include "trace/device_trace.h"

namespace {

// A blob of the layout this build writes.
int read_newest(const uint8_t* in, size_t length) {
    return psx_event_queue_snapshot_read_version(in, length, PSX_EVENT_QUEUE_SNAPSHOT_VERSION);
}

class EventQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { psx_machine_reset(); }
    void TearDown() override {
        device_trace_arm(0);
        device_trace_reset();
        psx_machine_reset();
    }

    // The names in the order they fall due.
    static std::vector<std::string> order() {
        std::vector<std::string> names;
        for (uint32_t id = psx_event_head(); id != PSX_EVENT_END; id = psx_event_next(id))
            names.push_back(psx_event_name(id));
        return names;
    }
};

TEST_F(EventQueueTest, EntriesFallDueByCycleThenPriority) {
    struct Step {
        const char* name;
        uint64_t cycle;
        std::vector<std::string> order;
    };
    const Step steps[] = {
        {"vblank", 500, {"vblank", "sio", "cdrom", "dma", "timers"}},
        {"dma", 500, {"dma", "vblank", "sio", "cdrom", "timers"}},
        {"sio", 500, {"sio", "dma", "vblank", "cdrom", "timers"}},
        {"timers", 100, {"timers", "sio", "dma", "vblank", "cdrom"}},
        {"timers", 500, {"sio", "dma", "timers", "vblank", "cdrom"}},
        {"cdrom", 499, {"cdrom", "sio", "dma", "timers", "vblank"}},
        {"cdrom", PSX_EVENT_NEVER, {"sio", "dma", "timers", "vblank", "cdrom"}},
        {"sio", PSX_EVENT_NEVER, {"dma", "timers", "vblank", "sio", "cdrom"}},
    };
    psx_event_queue_reset();
    EXPECT_EQ(psx_event_head_cycle(), PSX_EVENT_NEVER) << "nothing is scheduled after a reset";
    for (const Step& s : steps) {
        const int id = psx_event_find(s.name);
        ASSERT_GE(id, 0) << s.name;
        psx_event_schedule(uint32_t(id), s.cycle);
        EXPECT_EQ(order(), s.order) << s.name << " at " << s.cycle;
        EXPECT_EQ(psx_event_cycle(uint32_t(id)), s.cycle);
    }
    EXPECT_EQ(psx_event_head_cycle(), 500u);
    EXPECT_EQ(psx_event_find("gpu"), -1);
}

TEST_F(EventQueueTest, TheQueueIsSavedAndReadByName) {
    psx_event_queue_reset();
    psx_event_schedule(PSX_EVENT_TIMERS, 0x123456789ull);
    psx_event_schedule(PSX_EVENT_VBLANK, 564480);
    std::vector<uint8_t> image(psx_event_queue_snapshot_bytes());
    psx_event_queue_snapshot_write(image.data());
    ASSERT_EQ(image.size(), PSX_EVENT_COUNT * 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 16 * PSX_EVENT_TIMERS)),
              "timers");
    EXPECT_EQ(byte_order::load_le(image.data() + 16 * PSX_EVENT_TIMERS + 8, 8), 0x123456789ull);

    // Read back into a queue in another order, the entries in the image shuffled and one of a
    // device this build lacks added: each entry finds its own by name.
    psx_event_queue_reset();
    psx_event_schedule(PSX_EVENT_SIO, 7);
    std::vector<uint8_t> shuffled;
    const uint32_t reversed[] = {4, 3, 2, 1, 0};
    for (uint32_t id : reversed)
        shuffled.insert(shuffled.end(), image.begin() + 16 * id, image.begin() + 16 * id + 16);
    uint8_t foreign[16] = {'p', 'i', 'o', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    shuffled.insert(shuffled.begin(), foreign, foreign + 16);
    ASSERT_EQ(read_newest(shuffled.data(), shuffled.size()), 1);
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_TIMERS), 0x123456789ull);
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_VBLANK), 564480u);
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_SIO), PSX_EVENT_NEVER);
    EXPECT_EQ(order()[0], "vblank");

    // A torn image changes nothing.
    EXPECT_EQ(read_newest(shuffled.data(), shuffled.size() - 1), 0);
    EXPECT_EQ(read_newest(nullptr, 16), 0);
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_VBLANK), 564480u);
}

TEST_F(EventQueueTest, TheClockDeadlineIsTheQueueHead) {
    psx_advance_cycles(1000);
    // Nothing but the vertical blank is scheduled; the horizon bounds the deadline.
    EXPECT_EQ(psx_event_head(), uint32_t(PSX_EVENT_VBLANK));
    EXPECT_EQ(psx_event_head_cycle(), uint64_t(PSX_VBLANK_PERIOD_CYCLES));
    EXPECT_EQ(psx_next_service_cycle, 1000u + PSX_SERVICE_HORIZON);

    // A register write arms root counter 0 for its target: its entry moves to that cycle and
    // becomes the head, and the deadline follows it.
    psx_devices_mmio_sync();
    timers_write(0x1F801100 + 8, 300);
    timers_write(0x1F801100 + 4, 0x0058);
    psx_devices_mmio_done();
    const uint32_t due = timers_cycles_to_irq(~0u);
    ASSERT_GE(due, 299u);
    ASSERT_LE(due, 301u);
    EXPECT_EQ(psx_event_head(), uint32_t(PSX_EVENT_TIMERS));
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_TIMERS), 1000u + due);
    EXPECT_EQ(psx_next_service_cycle, psx_event_cycle(PSX_EVENT_TIMERS));
    // The masked question walks the same devices: with the counter's line disabled only the
    // vertical blank is left, and only when its own line is enabled.
    i_mask = 1u << PSX_IRQ_TIMER0;
    EXPECT_EQ(cycles_to_next_event(), due);
    i_mask = 1u << PSX_IRQ_VBLANK;
    EXPECT_EQ(cycles_to_next_event(), PSX_VBLANK_PERIOD_CYCLES - 1000u);
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
}

// A root counter reaching its target on the cycle of the vertical blank: the counter's
// interrupt is raised first, as the catch-up has always stepped the counters before the frame.
TEST_F(EventQueueTest, EventsOfOneCycleRunInPriorityOrder) {
    timers_write(0x1F801100 + 8, 400);
    timers_write(0x1F801100 + 4, 0x0058);
    const uint32_t lead = timers_cycles_to_irq(~0u);
    ASSERT_LT(lead, 1000u);
    interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES - lead);
    device_trace_reset();
    device_trace_arm(1);
    psx_advance_cycles(lead + 10);
    DeviceTraceRecord seen[8];
    const uint32_t n = device_trace_get(seen, 8);
    ASSERT_EQ(n, 2u) << "one record each; the vertical blank is raised once";
    EXPECT_EQ(seen[0].source, uint32_t(PSX_IRQ_TIMER0));
    EXPECT_EQ(seen[1].source, uint32_t(PSX_IRQ_VBLANK));
}

// A register access through the bus moves the entries of the devices it reaches: a root
// counter armed for its target, a display mode that lengthens the frame.
TEST_F(EventQueueTest, BusAccessesMoveTheEntriesOfTheDevicesTheyReach) {
    struct Access {
        const char* what;
        uint32_t address, value, width;
        uint32_t id;
        uint32_t (*cycles_to)(void);
    };
    const auto timers_due = [] { return timers_cycles_to_irq(~0u); };
    const Access accesses[] = {
        {"counter 0 target", 0x1F801108, 300, 16, PSX_EVENT_TIMERS, timers_due},
        {"counter 0 mode", 0x1F801104, 0x0058, 16, PSX_EVENT_TIMERS, timers_due},
        {"PAL display mode", 0x1F801814, 0x08000008, 32, PSX_EVENT_VBLANK,
         interrupts_cycles_to_vblank},
    };
    psx_advance_cycles(1000);
    const uint64_t vblank_before = psx_event_cycle(PSX_EVENT_VBLANK);
    for (const Access& a : accesses) {
        if (a.width == 16)
            mmio_write16(a.address, a.value);
        else
            mmio_write32(a.address, a.value);
        const uint32_t d = a.cycles_to();
        EXPECT_EQ(psx_event_cycle(a.id), d == 0xFFFFFFFFu ? PSX_EVENT_NEVER : psx_cycle_count + d)
            << a.what;
        EXPECT_EQ(psx_next_service_cycle,
                  std::min<uint64_t>(psx_event_head_cycle(), psx_cycle_count + PSX_SERVICE_HORIZON))
            << a.what;
    }
    EXPECT_GT(psx_event_cycle(PSX_EVENT_VBLANK), vblank_before) << "a PAL frame is longer";
    EXPECT_EQ(psx_event_head(), uint32_t(PSX_EVENT_TIMERS));
}

// An entry left where it was while its device moved on stops a checked build, naming the entry,
// both cycles and what came before.
TEST_F(EventQueueTest, AnEntryItsDeviceNoLongerAgreesWithStopsACheckedBuild) {
#ifdef CORVANE_EVENT_CHECKS
    psx_advance_cycles(1000);
    psx_events_verify(psx_cycle_count, "a settled clock"); // the catch-up left every entry right
    timers_write(0x1F801100 + 8, 300);
    timers_write(0x1F801100 + 4, 0x0058);
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_TIMERS), psx_event_query(PSX_EVENT_TIMERS, psx_cycle_count))
        << "the counter's own write moved its entry";
    psx_event_schedule(PSX_EVENT_TIMERS, psx_cycle_count + 5); // behind the device's back
    EXPECT_DEATH(psx_events_verify(psx_cycle_count, "an access to 0x1F801000"),
                 "event queue: entry \"timers\" holds cycle [0-9]+ but its device puts its next "
                 "event at 1[0-9][0-9][0-9] \\(now 1000\\), after an access to 0x1F801000");
    // A due entry and a device due now agree.
    interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES);
    psx_event_schedule(PSX_EVENT_TIMERS, psx_event_query(PSX_EVENT_TIMERS, psx_cycle_count));
    psx_event_schedule(PSX_EVENT_VBLANK, 10);
    psx_events_verify(psx_cycle_count, "a due vertical blank");
#else
    GTEST_SKIP() << "the queue is held against its devices in checked builds only";
#endif
}

// A catch-up step asks again only the entries that came due and those a device marked: every
// other entry is taken to stand where its device put it. An entry that does not (here one moved
// behind its device's back) stops the checked build at the next step, naming it; marked, the same
// entry is asked again by that step and put right.
TEST_F(EventQueueTest, ACatchUpStepAsksAgainOnlyWhatCameDueOrWasMarked) {
#ifdef CORVANE_EVENT_CHECKS
    mmio_write16(0x1F801108, 300);
    mmio_write16(0x1F801104, 0x0058);
    psx_advance_cycles(1000);
    psx_devices_service_to_now();
    const uint64_t timers = psx_event_cycle(PSX_EVENT_TIMERS);
    ASSERT_EQ(timers, psx_cycle_count + timers_cycles_to_irq(~0u));
    psx_event_schedule(PSX_EVENT_TIMERS, timers + 5);
    psx_advance_cycles(10);
    EXPECT_DEATH(psx_devices_service_to_now(),
                 "event queue: entry \"timers\" holds cycle [0-9]+ but its device puts its next "
                 "event at [0-9]+ \\(now 1[0-9][0-9][0-9]\\), after a catch-up step");

    psx_event_touch(PSX_EVENT_TIMERS);
    psx_devices_service_to_now();
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_TIMERS), timers);
    EXPECT_EQ(psx_event_head(), uint32_t(PSX_EVENT_TIMERS));
    EXPECT_EQ(psx_next_service_cycle, timers);
#else
    GTEST_SKIP() << "the queue is held against its devices in checked builds only";
#endif
}

// A reset queue (a load whose image names no queue) is rebuilt from every device at the next
// catch-up, though none of its entries came due.
TEST_F(EventQueueTest, AResetQueueIsRebuiltFromEveryDevice) {
    psx_advance_cycles(1000);
    mmio_write16(0x1F801108, 300);
    mmio_write16(0x1F801104, 0x0058);
    const uint64_t timers = psx_event_cycle(PSX_EVENT_TIMERS);
    const uint64_t vblank = psx_event_cycle(PSX_EVENT_VBLANK);
    ASSERT_NE(timers, PSX_EVENT_NEVER);
    psx_event_queue_reset();
    psx_advance_cycles(10);
    psx_devices_service_to_now();
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_TIMERS), timers);
    EXPECT_EQ(psx_event_cycle(PSX_EVENT_VBLANK), vblank);
    EXPECT_EQ(psx_event_head(), uint32_t(PSX_EVENT_TIMERS));
}

} // namespace
