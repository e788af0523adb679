// Lookups on package records, option values, ordered constraints and value encodings.
#include "mods/mod_package.h"
#include "mods/mod_value_encoding.h"
#include "tests/mods/insn_words.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace CorvaneV4;

// Builds an option owned by the feature "main"; a test that needs another owner overwrites
// `feature` afterwards. The label is derived from the id, so "low" becomes "Label of low", which
// lets constraint messages show whether they used a label or fell back on an id.
ModOption package_integer_option(const std::string& id, int64_t min, int64_t max, int64_t step) {
    ModOption o;
    o.feature = "main";
    o.id = id;
    o.label = "Label of " + id;
    o.type = ModOptionType::integer;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

ModFeature package_feature(const std::string& id) {
    ModFeature f;
    f.id = id;
    f.name = "Feature " + id;
    return f;
}

// With range 0..10 and step 5 the allowed values are 0, 5 and 10. "3" is inside the range but off
// a step, while "15" is on a step but above the maximum. The other refused texts are empty or
// spell a number in a second way: "05" and "+5" fail although 5 itself is allowed.
TEST(ModOptionValue, IntegerTextsMustBeCanonicalAndOnAStep) {
    const ModOption o = package_integer_option("speed", 0, 10, 5);
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"0", true},   {"5", true},    {"10", true},  {"3", false},  {"05", false},
                 {"+5", false}, {"15", false},  {"-0", false}, {" 5", false}, {"5 ", false},
                 {"", false},   {"5.0", false}, {"0x5", false}};
    for (const auto& c : cases)
        EXPECT_EQ(valid_option_value(o, c.text), c.valid) << '"' << c.text << '"';
}

TEST(ModOptionValue, IntegerStepsCountFromTheMinimumAcrossTheWholeRange) {
    // max - min does not fit int64: steps must still be counted exactly.
    const ModOption o = package_integer_option("wide", INT64_MIN, INT64_MAX, 2);
    // Steps of 2 from INT64_MIN reach the even numbers. INT64_MAX - 1 lies 2^64 - 2 above the
    // minimum, an even distance, and passes; INT64_MAX lies 2^64 - 1 above it, an odd distance,
    // and fails. Both distances are too large for a signed 64-bit difference.
    EXPECT_TRUE(valid_option_value(o, "-9223372036854775808"));
    EXPECT_TRUE(valid_option_value(o, "9223372036854775806"));
    EXPECT_FALSE(valid_option_value(o, "9223372036854775807"));
    EXPECT_FALSE(valid_option_value(o, "9223372036854775808")); // overflows
    // A step of 0 admits no value at all, not even the minimum, so the check can't divide by the
    // step before ruling out zero.
    ModOption no_step = package_integer_option("n", 0, 10, 0);
    EXPECT_FALSE(valid_option_value(no_step, "0"));
}

TEST(ModOptionValue, BooleanAndChoiceTexts) {
    ModOption b;
    b.type = ModOptionType::boolean;
    for (const char* text : {"true", "false"})
        EXPECT_TRUE(valid_option_value(b, text)) << text;
    // The match is exact: case, a trailing space and numeric spellings all count as differences.
    for (const char* text : {"True", "1", "yes", "", "true "})
        EXPECT_FALSE(valid_option_value(b, text)) << text;
    ModOption c;
    c.type = ModOptionType::choice;
    // Each choice pairs the stored value with its display text. Only the stored value is accepted,
    // in its exact case.
    c.choices = {{"en", "English"}, {"fr", "French"}};
    EXPECT_TRUE(valid_option_value(c, "fr"));
    EXPECT_FALSE(valid_option_value(c, "French"));
    EXPECT_FALSE(valid_option_value(c, "EN"));
}

// Both options have the id "speed", so the feature is the only thing that tells them apart. Their
// different maxima, 1 and 9, reveal which record a lookup returned.
TEST(ModPackageLookups, OptionsBelongToTheirFeature) {
    ModPackage p;
    p.features = {package_feature("main"), package_feature("extra")};
    p.options = {package_integer_option("speed", 0, 1, 1)};
    p.options.push_back(package_integer_option("speed", 0, 9, 1));
    p.options.back().feature = "extra";
    ASSERT_NE(find_feature(p, "extra"), nullptr);
    EXPECT_EQ(find_feature(p, "Extra"), nullptr);
    EXPECT_EQ(find_option(p, "main", "speed")->max, 1);
    EXPECT_EQ(find_option(p, "extra", "speed")->max, 9);
    EXPECT_EQ(find_option(p, "missing", "speed"), nullptr);
    // A prefix of an id is not a match.
    EXPECT_EQ(find_option(p, "main", "spee"), nullptr);
}

// The constraint names three options but the package holds only two, so "gone" exercises the path
// where no label can be found. SetUp() runs on a new fixture for each test, so a test may change
// direction, kind or the option list without affecting the next.
class OrderedConstraint : public ::testing::Test {
  protected:
    void SetUp() override {
        package.features = {package_feature("main")};
        package.options = {package_integer_option("low", 0, 10, 1),
                           package_integer_option("high", 0, 10, 1)};
        constraint.feature = "main";
        constraint.options = {"low", "high", "gone"};
    }
    // The map is taken by value because operator[] needs a mutable map and inserts an empty string
    // for an id that isn't there. An option left out of `values` therefore reads as "". `message`
    // may be null when the caller expects success.
    bool check(std::map<std::string, std::string> values, std::string* message) {
        return constraint_satisfied(
            package, constraint, [&](const std::string& id) { return values[id]; }, message);
    }
    ModPackage package;
    ModConstraint constraint;
};

TEST_F(OrderedConstraint, NamesTheLabelsOfTheFirstBrokenPair) {
    std::string message;
    // Neighbours are compared pairwise in list order. Here 7 <= 3 fails at the first pair, while
    // the second pair, 3 <= 9, would hold.
    EXPECT_FALSE(check({{"low", "7"}, {"high", "3"}, {"gone", "9"}}, &message));
    EXPECT_EQ(message, "Label of low must be less than or equal to Label of high");
    // Equal neighbours satisfy either direction; the last check below shows the same for
    // nonincreasing order.
    EXPECT_TRUE(check({{"low", "3"}, {"high", "3"}, {"gone", "3"}}, nullptr));
    // An option the package does not have is named by its id.
    EXPECT_FALSE(check({{"low", "1"}, {"high", "3"}, {"gone", "2"}}, &message));
    EXPECT_EQ(message, "Label of high must be less than or equal to gone");
    // Reversing the direction makes 1 followed by 3 the broken pair, although those same two
    // values were in order above.
    constraint.direction = ModConstraintDirection::nonincreasing;
    EXPECT_FALSE(check({{"low", "1"}, {"high", "3"}, {"gone", "0"}}, &message));
    EXPECT_EQ(message, "Label of low must be greater than or equal to Label of high");
    EXPECT_TRUE(check({{"low", "3"}, {"high", "3"}, {"gone", "-1"}}, nullptr));
}

TEST_F(OrderedConstraint, NonIntegersShortListsAndOtherKinds) {
    std::string message;
    // Read as a number, "03" would keep the order 1, 3, 4. It is refused for its spelling, so the
    // message speaks of a non-integer value and not of a broken order.
    EXPECT_FALSE(check({{"low", "1"}, {"high", "03"}, {"gone", "4"}}, &message));
    EXPECT_EQ(message, "constraint references a non-integer value");
    // A single option forms no pair, so its text is not examined and even "not a number" passes.
    constraint.options = {"low"};
    EXPECT_TRUE(check({{"low", "not a number"}}, nullptr));
    // The list still holds only "low". Under this kind the answer is false, so the pass for short
    // lists must stay limited to ordered constraints.
    constraint.kind = ModConstraintKind::requires_feature;
    EXPECT_FALSE(check({}, &message));
}

// Both ends of the range must fit after the addend is applied: 1..256 with -1 becomes 0..255 and
// fits u8, while 0..255 with 1 becomes 1..256 and does not. In the last two rows, 10 + INT64_MAX
// and INT64_MIN - 1 leave int64 altogether; the answer must be false, not the result of a wrapped
// sum.
TEST(ModValueEncoding, RangeFitsEveryEncodingWithoutOverflow) {
    const struct {
        int64_t min, max, addend;
        ModValueEncoding encoding;
        bool fits;
    } cases[] = {
        {0, 255, 0, ModValueEncoding::u8, true},
        {0, 300, 0, ModValueEncoding::u8, false},
        {0, 255, 1, ModValueEncoding::u8, false},
        {1, 256, -1, ModValueEncoding::u8, true},
        {-1, 5, 0, ModValueEncoding::u8, false},
        {0, 65535, 0, ModValueEncoding::u16le, true},
        {0, 65536, 0, ModValueEncoding::u16le, false},
        {0, 0xFFFFFFFF, 0, ModValueEncoding::u32le, true},
        {0, 0x100000000, 0, ModValueEncoding::mips_lui_ori_u32, false},
        {0, 10, INT64_MAX, ModValueEncoding::u32le, false},
        {INT64_MIN, 0, -1, ModValueEncoding::u32le, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded_range_fits(c.min, c.max, c.addend, c.encoding), c.fits)
            << c.min << ".." << c.max << " + " << c.addend;
}

// A pair is linked when the lui comes first and its target register is both the source and the
// destination of the ori. A mismatch in either ori register breaks the link, as does a swapped
// order or another opcode in either place. Register zero is refused even when all the names match,
// since MIPS discards writes to it and the pair could not build a value.
TEST(ModValueEncoding, LinkedLuiOriGuardOnAssembledWords) {
    using mods_test::guard_bytes;
    const struct {
        const char* first;
        const char* second;
        bool linked;
    } cases[] = {
        {"lui_a0", "ori_a0_a0", true},    {"lui_at", "ori_at_at", true},
        {"lui_ra", "ori_ra_ra", true},    {"lui_a0", "ori_a1_a0", false},
        {"lui_a0", "ori_a0_a1", false},   {"lui_zero", "ori_zero_zero", false},
        {"lui_a0", "addiu_a0_a0", false}, {"lw_a0", "ori_a0_a0", false},
        {"ori_a0_a0", "lui_a0", false},   {"lui_at", "ori_a0_a0", false},
    };
    // The temporary returned by guard_bytes() lives until the end of the full expression, so its
    // data() pointer stays valid during the call.
    for (const auto& c : cases)
        EXPECT_EQ(linked_lui_ori_guard(guard_bytes(c.first, c.second).data()), c.linked)
            << c.first << " + " << c.second;
}

TEST(ModValueEncoding, LuiOriWriteKeepsOpcodesAndRegisters) {
    const auto guard = mods_test::guard_bytes("lui_ra", "ori_ra_ra");
    std::vector<uint8_t> bytes(guard.begin(), guard.end());
    // The value is split across the two immediates: 0x80012345 gives 0x8001 to the lui and 0x2345
    // to the ori.
    ASSERT_TRUE(encode_option_value(ModValueEncoding::mips_lui_ori_u32, 0x80012345, bytes, 0));
    // Re-read as instruction words: the immediates change, nothing else does.
    const uint32_t lui = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    // Bytes are stored lowest first. The top byte is widened to uint32_t before the shift, which
    // keeps a set high bit out of the sign bit of an int.
    const uint32_t ori = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    // The mask keeps the upper half of the word, where MIPS immediate instructions hold opcode and
    // registers. The ori zero-extends its immediate, so the upper half of the value needs no carry
    // correction.
    EXPECT_EQ(lui, (mods_test::insn_word("lui_ra") & 0xFFFF0000u) | 0x8001);
    EXPECT_EQ(ori, (mods_test::insn_word("ori_ra_ra") & 0xFFFF0000u) | 0x2345);
    const std::vector<uint8_t> before = bytes;
    // 0x100000000 needs 33 bits. The refusal must come before any byte is stored, so the buffer
    // still equals the copy taken above.
    EXPECT_FALSE(encode_option_value(ModValueEncoding::mips_lui_ori_u32, 0x100000000, bytes, 0));
    EXPECT_EQ(bytes, before);
}

TEST(ModValueEncoding, LittleEndianWritesStayInsideTheGuard) {
    // The 0xEE filler makes a write outside the intended range visible.
    std::vector<uint8_t> bytes(6, 0xEE);
    // Four bytes at offset 2 occupy 2..5, exactly up to the end of the six-byte buffer.
    ASSERT_TRUE(encode_option_value(ModValueEncoding::u32le, 0x11223344, bytes, 2));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEE, 0xEE, 0x44, 0x33, 0x22, 0x11}));
    ASSERT_TRUE(encode_option_value(ModValueEncoding::u16le, 0xABCD, bytes, 0));
    EXPECT_EQ(bytes[0], 0xCD);
    EXPECT_EQ(bytes[1], 0xAB);
    // Two bytes at offset 5 would need index 6, one past the end, so the write is refused whatever
    // the value is.
    EXPECT_FALSE(encode_option_value(ModValueEncoding::u16le, 1, bytes, 5));
    // Here the offset is fine and the value is the reason: 256 exceeds one byte.
    EXPECT_FALSE(encode_option_value(ModValueEncoding::u8, 256, bytes, 0));
}

TEST(ModValueEncoding, NamesOfEncodingsAndPredicates) {
    ModValueEncoding e{};
    EXPECT_TRUE(parse_value_encoding("mips_lui_ori_u32", &e));
    EXPECT_EQ(e, ModValueEncoding::mips_lui_ori_u32);
    for (const char* bad : {"U8", "u16", "u32be", ""})
        EXPECT_FALSE(parse_value_encoding(bad, &e)) << bad;
    ModIntegerPredicateOp op{};
    const char* names[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(parse_integer_predicate_op(names[i], &op));
        // The names are listed in enumerator order, so "eq" must be 0 and "ge" must be 5.
        // Reordering the enum breaks this check even if parsing by name still works.
        EXPECT_EQ(static_cast<int>(op), i);
    }
    EXPECT_FALSE(parse_integer_predicate_op("==", &op));
}

} // namespace
