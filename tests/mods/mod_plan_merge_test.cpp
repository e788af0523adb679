// The plan merge: first claimant wins, exact duplicates and agreeing overlaps stay quiet, every
// other claim is refused with a diagnostic naming both owners; and the fingerprint text.
#include "mods/mod_manifest_text.h"
#include "mods/mod_plan_merge.h"
#include "mods/mod_plan_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CorvaneV4;
using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;
constexpr ModPatchTarget kExe = ModPatchTarget::main_exe;
constexpr ModPatchTarget kUser = ModPatchTarget::disc_user;
constexpr ModPatchTarget kRaw = ModPatchTarget::disc_raw;

// A mistyped hex literal is reported as a test failure here, at its source. The empty text must
// parse too, as sparse() passes it for `replace`.
std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(parse_hex_bytes(text, bytes)) << text;
    return bytes;
}

// Owners are written "package/feature".
void own(Write& w, const std::string& owner) {
    // The owner is split at its first slash: "p/a" gives package "p" and feature "a". Without a
    // slash, find() returns npos and npos + 1 wraps to 0, so both parts would be the whole text.
    w.package = owner.substr(0, owner.find('/'));
    w.feature = owner.substr(owner.find('/') + 1);
}

// Builds a write that replaces its whole guard: `expected` holds the bytes that should be there
// and `replace` the new ones. The merge needs both to have the same length; this helper doesn't
// check it, so tests can also build malformed writes.
Write whole(const std::string& owner, ModPatchTarget target, uint64_t offset,
            const std::string& expected, const std::string& replace) {
    Write w;
    own(w, owner);
    w.target = target;
    w.offset = offset;
    w.expected = hex(expected);
    w.replace = hex(replace);
    return w;
}

// Builds a write that changes only parts of its guard. Field positions count from the start of the
// write, so {2, "2222"} at offset 0x10 claims 0x12 and 0x13. `replace` stays empty; bytes outside
// the fields are guarded but not written.
Write sparse(const std::string& owner, ModPatchTarget target, uint64_t offset,
             const std::string& expected, std::vector<std::pair<uint64_t, std::string>> fields) {
    Write w = whole(owner, target, offset, expected, "");
    for (const auto& [at, bytes] : fields)
        w.fields.push_back({at, hex(bytes)});
    return w;
}

Overlay overlay(const std::string& owner, ModPatchTarget target, uint64_t offset,
                const std::string& payload, const std::string& expected_sha256 = "") {
    Overlay o;
    o.package = owner.substr(0, owner.find('/'));
    o.feature = owner.substr(owner.find('/') + 1);
    o.target = target;
    o.offset = offset;
    o.payload = hex(payload);
    // The hash is computed from the payload, so overlays with equal payloads also agree on it.
    // `expected_sha256` is set separately and can make two otherwise equal overlays distinct.
    o.sha256 = fingerprint_text(o.payload.data(), o.payload.size());
    o.expected_sha256 = expected_sha256;
    return o;
}

// Lists the surviving owners as writes, then overlays, then plugins, each in plan order. Expected
// lists must follow that grouping; derived discs and resources are not included.
std::vector<std::string> owners(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const Write& w : plan.writes)
        out.push_back(w.package + "/" + w.feature);
    for (const Overlay& o : plan.overlays)
        out.push_back(o.package + "/" + o.feature);
    for (const ModResolution::Plugin& p : plan.plugins)
        out.push_back(p.package + "/" + p.feature);
    return out;
}

TEST(PlanText, ByteNamesHexBytesAndCanonicalIntegers) {
    // A resource names one byte as a half-open range in hex, so the end is the address plus one:
    // 31 becomes 0x1f-0x20.
    EXPECT_EQ(byte_resource(kExe, 0x80010000), "main_exe:0x80010000-0x80010001");
    EXPECT_EQ(byte_resource(kUser, 31), "disc_user:0x1f-0x20");
    EXPECT_EQ(byte_resource(kRaw, 0), "disc_raw:0x0-0x1");
    // A target value cast from 7 is still given a name, that of disc_user.
    EXPECT_EQ(byte_resource(static_cast<ModPatchTarget>(7), 0xff), "disc_user:0xff-0x100");
    EXPECT_EQ(hex_bytes({0x0A, 0xFF, 0x00}), "0aff00");
    EXPECT_EQ(hex_bytes({}), "");
    const struct {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {{"42", true, 42},
                 {"-7", true, -7},
                 {"0", true, 0},
                 {"9223372036854775807", true, INT64_MAX},
                 {"-9223372036854775808", true, INT64_MIN},
                 {"9223372036854775808", false, 0},
                 {"+5", false, 0},
                 {"05", false, 0},
                 {" 5", false, 0},
                 {"5 ", false, 0},
                 {"-0", false, 0},
                 {"", false, 0}};
    for (const auto& c : cases) {
        // 12345 is a marker: a refused text must leave the output variable untouched, which a
        // result of 0 could not show.
        int64_t value = 12345;
        EXPECT_EQ(parse_canonical_int64(c.text, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

// Writes are claimed in list order and the earlier one stays. Guards are compared on every shared
// byte, written or not: in the differing sparse guards, 0x13 is expected as 00 by one and ff by
// the other, so the second is refused although the fields touch only 0x10 and 0x11. Written bytes
// collide only where the values differ: of the two whole writes, 0x801 is 02 in both, but 0x802 is
// 03 against 09.
TEST(PlanMerge, WritesOfTheSameBytesAgreeOrCollideWithExactDiagnostics) {
    const struct {
        const char* what;
        std::vector<Write> writes;
        // An exact duplicate disappears, leaving the first owner alone, while an agreeing partial
        // overlap keeps both writes. An empty message alone therefore doesn't tell whether the
        // second write survived.
        std::vector<std::string> kept;
        std::string message; // the one error expected; empty for none
        // The subject is the first byte in conflict. In the last case r/c disagrees with the
        // guards of p/a at 0x0 and of q/b at 0x1, yet only 0x0 is reported.
        std::string subject;
    } cases[] = {
        {"identical whole writes",
         {whole("p/a", kExe, 0x100, "0011", "aabb"), whole("q/b", kExe, 0x100, "0011", "aabb")},
         {"p/a"},
         "",
         ""},
        {"overlap writing the same bytes over equal guards",
         {whole("p/a", kExe, 0x100, "00112233", "aabbccdd"),
          whole("q/b", kExe, 0x102, "223344", "ccddee")},
         {"p/a", "q/b"},
         "",
         ""},
        {"other targets never meet",
         {whole("p/a", kExe, 0x100, "00", "01"), whole("q/b", kRaw, 0x100, "00", "02"),
          whole("r/c", kUser, 0x100, "ff", "02")},
         {"p/a", "q/b", "r/c"},
         "",
         ""},
        {"sparse fields apart in one guard",
         {sparse("p/a", kExe, 0x10, "00000000", {{0, "11"}}),
          sparse("q/b", kExe, 0x10, "00000000", {{2, "2222"}})},
         {"p/a", "q/b"},
         "",
         ""},
        {"sparse guards differing where neither writes",
         {sparse("p/a", kExe, 0x10, "00000000", {{0, "11"}}),
          sparse("q/b", kExe, 0x10, "000000ff", {{1, "22"}})},
         {"p/a"},
         "q/b has an incompatible guard at main_exe:0x13-0x14 with p/a",
         "main_exe:0x13-0x14"},
        {"whole writes differing in one byte",
         {whole("p/a", kUser, 0x800, "000000", "010203"),
          whole("q/b", kUser, 0x801, "0000", "0209")},
         {"p/a"},
         "q/b collides at disc_user:0x802-0x803 with p/a",
         "disc_user:0x802-0x803"},
        {"a sparse field against a whole write",
         {whole("p/a", kExe, 0x10, "00000000", "11111111"),
          sparse("q/b", kExe, 0x10, "00000000", {{1, "11"}, {2, "22"}})},
         {"p/a"},
         "q/b collides at main_exe:0x12-0x13 with p/a",
         "main_exe:0x12-0x13"},
        {"a whole write against a sparse field",
         {sparse("p/a", kExe, 0x10, "00000000", {{3, "33"}}),
          whole("q/b", kExe, 0x12, "0000", "0034")},
         {"p/a"},
         "q/b collides at main_exe:0x13-0x14 with p/a",
         "main_exe:0x13-0x14"},
        {"one diagnostic per refused write",
         {whole("p/a", kExe, 0x0, "00", "01"), whole("q/b", kExe, 0x1, "00", "02"),
          whole("r/c", kExe, 0x0, "ffff", "0102")},
         {"p/a", "q/b"},
         "r/c has an incompatible guard at main_exe:0x0-0x1 with p/a",
         "main_exe:0x0-0x1"},
    };
    for (const auto& c : cases) {
        ModResolution plan;
        plan.writes = c.writes;
        // The merge edits the plan in place: refused and duplicate writes leave `writes`, and the
        // reasons are added to `errors` and `diagnostics`.
        merge_plan_items(plan);
        EXPECT_EQ(owners(plan), c.kept) << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(plan.errors.empty() && plan.diagnostics.empty()) << c.what;
            continue;
        }
        // An ASSERT is needed because element 0 is read below. If it fails, the whole test ends
        // and the later cases do not run.
        ASSERT_EQ(plan.diagnostics.size(), 1u) << c.what;
        EXPECT_EQ(plan.errors, std::vector<std::string>{c.message}) << c.what;
        const ModResolution::Diagnostic& d = plan.diagnostics[0];
        EXPECT_EQ(d.message, c.message) << c.what;
        EXPECT_EQ(d.subject, c.subject) << c.what;
        // The refused owner opens the message, and taking three characters works only while owners
        // have the form "q/b".
        EXPECT_EQ(d.package + "/" + d.feature, c.message.substr(0, 3)) << c.what;
        // In every refused case the conflict is with the first kept owner, p/a; a new case that
        // collides with a later one would not fit this check.
        EXPECT_EQ(d.other_package + "/" + d.other_feature, c.kept[0]) << c.what;
    }
}

TEST(PlanMerge, MalformedWritesAreDroppedWithAnErrorOfTheirOwn) {
    // Two bytes starting at UINT64_MAX would run past the end of the 64-bit offset range.
    Write wraps = whole("p/e", kExe, UINT64_MAX, "0000", "0101");
    // Each entry breaks one rule, in this order: an empty guard, a replacement shorter than its
    // guard, fields out of order, a field running past the guard (position 2 plus 2 bytes against
    // a length of 3), overlapping fields, an empty field, and an offset that wraps.
    const std::vector<Write> bad = {
        whole("p/a", kExe, 0, "", ""),
        whole("p/b", kExe, 0, "0000", "01"),
        sparse("p/c", kExe, 0, "000000", {{2, "01"}, {0, "01"}}),
        sparse("p/d", kExe, 0, "000000", {{2, "0101"}}),
        sparse("p/f", kExe, 0, "000000", {{0, "0101"}, {1, "01"}}),
        sparse("p/g", kExe, 0, "000000", {{1, ""}}),
        wraps,
    };
    ModResolution plan;
    plan.writes = bad;
    // Position 0 with one byte ends where position 1 begins, so these fields touch without sharing
    // a byte.
    plan.writes.push_back(sparse("p/ok", kExe, 0, "000000", {{0, "01"}, {1, "02"}}));
    merge_plan_items(plan);
    EXPECT_EQ(owners(plan), std::vector<std::string>{"p/ok"}) << "touching fields are allowed";
    // A diagnostic names two owners. A malformed write has no opponent, so it appears in `errors`
    // only.
    EXPECT_TRUE(plan.diagnostics.empty());
    // There is one error per malformed write, in input order; the size is asserted first because
    // the loop indexes `errors`.
    ASSERT_EQ(plan.errors.size(), bad.size());
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ(plan.errors[i],
                  bad[i].package + "/" + bad[i].feature + ": resolver emitted invalid write");
}

TEST(PlanMerge, OverlaysAgreeWithWritesAndOtherOverlaysByteForByte) {
    ModResolution plan;
    // This write puts 11 at 0x100 and 22 at 0x101. The overlay "001122" at 0xff puts 00, 11 and 22
    // at 0xff..0x101, so it repeats both bytes exactly.
    plan.writes = {whole("p/a", kUser, 0x100, "0000", "1122")};
    plan.overlays = {
        overlay("q/b", kUser, 0xff, "001122"),         // same bytes as the write: kept
        overlay("q/c", kUser, 0x101, "23"),            // differs from the write at 0x101
        overlay("q/d", kRaw, 0x101, "23"),             // another target: kept
        overlay("r/e", kUser, 0xff, "001122"),         // same as q/b: dropped quietly
        overlay("r/f", kUser, 0xff, "001122", "ab"),   // other expected hash, same bytes: kept
        overlay("r/g", kUser, 0xfe, "ee0f"),           // differs from q/b at 0xff
        overlay("r/h", kRaw, 0x100, "00", "deadbeef"), // next to q/d: kept
    };
    merge_plan_items(plan);
    // To be dropped as a duplicate an overlay must match in its expected hash as well, which is
    // why r/f stays while r/e goes. Adjacent ranges do not meet: r/h ends at 0x101, where q/d
    // starts.
    EXPECT_EQ(owners(plan), (std::vector<std::string>{"p/a", "q/b", "q/d", "r/f", "r/h"}));
    EXPECT_EQ(plan.errors,
              (std::vector<std::string>{"q/c collides at disc_user:0x101-0x102 with p/a",
                                        "r/g collides at disc_user:0xff-0x100 with q/b"}));
    ASSERT_EQ(plan.diagnostics.size(), 2u);
    EXPECT_EQ(plan.diagnostics[1].subject, "disc_user:0xff-0x100");
    EXPECT_EQ(plan.diagnostics[1].other_package + "/" + plan.diagnostics[1].other_feature, "q/b");
}

TEST(PlanMerge, APluginClaimedByTwoFeaturesCollides) {
    ModResolution plan;
    // Each entry is plugin id, package, feature. The exact repeat goes quietly, and one owner may
    // hold several plugins. A different feature in the same package is already another owner, as
    // p/b shows.
    plan.plugins = {{"psx.pgxp", "p", "a"},
                    {"psx.pgxp", "p", "a"},
                    {"psx.bezel", "p", "a"},
                    {"psx.pgxp", "p", "b"},
                    {"psx.pgxp", "q", "a"}};
    merge_plan_items(plan);
    EXPECT_EQ(owners(plan), (std::vector<std::string>{"p/a", "p/a"}));
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/b collides at plugin:psx.pgxp with p/a",
                                                     "q/a collides at plugin:psx.pgxp with p/a"}));
    EXPECT_EQ(plan.diagnostics[0].subject, "plugin:psx.pgxp");
}

TEST(PlanMerge, APlanWithAnyErrorIsEmptiedButKeepsItsDiagnostics) {
    ModResolution plan;
    plan.packages = {{"a", "1.0.0"}, {"b", "1.0.0"}};
    plan.derived_discs = {{"vcdiff", "x.vcdiff", "", 1, "", "a"},
                          {"vcdiff", "y.vcdiff", "", 1, "", "b"}};
    plan.writes = {whole("a/legacy", kExe, 0, "00", "01"), whole("b/legacy", kExe, 0, "00", "02")};
    plan.plugins = {{"psx.bezel", "a", "legacy"}};
    plan.resources = {{"a", "f", "art", "/x"}};
    // The merge must come first: it records the write collision that finish_plan() then has to
    // react to.
    merge_plan_items(plan);
    finish_plan(plan, "disc", {}, {});
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.fingerprint, "");
    // The derived-disc conflict is listed ahead of the write collision and names the packages, not
    // their features.
    EXPECT_EQ(plan.errors,
              (std::vector<std::string>{"more than one derived-disc provider is active: a, b",
                                        "b/legacy collides at main_exe:0x0-0x1 with a/legacy"}));
    // Two errors but one diagnostic: the derived-disc conflict is reported only as error text.
    EXPECT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() &&
                plan.derived_discs.empty() && plan.plugins.empty() && plan.resources.empty());
}

TEST(PlanFingerprint, TextNamesEveryPackageStateAndItem) {
    ModPackage legacy;
    legacy.id = "old";
    legacy.version = "1.2.3";
    legacy.features.push_back({"legacy", "Old", "", "", "General", false, true});
    ModOption level;
    level.feature = "legacy";
    level.id = "level";
    level.default_value = "1";
    legacy.options.push_back(level);
    ModPackage styled;
    styled.id = "new";
    styled.version = "2.0.0";
    styled.features.push_back({"hd", "HD", "", "", "General", true, false});
    styled.features.push_back({"music", "Music", "", "", "General", false, false});
    // push_back() stores a copy, so the same variable can be altered and added again for the next
    // feature.
    ModOption scale = level;
    scale.feature = "hd";
    scale.id = "scale";
    scale.default_value = "2";
    styled.options.push_back(scale);
    scale.feature = "music";
    scale.id = "volume";
    scale.default_value = "5";
    styled.options.push_back(scale);

    std::map<std::string, ModSelection> selections;
    // The state of "legacy" follows this package-wide flag: enabled here, and disabled once the
    // selections are cleared below.
    selections["old"].enabled = true;
    // The chosen "4" replaces the default "1" in the text, whereas "volume" has no selection and
    // shows its default "5".
    selections["old"].values["level"] = "4";
    selections["new"].features["hd"].values["scale"] = "3"; // enabled_set false: default holds

    ModResolution plan;
    // The text prints offsets in hex without a 0x prefix. A whole write shows as
    // guard>replacement; a sparse one shows its guard and then each field as position=bytes with a
    // trailing comma, here 1=ff,.
    plan.writes = {whole("old/legacy", kExe, 0x80010000, "0a0b", "0c0d"),
                   sparse("new/hd", kUser, 0x930, "00000000", {{1, "ff"}})};
    plan.overlays = {overlay("new/hd", kRaw, 0x10, "00")};
    // The real hash is replaced by a short one to keep the expected text readable. The empty
    // expected hash still takes its place, giving the double colon in "s::new".
    plan.overlays[0].sha256 = "s";
    // The hashes and the size enter the text, but the name "p.vcdiff" does not, so renaming that
    // entry alone leaves the fingerprint unchanged.
    plan.derived_discs = {{"vcdiff", "p.vcdiff", "ph", 1234, "oh", "old"}};
    plan.plugins = {{"psx.bezel", "new", "hd"}};
    plan.resources = {{"new", "hd", "art", "/pics/a b"}};
    // Packages appear in the order of the pointer list, "old" before "new", not sorted by id. Any
    // change to this layout changes the hashes checked at the end of the test.
    EXPECT_EQ(mod_plan_fingerprint_text(plan, "abc", {&legacy, &styled}, selections),
              "source_disc=abc\n"
              "old@1.2.3\n"
              "feature:legacy=enabled\n"
              "feature:legacy:level=4\n"
              "new@2.0.0\n"
              "feature:hd=enabled\n"
              "feature:hd:scale=3\n"
              "feature:music=disabled\n"
              "feature:music:volume=5\n"
              "main_exe@80010000:0a0b>0c0d:old:legacy\n"
              "sparse_disc_user@930:guard=00000000:owned=1=ff,:new:hd\n"
              "disc_raw_overlay@10:s::new:hd\n"
              "derived_disc:vcdiff:ph:1234:oh:old\n"
              "plugin:psx.bezel:new:hd\n"
              "resource:new:hd:art=/pics/a b\n");
    selections.clear();
    EXPECT_EQ(mod_plan_fingerprint_text(ModResolution{}, "", {&legacy}, selections),
              "source_disc=\nold@1.2.3\nfeature:legacy=disabled\nfeature:legacy:level=1\n");

    // The finish hashes exactly that text (values from Python's hashlib).
    ModResolution empty;
    // With no packages or items, the hashed text is just "source_disc=" and a newline.
    finish_plan(empty, "", {}, {});
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.fingerprint,
              "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
    ModResolution with_disc;
    // Only the disc text differs from the plan above, which is enough to change the fingerprint.
    finish_plan(with_disc, "abc", {}, {});
    EXPECT_EQ(with_disc.fingerprint,
              "6d1de78484b8d0238b6a82a044d836255d0be06150d737a512ade1bd45b6bf4d");
}

} // namespace
