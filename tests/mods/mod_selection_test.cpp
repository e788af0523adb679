// Selection operations: requirement cascades, constraint refusals, option and resource
// choices, and the readings of a stored selection.
#include "mods/mod_selection_rules.h"
#include "tests/mods/mod_store_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CorvaneV4;

// Every field of a selection, so that "unchanged" can be checked whole.
std::string describe(const std::map<std::string, ModSelection>& selections) {
    // Builds one line of text for each package. std::map iterates in key order, so equal
    // selections give equal text whatever the order of the changes. Values are joined with "=" and
    // resources with ">", which keeps the two maps of a feature apart.
    std::string out;
    for (const auto& [id, s] : selections) {
        out += id + (s.enabled ? " on" : " off") + " v=" + s.version + " {";
        for (const auto& [k, v] : s.values)
            out += k + "=" + v + ";";
        out += "}";
        // enabled_set is printed beside enabled, so a feature that was switched off and one that
        // was never touched read differently. Even an entry inserted with nothing in it would show
        // up here.
        for (const auto& [fid, f] : s.features) {
            out += " " + fid + (f.enabled ? "+" : "-") + (f.enabled_set ? "set" : "unset") + "{";
            for (const auto& [k, v] : f.values)
                out += k + "=" + v + ";";
            for (const auto& [k, v] : f.resources)
                out += k + ">" + v + ";";
            out += "}";
        }
        out += "\n";
    }
    return out;
}

// a needs b with mode 2; c needs a; d orders two integers; x and y need each other.
const std::string kEffects =
    feature("a", "Alpha") + feature("b", "Beta") + feature("c", "Gamma") + feature("d", "Delta") +
    feature("x", "Ex") + feature("y", "Why") + integer_option("b", "mode", "Mode", 0, 3, 0) +
    integer_option("d", "lo", "Low", 0, 10, 1) + integer_option("d", "hi", "High", 0, 10, 5) +
    requires_feature("a", "b", "mode", "2") + requires_feature("c", "a") +
    "[[constraint]]\nfeature = \"d\"\nkind = \"ordered_integer\"\ndirection = "
    "\"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n" +
    requires_feature("x", "y") + requires_feature("y", "x") +
    "[[resource]]\nfeature = \"a\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"folder\"\n"
    "[[resource]]\nfeature = \"a\"\nid = \"tune\"\nlabel = \"Tune\"\n";

// A package without any feature: its option stands at the top level. The tests below reach it at
// package level and also through the feature name "legacy".
const std::string kLegacy =
    "[[option]]\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 1\nmax = 9\n"
    "default = 1\n";

// Gives each test a store with two installed packages, "fx" made of features and "old" without
// them, and no selection stored yet for fx.
class Selection : public ModStoreTest {
  protected:
    // The base fixture goes first because it prepares what install and the store work on. The
    // rescan follows both installs so that the store knows the two packages.
    void SetUp() override {
        ModStoreTest::SetUp();
        install("fx", "1.0.0", kEffects);
        install("old", "1.0.0", kLegacy);
        rescan();
    }
    bool on(const std::string& feature) const { return store.feature_enabled("fx", feature); }
    // at() throws when no entry is stored, so asking about a feature that was never touched fails
    // the test. operator[] would insert the entry instead, and is not available in a const method
    // anyway.
    bool explicitly_set(const std::string& feature) const {
        return store.selections.at("fx").features.at(feature).enabled_set;
    }
};

// Walks the chain from c to a to b and checks that the value demanded at its far end is written
// too, then does the same for a pair that needs each other.
TEST_F(Selection, EnablingAFeatureSwitchesOnWhatItRequiresWithTheRequiredValue) {
    std::string error;
    // 1 is neither the default 0 nor the required 2, so the 2 read at the end can come from
    // nothing but the cascade.
    ASSERT_TRUE(store.set_feature_option("fx", "b", "mode", "1", &error)) << error;
    // b now holds an explicit off, which the cascade has to overrule as well.
    ASSERT_TRUE(store.set_feature_enabled("fx", "b", false, &error)) << error;
    ASSERT_TRUE(store.set_feature_enabled("fx", "c", true, &error)) << error;
    EXPECT_TRUE(on("c") && on("a") && on("b")) << "c needs a, a needs b: the chain is applied";
    // Features pulled in by a requirement are marked as set, just like one switched on by name.
    EXPECT_TRUE(explicitly_set("a") && explicitly_set("b"));
    EXPECT_EQ(store.feature_option_value("fx", "b", "mode"), "2") << "even over the player's 1";
    EXPECT_FALSE(on("d"));

    ASSERT_TRUE(store.set_feature_enabled("fx", "x", true, &error)) << error;
    EXPECT_TRUE(on("x") && on("y")) << "a cycle ends at the first repeated feature";
}

// The reverse direction: a feature that loses what it needs is switched off, and so are those that
// need it in turn.
TEST_F(Selection, SwitchingOffCascadesThroughEveryFeatureThatRequiredIt) {
    std::string error;
    ASSERT_TRUE(store.set_feature_enabled("fx", "c", true, &error)) << error;
    // b goes off, a needs b and goes off, c needs a and goes off. The call succeeds; dependants do
    // not block it.
    ASSERT_TRUE(store.set_feature_enabled("fx", "b", false, &error)) << error;
    EXPECT_FALSE(on("b") || on("a") || on("c"));
    // The features switched off by the cascade keep an entry with an explicit off and do not fall
    // back to an untouched state.
    EXPECT_TRUE(explicitly_set("a") && explicitly_set("c"));

    // Changing the option a requires switches a (and c with it) off; the change is accepted.
    ASSERT_TRUE(store.set_feature_enabled("fx", "c", true, &error)) << error;
    // Enabling c has just put mode back to 2. Setting 3 breaks the requirement of a, so a and then
    // c go off, while b requires nothing and stays on. Here the new option value wins over the
    // requirement; when enabling, the requirement wins over the stored value.
    ASSERT_TRUE(store.set_feature_option("fx", "b", "mode", "3", &error)) << error;
    EXPECT_TRUE(on("b"));
    EXPECT_FALSE(on("a") || on("c"));
    EXPECT_EQ(store.feature_option_value("fx", "b", "mode"), "3");
}

// The rule under test is lo <= hi. It is checked when d is switched on and again when an option
// changes while d is on.
TEST_F(Selection, AConstraintOfAnEnabledFeatureRefusesTheChangeWhole) {
    std::string error;
    // hi still has its default of 5, so 8 would break the order, but d is off.
    ASSERT_TRUE(store.set_feature_option("fx", "d", "lo", "8", &error))
        << "constraints of a disabled feature are not evaluated: " << error;
    // Now the rule applies: 8 <= 5 is false, so d stays off. The message gives the package and
    // feature ids, then the labels of the options rather than their ids.
    EXPECT_FALSE(store.set_feature_enabled("fx", "d", true, &error));
    EXPECT_EQ(error, "fx/d: Low must be less than or equal to High");
    // 2 <= 5 holds, so the next call can switch d on.
    ASSERT_TRUE(store.set_feature_option("fx", "d", "lo", "2", &error)) << error;
    ASSERT_TRUE(store.set_feature_enabled("fx", "d", true, &error)) << error;
    const std::string before = describe(store.selections);
    // 2 <= 1 is false. The refused value must not stay behind: hi was never stored, so it has to
    // read as its default 5 again below.
    EXPECT_FALSE(store.set_feature_option("fx", "d", "hi", "1", &error));
    EXPECT_EQ(error, "fx/d: Low must be less than or equal to High");
    EXPECT_EQ(describe(store.selections), before);
    EXPECT_EQ(store.feature_option_value("fx", "d", "hi"), "5");
}

// Runs two tables of refused calls. The first works with a stored selection whose version is
// missing, the second with no fx selection at all, so that a refusal can be checked both for
// altering an entry and for creating one.
TEST_F(Selection, RefusedChangesSayWhyAndChangeNothing) {
    // With this version no fx package can be resolved, so even requests that name fx correctly are
    // refused, and the message speaks of the version rather than of the feature or option.
    store.selections["fx"].version = "9.9.9"; // names a version that is not installed
    // Gives old a stored value that differs from its default 1, so a refused call that reset or
    // replaced it would be noticed.
    store.selections["old"].values["level"] = "3";
    const std::string before = describe(store.selections);
    using Op = std::function<bool(std::string*)>;
    // Each row holds a label for failure output, the call to make and the exact message expected.
    // The lambdas capture the store by reference, so the rows share its state.
    const struct {
        const char* what;
        Op op;
        const char* message;
    } cases[] = {
        {"enable uninstalled", [&](std::string* e) { return store.set_enabled("nope", true, e); },
         "package is not installed"},
        {"enable missing version", [&](std::string* e) { return store.set_enabled("fx", true, e); },
         "package/version is not installed"},
        {"version", [&](std::string* e) { return store.select_version("old", "2.0.0", e); },
         "package version is not installed"},
        {"option of missing version",
         [&](std::string* e) { return store.set_option("fx", "mode", "1", e); },
         "package/version is not installed"},
        {"unknown legacy option",
         [&](std::string* e) { return store.set_option("old", "speed", "1", e); },
         "unknown package option"},
        {"invalid legacy value",
         [&](std::string* e) { return store.set_option("old", "level", "10", e); },
         "invalid option value"},
        {"legacy feature by name",
         [&](std::string* e) { return store.set_feature_enabled("old", "legacy", true, e); },
         "unknown package feature"},
        {"legacy feature option",
         [&](std::string* e) { return store.set_feature_option("old", "legacy", "level", "2", e); },
         "unknown feature option"},
        {"resource of legacy",
         [&](std::string* e) {
             // The path "." names an existing folder, so the refusal comes from the resource id
             // and not from the path.
             return store.set_feature_resource_path("old", "legacy", "x", ".", e);
         },
         "unknown feature resource"},
    };
    // before is taken once, ahead of the loop. A row that changed something would therefore fail
    // the comparison in the rows after it too; the first label reported is the one to look at.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(c.op(&error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(describe(store.selections), before) << c.what;
    }
    // Dropping the entry removes the missing version, so fx resolves to the installed 1.0.0 again
    // and the calls get as far as the checks on features, options and values.
    store.selections.erase("fx");
    const struct {
        const char* what;
        Op op;
        const char* message;
    } feature_cases[] = {
        {"per package", [&](std::string* e) { return store.set_enabled("fx", true, e); },
         "feature-style packages must be enabled per feature"},
        {"option without feature",
         [&](std::string* e) { return store.set_option("fx", "mode", "1", e); },
         "feature-style package options must name a feature"},
        {"unknown feature",
         [&](std::string* e) { return store.set_feature_enabled("fx", "zz", true, e); },
         "unknown package feature"},
        {"option of other feature",
         [&](std::string* e) { return store.set_feature_option("fx", "a", "mode", "1", e); },
         "unknown feature option"},
        {"invalid value",
         [&](std::string* e) { return store.set_feature_option("fx", "b", "mode", "4", e); },
         "invalid feature option value"},
    };
    // Every row here names fx. In the last one 4 lies outside the range 0 to 3 of mode; in the row
    // before it, mode exists but belongs to b, not to a.
    for (const auto& c : feature_cases) {
        std::string error;
        EXPECT_FALSE(c.op(&error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        // count() looks without inserting. Indexing the map here would create the very entry whose
        // absence is being checked.
        EXPECT_EQ(store.selections.count("fx"), 0u) << c.what << ": nothing stored";
    }
}

// The switch and the values are stored for the package as a whole, and the readings that take a
// feature name find them under "legacy".
TEST_F(Selection, LegacyPackagesSwitchAndTakeOptionsAtPackageLevel) {
    std::string error;
    EXPECT_FALSE(store.feature_enabled("old", "legacy"));
    ASSERT_TRUE(store.set_enabled("old", true, &error)) << error;
    ASSERT_TRUE(store.set_option("old", "level", "7", &error)) << error;
    EXPECT_TRUE(store.feature_enabled("old", "legacy"));
    EXPECT_EQ(store.feature_option_value("old", "legacy", "level"), "7");
    // Selects the version already in use, so what matters is that the call leaves the enabled flag
    // alone.
    ASSERT_TRUE(store.select_version("old", "1.0.0", &error)) << error;
    EXPECT_TRUE(store.selections.at("old").enabled) << "choosing a version keeps the rest";
    EXPECT_EQ(store.selected_package("old")->version, "1.0.0");
    EXPECT_EQ(store.selected_feature("old", "legacy")->id, "legacy");
    // An unknown package gives a null pointer, not an error, so callers have to test the result
    // before using it.
    EXPECT_EQ(store.selected_feature("nope", "legacy"), nullptr);
}

// Readings have no error to return: an unknown package, feature, option or path reads as off or
// empty, and a known option without a stored value reads as its default.
TEST_F(Selection, ReadingsFallBackToDefaultsAndEmptyValues) {
    EXPECT_EQ(store.feature_option_value("fx", "d", "hi"), "5") << "no selection stored";
    EXPECT_EQ(store.feature_option_value("fx", "d", "nope"), "");
    EXPECT_EQ(store.feature_option_value("nope", "d", "hi"), "");
    EXPECT_FALSE(store.feature_enabled("fx", "nope"));
    EXPECT_EQ(store.feature_resource_path("fx", "a", "art"), std::filesystem::path());
    // A stored value is read back as stored, even one the option no longer accepts.
    store.selections["fx"].features["d"].values["hi"] = "99";
    EXPECT_EQ(store.feature_option_value("fx", "d", "hi"), "99");
    // An empty set of conditions matches. d was never switched on in this test, so matching looks
    // at option values and not at whether the feature is enabled.
    EXPECT_TRUE(conditions_match(*store.selected_package("fx"), store.selections["fx"], "d", {}));
    EXPECT_TRUE(conditions_match(*store.selected_package("fx"), store.selections["fx"], "d",
                                 {{"hi", "99"}, {"lo", "1"}}));
    // lo has no stored value and takes part with its default 1. That is why lo = 1 matched above
    // and lo = 2 fails, although hi = 99 still agrees; all conditions must hold.
    EXPECT_FALSE(conditions_match(*store.selected_package("fx"), store.selections["fx"], "d",
                                  {{"hi", "99"}, {"lo", "2"}}));
}

// art is declared with the folder format and takes a directory; tune has no format and takes a
// file.
TEST_F(Selection, ResourcePathsMustBeOfTheKindTheResourceNames) {
    write_file("art/cover.png", "png");
    // A real folder whose name the state file could not hold.
    write_file("art\xff/cover.png", "png");
    // The refused rows come before the accepted ones. The row for "nope" uses a folder that
    // exists, so the id alone is at fault. The byte 0xff cannot occur in UTF-8, so that folder is
    // refused for its name although it is a directory.
    const struct {
        const char* resource;
        std::string path;
        const char* message; // null: accepted
    } cases[] = {
        {"art", "", "resource path is empty"},
        {"art", (dir() / "art/cover.png").string(), "selected resource path is not a directory"},
        {"art", (dir() / "missing").string(), "selected resource path is not a directory"},
        {"tune", (dir() / "missing.ogg").string(), "selected resource path is not a file"},
        {"tune", (dir() / "art").string(), "selected resource path is not a file"},
        {"nope", (dir() / "art").string(), "unknown feature resource"},
        {"art", (dir() / "art\xff").string(), "resource path is not valid UTF-8"},
        {"art", (dir() / "art").string(), nullptr},
        {"tune", (dir() / "art/cover.png").string(), nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const bool ok = store.set_feature_resource_path("fx", "a", c.resource, c.path, &error);
        EXPECT_EQ(ok, c.message == nullptr) << c.resource << " " << c.path;
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.resource << " " << c.path;
        }
    }
    // Both choices are kept side by side under the same feature. The file accepted for tune is a
    // .png, so what counted was that it is a file, not its extension.
    EXPECT_EQ(store.feature_resource_path("fx", "a", "art"), dir() / "art");
    EXPECT_EQ(store.feature_resource_path("fx", "a", "tune"), dir() / "art/cover.png");
    EXPECT_FALSE(store.feature_enabled("fx", "a")) << "choosing a file enables nothing";
}

// Calls the rules directly on a package built by hand, with no store or manifest, so that a
// requirement can name a feature the package does not have.
TEST(SelectionRules, ARequirementOfNoUsableFeatureIsRefusedByName) {
    ModPackage p;
    p.id = "p";
    for (const char* id : {"a", "b"}) {
        ModFeature f;
        f.id = id;
        p.features.push_back(f);
    }
    // One object is filled in twice. push_back copies it, so the later edits leave the first entry
    // alone, and the list ends up as b needs ghost, a needs b.
    ModConstraint needs;
    needs.kind = ModConstraintKind::requires_feature;
    needs.feature = "b";
    needs.requires_feature = "ghost";
    p.constraints.push_back(needs);
    needs.feature = "a";
    needs.requires_feature = "b";
    p.constraints.push_back(needs);
    ModSelection s;
    // Holds the features whose requirements are being worked through, which is how a cycle is
    // recognised.
    std::set<std::string> guard;
    std::string error;
    // Starting at a, the walk reaches b and fails there on ghost. The message names b, the owner
    // of the broken requirement, and not a, where the call began.
    EXPECT_FALSE(apply_feature_requirements(p, s, "a", guard, &error));
    EXPECT_EQ(error, "b: has an invalid feature requirement");
    EXPECT_TRUE(guard.empty()) << "the chain is unwound";
    // With b switched on directly, its broken requirement reads as a message.
    s.features["b"].enabled = s.features["b"].enabled_set = true;
    // The check reports through two strings: the id of the feature that fails, and the reason
    // without that id.
    std::string failing, message;
    EXPECT_FALSE(package_constraints_satisfied(p, s, failing, message));
    EXPECT_EQ(failing, "b");
    EXPECT_EQ(message, "requires ghost to be enabled");
}

} // namespace
