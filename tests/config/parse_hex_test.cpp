// The hex reader behind every guest address and instruction word of the configuration files.
#include "config/parse_hex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using CorvaneV4::parse_hex;

// Reading stops at the first character that is not a hex digit, so "0x1g" gives 1 and "0xg" gives
// just the leading 0. A minus sign wraps modulo 2^32: -0xFFFFFFFF becomes 0x100000000 - 0xFFFFFFFF
// = 1. Leading zeroes do not count towards the range.
TEST(ParseHex, ReadsLikeAnUnsignedStandardConversionIn32Bits) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"0x80010000", 0x80010000u},
        {"80010000", 0x80010000u},
        {"0XABCDEF", 0xABCDEFu},
        {"abcdef", 0xABCDEFu},
        {"  \t0x10", 0x10u},
        {"0x10 trailing", 0x10u},
        {"0x1g", 0x1u},
        {"+0x20", 0x20u},
        {"-1", 0xFFFFFFFFu},
        {"-0x10", 0xFFFFFFF0u},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"0x", 0u},
        {"0xg", 0u},
        {"00000000000000001", 1u},
        {"-0xFFFFFFFF", 1u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hex(c.text, "t"), c.value) << c.text;
}

// The range applies to the magnitude before the sign: -0x100000000 is refused although it would
// wrap to 0.
TEST(ParseHex, FailsWithTheLabelledMessage) {
    const struct {
        const char* text;
    } cases[] = {{""},    {"   "},         {"zz"},           {"x10"},      {"-"},
                 {"--1"}, {"0x100000000"}, {"-0x100000000"}, {"123456789"}};
    for (const auto& c : cases) {
        try {
            parse_hex(c.text, "game.load_address");
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "config field 'game.load_address': expected hex "
                                             "string, got '" +
                                                 std::string(c.text) + "' (stoul)");
        }
    }
}

} // namespace
