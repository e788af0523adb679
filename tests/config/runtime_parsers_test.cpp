// The small parsers the runtime block shares with the settings reader.
#include "config/runtime_config.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace CorvaneV4;

// The fallback passed in is 7, so a row expecting 7 shows that the text was not recognised. Case
// is ignored, but a trailing blank is not.
TEST(PadMode, ProjectAndSettingsReadingsDifferOnlyOnHybrid) {
    const struct {
        const char* text;
        int32_t mode;
    } cases[] = {{"digital", kPadModeDigital},
                 {"DIGITAL", kPadModeDigital},
                 {"Analog", kPadModeAnalog},
                 {"dualshock", 7},
                 {"", 7},
                 {"digital ", 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(pad_mode_from_string(c.text, 7), c.mode) << c.text;
        EXPECT_EQ(pad_mode_from_settings_string(c.text, 7), c.mode) << c.text;
    }
    EXPECT_THROW(pad_mode_from_string("HyBrid", kPadModeAnalog), std::runtime_error);
    // The fallback is digital here, so the analog result must come from the text and not from the
    // default.
    EXPECT_EQ(pad_mode_from_settings_string("HyBrid", kPadModeDigital), kPadModeAnalog);
    EXPECT_STREQ(pad_mode_to_string(kPadModeDigital), "digital");
    EXPECT_STREQ(pad_mode_to_string(kPadModeAnalog), "analog");
    EXPECT_STREQ(pad_mode_to_string(kPadModeHybrid), "analog");
}

// Both ends are included: 5:4 is 1.25, below 4:3, and 33:9 is about 3.67, above 32:9. 100:75
// equals 4:3 and is still refused, so the numbers themselves are limited as well as their ratio. A
// leading blank or plus sign passes, trailing text does not.
TEST(AspectRatio, FromFourByThreeToThirtyTwoByNine) {
    const struct {
        const char* text;
        bool ok;
        int32_t w, h;
    } cases[] = {
        {"4:3", true, 4, 3},
        {"16:9", true, 16, 9},
        {"21:9", true, 21, 9},
        {"32:9", true, 32, 9},
        {" 16:9", true, 16, 9},
        {"+16:+9", true, 16, 9},
        {"16:10", true, 16, 10},
        {"99:99", false, 0, 0},
        {"5:4", false, 0, 0},
        {"33:9", false, 0, 0},
        {"100:75", false, 0, 0},
        {"16:9 ", false, 0, 0},
        {"16:9:1", false, 0, 0},
        {":9", false, 0, 0},
        {"16:", false, 0, 0},
        {"", false, 0, 0},
        {"-16:9", false, 0, 0},
        {"16x9", false, 0, 0},
        {"99999999999999999999:9", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Values no row expects, to show that a refused text leaves both outputs untouched.
        int32_t w = -5, h = -5;
        EXPECT_EQ(parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.w : -5) << c.text;
        EXPECT_EQ(h, c.ok ? c.h : -5) << c.text;
    }
}

} // namespace
