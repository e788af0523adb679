// The card transaction log, the hand-off watch and the card-wait workaround: when it is on, its
// limits (32 refused mask clears in a row, 128 pulses at least 17,640 cycles apart), and that
// nothing forces an interrupt while it is off.
#include "sio_fixture.h"

namespace {

using namespace sio_test;

// Puts guest RAM into the state of a card routine waiting for its interrupt, breaks off a card
// read, and checks how the port reacts: log entries, interrupt 7 and its mask, held frames,
// deferred thread switches. The workaround's switch is a process-wide setting that a cached
// environment variable can override, so tests set the switch, the card and the RAM words before
// torn_read, and TearDown undoes the switch. Log checks take handoff_count first and then look at
// what was added since.
constexpr uint32_t kWaitState = 0x0A6C10, kWaitFlag = 0x0B4E30, kDoneFlag = 0x0B4E38;

// Copies straight into guest RAM at an offset, not through a bus access, so no device is caught
// up.
void guest_word(uint32_t off, uint32_t v) {
    std::memcpy(ram + off, &v, 4);
}

class CardWorkaroundTest : public SioTest {
  protected:
    void SetUp() override {
        SioTest::SetUp();
        interrupt_write_mask_masked(0, 0xFFFFFFFFu, 32);
    }
    void TearDown() override {
        unsetenv("PSX_OXL_CARD_UNSTICK");
        psx_env_reset_cache();
        sio_set_card_unstick_wanted(false);
        SioTest::TearDown();
    }
    static void env(const char* v) {
        if (v)
            setenv("PSX_OXL_CARD_UNSTICK", v, 1);
        else
            unsetenv("PSX_OXL_CARD_UNSTICK");
        psx_env_reset_cache();
    }
    // The game's card routine waiting for its interrupt.
    static void game_waits() {
        // State 0 counts as waiting because it is not negative; a negative state or a set done
        // flag ends the condition, as two tests below rely on.
        guest_word(kWaitState, 0);
        guest_word(kWaitFlag, 1);
        guest_word(kDoneFlag, 0);
    }
    // A read abandoned right after its command byte.
    void torn_read() {
        // Three of the 140 bytes a full read takes, so the deselect cuts the command off. Needs a
        // card in port 0.
        select(0);
        answers({0x81, 'R', 0x00});
        deselect();
    }
    static int32_t handoff_count() {
        int32_t idx = 0, count = 0;
        sio_get_card_handoff(&idx, &count);
        return count;
    }
    // Entries of one kind written since the ring held `first` entries (fewer than the ring).
    static std::vector<SioCardHandoffEntry> handoffs_since(int32_t first, uint8_t kind) {
        int32_t idx = 0, count = 0;
        const SioCardHandoffEntry* ring = sio_get_card_handoff(&idx, &count);
        EXPECT_LE(count - first, SIO_HANDOFF_RING);
        std::vector<SioCardHandoffEntry> out;
        // Entry n lives at n modulo the ring size, so counting on from the mark works across a
        // wrap. Beyond one ring's worth, overwritten entries would be counted twice, which the
        // check above reports.
        for (int32_t n = first; n < count; ++n)
            if (ring[n % SIO_HANDOFF_RING].kind == kind) out.push_back(ring[n % SIO_HANDOFF_RING]);
        return out;
    }
};

TEST_F(CardWorkaroundTest, SwitchFollowsTheGameUnlessTheEnvironmentSays) {
    struct Case {
        const char* env;
        bool game, on;
    } cases[] = {{nullptr, false, false}, {nullptr, true, true}, {"1", false, true},
                 {"0", true, false},      {"", true, true},      {"0x", true, false}};
    for (const Case& c : cases) {
        env(c.env);
        sio_set_card_unstick_wanted(c.game);
        EXPECT_EQ(sio_card_unstick_enabled(), c.on) << (c.env ? c.env : "unset") << c.game;
    }
}

TEST_F(CardWorkaroundTest, CompletedReadIsLogged) {
    cards(true, false);
    select(0);
    // Bytes 4 and 5 carry the sector, high byte first: 0x01, 0x23 is sector 0x123. Ten header
    // bytes plus 130 more (128 data, checksum, end byte) make the 140 expected below.
    std::vector<uint8_t> read{0x81, 'R', 0, 0, 0x01, 0x23, 0, 0, 0, 0};
    read.insert(read.end(), 130, 0);
    answers(read);
    int32_t idx = 0, open = 1;
    void* base = nullptr;
    const uint32_t seq = sio_get_card_txns(&base, &idx, &open);
    ASSERT_GT(seq, 0u);
    // idx is the slot written next, so the newest entry is one before it; adding the ring size
    // first keeps idx 0 from going to -1.
    const SioCardTxn& t = static_cast<SioCardTxn*>(base)[(idx + SIO_TXN_RING - 1) % SIO_TXN_RING];
    EXPECT_EQ(open, 0);
    EXPECT_EQ(t.close_reason, SIO_TXN_COMPLETED);
    EXPECT_EQ(t.byte_count, 140);
    EXPECT_EQ(t.sector, 0x123);
    EXPECT_EQ(t.cmd, 'R');
    EXPECT_EQ(t.select_acks, 1);
    EXPECT_EQ(t.received[139], 'G');
    uint8_t burst[80];
    // Filled with a non-zero pattern so that the zeros checked below must have been written by the
    // call.
    std::memset(burst, 0xAA, sizeof burst);
    sio_get_burst_stats(burst);
    EXPECT_EQ(std::vector<uint8_t>(burst, burst + 80), std::vector<uint8_t>(80, 0));
}

TEST_F(CardWorkaroundTest, TornReadArmsTheWatchAndPulsesAtOnce) {
    sio_set_card_unstick_wanted(true);
    cards(true, false);
    game_waits();
    const int32_t first = handoff_count();
    torn_read();
    EXPECT_TRUE(sio_card_handoff_armed());
    EXPECT_EQ(handoffs_since(first, SIO_HANDOFF_PROBE_ABORT).size(), 1u);
    EXPECT_EQ(handoffs_since(first, SIO_HANDOFF_NEST_IRQ_PULSE).size(), 1u);
    EXPECT_NE(i_stat & kLine7, 0u);
    EXPECT_NE(i_mask & kLine7, 0u) << "the mask keeps line 7";
    EXPECT_TRUE(sio_should_defer_thread_switch());
}

TEST_F(CardWorkaroundTest, MaskHoldGivesWayAfter32RefusalsInARow) {
    sio_set_card_unstick_wanted(true);
    cards(true, false);
    game_waits();
    torn_read();
    // One set and one clear per round. The set does not restart the count, or held would reach the
    // loop's limit of 40; the 33rd clear gets through and breaks out with 32.
    int held = 0;
    for (int i = 0; i < 40; ++i) {
        interrupt_write_mask_masked(kLine7, 0xFFFFFFFFu, 32);
        interrupt_write_mask_masked(0, 0xFFFFFFFFu, 32);
        if (i_mask & kLine7)
            held++;
        else
            break;
    }
    EXPECT_EQ(held, 32) << "the 33rd clear goes through";
    guest_word(kDoneFlag, 1); // the condition ends: the budget starts again
    interrupt_write_mask_masked(kLine7, 0xFFFFFFFFu, 32);
    interrupt_write_mask_masked(0, 0xFFFFFFFFu, 32);
    EXPECT_EQ(i_mask & kLine7, 0u);
    // The wait is back on; without a restarted budget, which was used up above, the next clear
    // would go through as well.
    guest_word(kDoneFlag, 0);
    interrupt_write_mask_masked(kLine7, 0xFFFFFFFFu, 32);
    interrupt_write_mask_masked(0, 0xFFFFFFFFu, 32);
    EXPECT_NE(i_mask & kLine7, 0u) << "a fresh budget";
}

TEST_F(CardWorkaroundTest, PulsesAreSpacedAndStopAfter128) {
    sio_set_card_unstick_wanted(true);
    cards(true, false);
    game_waits();
    const int32_t first = handoff_count();
    torn_read();
    // 1600 steps of 2205 cycles cover 200 spacings, so it is the limit of 128 that ends the
    // pulses, not the loop. Eight pump calls per spacing also show that calling early adds none.
    for (int i = 0; i < 200 * 8; ++i) {
        sio_oxl_card_unstick_pump();
        wait(17640 / 8);
        istat();
    }
    const std::vector<SioCardHandoffEntry> pulses = handoffs_since(first, SIO_HANDOFF_UNSTICK);
    EXPECT_EQ(pulses.size(), 128u);
    for (size_t i = 1; i < pulses.size(); ++i)
        EXPECT_GE(pulses[i].cycle - pulses[i - 1].cycle, 17640u) << i;
}

TEST_F(CardWorkaroundTest, PulsesStopWhenTheGameIsDone) {
    sio_set_card_unstick_wanted(true);
    cards(true, false);
    game_waits();
    torn_read();
    guest_word(kWaitState, 0xFFFFFFFFu); // negative: no card operation waits
    // Longer than the 17,640-cycle spacing, so a pulse missing below is due to the ended wait. The
    // bit left by the first pulse is then cleared to make a new one visible.
    wait(20000);
    i_stat &= ~kLine7;
    sio_oxl_card_unstick_pump();
    EXPECT_EQ(i_stat & kLine7, 0u);
}

TEST_F(CardWorkaroundTest, PresentHoldAndThreadSwitchDeferral) {
    cards(true, false);
    EXPECT_FALSE(sio_hold_present_for_card()) << "no card transfer";
    EXPECT_FALSE(sio_should_defer_thread_switch());
    select(0);
    answers({0x81, 'R', 0x00});
    EXPECT_TRUE(sio_should_defer_thread_switch()) << "a card interrupt was delivered";
    EXPECT_TRUE(sio_hold_present_for_card());
    // This wait and the one-cycle wait after it pin the limit exactly: held one cycle short of it,
    // released on the cycle itself.
    wait(PSX_SIO_STALL_HOLD_CYCLES - 1);
    EXPECT_TRUE(sio_hold_present_for_card()) << "held while the transfer may still progress";
    wait(1);
    EXPECT_FALSE(sio_hold_present_for_card()) << "no progress for ten frames";
    answers({0x00});
    EXPECT_TRUE(sio_hold_present_for_card()) << "progress starts the hold again";
    deselect();
    EXPECT_FALSE(sio_hold_present_for_card());
    EXPECT_TRUE(sio_should_defer_thread_switch()) << "the last card interrupt is recent";
    wait(SIO_CARD_DEFER_CYCLES);
    EXPECT_FALSE(sio_should_defer_thread_switch());
}

// A frame interrupt never cuts a card transfer that still moves: a frame that falls due in one
// waits for it, a byte exchanged starts the ten frames again, and a transfer that has moved no
// byte for ten frames, or one that is over, holds nothing.
TEST_F(CardWorkaroundTest, AFrameWaitsForACardTransferThatStillMoves) {
    // The last exchange's own cycles lie well inside this.
    constexpr uint32_t kMargin = 20000;
    // Up to `cycles` after `since`, from wherever the clock is.
    auto wait_until = [this](uint64_t since, uint32_t cycles) {
        // The target must not lie in the past: the unsigned difference would wrap into a huge
        // wait.
        wait(uint32_t(since + cycles - psx_cycle_count));
    };
    cards(true, false);
    select(0);
    answers({0x81, 'R', 0x00});
    ASSERT_TRUE(sio_card_protocol_active());
    const uint64_t first_bytes = psx_cycle_count;
    const uint64_t before = interrupts_vblank_raise_count();
    wait(interrupts_cycles_to_vblank());
    EXPECT_EQ(interrupts_vblank_raise_count(), before) << "the frame waits for the transfer";
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u) << "and stays due";
    wait_until(first_bytes, PSX_SIO_STALL_HOLD_CYCLES - kMargin);
    EXPECT_EQ(interrupts_vblank_raise_count(), before) << "not yet ten frames without a byte";
    answers({0x00});
    const uint64_t last_byte = psx_cycle_count;
    // By the end of this wait nearly two holds have passed since first_bytes, so a hold counted
    // from the first bytes would have run out.
    wait_until(last_byte, PSX_SIO_STALL_HOLD_CYCLES - kMargin);
    EXPECT_EQ(interrupts_vblank_raise_count(), before) << "a byte holds it ten frames more";
    wait_until(last_byte, PSX_SIO_STALL_HOLD_CYCLES + kMargin);
    EXPECT_GT(interrupts_vblank_raise_count(), before) << "ten frames without a byte";
    EXPECT_NE(interrupts_cycles_to_vblank(), 0u) << "every frame that was due is raised";

    answers({0x00});
    const uint64_t moving = interrupts_vblank_raise_count();
    wait(interrupts_cycles_to_vblank());
    EXPECT_EQ(interrupts_vblank_raise_count(), moving) << "held again once the transfer moves";
    deselect();
    // One cycle is enough: the frame has been due since the wait above and was held back by the
    // transfer alone.
    wait(1);
    EXPECT_EQ(interrupts_vblank_raise_count(), moving + 1) << "a transfer given up holds nothing";
}

TEST_F(CardWorkaroundTest, OffNothingIsForced) {
    // Both ways of being off: no variable and no wish, then "0" against a wish. The cast gives the
    // list a single element type.
    for (const char* e : {static_cast<const char*>(nullptr), "0"}) {
        env(e);
        sio_set_card_unstick_wanted(e != nullptr); // "0" wins over the game's wish
        cards(true, false);
        game_waits();
        i_stat = 0;
        torn_read();
        EXPECT_EQ(i_stat & kLine7, 0u);
        for (int i = 0; i < 4; ++i) {
            wait(20000);
            sio_oxl_card_unstick_pump();
        }
        EXPECT_EQ(i_stat & kLine7, 0u) << "no pulse";
        interrupt_write_mask_masked(kLine7, 0xFFFFFFFFu, 32);
        interrupt_write_mask_masked(0, 0xFFFFFFFFu, 32);
        EXPECT_EQ(i_mask & kLine7, 0u) << "no hold";
        EXPECT_TRUE(sio_card_handoff_armed()) << "the watch still records";
    }
}

} // namespace
