// The launcher's feature view and install through the provider table, over a real store.
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "tests/mods/runtime_mods_fixture.h"
#include "tests/mods/zip_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CorvaneV4;

std::string manifest(int format, const std::string& id, const std::string& version,
                     const std::string& body) {
    return "format_version = " + std::to_string(format) + "\nid = \"" + id + "\"\nversion = \"" +
           version + "\"\nname = \"" + id + "\"\n\n[[target]]\ngame_id = \"*\"\n\n" + body;
}

const char kLevel[] = "[[option]]\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                      "min = 1\nmax = 9\ndefault = 1\n";

class LauncherProvider : public RuntimeModsTest {
  protected:
    void package(const std::string& id, const std::string& version, const std::string& text) {
        write_file("mods/packages/" + id + "/" + version + "/manifest.toml", text);
    }
    const RecompLauncherCModProvider& start() {
        std::string error;
        EXPECT_TRUE(mod_runtime_initialize(dir() / "mods", "G", 0x80010000u, "", error)) << error;
        return *mod_runtime_launcher_provider();
    }
    static ModPackageManager& store() { return runtime_mods().manager; }
    // The feature view's record of a package's first feature.
    static RecompLauncherCModFeature feature_of(const RecompLauncherCModProvider& p,
                                                const std::string& package_id) {
        RecompLauncherCModFeature f{};
        for (int i = 0; i < p.feature_count(p.user); ++i)
            if (p.feature_get(p.user, i, &f) && package_id == f.package_id) return f;
        ADD_FAILURE() << "no feature of " << package_id;
        return f;
    }
};

// A package without features is listed with one feature; the view switches and sets it as it
// lists it, through the package's own switch and options.
TEST_F(LauncherProvider, ALegacyPackagesFeatureIsSwitchedAndSetFromTheFeatureView) {
    package("l.legacy", "0.1.0", manifest(1, "l.legacy", "0.1.0", kLevel));
    package("f.feat", "1.0.0",
            manifest(5, "f.feat", "1.0.0",
                     "[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[option]]\nfeature = "
                     "\"main\"\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 1\n"
                     "max = 8\ndefault = 2\n"));
    const RecompLauncherCModProvider& p = start();
    const RecompLauncherCModFeature legacy = feature_of(p, "l.legacy");
    EXPECT_EQ(legacy.enabled, 0);

    for (const int on : {1, 0, 1}) {
        EXPECT_EQ(p.feature_enable(p.user, "l.legacy", legacy.id, on), 1) << p.error(p.user);
        EXPECT_EQ(feature_of(p, "l.legacy").enabled, on);
    }
    EXPECT_EQ(p.feature_set_option(p.user, "l.legacy", legacy.id, "level", "7"), 1)
        << p.error(p.user);
    EXPECT_EQ(store().selections.at("l.legacy").values.at("level"), "7");
    EXPECT_EQ(p.feature_set_option(p.user, "l.legacy", legacy.id, "level", "12"), 0);
    EXPECT_STREQ(p.error(p.user), "invalid option value");

    // A feature-style package's features go on as before; its features are not legacy.
    EXPECT_EQ(p.feature_enable(p.user, "f.feat", "main", 1), 1) << p.error(p.user);
    EXPECT_EQ(feature_of(p, "f.feat").enabled, 1);
    EXPECT_EQ(p.feature_set_option(p.user, "f.feat", "main", "speed", "5"), 1);
    EXPECT_EQ(p.feature_enable(p.user, "f.feat", "legacy", 1), 0);
    EXPECT_STREQ(p.error(p.user), "unknown package feature");
}

// The version an archive installs becomes the package's selected one, also when the player had
// chosen another; switches and values stay.
TEST_F(LauncherProvider, InstallingAVersionSelectsIt) {
    package("l.legacy", "1.0.0", manifest(1, "l.legacy", "1.0.0", kLevel));
    package("l.legacy", "2.0.0", manifest(1, "l.legacy", "2.0.0", kLevel));
    const RecompLauncherCModProvider& p = start();
    ASSERT_EQ(p.select(p.user, "l.legacy", "1.0.0"), 1);
    ASSERT_EQ(p.enable(p.user, "l.legacy", 1), 1);
    write_file("new.psxmod",
               mods_test::build_zip({{"manifest.toml", manifest(1, "l.legacy", "3.0.0", kLevel)}}));
    ASSERT_EQ(p.install(p.user, (dir() / "new.psxmod").c_str()), 1) << p.error(p.user);
    EXPECT_EQ(store().selected_package("l.legacy")->version, "3.0.0");
    EXPECT_TRUE(store().selections.at("l.legacy").enabled);
    RecompLauncherCModVersion v{};
    ASSERT_EQ(p.version_get(p.user, "l.legacy", 2, &v), 1);
    EXPECT_STREQ(v.version, "3.0.0");
    EXPECT_EQ(v.selected, 1);
    // An archive that cannot be installed changes no choice.
    write_file("bad.psxmod", "not a zip");
    EXPECT_EQ(p.install(p.user, (dir() / "bad.psxmod").c_str()), 0);
    EXPECT_STREQ(p.error(p.user), "bad.psxmod: not a ZIP archive") << "the refused file is named";
    EXPECT_EQ(store().selected_package("l.legacy")->version, "3.0.0");
}

} // namespace

namespace {

// A selected package whose manifest no longer reads is named where the launcher shows the
// mods' error; one nobody selected is not.
TEST_F(LauncherProvider, ASelectedPackageWhoseManifestNoLongerReadsIsNamed) {
    package("b.broken", "1.0.0", "format_version = \"five\"\n");
    const RecompLauncherCModProvider& quiet = start();
    EXPECT_STREQ(quiet.error(quiet.user), "");
    write_file("mods/state.toml",
               "format_version = 2\n\n[[package]]\nid = \"b.broken\"\nenabled = true\n");
    const RecompLauncherCModProvider& p = start();
    const std::string shown = p.error(p.user);
    EXPECT_EQ(shown.rfind("selected mod left out, its manifest does not read: b.broken: " +
                              (dir() / "mods/packages/b.broken/1.0.0/manifest.toml").string() +
                              ": ",
                          0),
              0u)
        << shown;
}

} // namespace
