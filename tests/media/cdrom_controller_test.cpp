// The controller as a guest sees it on the guest clock: answers, interrupt presentation and
// acknowledgement, queued commands, second responses, seeks and pauses.
#include "cdrom_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CdromControllerTest : public CdromTest {
  protected:
    // Issues a command and returns its first answer: the interrupt type, then the bytes.
    Bytes ask(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        Bytes out{flag()};
        for (uint8_t b : response())
            out.push_back(b);
        ack();
        return out;
    }
};

// One row of the first-answer table. With disc false the drive is mounted empty. want starts with
// the interrupt type, so {5, 0x11, 0x80} reads as INT5 followed by the two response bytes 0x11 and
// 0x80.
struct AnswerCase {
    const char* name;
    bool disc;
    uint8_t cmd;
    std::vector<uint8_t> params;
    Bytes want; // interrupt type, then the response
};

// The answers as the controller documents them; a mounted 1,000-sector image for the disc cases.
TEST_F(CdromControllerTest, FirstAnswersOfTheCommandSet) {
    const std::string iso = write_iso(1000);
    // GetTD times are minute and second in BCD and count the 150 frames before LBA 0. The lead-out
    // of 1,000 sectors is at frame 1,150, which is 15 seconds and 25 frames, hence 0x00, 0x15.
    // Track 1 starts at frame 150, hence 0x00, 0x02. Track 0 is answered like the lead-out.
    const AnswerCase cases[] = {
        {"Getstat", true, 0x01, {}, {3, 0x02}},
        {"Getstat without disc", false, 0x01, {}, {3, 0x10}},
        {"Test 0x20", true, 0x19, {0x20}, {3, 0x94, 0x09, 0x19, 0xC0}},
        {"Test other", true, 0x19, {0x04}, {3, 0x02}},
        {"GetTD lead-out", true, 0x14, {0xAA}, {3, 0x02, 0x00, 0x15}},
        {"GetTD track 0", true, 0x14, {0x00}, {3, 0x02, 0x00, 0x15}},
        {"GetTD track 1", true, 0x14, {0x01}, {3, 0x02, 0x00, 0x02}},
        {"GetTD without disc", false, 0x14, {0x01}, {5, 0x11, 0x80}},
        {"GetTN", true, 0x13, {}, {3, 0x02, 0x01, 0x01}},
        {"GetTN without disc", false, 0x13, {}, {3, 0x10, 0x01, 0x01}},
        {"Getparam", true, 0x0F, {}, {3, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {"ReadN without disc", false, 0x06, {}, {5, 0x11}},
        {"SeekL without disc", false, 0x15, {}, {5, 0x15}},
        {"Play without disc", false, 0x03, {}, {5, 0x11}},
        {"MotorOn with the motor on", true, 0x07, {}, {5, 0x03, 0x20}},
        {"unknown 0x00", true, 0x00, {}, {5, 0x03}},
        {"unknown 0x1F", true, 0x1F, {}, {5, 0x03}},
        {"Setloc two bytes", true, 0x02, {0x00, 0x02}, {3, 0x02}},
        {"GetlocP at rest", true, 0x11, {}, {3, 0x01, 0x01, 0, 0, 0, 0, 0, 0}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No case acknowledges its answer, so each one relies on mount to clear the interrupt left
        // by the case before. A command written with that interrupt still pending would wait
        // instead of answering.
        mount(c.disc ? iso.c_str() : nullptr);
        // Index 0 makes port 2 the parameter FIFO and port 1 the command register. The parameters
        // have to go in first, because the write to port 1 starts the command, and its answer is
        // read below without running the clock.
        reg(0, 0);
        for (uint8_t p : c.params)
            reg(2, p);
        reg(1, c.cmd);
        Bytes got{flag()};
        for (uint8_t b : response())
            got.push_back(b);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(CdromControllerTest, AnImageThatDoesNotOpenLeavesTheDriveEmptyAndSaysSo) {
    write_file("bad.iso", "too short for one sector");
    testing::internal::CaptureStderr();
    // The message is written during the mount, so the capture of stderr has to surround this call.
    mount((dir() / "bad.iso").c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_NE(log.find("cdrom: cannot open the disc image"), std::string::npos) << log;
    command(0x01);
    EXPECT_EQ(response(), Bytes{0x10}) << "shell open";
}

TEST_F(CdromControllerTest, AnInterruptIsPresentedFiveThousandCyclesAfterItIsSet) {
    mount(write_iso(10).c_str());
    command(0x01);
    EXPECT_EQ(flag(), 3) << "the flag is set at once";
    run(4999);
    EXPECT_FALSE(line());
    run(1);
    EXPECT_TRUE(line());
    // Raised once: clearing I_STAT alone does not raise it again.
    i_stat = 0;
    // The flag is still unacknowledged during this run, which lasts four times the presentation
    // delay, so a line driven by the flag's level would show here.
    run(20000);
    EXPECT_FALSE(line());
}

TEST_F(CdromControllerTest, DisabledInterruptTypesAreNeverRaised) {
    mount(write_iso(10).c_str());
    // The enable bits mask the type's value: with only bit 2 on, INT3 (011) never shows and
    // INT5 (101) does.
    reg(0, 1);
    reg(2, 0x04);
    command(0x01);
    run(100000);
    EXPECT_FALSE(line());
    // The mask holds back the line but not the flag: a guest that polls still sees INT3, and it
    // still has to be acknowledged before the next command can run.
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "nothing left to present";
    ack();
    // Command 0x00 is unknown to the controller and is answered with INT5, the type that the
    // enabled bit lets through.
    command(0x00);
    run(5000);
    EXPECT_TRUE(line());
    EXPECT_EQ(flag(), 5);
}

TEST_F(CdromControllerTest, CommandsWaitForTheAcknowledgementAndOnlyTheLastOneWaits) {
    mount(write_iso(10).c_str());
    command(0x01);
    command(0x19, {0x20});
    EXPECT_TRUE(reg(0) & 0x80) << "busy while a command waits";
    // There is one waiting slot. Getparam overwrites the Test command in it, while the Getstat
    // answer stays readable because its INT3 is not yet acknowledged.
    command(0x0F);
    EXPECT_EQ(response(), Bytes{0x02}) << "the first answer stands";
    // The acknowledgement itself starts the waiting command: the new flag and response are checked
    // without any clock cycles in between.
    ack();
    EXPECT_FALSE(reg(0) & 0x80);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00})) << "Getparam replaced Test";
}

TEST_F(CdromControllerTest, SecondResponseWaitsForTheAcknowledgement) {
    mount(write_iso(10).c_str());
    const uint64_t t0 = clock();
    command(0x08); // Stop: INT2 due 30,000 cycles later
    run(100000);
    EXPECT_EQ(flag(), 3) << "INT2 cannot replace an unacknowledged INT3";
    ack();
    EXPECT_EQ(flag(), 2) << "delivered by the acknowledgement";
    EXPECT_EQ(response(), Bytes{0x00}) << "motor off";
    run(4999);
    EXPECT_FALSE(line());
    run(1);
    EXPECT_TRUE(line());
    // The presentation delay counts from the moment the flag becomes 2, not from the cycle on
    // which INT2 fell due: 100,000 + 5,000 = 105,000, where counting from the due time would give
    // 35,000.
    EXPECT_EQ(clock() - t0, 105000u);
}

TEST_F(CdromControllerTest, AcknowledgeBitSixEmptiesTheParameterFifo) {
    mount(write_iso(10).c_str());
    reg(0, 0);
    reg(2, 0x11);
    reg(2, 0x22);
    EXPECT_FALSE(reg(0) & 0x08);
    ack(0x40);
    EXPECT_TRUE(reg(0) & 0x08) << "parameter FIFO empty";
}

// One timing row. divisor goes to cdrom_set_speed, where 0 selects instant seeks. far moves the
// target to LBA 2,100 before the command is issued.
struct TimedCase {
    const char* name;
    uint8_t cmd;
    int divisor;
    bool far;
    uint64_t second_at; // cycles from the command to the second response's flag
};

// Second responses on the guest clock; the first answer is acknowledged as soon as it shows.
TEST_F(CdromControllerTest, SecondResponseTimes) {
    const std::string iso = write_iso(3000);
    // The divisor shortens motor and seek times: 30,000 / 4 = 7,500 and 1,806,336 / 2 = 903,168.
    // GetID is run with divisor 4 and still takes the 33,868 cycles that the identity test below
    // waits for.
    const TimedCase cases[] = {
        {"MotorOn after Stop", 0x07, 1, false, 30000},
        {"MotorOn divisor 4", 0x07, 4, false, 7500},
        {"SeekL near", 0x15, 1, false, 2048},
        {"SeekL far", 0x15, 1, true, 1806336},
        {"SeekP far divisor 2", 0x16, 2, true, 903168},
        {"SeekL far instant", 0x15, 0, true, 17640},
        {"GetID", 0x1A, 4, false, 33868},
        {"Init", 0x0A, 4, false, 131072},
        {"Pause at rest", 0x09, 1, false, 5000},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        mount(iso.c_str());
        // MotorOn is refused with INT5 while the motor runs, so it is stopped first. Both of
        // Stop's interrupts, the INT3 and the INT2 30,000 cycles later, must be acknowledged or
        // MotorOn would wait behind them.
        if (c.cmd == 0x07) {
            command(0x08);
            ack();
            run(30000);
            ack();
        }
        if (c.far) {
            command(0x02, {0x00, 0x30, 0x00}); // LBA 2,100
            ack();
        }
        cdrom_set_speed(c.divisor);
        const uint64_t t0 = clock();
        command(c.cmd);
        ack();
        // The second response sets its flag on its cycle (the flag is clear by then).
        const uint64_t due = c.second_at;
        if (due > 1) run(due - 1);
        EXPECT_EQ(flag(), 0);
        run(1);
        EXPECT_EQ(flag(), 2) << "at " << clock() - t0;
        ack();
    }
}

TEST_F(CdromControllerTest, GetIdAnswersWithTheDiscsIdentityOrAnError) {
    const uint8_t id[4] = {'T', 'E', 'S', 'T'};
    cdrom_set_id_bytes(id);
    mount(write_iso(10).c_str());
    command(0x1A);
    ack();
    run(33868);
    EXPECT_EQ(flag(), 2);
    EXPECT_EQ(response(), (Bytes{0x02, 0x00, 0x20, 0x00, 'T', 'E', 'S', 'T'}));
    ack();
    // Without a disc the first answer is still INT3. The error arrives only as the second
    // response, after the same 33,868 cycles, so a guest has to wait for it to learn that the
    // identification failed.
    mount(nullptr);
    command(0x1A);
    EXPECT_EQ(flag(), 3);
    ack();
    run(33868);
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (Bytes{0x18, 0x80}));
}

// The pause time follows the head's position: (p × 42,596 / 4,500 + 1,124,584) cycles,
// doubled at single speed.
TEST_F(CdromControllerTest, PauseWhileReadingTakesTimeByPosition) {
    mount(write_iso(3000).c_str());
    for (const uint8_t mode : {uint8_t(0x80), uint8_t(0x00)}) {
        SCOPED_TRACE(int(mode));
        command(0x0E, {mode});
        ack();
        command(0x02, {0x00, 0x20, 0x00}); // LBA 1,350
        ack();
        command(0x06);
        ack();
        const int32_t p = 1350;
        // The division truncates before the doubling: 1,350 × 42,596 / 4,500 gives 12,778, so the
        // pause takes 1,137,362 cycles at double speed (mode 0x80) and 2,274,724 at single speed.
        // No clock runs between the read and the pause, so the head is taken to be still at the
        // Setloc target.
        const uint64_t t = (uint64_t(p) * 42596 / 4500 + 1124584) * (mode ? 1 : 2);
        command(0x09);
        EXPECT_EQ(response(), Bytes{0x02}) << "reading cleared";
        ack();
        run(t - 1);
        EXPECT_EQ(flag(), 0);
        run(1);
        EXPECT_EQ(flag(), 2);
        ack();
    }
}

TEST_F(CdromControllerTest, SetlocNeedsThreeParameters) {
    mount(write_iso(3000).c_str());
    command(0x02, {0x00, 0x02, 0x10});
    ack();
    EXPECT_EQ(cdrom_get_setloc_lba(), 10);
    // A short Setloc is acknowledged like a good one but changes nothing. Had the missing frame
    // byte been taken as 0, 00:05:00 would have moved the target to 5 × 75 - 150 = LBA 225.
    command(0x02, {0x00, 0x05});
    EXPECT_EQ(flag(), 3);
    ack();
    EXPECT_EQ(cdrom_get_setloc_lba(), 10);
}

TEST_F(CdromControllerTest, ReinsertReportsAFreshDisc) {
    mount(write_iso(100).c_str());
    command(0x02, {0x00, 0x02, 0x10});
    ack();
    command(0x06);
    ack();
    // The read's own INT3 is already acknowledged, so the flag seen next comes from the
    // reinsertion, which also stops the read in progress.
    debug_force_cd_reinsert();
    EXPECT_EQ(flag(), 3);
    EXPECT_TRUE(response().empty());
    EXPECT_FALSE(cdrom::g_cd.reading);
    ack();
    command(0x01);
    EXPECT_EQ(response(), Bytes{0x02});
}

TEST_F(CdromControllerTest, VolumeMatrixTakesEffectOnlyOnTheApplyBit) {
    mount(nullptr);
    reg(0, 2);
    reg(2, 0x40);
    reg(3, 0x11);
    reg(0, 3);
    reg(1, 0x22);
    reg(2, 0x33);
    // The four writes so far are only held: the first active volume still reads 0x80. Bit 5 of
    // port 3 at index 3 then copies all four. Index 3 takes the last two in reverse, port 1
    // filling entry 3 and port 2 entry 2, so 0x22 ends up behind 0x33.
    EXPECT_EQ(cdrom::g_cd.cd_decode_vol[0], 0x80);
    reg(3, 0x20);
    EXPECT_EQ((Bytes(cdrom::g_cd.cd_decode_vol, cdrom::g_cd.cd_decode_vol + 4)),
              (Bytes{0x40, 0x11, 0x33, 0x22}));
    reg(0, 0);
}

} // namespace
