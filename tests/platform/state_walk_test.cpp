// The savestate field walk: one walk function sizes, saves and loads the same bytes; integers are
// little-endian at any width and sign; a blob too short stops the walk and says so.
#include "platform/state_walk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum class Mode : uint16_t { Off = 0, On = 0xBEEF };

struct WalkRecord {
    uint8_t a = 0;
    int16_t b = 0;
    uint32_t c = 0;
    int64_t d = 0;
    bool e = false;
    Mode f = Mode::Off;
    int8_t narrow = 0; // stored in two bytes
    uint16_t table[3] = {};
    char text[4] = {};
    uint32_t added = 7; // a field layout 1 added; layout 0 leaves its default

    void walk(auto& w) {
        w.le(a);
        w.le(b);
        w.le(c);
        w.le(d);
        w.le(e);
        w.le(f);
        w.le_as(narrow, 2);
        w.le_array(table);
        w.bytes(text, sizeof text);
        static const uint8_t kReserved[3] = {0xAA, 0xBB, 0xCC};
        w.skip(kReserved, sizeof kReserved);
        if (w.version >= 1) w.le(added);
    }
};

WalkRecord sample() {
    WalkRecord r;
    r.a = 0x12;
    r.b = -2;
    r.c = 0xA1B2C3D4u;
    r.d = -0x0102030405060708LL;
    r.e = true;
    r.f = Mode::On;
    r.narrow = -3;
    r.table[0] = 1;
    r.table[1] = 0x8000;
    r.table[2] = 0xFFFF;
    std::memcpy(r.text, "wlk", 4);
    r.added = 0x55667788u;
    return r;
}

std::vector<uint8_t> save(WalkRecord r, uint32_t version) {
    std::vector<uint8_t> out(state_walk_count([&](auto& w) { r.walk(w); }, version));
    EXPECT_TRUE(state_walk_save([&](auto& w) { r.walk(w); }, out.data(), out.size(), version));
    return out;
}

TEST(StateWalkTest, SavesLittleEndianBytesAndLoadsThemBack) {
    const std::vector<uint8_t> expected = {
        0x12,                                           // a
        0xFE, 0xFF,                                     // b = -2
        0xD4, 0xC3, 0xB2, 0xA1,                         // c
        0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, // d
        0x01,                                           // e
        0xEF, 0xBE,                                     // f
        0xFD, 0xFF,                                     // narrow = -3 in two bytes
        0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF,             // table
        'w',  'l',  'k',  0x00,                         // text
        0xAA, 0xBB, 0xCC,                               // reserved
        0x88, 0x77, 0x66, 0x55,                         // added (layout 1)
    };
    const std::vector<uint8_t> bytes = save(sample(), 1);
    EXPECT_EQ(bytes, expected);

    WalkRecord back;
    ASSERT_TRUE(state_walk_load([&](auto& w) { back.walk(w); }, bytes.data(), bytes.size(), 1));
    const WalkRecord want = sample();
    EXPECT_EQ(back.a, want.a);
    EXPECT_EQ(back.b, want.b);
    EXPECT_EQ(back.c, want.c);
    EXPECT_EQ(back.d, want.d);
    EXPECT_EQ(back.e, want.e);
    EXPECT_EQ(back.f, want.f);
    EXPECT_EQ(back.narrow, want.narrow);
    EXPECT_EQ(std::memcmp(back.table, want.table, sizeof back.table), 0);
    EXPECT_STREQ(back.text, "wlk");
    EXPECT_EQ(back.added, want.added);
}

TEST(StateWalkTest, AnOlderLayoutIsWalkedAtItsOwnVersion) {
    const std::vector<uint8_t> older = save(sample(), 0);
    EXPECT_EQ(older.size(), save(sample(), 1).size() - 4);
    WalkRecord back;
    EXPECT_TRUE(state_walk_load([&](auto& w) { back.walk(w); }, older.data(), older.size(), 0));
    EXPECT_EQ(back.c, sample().c);
    EXPECT_EQ(back.added, 7u) << "a field the older layout lacks keeps its default";
    // The same bytes read as the newer layout run out before its last field.
    WalkRecord wrong;
    EXPECT_FALSE(state_walk_load([&](auto& w) { wrong.walk(w); }, older.data(), older.size(), 1));
}

TEST(StateWalkTest, ABlobOfTheWrongLengthStopsTheWalk) {
    const std::vector<uint8_t> bytes = save(sample(), 1);
    for (size_t cut : {size_t(0), size_t(1), size_t(6), bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        WalkRecord r;
        StateLoadWalk w;
        w.data = bytes.data();
        w.size = cut;
        w.version = 1;
        r.walk(w);
        EXPECT_FALSE(w.ok);
        EXPECT_LE(w.at, cut) << "nothing read past the end";
    }
    // Longer than the walk: every field fits, but the blob is not wholly taken.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    WalkRecord r;
    EXPECT_FALSE(state_walk_load([&](auto& w) { r.walk(w); }, longer.data(), longer.size(), 1));
    // Saving into too small a buffer writes nothing past it.
    std::vector<uint8_t> small(10, 0x5A);
    WalkRecord s = sample();
    EXPECT_FALSE(state_walk_save([&](auto& w) { s.walk(w); }, small.data(), 8, 1));
    EXPECT_EQ(small[8], 0x5A);
    EXPECT_EQ(small[9], 0x5A);
}

} // namespace
