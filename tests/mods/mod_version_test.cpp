// Version texts, their order and version ranges.
#include "mods/mod_version.h"

#include <gtest/gtest.h>

namespace {

using namespace CorvaneV4;

// The numbers and the pre-release are compared for valid rows only. Leading zeros drop out
// (01.002.0003 reads as 1, 2, 3), and the first dash alone splits off the pre-release, so 1.2.3--
// leaves "-". A number one past INT64_MAX makes the whole text invalid instead of wrapping.
TEST(ModVersion, ParseTable) {
    const struct {
        const char* text;
        bool valid;
        int64_t major, minor, patch;
        const char* prerelease;
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"01.002.0003", true, 1, 2, 3, ""},
        {"1.2.3-beta.1", true, 1, 2, 3, "beta.1"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"1.2.3-rc-1.x", true, 1, 2, 3, "rc-1.x"},
        {"1.2.3--", true, 1, 2, 3, "-"},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
        {"9223372036854775808.0.0", false, 0, 0, 0, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},
        {"1.2.3+build", false, 0, 0, 0, ""},
        {"v1.2.3", false, 0, 0, 0, ""},
        {"1..3", false, 0, 0, 0, ""},
        {"+1.2.3", false, 0, 0, 0, ""},
        {" 1.2.3", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        // A version names a folder: the pre-release may not smuggle in path syntax.
        {"1.2.3-../../x", false, 0, 0, 0, ""},
        {"1.2.3-a/b", false, 0, 0, 0, ""},
        {"1.2.3-a\\b", false, 0, 0, 0, ""},
        {"1.2.3-c:x", false, 0, 0, 0, ""},
        {"1.2.3-a b", false, 0, 0, 0, ""},
        {"1.2.3-rc+1", false, 0, 0, 0, ""},
        {"1.2.3-\x7f", false, 0, 0, 0, ""},
        {"1.2.3-\t", false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since the checks below print only the differing values.
        SCOPED_TRACE(c.text);
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid);
        // The zeros in an invalid row are fillers: this test sets no rule for the parts of a
        // failed parse.
        if (!c.valid) continue;
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.prerelease, c.prerelease);
    }
    // The explicit length of 9 keeps the NUL and the b after it in the string. As a table row, a
    // plain const char*, the text would end at the NUL and only 1.2.3-a would be tested.
    EXPECT_FALSE(parse_semver(std::string("1.2.3-a\0b", 9)).valid);
}

// Cuts a comparison result down to -1, 0 or 1, so the table fixes the direction and not the size:
// 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(ModVersion, OrderTable) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"1.0.0-beta", "1.0.0", -1},
        {"1.0.0-rc.10", "1.0.0-rc.9", -1}, // pre-releases compare as bytes
        {"1.0.0-rc", "1.0.0-rc.1", -1},    // a proper prefix ranks first
        {"1.2.3", "1.2.3", 0},
        {"01.2.3", "1.2.3", 0},
        {"1.2.3-", "1.2.3", 0}, // an empty pre-release is no pre-release
        {"2.0.0", "10.0.0", -1},
        {"0.0.9", "0.1.0", -1},
        {"9223372036854775807.0.0", "1.0.0", 1},
        {"abc", "abd", -1},
        {"v2.0.0", "1.0.0", 1}, // invalid: whole texts as bytes
        {"v1.0.0", "v1.0.0", 0},
        {"1.0.0", "1.0.0.0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compare_semver(c.a, c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must flip the sign, which catches a comparison that treats one
        // side differently; equal rows stay 0.
        EXPECT_EQ(sign(compare_semver(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(ModVersion, RangeTable) {
    const struct {
        const char* range;
        const char* version;
        bool satisfied;
    } cases[] = {
        {"", "0.0.1", true},
        {"", "anything", true},
        {"*", "3.4.5-x", true},
        {"**", "3.4.5", false},
        {"1.2.3", "1.2.3", true},
        {"1.2.3", "1.2.4", false},
        {"1.2.3", "01.2.3", false}, // plain ranges are byte-exact
        {"=1.2.3", "1.2.3", false}, // there is no "=" operator
        {"=1.2.3", "=1.2.3", true},
        {">=1.2.0", "1.10.0", true},
        {">=1.2.0", "1.2.0", true},
        {">=1.2.0", "1.2.0-rc.1", false},
        {"<=1.2.0", "1.2.0", true},
        {"<=1.2.0", "1.2.1", false},
        {">1.2.0", "1.2.0", false},
        {">1.2.0", "1.2.1", true},
        {"<1.0.0", "1.0.0-rc.1", true},
        {"<1.0.0", "1.0.0", false},
        {"^1.2.0", "1.9.9", true},
        {"^1.2.0", "1.2.0", true},
        {"^1.2.0", "2.0.0", false},
        {"^1.2.0", "1.1.0", false},
        {"^0.2.0", "0.9.0", true},
        {"^0.2.0", "1.0.0", false},
        {"^1.2.0", "v1.3.0", false},
        // Blanks after the operator (and around the version) are ignored.
        {">= 1.0.0", "1.0.0", true},
        {">= 1.0.0", "0.9.0", false},
        {">=\t2.0.0 ", "10.0.0", true},
        {"< 1.0.0", "0.5.0", true},
        {"^ 1.2.0", "1.5.0", true},
        {"^ 1.2.0", "2.0.0", false},
        // An operand that is no version matches nothing (byte order would let "9" pass ">=x").
        {">=", "1.0.0", false},
        {">=x", "9.0.0", false},
        {"<x", "1.0.0", false},
        {">1.0", "2.0.0", false},
        {"<=1.0.0.0", "0.1.0", false},
        {"^1.2.3-a/b", "1.2.3", false},
    };
    // The call takes the version first while a row lists the range first; both are texts, so a
    // swap would still compile. The quotes in the message make empty texts and blanks visible.
    for (const auto& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.range), c.satisfied)
            << '"' << c.version << "\" in \"" << c.range << '"';
}

} // namespace
