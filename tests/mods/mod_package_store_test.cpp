// The package store: folder scan, the selected version, and version removal.
#include "mods/mod_package_manager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace CorvaneV4;
namespace fs = std::filesystem;

struct Feature {
    std::string id;
    bool default_enabled;
};

// A valid manifest; no features makes a legacy package.
std::string manifest(const std::string& id, const std::string& version,
                     const std::vector<Feature>& features = {}, const std::string& dependency = "",
                     const std::string& range = "*") {
    std::string text = "format_version = 5\nid = \"" + id + "\"\nversion = \"" + version +
                       "\"\nname = \"N\"\n\n[[target]]\ngame_id = \"*\"\n";
    for (const Feature& f : features)
        text += "\n[[feature]]\nid = \"" + f.id +
                "\"\nname = \"F\"\ndefault_enabled = " + (f.default_enabled ? "true" : "false") +
                "\n";
    if (!dependency.empty())
        text += "\n[[dependency]]\nid = \"" + dependency + "\"\nversion = \"" + range + "\"\n";
    return text;
}

class PackageStore : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        store.set_root(dir() / "mods");
    }
    void install(const std::string& id, const std::string& version, const std::string& text) {
        write_file("mods/packages/" + id + "/" + version + "/manifest.toml", text);
    }
    void install(const std::string& id, const std::string& version,
                 const std::vector<Feature>& features = {}) {
        install(id, version, manifest(id, version, features));
    }
    bool installed(const std::string& id, const std::string& version) {
        return fs::exists(dir() / "mods/packages" / id / version / "manifest.toml");
    }
    ModPackageManager store;
};

TEST_F(PackageStore, ScanKeepsOnlyFoldersWithAValidManifest) {
    std::string error;
    EXPECT_TRUE(store.scan(&error)) << "no packages folder is an empty store";
    EXPECT_TRUE(store.packages.empty());
    install("good", "1.0.0");
    install("good", "2.0.0-beta", {{"hd", false}});
    write_file("mods/packages/stray.txt", "not a package");
    write_file("mods/packages/good/notes.txt", "not a version");
    fs::create_directories(dir() / "mods/packages/good/3.0.0"); // no manifest
    install("bad", "1.0.0", "format_version = 9\n");            // refused by the reader
    ASSERT_TRUE(store.scan(&error)) << error;
    ASSERT_EQ(store.packages.size(), 1u);
    EXPECT_EQ(store.packages["good"].size(), 2u);
    EXPECT_EQ(store.packages["good"]["1.0.0"].directory, dir() / "mods/packages/good/1.0.0");
    EXPECT_TRUE(store.packages["good"]["1.0.0"].features[0].legacy);
}

TEST_F(PackageStore, ScanRefusesAManifestThatDisagreesWithItsFolder) {
    install("a", "1.0.0", manifest("a", "1.0.1"));
    std::string error;
    EXPECT_FALSE(store.scan(&error));
    EXPECT_EQ(error, "package path does not match manifest id/version: " +
                         (dir() / "mods/packages/a/1.0.0/manifest.toml").string());
}

TEST_F(PackageStore, SelectedVersionFollowsVersionOrder) {
    install("p", "1.2.0");
    install("p", "1.10.0");
    install("p", "01.10.0"); // ranks equal to 1.10.0 and sorts first by bytes
    ASSERT_TRUE(store.scan(nullptr));
    ModSelection selection;
    EXPECT_EQ(find_selected(store.packages, "p", selection)->version, "01.10.0");
    selection.version = "1.2.0";
    EXPECT_EQ(find_selected(store.packages, "p", selection)->version, "1.2.0");
    selection.version = "2.0.0"; // not installed: no fallback to another version
    EXPECT_EQ(find_selected(store.packages, "p", selection), nullptr);
    EXPECT_EQ(find_selected(store.packages, "q", ModSelection{}), nullptr);
}

TEST_F(PackageStore, TheActiveVersionCannotBeRemoved) {
    install("p", "1.0.0", {{"hd", false}, {"music", true}});
    install("p", "2.0.0", {{"hd", false}, {"music", true}});
    ASSERT_TRUE(store.scan(nullptr));
    std::string error;
    // No selection at all: 2.0.0 is current and "music" is on by default.
    EXPECT_FALSE(store.remove_version("p", "2.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    ModFeatureSelection off;
    off.enabled_set = true;
    store.selections["p"].features["music"] = off;
    EXPECT_TRUE(store.remove_version("p", "1.0.0", &error)) << "an older version goes anyway";
    EXPECT_FALSE(installed("p", "1.0.0"));
    EXPECT_TRUE(fs::exists(dir() / "mods/packages/p")) << "the package keeps its folder";
    ASSERT_TRUE(store.remove_version("p", "2.0.0", &error)) << error;
    EXPECT_FALSE(installed("p", "2.0.0"));
    EXPECT_FALSE(fs::exists(dir() / "mods/packages/p")) << "no empty folder is left";
    EXPECT_EQ(store.packages.count("p"), 0u) << "the last version takes the id with it";
    EXPECT_EQ(store.selections.count("p"), 1u) << "the selection stays";
    EXPECT_FALSE(store.remove_version("p", "2.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
}

TEST_F(PackageStore, ALegacyPackageIsActiveOnlyWhileEnabled) {
    install("old", "1.0.0");
    ASSERT_TRUE(store.scan(nullptr));
    store.selections["old"].enabled = true;
    std::string error;
    EXPECT_FALSE(store.remove_version("old", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    store.selections["old"].enabled = false;
    EXPECT_TRUE(store.remove_version("old", "1.0.0", &error)) << error;
}

TEST_F(PackageStore, AVersionAnEnabledPackageRequiresCannotBeRemoved) {
    install("lib", "1.5.0");
    install("lib", "3.0.0");
    install("user", "1.0.0", manifest("user", "1.0.0", {{"main", true}}, "lib", "^1.2.0"));
    install("idle", "1.0.0", manifest("idle", "1.0.0", {{"main", false}}, "lib", "*"));
    ASSERT_TRUE(store.scan(nullptr));
    std::string error;
    EXPECT_FALSE(store.remove_version("lib", "1.5.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");
    EXPECT_FALSE(store.remove_version("lib", "1.9.0", &error)) << "checked even if absent";
    EXPECT_EQ(error, "cannot remove a version required by user");
    EXPECT_TRUE(store.remove_version("lib", "3.0.0", &error)) << error; // outside the range
    EXPECT_TRUE(installed("lib", "1.5.0"));
}

} // namespace
