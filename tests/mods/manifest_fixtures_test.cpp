// The manifest fixtures: every error_*/syntax_error_* file states the reader's expected message
// in its leading comments, every ok_* file has its expected reading in ok_*.json beside it.
// "# file: NAME HEX" lines give the payload files installed beside the manifest.
#include "mods/mod_package_dump.h"
#include "mods/mod_package_manager.h"
#include "tests/support/fixture_files.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using CorvaneV4::ModPackage;
using CorvaneV4::ModPackageManager;

const fs::path kFixtures = fs::path(CORVANE_SOURCE_DIR) / "tests/mods/fixtures";

std::vector<std::string> fixture_names(const std::string& prefix) {
    return sorted_file_names(kFixtures, prefix, ".toml");
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// "# error: <text>" is the exact message after "<path>: "; "# error-mentions:" a part of it
// (for the TOML library's own wording). "{dir}" stands for the package folder.
struct Expectation {
    std::string exact, mentions;
};

// Each fixture is installed as <tmp>/pkg/manifest.toml with its payload files.
class ManifestFixture : public TempDirTest {
  protected:
    fs::path package_dir() const { return dir() / "pkg"; }

    fs::path install(const std::string& fixture, Expectation* expectation = nullptr) {
        fs::remove_all(package_dir());
        const std::string text = read_file_bytes(kFixtures / fixture);
        write_file("pkg/manifest.toml", text);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line) && line.rfind("# ", 0) == 0) {
            const auto tagged = [&](const std::string& tag, std::string& out) {
                if (line.rfind(tag, 0) != 0) return false;
                out = replace_all(line.substr(tag.size()), "{dir}", package_dir().string());
                return true;
            };
            std::string file;
            if (tagged("# file: ", file)) {
                const size_t blank = file.find(' ');
                write_file("pkg/" + file.substr(0, blank),
                           blank == std::string::npos ? "" : unhex(file.substr(blank + 1)));
            } else if (expectation) {
                tagged("# error: ", expectation->exact) ||
                    tagged("# error-mentions: ", expectation->mentions);
            }
        }
        return package_dir() / "manifest.toml";
    }
};

TEST_F(ManifestFixture, EachFailingFixtureGivesItsMessage) {
    std::vector<std::string> names = fixture_names("error_");
    for (const std::string& name : fixture_names("syntax_error_"))
        names.push_back(name);
    EXPECT_GT(names.size(), 100u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Expectation expected;
        const fs::path manifest = install(name, &expected);
        ASSERT_FALSE(expected.exact.empty() && expected.mentions.empty())
            << "the fixture states no expected error";
        ModPackage package;
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, &error));
        const std::string prefix = manifest.string() + ": ";
        if (!expected.exact.empty()) {
            EXPECT_EQ(error, prefix + expected.exact);
        }
        if (!expected.mentions.empty()) {
            EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
            EXPECT_NE(error.find(expected.mentions), std::string::npos) << error;
        }
        // Without an error text the reader only answers false.
        EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, nullptr));
    }
}

TEST_F(ManifestFixture, EachValidFixtureReadsAsItsDump) {
    const std::vector<std::string> names = fixture_names("ok_");
    EXPECT_GE(names.size(), 4u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path manifest = install(name);
        ModPackage package;
        package.id = "left over";
        std::string error = "untouched";
        ASSERT_TRUE(ModPackageManager::read_manifest(manifest, package, &error)) << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(package.directory, package_dir());
        const std::string dump =
            replace_all(CorvaneV4::mod_package_json(package), package_dir().string(), "{dir}");
        const fs::path expected = kFixtures / (name.substr(0, name.size() - 5) + ".json");
        EXPECT_EQ(dump, read_file_bytes(expected)) << "expected in " << expected;
    }
}

TEST_F(ManifestFixture, AChangedOrRemovedPayloadMakesThePackageUnreadable) {
    const fs::path manifest = install("ok_feature_everything.toml");
    ModPackage package;
    std::string error;
    ASSERT_TRUE(ModPackageManager::read_manifest(manifest, package, &error)) << error;
    write_file("pkg/payload.bin", "overlay bytez");
    EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, &error));
    EXPECT_EQ(error, manifest.string() + ": overlay payload checksum failed");
    fs::remove(package_dir() / "payload.bin");
    EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, &error));
    EXPECT_EQ(error,
              manifest.string() + ": cannot open " + (package_dir() / "payload.bin").string());
}

TEST_F(ManifestFixture, AFileThatDoesNotParseLeavesThePackageAsItWas) {
    const fs::path manifest = install("syntax_error_unclosed_array.toml");
    ModPackage package;
    package.id = "kept";
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(manifest, package, &error));
    EXPECT_EQ(package.id, "kept");
    EXPECT_FALSE(ModPackageManager::read_manifest(dir() / "none.toml", package, &error));
    EXPECT_EQ(error.rfind((dir() / "none.toml").string() + ": ", 0), 0u) << error;
}

} // namespace
