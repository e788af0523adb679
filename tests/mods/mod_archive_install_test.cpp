// The ZIP reader and archive install on archives built here with zlib, and a bounded fuzz run
// of the reader over mutated archives (run under the sanitizers).
#include "mods/mod_package_manager.h"
#include "mods/mod_zip_reader.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using namespace CorvaneV4;
using mods_test::build_zip;
using mods_test::ZipInput;
namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

const std::string kPayload(3000, 'p');
// hashlib.sha256(b"p" * 3000)
const std::string kPayloadSha256 =
    "2b25be619b818eb7df29d3eaf8fc11dab1682aaa80f4b846366a15a65e14230b";

std::string package_archive(const std::string& payload_sha256 = kPayloadSha256) {
    const std::string manifest =
        "format_version = 5\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n\n"
        "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" +
        std::string(64, '0') +
        "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[overlay]]\n"
        "feature = \"main\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"data/payload.bin\"\n"
        "sha256 = \"" +
        payload_sha256 + "\"\n";
    return build_zip({{"manifest.toml", manifest, true},
                      {"data/payload.bin", kPayload, true},
                      {"docs/readme.txt", "stored text", false}});
}

TEST(ModZipReader, ReadsWhatZlibWrote) {
    const std::vector<uint8_t> zip =
        bytes_of(build_zip({{"a.txt", std::string(10000, 'a') + "end", true},
                            {"dir\\b.bin", std::string("\0\1\2", 3), false},
                            {"empty", "", true},
                            {"folder/", "", false}}));
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(read_zip_directory(zip, entries, &error)) << error;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].name, "dir/b.bin");
    EXPECT_TRUE(entries[3].is_directory);
    std::vector<uint8_t> data;
    ASSERT_TRUE(read_zip_entry(zip, entries[0], data, &error)) << error;
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(10000, 'a') + "end");
    ASSERT_TRUE(read_zip_entry(zip, entries[1], data, &error)) << error;
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 1, 2}));
    ASSERT_TRUE(read_zip_entry(zip, entries[2], data, &error)) << error;
    EXPECT_TRUE(data.empty());
}

TEST(ModZipReader, DeclaredCountsAndSizesAreCappedBeforeUse) {
    std::vector<ZipInput> many(4097, {"f", "", false});
    for (size_t i = 0; i < many.size(); ++i)
        many[i].name = "f" + std::to_string(i);
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_FALSE(read_zip_directory(bytes_of(build_zip(many)), entries, &error));
    EXPECT_EQ(error, "ZIP central directory is invalid");
    many.resize(4096);
    EXPECT_TRUE(read_zip_directory(bytes_of(build_zip(many)), entries, &error)) << error;
    // A deflate entry that claims more than the whole limit is refused before allocating.
    ZipEntry huge;
    huge.name = "huge";
    huge.method = 8;
    huge.uncompressed_size = 0xFFFFFFFF;
    std::vector<uint8_t> data;
    EXPECT_FALSE(read_zip_entry(bytes_of(build_zip({{"huge", "x", true}})), huge, data, &error));
    EXPECT_EQ(error, "cannot inflate ZIP entry: huge");
}

// Hand-made raw deflate streams (fixed Huffman codes unless said otherwise).
TEST(ModZipReader, MalformedDeflateStreamsAreRefused) {
    const struct {
        const char* what;
        std::string stream;
    } cases[] = {
        {"block type 3", std::string("\x07\x00", 2)},
        {"a match before any output", std::string("\x03\x02\x00", 3)},
        {"distance code 30 after a literal", std::string("\x4b\x04\x3e\x00", 4)},
        {"a stream that stops inside its block", std::string("\x4b\x04", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> zip = bytes_of(build_zip({{"x", "aaaa", true, c.stream}}));
        std::vector<ZipEntry> entries;
        std::string error;
        ASSERT_TRUE(read_zip_directory(zip, entries, &error)) << error;
        std::vector<uint8_t> data;
        EXPECT_FALSE(read_zip_entry(zip, entries[0], data, &error));
        EXPECT_EQ(error, "cannot inflate ZIP entry: x");
    }
    // The same entry with zlib's own stream reads.
    const std::vector<uint8_t> zip = bytes_of(build_zip({{"x", "aaaa", true}}));
    std::vector<ZipEntry> entries;
    std::vector<uint8_t> data;
    ASSERT_TRUE(read_zip_directory(zip, entries, nullptr));
    EXPECT_TRUE(read_zip_entry(zip, entries[0], data, nullptr));
}

class ArchiveInstall : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        store.set_root(dir() / "mods");
    }
    ModPackageManager store;
};

TEST_F(ArchiveInstall, InstalledRecordsPointIntoThePackageFolder) {
    write_file("demo.psxmod", package_archive());
    std::string id, version, error;
    ASSERT_TRUE(store.install_archive(dir() / "demo.psxmod", &id, &version, &error)) << error;
    EXPECT_EQ(id, "demo");
    EXPECT_EQ(version, "1.0.0");
    const fs::path target = dir() / "mods/packages/demo/1.0.0";
    const ModPackage& package = store.packages.at("demo").at("1.0.0");
    EXPECT_EQ(package.directory, target);
    // Read in the staging folder, used from the package folder once it is published.
    ASSERT_EQ(package.overlays.size(), 1u);
    EXPECT_EQ(package.overlays[0].file, target / "data/payload.bin");
    EXPECT_EQ(read_file_bytes(target / "data/payload.bin"), kPayload);
    EXPECT_EQ(read_file_bytes(target / "docs/readme.txt"), "stored text");
    EXPECT_TRUE(fs::is_empty(dir() / "mods/.staging"));
    // A rescan finds the same package.
    ModPackageManager again(dir() / "mods");
    ASSERT_TRUE(again.scan(&error)) << error;
    EXPECT_EQ(again.packages.at("demo").at("1.0.0").overlays[0].file, package.overlays[0].file);
}

TEST_F(ArchiveInstall, ARefusedManifestLeavesNothingBehind) {
    write_file("demo.psxmod", package_archive(std::string(64, 'a')));
    std::string error;
    EXPECT_FALSE(store.install_archive(dir() / "demo.psxmod", nullptr, nullptr, &error));
    EXPECT_NE(error.find(": overlay payload checksum failed"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir() / "mods")) << "not even the mods root it had to create";
    EXPECT_TRUE(store.packages.empty());
}

// Mutated copies of a valid archive: whatever the reader makes of them, it must neither read
// out of bounds nor allocate beyond the declared limits (the sanitizers watch), and an install
// that fails leaves no staging folder.
TEST_F(ArchiveInstall, MutatedArchivesAreReadSafely) {
    const std::string seed = package_archive();
    std::mt19937 random(20261214);
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        std::string zip = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % zip.size();
            switch (random() % 4) {
            case 0:
                zip[at] = static_cast<char>(random());
                break;
            case 1:
                zip[at] = static_cast<char>(zip[at] ^ (1 << (random() % 8)));
                break;
            case 2: // a little-endian 0xFFFF.. or 0 where a size or offset may sit
                zip[at] = static_cast<char>(random() % 2 ? 0xFF : 0);
                break;
            default:
                zip.resize(std::max<size_t>(at, 1));
                break;
            }
        }
        const std::vector<uint8_t> bytes = bytes_of(zip);
        std::vector<ZipEntry> entries;
        if (!read_zip_directory(bytes, entries, nullptr)) continue;
        for (const ZipEntry& entry : entries) {
            std::vector<uint8_t> data;
            if (read_zip_entry(bytes, entry, data, nullptr)) {
                EXPECT_EQ(data.size(), entry.uncompressed_size);
                ++accepted;
            }
        }
        if (round % 25 == 0) {
            write_file("fuzz.psxmod", zip);
            if (!store.install_archive(dir() / "fuzz.psxmod", nullptr, nullptr, nullptr)) {
                EXPECT_FALSE(fs::exists(dir() / "mods/.staging")) << "round " << round;
            }
            fs::remove_all(dir() / "mods");
            store.packages.clear();
        }
    }
    EXPECT_GT(accepted, 0) << "some mutations leave entries readable";
}

} // namespace
