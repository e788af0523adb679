// A MIPS program built with the guest toolchain reads the pad and writes one memory-card frame
// through the SIO registers, waiting for interrupt 7 after every acknowledged byte; the
// interpreter runs it on the guest clock. The card file on disk must change by that frame alone.
#include <cstring>
#include <string>

#include "input/memcard.h"
#include "input/sio.h"
#include "tests/core/interp_fixture.h"

namespace {

constexpr uint32_t kResult = 0x80120000u; // where the program leaves what it read and sent

class SioGuestProgramTest : public InterpTest {
  protected:
    void SetUp() override {
        sio_set_legacy_cfg(false);
        InterpTest::SetUp();
        MemcardSlotPaths p{};
        p.slot[0].enabled = 1;
        memcard_init_slots(dir().c_str(), &p);
    }
    void TearDown() override {
        sio_init();
        MemcardSlotPaths none{};
        memcard_init_slots("", &none);
        InterpTest::TearDown();
    }
};

TEST_F(SioGuestProgramTest, ReadsThePadAndWritesACardFrame) {
    sio_set_pad_connected(0, true);
    sio_set_pad_state_slot(0, 0x6FF7); // start, circle and cross held
    const std::string card_file = (dir() / "card1.mcd").string();
    const std::string before = read_file_bytes(card_file);
    ASSERT_EQ(before.size(), size_t(MEMCARD_SIZE));
    uint32_t irq_seq_before = sio_get_irq_ring(nullptr, nullptr);

    const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/sio_pad_card.bin");
    ASSERT_GT(image.size(), 16u);
    std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
    const uint32_t result = kResult;
    const uint64_t start = psx_cycle_count;
    ASSERT_GE(run(kCode, kRet, 1000), 1);
    ASSERT_EQ(cpu.pc, kRet);
    EXPECT_EQ(int32_t(cpu.gpr[2]), 0) << "the program's failure code";

    EXPECT_EQ(word_at(result + 0), 0x41u) << "a digital pad";
    EXPECT_EQ(word_at(result + 4), 0x6FF7u);
    EXPECT_EQ(word_at(result + 8), 0x08u) << "the card's FLAG before its first command";
    EXPECT_EQ(word_at(result + 12), uint32_t('G'));
    const uint32_t acked = 4 + 137; // every byte but the last of each exchange
    EXPECT_EQ(word_at(result + 16), acked);
    EXPECT_EQ(sio_get_irq_ring(nullptr, nullptr) - irq_seq_before, acked);
    // Each byte takes at least its shift time on the guest clock.
    EXPECT_GE(psx_cycle_count - start, uint64_t(5 + 138) * SIO_SHIFT_CYCLES);

    std::string expect = before;
    for (int i = 0; i < 128; ++i)
        expect[0x41 * 128 + i] = char(uint8_t(i * 5 ^ 0xA5));
    memcard_flush_all(); // what the writer thread has not written yet
    const std::string after = read_file_bytes(card_file);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == expect) << "the card file holds the new frame and nothing else changed";
}

} // namespace
