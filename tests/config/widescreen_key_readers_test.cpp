// The typed readers the widescreen tables are built from.
#include "config/widescreen_key_readers.h"

#include "config/toml_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace CorvaneV4;

// Through the one parser the project instantiates: parsing here would compile the whole TOML
// parser again, for a minute, in this file.
toml::value parse(const std::string& text) {
    return parse_toml_text(text, "widescreen.toml");
}

// Returns the message so that tests can compare its full text. A read that does not throw yields
// "(no error)", which then fails the comparison with a readable value.
std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(WidescreenKeyReaders, CullListsAppendInFileOrder) {
    const toml::value cull = parse("bias_sites = [\"0x80010000\", \"80010004\"]\nbad = [\"q\"]\n");
    // The list starts with a 7 that must survive, which tells appending from replacing. The absent
    // key that follows must add nothing.
    std::vector<uint32_t> list{7};
    read_cull_list(cull, "bias_sites", list);
    read_cull_list(cull, "absent", list);
    EXPECT_EQ(list, (std::vector<uint32_t>{7, 0x80010000, 0x80010004}));
    EXPECT_EQ(error_of([&] { read_cull_list(cull, "bad", list); }),
              "config field 'widescreen.cull.bad': expected hex string, got 'q' (stoul)");
}

TEST(WidescreenKeyReaders, ConeTriplesHoldExactlyThreeValues) {
    const toml::value cone =
        parse("fwd = [\"1\", \"2\", \"0x3\"]\ntwo = [\"1\", \"2\"]\nhex = [\"1\", \"2\", \"z\"]\n");
    // The same array is passed to the failing reads below, so its values are checked before them.
    std::array<uint32_t, 3> out{};
    read_cone_triple(cone, "/p/game.toml", "fwd", out);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[2], 3u);
    EXPECT_EQ(error_of([&] { read_cone_triple(cone, "/p/game.toml", "two", out); }),
              "/p/game.toml: [widescreen.cull.aspect_cone] two must contain exactly three values");
    EXPECT_EQ(error_of([&] { read_cone_triple(cone, "/p/game.toml", "hex", out); }),
              "config field 'widescreen.cull.aspect_cone.hex': expected hex string, got 'z' "
              "(stoul)");
    // The text around the key name is not fixed here; the test asks only that the message names
    // the missing key.
    EXPECT_NE(
        error_of([&] { read_cone_triple(cone, "/p/game.toml", "absent", out); }).find("absent"),
        std::string::npos)
        << "the key is required";
}

TEST(WidescreenKeyReaders, SiteRegistersAreZeroToThirtyOne) {
    const toml::value site = parse("rs = 0\nrt = 31\nhigh = 32\nneg = -1\n");
    // The fallback is 9, so a result of 0 proves that a written zero is not taken for an absent
    // key.
    EXPECT_EQ(read_site_register(site, "/g", "rs", 9), 0u);
    EXPECT_EQ(read_site_register(site, "/g", "rt", 9), 31u);
    EXPECT_EQ(read_site_register(site, "/g", "absent", 9), 9u);
    // 32 and -1 lie just outside the two ends of the range. The fallback of 0 is valid, so it must
    // not stand in for a bad value.
    for (const char* key : {"high", "neg"})
        EXPECT_EQ(error_of([&] { read_site_register(site, "/g", key, 0); }),
                  std::string("/g: [[widescreen.cull.aspect_cone.sites]] ") + key +
                      " must be in [0, 31]");
}

TEST(WidescreenKeyReaders, Bg2dValues) {
    // TOML integers are 64-bit, so 4294967296 parses. It is one more than 32 bits can hold and
    // would become 0 if cut down, so the reader has to refuse it.
    const toml::value bg2d = parse("layer_base = \"0x800F0000\"\nring_cols = 64\nzero = 0\n"
                                   "max = 4294967295\nwide = 4294967296\n");
    EXPECT_EQ(read_bg2d_hex(bg2d, "layer_base"), 0x800F0000u);
    // An absent address reads as 0, whereas the positive reader returns the fallback its caller
    // passes.
    EXPECT_EQ(read_bg2d_hex(bg2d, "absent"), 0u);
    EXPECT_EQ(read_bg2d_positive(bg2d, "ring_cols", 1), 64u);
    EXPECT_EQ(read_bg2d_positive(bg2d, "max", 1), 0xFFFFFFFFu);
    EXPECT_EQ(read_bg2d_positive(bg2d, "absent", 5), 5u);
    for (const char* key : {"zero", "wide"})
        EXPECT_EQ(error_of([&] { read_bg2d_positive(bg2d, key, 1); }),
                  std::string("widescreen.bg2d.") + key + " must be a positive 32-bit integer");
}

} // namespace
