// Text rules of manifests: ids, web addresses, hex bytes, SHA-256 texts and package-relative
// file names.
#include "mods/mod_manifest_text.h"
#include "mods/mod_store_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CorvaneV4;

TEST(ModManifestText, IdRule) {
    const struct {
        std::string id;
        bool valid;
    } cases[] = {
        {"a", true},
        {"my_mod-2.hd", true},
        {std::string(96, 'z'), true},
        {std::string(97, 'z'), false},
        {"", false},
        {".a", false},
        {"a.", false},
        {"Abc", false},
        {"a b", false},
        {"a/b", false},
        {"a\\b", false},
        {"é", false},
        {"..", false},
        {"a..b", true},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valid_mod_id(c.id), c.valid) << '"' << c.id << '"';
}

TEST(ModManifestText, WebAddressesAndSha256Texts) {
    EXPECT_TRUE(valid_web_url("https://"));
    EXPECT_TRUE(valid_web_url("http://example.org/x"));
    for (const char* bad : {"ftp://example.org", "HTTPS://example.org", "https:/x", " https://x"})
        EXPECT_FALSE(valid_web_url(bad)) << bad;
    EXPECT_TRUE(is_lower_sha256(std::string(64, 'a')));
    EXPECT_FALSE(is_lower_sha256(std::string(64, 'A')));
    EXPECT_FALSE(is_lower_sha256(std::string(63, '0')));
    EXPECT_FALSE(is_lower_sha256(std::string(65, '0')));
    EXPECT_FALSE(is_lower_sha256(std::string(63, '0') + "g"));
}

TEST(ModManifestText, HexBytesTable) {
    const struct {
        const char* text;
        bool ok;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"deadbeef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"DE AD_be\tEF\r\n", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"d e a d", true, {0xDE, 0xAD}}, // blanks are dropped before pairing
        {"", true, {}},
        {" _ ", true, {}},
        {"abc", false, {}},
        {"0x12", false, {}},
        {"zz", false, {}},
        {"-1", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes{0x55};
        EXPECT_EQ(parse_hex_bytes(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// Digests computed with Python's hashlib.
TEST(ModManifestText, FingerprintTextMatchesHashlib) {
    std::string ramp;
    for (int i = 0; i < 768; ++i)
        ramp.push_back(static_cast<char>(i & 0xFF));
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"overlay bytes", "8add9cb428206f5896805afe968baf1fb95e2f65d6da792f8e721e006100fd59"},
        {ramp, "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fingerprint_text(c.text), c.digest) << c.text.size() << " bytes";
}

TEST(ModStoreFiles, SafeArchiveNameTable) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"payload.bin", true},
        {"a/b/c.bin", true},
        {"a/./b", true},
        {"a/../b", true},
        {"a//b", true},
        {"./a", true},
        {"a:b", false}, // a drive prefix
        {"ab:c", true},
        {std::string(512, 'n'), true},
        {std::string(513, 'n'), false},
        {"", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {".", false},
        {"a/", false},
        {"/x", false},
        {"\\x", false},
        {"C:x", false},
        {"c:/x", false},
        {std::string("a\0b", 3), false},
        {"a\x01"
         "b",
         false},
        {"a\nb", false},
        {"a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_archive_name(c.name), c.safe) << '"' << c.name << '"';
    // Backslashes are separators once turned into slashes.
    EXPECT_FALSE(safe_archive_name(with_forward_slashes("a\\..\\..\\x")));
    EXPECT_TRUE(safe_archive_name(with_forward_slashes("sub\\data.bin")));
    EXPECT_EQ(with_forward_slashes("a\\b\\c"), "a/b/c");
}

class ModReadFile : public TempDirTest {};

TEST_F(ModReadFile, ReadsWholeFilesAndNamesWhatFailed) {
    write_file("data.bin", std::string("\0\1\2", 3));
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(read_file(dir() / "data.bin", bytes, &error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2}));
    write_file("empty.bin", "");
    ASSERT_TRUE(read_file(dir() / "empty.bin", bytes, &error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(read_file(dir() / "missing.bin", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir() / "missing.bin").string());
    std::filesystem::create_directory(dir() / "folder");
    EXPECT_FALSE(read_file(dir() / "folder", bytes, &error));
    EXPECT_EQ(error, "cannot open " + (dir() / "folder").string());
    // A sparse file one byte over the limit: refused before anything is read.
    write_file("huge.bin", "");
    std::filesystem::resize_file(dir() / "huge.bin", kModMaxFileBytes + 1);
    EXPECT_FALSE(read_file(dir() / "huge.bin", bytes, &error));
    EXPECT_EQ(error, "archive is too large");
}

} // namespace
