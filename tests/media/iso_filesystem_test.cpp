// ISO 9660 listing, lookup and file reads.
#include "media/disc/iso_reader.h"

#include "tests/media/disc_images.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

using namespace disc_test;

namespace {

std::vector<std::string> names(const std::vector<PS1::ISOFileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name);
    return out;
}

// Root (LBA 18): SYSTEM.CNF, DATA/, A, TWO/. DATA (LBA 19): MOVIE.STR (5,000 bytes at LBA 20),
// SUB/. TWO (LBA 24, two sectors): the second sector begins with a zero length byte.
class IsoFileSystemTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        CookedImage img(30);
        img.descriptor("FS", 18, 2048);
        img.directory(18, {dir_record(std::string(1, '\0'), 18, 2048, true),
                           dir_record(std::string(1, '\1'), 18, 2048, true),
                           dir_record("SYSTEM.CNF;1", 23, 40, false),
                           dir_record("DATA", 19, 2048, true), dir_record("A", 23, 1, false),
                           dir_record("TWO", 24, 4096, true)});
        img.directory(19, {dir_record(std::string(1, '\0'), 19, 2048, true),
                           dir_record("MOVIE.STR;1", 20, 5000, false),
                           dir_record("SUB", 26, 2048, true)});
        img.directory(24, {dir_record("FIRST;1", 23, 1, false)});
        img.put(25, 0, std::string(1, '\0') + dir_record("LOST;1", 23, 1, false));
        movie_ = cooked_sectors(23).substr(20 * kCooked, 5000);
        img.put(20, 0, movie_);
        img.put(23, 0, "BOOT = cdrom:\\SLUS_012.34;1\r\n");
        write_file("fs.iso", img.bytes);
        ASSERT_TRUE(reader_.Open((dir() / "fs.iso").string()));
    }
    PS1::ISOReader reader_;
    std::string movie_;
};

TEST_F(IsoFileSystemTest, ListsRootAndOneLevelBelow) {
    EXPECT_EQ(names(reader_.ListFiles("")),
              (std::vector<std::string>{"SYSTEM.CNF", "DATA", "A", "TWO"}));
    EXPECT_EQ(names(reader_.ListFiles("data")), (std::vector<std::string>{"MOVIE.STR", "SUB"}));
    EXPECT_EQ(names(reader_.ListFiles("TWO")), (std::vector<std::string>{"FIRST"}));
    EXPECT_TRUE(reader_.ListFiles("SYSTEM.CNF").empty());
    EXPECT_TRUE(reader_.ListFiles("DATA/SUB").empty());
    EXPECT_TRUE(reader_.ListFilesByLBA(0, 2048).empty());
    EXPECT_TRUE(reader_.ListFilesByLBA(18, 0).empty());
}

TEST_F(IsoFileSystemTest, FindsFilesTheShallowWay) {
    struct Case {
        const char* request;
        const char* name; // nullptr: not found
    } cases[] = {
        {"system.cnf", "SYSTEM.CNF"},
        {"SYSTEM.CNF;1", nullptr},
        {"/SYSTEM.CNF", "SYSTEM.CNF"},
        {"\\system.cnf", "SYSTEM.CNF"},
        {"DATA/MOVIE.STR", "MOVIE.STR"},
        {"data\\movie.str", "MOVIE.STR"},
        {"DATA/SUB/MOVIE.STR", nullptr},
        {"DATA/SUB\\X", nullptr},
        {"DATA", "DATA"},
        {"a", "A"},
        {"TWO/LOST", nullptr},
    };
    for (const Case& c : cases) {
        PS1::ISOFileEntry e;
        EXPECT_EQ(reader_.FindFile(c.request, e), c.name != nullptr) << c.request;
        if (c.name) {
            EXPECT_EQ(e.name, c.name) << c.request;
        }
    }
    PS1::ISOFileEntry e;
    ASSERT_TRUE(reader_.FindFile("DATA/MOVIE.STR", e));
    EXPECT_EQ(e.lba, 20u);
    EXPECT_EQ(e.size, 5000u);
    EXPECT_FALSE(e.is_directory);
    EXPECT_EQ(reader_.GetFileSize("data/movie.str"), 5000u);
    EXPECT_EQ(reader_.GetFileSize("nothing"), 0u);
}

TEST_F(IsoFileSystemTest, ReadsFilesUpToTheirSize) {
    std::vector<uint8_t> buf(8192, 0xEE);
    EXPECT_EQ(reader_.ReadFile("DATA/MOVIE.STR", buf.data(), 2047), 2047u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 2047), movie_.substr(0, 2047));
    EXPECT_EQ(buf[2047], 0xEE);
    EXPECT_EQ(reader_.ReadFile("DATA/MOVIE.STR", buf.data(), buf.size()), 5000u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5000), movie_);
    EXPECT_EQ(reader_.ReadFile("SYSTEM.CNF", nullptr, 100), 0u);
    EXPECT_EQ(reader_.ReadFile("NOTHING", buf.data(), 100), 0u);
}

TEST(IsoDirectoryRecord, Parses) {
    PS1::ISOFileEntry e;
    std::string r = dir_record("A", 7, 9, false);
    ASSERT_TRUE(
        PS1::ISOReader::ParseDirectoryRecord(reinterpret_cast<const uint8_t*>(r.data()), e));
    EXPECT_EQ(e.name, "A");
    EXPECT_EQ(e.lba, 7u);
    EXPECT_EQ(e.size, 9u);
    r = dir_record(std::string(1, '\1'), 7, 9, true);
    ASSERT_TRUE(
        PS1::ISOReader::ParseDirectoryRecord(reinterpret_cast<const uint8_t*>(r.data()), e));
    EXPECT_EQ(e.name, "..");
    EXPECT_TRUE(e.is_directory);
    r = dir_record("", 7, 9, false);
    EXPECT_FALSE(
        PS1::ISOReader::ParseDirectoryRecord(reinterpret_cast<const uint8_t*>(r.data()), e));
    r[0] = 32;
    EXPECT_FALSE(
        PS1::ISOReader::ParseDirectoryRecord(reinterpret_cast<const uint8_t*>(r.data()), e));
    // An identifier length past the record keeps the name inside the record.
    r = dir_record("NAME", 7, 9, false);
    r[32] = static_cast<char>(200);
    ASSERT_TRUE(
        PS1::ISOReader::ParseDirectoryRecord(reinterpret_cast<const uint8_t*>(r.data()), e));
    EXPECT_EQ(e.name.substr(0, 4), "NAME");
    EXPECT_LE(e.name.size(), r.size() - 33);
}

class DamagedIsoTest : public TempDirTest {};

TEST_F(DamagedIsoTest, DamagedDirectoriesYieldWhatCanBeRead) {
    CookedImage img(20);
    // A root claiming 4 GiB: refused before anything is allocated.
    img.descriptor("BIG", 18, 0xFFFFFFFFu);
    write_file("big.iso", img.bytes);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir() / "big.iso").string()));
    EXPECT_TRUE(r.ListFiles("").empty());

    // A record running past the extent keeps the entries before it.
    img.descriptor("CUT", 18, 2048);
    std::string filler(250, '\0'); // a record without identifier: skipped
    filler[0] = static_cast<char>(250);
    std::vector<std::string> records(8, filler);
    records.push_back(dir_record("HEAD", 1, 1, false)); // ends at 2,038
    records.push_back(std::string(1, static_cast<char>(40)));
    img.directory(18, records);
    write_file("cut.iso", img.bytes);
    ASSERT_TRUE(r.Open((dir() / "cut.iso").string()));
    EXPECT_EQ(names(r.ListFiles("")), (std::vector<std::string>{"HEAD"}));

    // No descriptor at all: every lookup fails.
    write_file("none.iso", cooked_sectors(20));
    ASSERT_TRUE(r.Open((dir() / "none.iso").string()));
    PS1::ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
    EXPECT_TRUE(r.ListFiles("").empty());
}

// Against images made by a real mastering tool.
class MasteredIsoTest : public TempDirTest {};

TEST_F(MasteredIsoTest, ReadsBackEveryFileOfAGeneratedImage) {
    std::mt19937 rng(5);
    std::map<std::string, std::string> files = {
        {"SYSTEM.CNF", "BOOT = cdrom:\\SLPS_000.01;1\r\n"},
        {"EMPTY.DAT", ""},
        {"DATA/EXACT.BIN", std::string(4096, 'x')},
        {"DATA/BIG.BIN", std::string(100000, 'y')},
    };
    for (auto& [name, bytes] : files) {
        for (char& c : bytes)
            c = static_cast<char>(rng());
        write_file("root/" + name, bytes);
    }
    const std::string cmd = "genisoimage -quiet -o disc.iso -V LABEL root";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir() / "disc.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "LABEL");
    for (const auto& [name, bytes] : files) {
        std::vector<uint8_t> buf(bytes.size() + 1);
        EXPECT_EQ(r.GetFileSize(name), bytes.size()) << name;
        ASSERT_EQ(r.ReadFile(name, buf.data(), buf.size()), bytes.size()) << name;
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + bytes.size()), bytes) << name;
    }
}

} // namespace
