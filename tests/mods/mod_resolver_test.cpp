// The resolver over a store in a temporary folder: who takes part, the checks between
// packages, dependency order, the items each package contributes, and plans that outlive a
// change of the store.
#include "mods/mod_manifest_text.h"
#include "mods/mod_plan_items.h"
#include "mods/mod_plan_text.h"
#include "mods/mod_plugin_registry.h"
#include "tests/mods/mod_store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace CorvaneV4;
namespace fs = std::filesystem;

// Sixty-four hex digits, the length of a SHA-256 written in hex, so they have the shape of the
// exe_sha256 and disc_sha256 values. No file is hashed to get them.
const std::string kExeA(64, 'a');
const std::string kDisc(64, 'd');

// Keeps the order of the plan, so a comparison checks dependency order as well as who takes part.
std::vector<std::string> ids(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const ModResolution::PackageRef& p : plan.packages)
        out.push_back(p.id + "@" + p.version);
    return out;
}

// Renders each write as resource:expected>replace, followed by " offset=bytes" for each sparse
// field. A sparse write has no whole replacement, so nothing stands directly after its ">", as in
// "0000> 0=02".
std::vector<std::string> writes(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const ModResolution::Write& w : plan.writes) {
        // The resource is built from the offset alone, so its range spans one byte whatever the
        // length of the write: an eight-byte guard at 0x80010014 still shows as
        // 0x80010014-0x80010015.
        std::string text = byte_resource(w.target, w.offset) + ":" + hex_bytes(w.expected) + ">" +
                           hex_bytes(w.replace);
        for (const ModResolution::Write::Field& f : w.fields)
            text += " " + std::to_string(f.offset) + "=" + hex_bytes(f.bytes);
        out.push_back(text);
    }
    return out;
}

std::string game_target(const std::string& game, const std::string& exe = "",
                        const std::string& disc = "") {
    // The text opens a TOML table, so a top-level key such as conflicts or resolver has to come
    // before it in the manifest.
    return "[[target]]\ngame_id = \"" + game + "\"\nexe_sha256 = \"" + exe +
           "\"\ndisc_sha256 = \"" + disc + "\"\n";
}

// The default range "*" asks only that the package takes part, in any version.
std::string dependency(const std::string& id, const std::string& range = "*") {
    return "[[dependency]]\nid = \"" + id + "\"\nversion = \"" + range + "\"\n";
}

// Plugins and built-in resolvers are registered through free functions, not in the store, so a new
// store for each test does not remove them. The fixture clears both registries before and after a
// test.
class Resolver : public ModStoreTest {
  protected:
    void SetUp() override {
        ModStoreTest::SetUp();
        reset_registries();
    }
    void TearDown() override {
        // Cleared before the base class tears down, because a registered callback may hold a
        // pointer to this fixture's store, as the meddler resolver does.
        reset_registries();
        ModStoreTest::TearDown();
    }
    static void reset_registries() {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }
    // Leaves the fourth argument of store.resolve at its default, under which a package for
    // another image is reported as an error and not left out.
    ModResolution resolve(const std::string& game = "SLUS-00001", const std::string& exe = "",
                          const std::string& disc = kDisc) {
        return store.resolve(game, exe, disc);
    }
};

// A launch leaves out a package for another game or image instead of failing: named when the
// player switched it on, not counted when only a default would; the plain resolve (the check
// tool's) still reports it.
TEST_F(Resolver, ALaunchLeavesOutPackagesForOtherImages) {
    // Picky accepts any game but only the executable kExeA, which the resolve below does not pass,
    // so it never fits here. Both features are on by default.
    install("picky", "1.0.0", feature("main", "Main", true), game_target("*", kExeA));
    install("fits", "1.0.0", feature("main", "Main", true));
    rescan();
    // In the last two rows fits is missing from taking_part although it matches: one error empties
    // the package list of the whole plan.
    const struct {
        bool chosen;    // the player switched picky's feature on
        bool leave_out; // a launch's resolve
        std::vector<std::string> errors, left_out, taking_part;
    } cases[] = {
        {false, true, {}, {}, {"fits@1.0.0"}},
        {true,
         true,
         {},
         {"mod picky left out: it does not target this game or disc image"},
         {"fits@1.0.0"}},
        {false, false, {"package does not target this game/image: picky"}, {}, {}},
        {true, false, {"package does not target this game/image: picky"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chosen) + std::to_string(c.leave_out));
        // Drops the choice stored by the previous row. Otherwise picky would still count as
        // switched on by the player in a row that tests the default alone.
        store.selections.clear();
        std::string error;
        if (c.chosen) {
            ASSERT_TRUE(store.set_feature_enabled("picky", "main", true, &error)) << error;
        }
        const ModResolution plan = store.resolve("SLUS-00001", "", kDisc, c.leave_out);
        EXPECT_EQ(plan.errors, c.errors);
        EXPECT_EQ(plan.left_out, c.left_out);
        EXPECT_EQ(ids(plan), c.taking_part);
    }
}

// A boolean option's default reads the same written as a TOML boolean or as its text.
TEST_F(Resolver, ABooleanDefaultMayBeATomlBoolean) {
    const struct {
        // Pasted after "default = " as it stands, so the first two rows give a TOML boolean and
        // the quoted ones a TOML string.
        const char* written;
        const char* read;
    } cases[] = {
        {"true", "true"}, {"false", "false"}, {"\"true\"", "true"}, {"\"false\"", "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        install("b", "1.0.0",
                feature("main", "Main", true) +
                    "\n[[option]]\nfeature = \"main\"\nid = \"on\"\nlabel = \"On\"\n"
                    "type = \"boolean\"\ndefault = " +
                    c.written + "\n");
        // The store answers from the records of its last scan, so the rewritten manifest counts
        // only from here on.
        rescan();
        // No value was ever stored for the option, so this returns the manifest's default, in text
        // form for both spellings.
        EXPECT_EQ(store.feature_option_value("b", "main", "on"), c.read);
    }
}

TEST_F(Resolver, NothingInstalledIsAnEmptyPlanOfTheDiscAlone) {
    const ModResolution plan = store.resolve("SLUS-00001", kExeA, "");
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.errors.empty() && plan.packages.empty() && plan.writes.empty());
    // hashlib.sha256(b"source_disc=\n")
    EXPECT_EQ(plan.fingerprint, "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
}

TEST_F(Resolver, PackagesTakePartByTheirEnabledFeaturesAndTargets) {
    install("styled", "1.0.0", feature("main", "Main", true));
    install("idle", "1.0.0", feature("main", "Main"));
    // Declares no feature, so no default can switch it on. It joins only through set_enabled on
    // the package itself, further down.
    install("old", "1.0.0", "");
    install("picky", "1.0.0", feature("main", "Main", true), game_target("*", kExeA));
    install("game", "1.0.0", feature("main", "Main", true), game_target("SLUS-00001"));
    install("gone", "1.0.0", feature("main", "Main", true));
    rescan();
    store.selections["gone"].version = "9.9.9"; // a version that is not installed, not enabled

    // Both problems show in one resolve: the selection of gone fails although nothing in it is
    // enabled, and picky fails because kExeA is not passed.
    ModResolution plan = resolve();
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors,
              (std::vector<std::string>{"selected package/version is not installed: gone",
                                        "package does not target this game/image: picky"}));
    EXPECT_TRUE(plan.packages.empty());
    // A failed plan carries no fingerprint, so it cannot be taken for a plan that was resolved.
    EXPECT_EQ(plan.fingerprint, "");

    // Removing the record, not just its version, puts gone back on its defaults: its feature is on
    // by default, so 1.0.0 takes part from here on.
    store.selections.erase("gone");
    // With kExeA passed, picky fits any game. Now the package tied to SLUS-00001 is the one that
    // does not.
    EXPECT_EQ(resolve("SLUS-00002", kExeA).errors,
              std::vector<std::string>{"package does not target this game/image: game"});
    plan = resolve("SLUS-00001", kExeA);
    // The streamed errors[0] is evaluated only when the assertion fails. On a plan that is ok the
    // list is empty and reading its first element would be undefined.
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(ids(plan),
              (std::vector<std::string>{"game@1.0.0", "gone@1.0.0", "picky@1.0.0", "styled@1.0.0"}))
        << "idle and old have nothing enabled";
    std::string error;
    ASSERT_TRUE(store.set_enabled("old", true, &error)) << error;
    plan = resolve("SLUS-00001", kExeA);
    // None of these packages depends on another, and the expected order is by id.
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"game@1.0.0", "gone@1.0.0", "old@1.0.0",
                                                   "picky@1.0.0", "styled@1.0.0"}));
}

TEST_F(Resolver, DependenciesComeFirstAndEveryBrokenRelationIsReported) {
    install("lib", "1.5.0", feature("main", "Main", true));
    install("base", "1.0.0", feature("main", "Main", true));
    // The range ^1.2.0 admits 1.5.0: the same major version and not older.
    install("app", "1.0.0",
            feature("main", "Main", true) + dependency("lib", "^1.2.0") + dependency("base"));
    install("zed", "1.0.0", feature("main", "Main", true) + dependency("app"));
    install("aa", "1.0.0", feature("main", "Main", true) + dependency("zed"));
    rescan();
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok);
    // Two rules show here. The app package names lib before base, yet base comes first, so
    // packages free of each other go by id. The aa package sorts first by id but needs zed, which
    // needs app, so it comes last.
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"base@1.0.0", "lib@1.5.0", "app@1.0.0",
                                                   "zed@1.0.0", "aa@1.0.0"}));

    // Each row breaks one relation and expects exactly one error. The conflict row also names a
    // package that is not installed, which is no conflict. The cycle row installs b first, yet the
    // message names a, and b gets no second message.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> packages; // id, manifest body
        std::vector<std::string> errors;
    } cases[] = {
        {"dependency installed but off",
         {{"x", feature("main", "Main", true) + dependency("y")}, {"y", feature("main", "Main")}},
         {"x requires enabled package y"}},
        {"range not met",
         {{"x", feature("main", "Main", true) + dependency("y", "^2.0.0")},
          {"y", feature("main", "Main", true)}},
         {"x requires y ^2.0.0"}},
        {"conflict",
         {{"x", feature("main", "Main", true) + "conflicts = [\"y\", \"absent\"]\n"},
          {"y", feature("main", "Main", true)}},
         {"x conflicts with y"}},
        {"cycle",
         {{"b", feature("main", "Main", true) + dependency("a")},
          {"a", feature("main", "Main", true) + dependency("b")}},
         {"dependency cycle includes a"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh root for each row, so packages of an earlier row cannot take part or add errors
        // of their own.
        use_root("case" + std::to_string(n++));
        for (const auto& [id, body] : c.packages) {
            // Top-level keys must come before the first table of the manifest.
            const size_t table = body.find("[[");
            // In TOML a key written after a [[table]] header belongs to that table. A conflicts
            // line left behind the feature text would not be a key of the package.
            const size_t keys = body.find("conflicts");
            // Moves the conflicts line to the front, then adds a target for any game, then the
            // feature text. The npos test has to come first: npos is greater than any position,
            // and substr(npos) would throw.
            if (keys != std::string::npos && keys > table)
                install(id, "1.0.0", "",
                        body.substr(keys) + "[[target]]\ngame_id = \"*\"\n" + body.substr(0, keys));
            else
                install(id, "1.0.0", body);
        }
        rescan();
        plan = resolve();
        EXPECT_FALSE(plan.ok) << c.what;
        EXPECT_EQ(plan.errors, c.errors) << c.what;
        EXPECT_TRUE(plan.packages.empty()) << c.what;
    }
}

TEST_F(Resolver, StoredValuesAndConstraintsOfEnabledFeaturesAreChecked) {
    install("p", "1.0.0",
            feature("main", "Main", true) + feature("off", "Off") +
                integer_option("main", "lo", "Low", 0, 10, 1) +
                integer_option("main", "hi", "High", 0, 10, 5) +
                integer_option("off", "n", "N", 0, 10, 1) +
                "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\n"
                "direction = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n");
    rescan();
    // Written straight into the stored record and not through set_feature_option, so it is the
    // resolve that judges the values. 11 lies above the maximum of 10 for hi, while 7 is within
    // range for lo.
    store.selections["p"].features["main"].values = {{"lo", "7"}, {"hi", "11"}};
    store.selections["p"].features["off"].values = {{"n", "99"}}; // feature off: not checked
    EXPECT_EQ(resolve().errors, (std::vector<std::string>{"p/main: invalid value for hi"}));
    // Both values now lie in 0 to 10, so the ordering constraint alone fails, since 7 is greater
    // than 6. Its message uses the options' labels, where the range error uses the id. The 99
    // under the disabled feature is still stored and still ignored.
    store.selections["p"].features["main"].values = {{"lo", "7"}, {"hi", "6"}};
    EXPECT_EQ(resolve().errors,
              (std::vector<std::string>{"p/main: Low must be less than or equal to High"}));
}

TEST_F(Resolver, PatchesBecomeWritesInOrderUnderTheirConditions) {
    const std::string options =
        integer_option("main", "count", "Count", 0, 200, 10) +
        integer_option("main", "addr", "Address", 0, 4294967295, 0) +
        integer_option("main", "small", "Small", 0, 255, 0) +
        "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
        "default = \"a\"\nchoice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = "
        "\"B\" }]\n";
    // The address goes in unquoted, as a TOML integer, and rest adds further keys to the same
    // [[patch]] table.
    const auto patch = [](const std::string& address, const std::string& rest) {
        return "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + address + "\n" +
               rest;
    };
    // A patch without an order takes its position in the list, counted from 0. The patch at
    // 0x8001000c is fourth and so has order 3, the same as the explicit order at 0x80010024, which
    // comes later in the manifest and so later in the plan.
    install(
        "p", "1.0.0",
        feature("main", "Main", true) + options +
            patch("0x80010000", "expected = \"00\"\nreplace = \"01\"\n") +
            patch("0x80010004", "expected = \"00\"\nreplace = \"02\"\norder = -1\n") +
            patch("0x80010008", "expected = \"00\"\nreplace = \"03\"\nwhen = { mode = \"b\" }\n") +
            patch("0x8001000c", "expected = \"00\"\nreplace = \"04\"\n"
                                "when_integer = { option = \"count\", op = \"ge\", value = 5 }\n") +
            patch("0x80010010",
                  "expected = \"00\"\nreplace_from = { option = \"count\", encoding = \"u8\", "
                  "omit_when_default = true }\n") +
            patch("0x80010014", "expected = \"0000043c00008434\"\nreplace_from = { option = "
                                "\"addr\", encoding = \"mips_lui_ori_u32\" }\n") +
            patch("0x80010020", "expected = \"0000\"\nfields = [{ option = \"small\", "
                                "encoding = \"u8\" }, { offset = 1, replace = "
                                "\"00\" }]\n") +
            patch("0x80010024", "expected = \"00\"\nreplace = \"05\"\norder = 3\n") +
            patch("0x80010028", "expected = \"00\"\nreplace = \"06\"\n"
                                "when_integer = { option = \"count\", op = \"lt\", value = 5 }\n"));
    rescan();
    std::string error;
    // 2147558213 is 0x80012345. Its upper half 0x8001 goes into the first instruction and its
    // lower half 0x2345 into the second, each little-endian: 0000043c becomes 0180043c and
    // 00008434 becomes 45238434.
    ASSERT_TRUE(store.set_feature_option("p", "main", "addr", "2147558213", &error)) << error;
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Mode is still "a", so the patch that wants "b" is left out, and count 10 is not below 5, so
    // the last patch is left out too.
    EXPECT_EQ(writes(plan),
              (std::vector<std::string>{
                  "main_exe:0x80010004-0x80010005:00>02", // order -1 first
                  "main_exe:0x80010000-0x80010001:00>01",
                  "main_exe:0x8001000c-0x8001000d:00>04", // count 10 >= 5; position 3
                  "main_exe:0x80010024-0x80010025:00>05", // order 3 too: manifest order kept
                  "main_exe:0x80010014-0x80010015:0000043c00008434>0180043c45238434",
              }))
        << "count at its default omits its write; the sparse write would change nothing";

    // 12 differs from the default 10, so the omit_when_default patch now writes 0x0c. It is still
    // at least 5, so both when_integer conditions give the same answer as before.
    ASSERT_TRUE(store.set_feature_option("p", "main", "count", "12", &error)) << error;
    ASSERT_TRUE(store.set_feature_option("p", "main", "mode", "b", &error)) << error;
    ASSERT_TRUE(store.set_feature_option("p", "main", "small", "2", &error)) << error;
    plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // The sparse write lists offset 0 alone: its second field would put 00 at offset 1, where the
    // guard already holds 00.
    EXPECT_EQ(writes(plan), (std::vector<std::string>{
                                "main_exe:0x80010004-0x80010005:00>02",
                                "main_exe:0x80010000-0x80010001:00>01",
                                "main_exe:0x80010008-0x80010009:00>03",
                                "main_exe:0x8001000c-0x8001000d:00>04",
                                "main_exe:0x80010024-0x80010025:00>05",
                                "main_exe:0x80010010-0x80010011:00>0c",
                                "main_exe:0x80010014-0x80010015:0000043c00008434>0180043c45238434",
                                "main_exe:0x80010020-0x80010021:0000> 0=02",
                            }));
}

// Option encodings on packages built in memory, past what a manifest's ranges allow.
TEST(PatchWrite, OptionValuesAreEncodedIntoTheGuardedBytes) {
    ModPackage p;
    p.id = "p";
    p.features.push_back({"main", "Main", "", "", "General", true, false});
    ModOption count;
    count.feature = "main";
    count.id = "count";
    count.type = ModOptionType::integer;
    // The default matters to the omit_when_default rows, where the value 7 yields no write.
    count.default_value = "7";
    p.options.push_back(count);
    // The guard gives the expected bytes. The replacement is the guard with the encoded value laid
    // over it from position at, so the bytes around the value keep their guard contents.
    const auto from = [](ModValueEncoding e, const std::string& guard, int64_t at, int64_t addend,
                         bool omit) {
        ModPatch t;
        t.feature = "main";
        t.target = ModPatchTarget::disc_user;
        t.offset = 16;
        // An EXPECT, because the fatal ASSERT form returns without a value and would not compile
        // in a lambda that returns a patch.
        EXPECT_TRUE(parse_hex_bytes(guard, t.expected));
        t.replace_from_option = "count";
        t.replace_from_encoding = e;
        t.replace_from_offset = at;
        t.replace_from_addend = addend;
        t.omit_when_default = omit;
        return t;
    };
    // Builds a sparse patch over a lui/ori pair. A field names an option to encode, or leaves the
    // name empty and gives literal bytes.
    const auto fields = [](std::vector<ModPatchField> f) {
        ModPatch t;
        t.feature = "main";
        t.target = ModPatchTarget::main_exe;
        t.offset = 0x80010000;
        EXPECT_TRUE(parse_hex_bytes("0000043c00008434", t.expected));
        t.fields = std::move(f);
        return t;
    };
    using E = ModValueEncoding;
    // The addend applies before the range check: 300 does not fit u8, but 300 - 50 = 250 does, as
    // fa. 4660 is 0x1234 and lands at position 1 as 34 12. The overflow row adds 1 to the largest
    // int64_t, which must be refused and not wrapped.
    const struct {
        const char* what;
        const char* value;
        // Without the omit flag, a write whose bytes equal the guard is dropped. With it, only the
        // default value is dropped, so 5 over a guard of 05 stays as "05>05".
        ModPatch patch;
        // Sparse pieces come out sorted by offset, although the row lists 6 before 0. A piece is
        // kept or dropped whole: 84 35 over 84 34 keeps both bytes. One mips field yields two
        // pieces, at 0 and 4, holding just the immediates.
        const char* write; // "" for none
        const char* error; // "" for none
    } cases[] = {
        {"u8 of 300", "300", from(E::u8, "00", 0, 0, false), "",
         "p/main: could not encode replace_from option count"},
        {"u8 of 300 - 50", "300", from(E::u8, "00", 0, -50, false), "00>fa", ""},
        {"u16le inside the guard", "4660", from(E::u16le, "000000", 1, 0, false), "000000>003412",
         ""},
        {"u32le", "305419896", from(E::u32le, "0000000000", 1, 0, false), "0000000000>0078563412",
         ""},
        {"negative", "-1", from(E::u8, "00", 0, 0, false), "",
         "p/main: could not encode replace_from option count"},
        {"not canonical", "07", from(E::u8, "00", 0, 0, false), "",
         "p/main: could not encode replace_from option count"},
        {"addend overflow", "9223372036854775807", from(E::u32le, "00000000", 0, 1, false), "",
         "p/main: could not encode replace_from option count"},
        {"value equal to the guard", "5", from(E::u8, "05", 0, 0, false), "", ""},
        {"kept when omitting only defaults", "5", from(E::u8, "05", 0, 0, true), "05>05", ""},
        {"default omitted", "7", from(E::u8, "00", 0, 0, true), "", ""},
        {"mips pair", "2147558213", from(E::mips_lui_ori_u32, "0000043c00008434", 0, 0, false),
         "0000043c00008434>0180043c45238434", ""},
        {"sparse mips pair", "2147558213", fields({{0, {}, "count", E::mips_lui_ori_u32, 0}}),
         "0000043c00008434> 0=0180 4=4523", ""},
        {"sparse pieces equal to the guard", "0",
         fields({{0, {}, "count", E::u16le, 0}, {3, {0x3c}, "", E::u8, 0}}), "", ""},
        {"sparse keeps only changed pieces", "1",
         fields({{6, {0x84, 0x35}, "", E::u8, 0}, {0, {}, "count", E::u8, 0}}),
         "0000043c00008434> 0=01 6=8435", ""},
        {"sparse value out of range", "256", fields({{0, {}, "count", E::u8, 0}}), "",
         "p/main: could not encode sparse field option count"},
    };
    for (const auto& c : cases) {
        ModSelection s;
        s.features["main"].values["count"] = c.value;
        std::vector<std::string> errors;
        // An empty result means either that nothing needs writing or that encoding failed. Only
        // the errors list tells the two apart, so both are compared below.
        const auto w = build_patch_write(p, s, c.patch, errors);
        std::string text;
        if (w) {
            text = hex_bytes(w->expected) + ">" + hex_bytes(w->replace);
            for (const auto& f : w->fields)
                text += " " + std::to_string(f.offset) + "=" + hex_bytes(f.bytes);
        }
        EXPECT_EQ(text, c.write) << c.what;
        EXPECT_EQ(errors, std::string(c.error).empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.error})
            << c.what;
    }
}

TEST_F(Resolver, OverlayPayloadsAreReadAndCheckedAtEveryResolve) {
    const std::string payload = "overlay!";
    // The manifest must state the hash of the payload, so it is computed from the same string that
    // is written to o.bin.
    const std::string sha = fingerprint_text(payload);
    install_file("p", "1.0.0", "o.bin", payload);
    const auto overlay = [&](const std::string& when) {
        return "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 4096\n"
               "file = \"o.bin\"\nsha256 = \"" +
               sha + "\"\n" + when;
    };
    // Three overlays with the same place and file: one unconditional, one for q's hd feature off,
    // one for it on. The target is tied to kDisc, so a resolve for another disc fails before any
    // overlay matters.
    install("p", "1.0.0",
            feature("main", "Main", true) + overlay("") +
                overlay("when_feature = { package = \"q\", feature = \"hd\", enabled = false }\n") +
                overlay("when_feature = { package = \"q\", feature = \"hd\", enabled = true }\n"),
            game_target("*", "", kDisc));
    install("q", "1.0.0", feature("hd", "HD"));
    rescan();
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.overlays.size(), 1u) << "q takes no part: the enabled = false one only, "
                                           "dropped as a duplicate of the first";
    EXPECT_EQ(std::string(plan.overlays[0].payload.begin(), plan.overlays[0].payload.end()),
              payload);
    EXPECT_EQ(plan.overlays[0].sha256, sha);
    EXPECT_EQ(plan.overlays[0].offset, 4096u);

    EXPECT_EQ(resolve("SLUS-00001", "", "").errors,
              std::vector<std::string>{"package does not target this game/image: p"});

    // No rescan follows: the next resolve has to read the file again to see the change.
    install_file("p", "1.0.0", "o.bin", "Overlay!"); // same size, other bytes
    plan = resolve();
    // Two errors, since two of the three overlays are active. The payload of each is checked
    // before the duplicate would be dropped.
    EXPECT_EQ(plan.errors,
              std::vector<std::string>(2, "p/main: overlay payload changed after installation"));
    fs::remove(dir() / "mods/packages/p/1.0.0/o.bin");
    EXPECT_EQ(resolve().errors[0],
              "p/main: cannot open " + (dir() / "mods/packages/p/1.0.0/o.bin").string());
}

TEST_F(Resolver, PluginsResourcesAndBuiltInResolversMustBeAvailable) {
    install(
        "p", "1.0.0",
        feature("main", "Main", true) +
            "[[plugin]]\nfeature = \"main\"\nid = \"psx.test\"\n"
            "[[resource]]\nfeature = \"main\"\nid = \"art\"\nlabel = \"Art\"\nrequired = true\n");
    // The resolver key has to stand above the first table, so this body brings its own target
    // after the key and the separate target argument stays empty.
    install("b", "1.0.0",
            "resolver = \"builtin:fixture\"\n" + game_target("*") + feature("main", "Main", true),
            "");
    rescan();
    // Only the error of b shows, although p already lacks its plugin and its resource. Those two
    // appear once the resolver is registered.
    EXPECT_EQ(resolve().errors,
              (std::vector<std::string>{"b: built-in resolver is unavailable: fixture"}));
    // The name matches the part after "builtin:" in the manifest of b.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "fixture",
        [](const ModPackage& package, const ModSelection&, const ModBuiltinResolverContext& context,
           std::vector<ModResolution::Write>& out, std::vector<std::string>&) {
            // The resolver sees every package that takes part, p and b, not just the one it runs
            // for.
            EXPECT_EQ(context.enabled_packages->size(), 2u);
            EXPECT_NE(context.selections, nullptr);
            // No target is set here. The expected text further down shows that the write counts as
            // main_exe.
            ModResolution::Write w;
            w.offset = 0x80010000;
            w.expected = {0};
            w.replace = {1};
            w.package = package.id;
            w.feature = "main";
            out.push_back(w);
            return true;
        }));
    EXPECT_EQ(resolve().errors,
              (std::vector<std::string>{"p/main: trusted plugin is unavailable: psx.test",
                                        "p/main: required resource not selected: art"}));

    ASSERT_TRUE(mod_register_vblank_plugin("psx.test", [] {}));
    write_file("art.png", "png");
    std::string error;
    ASSERT_TRUE(store.set_feature_resource_path("p", "main", "art", dir() / "art.png", &error))
        << error;
    const ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(writes(plan), std::vector<std::string>{"main_exe:0x80010000-0x80010001:00>01"});
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_EQ(plan.plugins[0].id + " " + plan.plugins[0].package, "psx.test p");
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(plan.resources[0].path, dir() / "art.png");

    // Clears the working resolver so that the failing one is the only one under this name.
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "fixture", [](auto&, auto&, auto&, auto&, auto&) { return false; }));
    // The callback returns false without adding a message, and the plan still gets an error that
    // names b.
    EXPECT_EQ(resolve().errors, std::vector<std::string>{"b: built-in resolver failed"});
}

TEST_F(Resolver, TheFingerprintFollowsEveryStoredChoice) {
    install("p", "1.0.0",
            feature("main", "Main", true) + feature("off", "Off") +
                integer_option("off", "n", "N", 0, 10, 1) +
                "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
                "expected = \"00\"\nreplace = \"01\"\n");
    rescan();
    const ModResolution first = resolve();
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(resolve().fingerprint, first.fingerprint);
    std::string error;
    // The feature off stays disabled, so this changes what is stored but none of the writes. The
    // fingerprint has to differ all the same.
    ASSERT_TRUE(store.set_feature_option("p", "off", "n", "2", &error)) << error;
    const ModResolution changed = resolve();
    EXPECT_NE(changed.fingerprint, first.fingerprint) << "an option of a disabled feature";
    EXPECT_EQ(writes(changed), writes(first));
    EXPECT_NE(resolve("SLUS-00001", "", std::string(64, 'e')).fingerprint, first.fingerprint)
        << "another disc";
}

// A built-in resolver is outside code: one that changes the store must not leave the resolver
// reading the records it held (AddressSanitizer would see the freed ones).
TEST_F(Resolver, AStoreChangedDuringAResolutionIsDetected) {
    install("a", "1.0.0",
            "resolver = \"builtin:meddler\"\n" + game_target("*") + feature("main", "Main", true) +
                "[[plugin]]\nfeature = \"main\"\nid = \"psx.test\"\n",
            "");
    install("b", "1.0.0", feature("main", "Main", true));
    rescan();
    // Registered so that an unavailable plugin cannot be the reason the plan fails.
    ASSERT_TRUE(mod_register_activation_plugin("psx.test", [] {}));
    ModPackageManager* meddled = &store;
    ASSERT_TRUE(
        mod_register_builtin_resolver("meddler", [meddled](auto&, auto&, auto&, auto&, auto&) {
            // Deletes b on disk and rescans while the resolve is still running, which replaces the
            // package records it started from.
            fs::remove_all(meddled->root / "packages/b");
            // Passes on the success of the scan, so the expected error comes from detecting the
            // change and not from a resolver that reports failure.
            return meddled->scan(nullptr);
        }));
    const ModResolution plan = resolve();
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"package store changed during resolution"});
    EXPECT_TRUE(plan.packages.empty() && plan.plugins.empty() && plan.writes.empty());

    // The store as it now stands resolves as usual.
    mod_clear_builtin_resolvers_for_tests();
    // Package a still names meddler in its manifest, so a resolver has to exist under that name,
    // this time one that leaves the store alone.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "meddler", [](auto&, auto&, auto&, auto&, auto&) { return true; }));
    EXPECT_EQ(ids(resolve()), std::vector<std::string>{"a@1.0.0"});
}

// A plan names its packages: a rescan that drops one leaves the plan readable, and the runtime
// learns which package is gone instead of reading a freed record.
TEST_F(Resolver, APlanOutlivesARescanOfItsStore) {
    install("a", "1.0.0", feature("main", "Main", true));
    // Depends on a, which fixes the order in the plan: packages[0] is a and packages[1] is b in
    // the lookups below.
    install("b", "2.0.0", feature("main", "Main", true) + dependency("a"));
    rescan();
    const ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok);
    const ModResolution copy = plan;
    std::string error;
    EXPECT_TRUE(plan_packages_installed(store.packages, plan, &error)) << error;

    // Deleting the folder alone changes nothing in the store. Its records follow at the rescan,
    // while the plan keeps the ids and versions it was made with.
    fs::remove_all(dir() / "mods/packages/b");
    rescan();
    EXPECT_EQ(ids(copy), (std::vector<std::string>{"a@1.0.0", "b@2.0.0"}));
    const ModPackage* a = find_plan_package(store.packages, copy.packages[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, &store.packages.at("a").at("1.0.0")) << "the store's new record";
    // A lookup of a package that is gone gives null, so a caller has to test the result before
    // using it.
    EXPECT_EQ(find_plan_package(store.packages, copy.packages[1]), nullptr);
    EXPECT_FALSE(plan_packages_installed(store.packages, copy, &error));
    EXPECT_EQ(error, "mod plan package is no longer installed: b@2.0.0");
    // A stored selection of a version that is not installed would be an error here. Package b was
    // on by default alone, so its removal leaves nothing to complain about.
    EXPECT_EQ(resolve().errors, std::vector<std::string>{}) << "b's selection was never stored";
}

} // namespace
