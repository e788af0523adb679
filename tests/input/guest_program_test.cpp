// A MIPS program built with the guest toolchain reads the pad and writes one memory-card frame
// through the SIO registers, waiting for interrupt 7 after every acknowledged byte; the
// interpreter runs it on the guest clock. The card file on disk must change by that frame alone.
#include <cstring>
#include <string>

#include "input/memcard.h"
#include "input/sio.h"
#include "tests/core/interp_fixture.h"

namespace {

uint32_t get32(const std::string& b, size_t off) {
    uint32_t v = 0;
    if (off + 4 <= b.size()) std::memcpy(&v, b.data() + off, 4);
    return v;
}
uint16_t get16(const std::string& b, size_t off) {
    uint16_t v = 0;
    if (off + 2 <= b.size()) std::memcpy(&v, b.data() + off, 2);
    return v;
}

// The value of a symbol in a little-endian ELF32 file's symbol table, 0 when absent.
uint32_t elf_symbol(const std::string& elf, const char* name) {
    const uint32_t shoff = get32(elf, 0x20);
    const uint16_t shentsize = get16(elf, 0x2E), shnum = get16(elf, 0x30);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t(i) * shentsize;
        if (get32(elf, sh + 4) != 2) continue; // SHT_SYMTAB
        const uint32_t sym_off = get32(elf, sh + 0x10), sym_size = get32(elf, sh + 0x14);
        const size_t str_sh = shoff + size_t(get32(elf, sh + 0x18)) * shentsize;
        const uint32_t str_off = get32(elf, str_sh + 0x10);
        for (uint32_t s = 0; s + 16 <= sym_size; s += 16) {
            const size_t name_at = size_t(str_off) + get32(elf, sym_off + s);
            if (name_at < elf.size() && std::strcmp(elf.c_str() + name_at, name) == 0)
                return get32(elf, sym_off + s + 4);
        }
    }
    return 0;
}

class SioGuestProgramTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        sio_set_legacy_cfg(false);
        sio_init();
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
    const std::string elf = read_file_bytes(CORVANE_GUEST_DIR "/sio_pad_card.elf");
    ASSERT_GT(image.size(), 16u);
    std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
    const uint32_t result = elf_symbol(elf, "sio_result");
    ASSERT_NE(result, 0u);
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
    const std::string after = read_file_bytes(card_file);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == expect) << "the card file holds the new frame and nothing else changed";
}

} // namespace
