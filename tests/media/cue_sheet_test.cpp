// Cue sheets: FILE/TRACK/INDEX parsing, track-file lookup and the sheet's questions.
#include "media/disc/cue_sheet.h"
#include "media/disc/iso_reader.h"

#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {

class CueSheetTest : public TempDirTest {
  protected:
    CueSheet parse(const std::string& text) {
        write_file("disc.cue", text);
        return parse_cue_sheet(dir() / "disc.cue");
    }
};

TEST_F(CueSheetTest, ReadsFilesTracksAndIndexes) {
    write_file("Game (Track 1).bin", "x");
    write_file("track2.bin", "x");
    const CueSheet s = parse("REM COMMENT \"x\"\r\n"
                             "FILE \"Game (Track 1).bin\" BINARY\r\n"
                             "  TRACK 01 MODE2/2352\r\n"
                             "    INDEX 01 00:00:00\r\n"
                             "file track2.bin binary\r\n"
                             "  track 02 audio\r\n"
                             "    index 00 00:00:00\r\n"
                             "    index 01 00:02:00\r\n"
                             "  TRACK 03 AUDIO\r\n"
                             "    INDEX 01 01:00:05");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0].name, "Game (Track 1).bin");
    EXPECT_EQ(s.files[0].resolved, dir() / "Game (Track 1).bin");
    EXPECT_TRUE(s.files[0].is_binary && s.files[0].exists);
    EXPECT_EQ(s.files[1].name, "track2.bin");
    EXPECT_TRUE(s.files[1].is_binary);

    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_FALSE(s.tracks[0].is_audio);
    EXPECT_EQ(s.tracks[0].file_index, 0u);
    EXPECT_FALSE(s.tracks[0].has_index00);
    EXPECT_EQ(s.tracks[1].number, 2);
    EXPECT_TRUE(s.tracks[1].is_audio);
    EXPECT_EQ(s.tracks[1].file_index, 1u);
    EXPECT_EQ(s.tracks[1].index01, 150);
    EXPECT_TRUE(s.tracks[1].has_index00);
    EXPECT_EQ(s.tracks[1].index00, 0);
    // A second track in the same file counts from that file's start.
    EXPECT_EQ(s.tracks[2].file_index, 1u);
    EXPECT_EQ(s.tracks[2].index01, (60 + 0) * 75 + 5);
    EXPECT_TRUE(s.usable());
    EXPECT_EQ(s.data_file_index(), 0u);
}

TEST_F(CueSheetTest, CrlfAndLfSheetsParseAlike) {
    write_file("a.bin", "x");
    const std::string lf = "FILE a.bin BINARY\n TRACK 01 MODE1/2352\n INDEX 00 00:00:10\n"
                           " INDEX 01 00:00:20\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const CueSheet a = parse(lf), b = parse(crlf);
    ASSERT_EQ(a.tracks.size(), 1u);
    ASSERT_EQ(b.tracks.size(), 1u);
    EXPECT_EQ(a.files[0].name, b.files[0].name);
    EXPECT_EQ(a.tracks[0].index00, b.tracks[0].index00);
    EXPECT_EQ(a.tracks[0].index01, b.tracks[0].index01);
}

TEST_F(CueSheetTest, FileLineTypes) {
    struct Case {
        const char* line;
        const char* name; // nullptr: no file added
        bool binary;
    } cases[] = {
        {"FILE \"a b (c).bin\" BINARY", "a b (c).bin", true},
        {"FILE plain.bin binary", "plain.bin", true},
        {"  file \"x.bin\" Binary", "x.bin", true},
        {"FILE song.wav WAVE", "song.wav", false},
        {"FILE song.mp3 MP3", "song.mp3", false},
        {"FILE x.bin BINARYX", "x.bin", false},
        {"FILE x.bin", "x.bin", false},
        {"FILE \"unclosed.bin BINARY", nullptr, false},
        {"FILE \"\" BINARY", nullptr, false},
        {"FILE", nullptr, false},
    };
    for (const Case& c : cases) {
        const CueSheet s = parse(std::string(c.line) + "\n");
        if (!c.name) {
            EXPECT_TRUE(s.files.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(s.files.size(), 1u) << c.line;
        EXPECT_EQ(s.files[0].name, c.name) << c.line;
        EXPECT_EQ(s.files[0].is_binary, c.binary) << c.line;
        EXPECT_EQ(s.has_non_binary_file(), !c.binary) << c.line;
        EXPECT_FALSE(s.usable()) << c.line; // none of these files exist
    }
}

// Only a line that starts with FILE names a file, so a title that happens to contain the
// letters neither adds a file nor drops the track being described.
TEST_F(CueSheetTest, WordsContainingFileAreNotFileLines) {
    const CueSheet s = parse("FILE a.bin BINARY\n"
                             "  TRACK 01 AUDIO\n"
                             "    TITLE \"PROFILE\"\n"
                             "    PERFORMER \"FILE \\\"b.bin\\\" BINARY\"\n"
                             "    INDEX 01 00:00:00\n");
    ASSERT_EQ(s.files.size(), 1u);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].number, 1);
}

TEST_F(CueSheetTest, IndexLinesThatAddNoTrack) {
    struct Case {
        const char* text;
        size_t tracks;
    } cases[] = {
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n", 0}, // before any FILE
        {"FILE a.bin BINARY\nINDEX 01 00:00:00\n", 0},                      // before any TRACK
        {"FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK -3 AUDIO\nINDEX 01 00:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:01:00\n", 1},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nFILE b.bin BINARY\nINDEX 01 00:00:00\n", 0},
        // Times no disc can hold, and numbers too large for an int.
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 100:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 -1:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99999999999999999999:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 99999999999 AUDIO\nINDEX 01 00:00:00\n", 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99:59:74\n", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text).tracks.size(), c.tracks) << c.text;
}

TEST_F(CueSheetTest, DataFileIndexIsTheFirstDataTrack) {
    EXPECT_EQ(parse("FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                    "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n")
                  .data_file_index(),
              0u);
    EXPECT_EQ(parse("FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                    "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n")
                  .data_file_index(),
              1u);
    EXPECT_EQ(parse("").data_file_index(), 0u);
}

TEST_F(CueSheetTest, UnreadableSheet) {
    const CueSheet s = parse_cue_sheet(dir() / "absent.cue");
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.usable());
    EXPECT_FALSE(s.has_non_binary_file());
}

TEST_F(CueSheetTest, ResolvesTrackFileNames) {
    write_file("sub/track.bin", "x");
    write_file("TRACK01.BIN", "x");
    EXPECT_EQ(resolve_cue_relative_file(dir(), "sub\\track.bin"), dir() / "sub/track.bin");
    // A sheet written on a case-insensitive file system still finds its files here.
    EXPECT_EQ(resolve_cue_relative_file(dir(), "track01.bin"), dir() / "TRACK01.BIN");
    EXPECT_EQ(resolve_cue_relative_file(dir(), "missing.bin"), dir() / "missing.bin");
    // Absolute names stand on their own.
    const fs::path abs = dir() / "sub/track.bin";
    EXPECT_EQ(resolve_cue_relative_file("/elsewhere", abs.string()), abs);
    EXPECT_EQ(resolve_cue_relative_file(dir(), "C:\\games\\x.bin"), fs::path("C:/games/x.bin"));
    EXPECT_EQ(resolve_cue_relative_file(dir(), "\\\\server\\share\\x.bin"),
              fs::path("//server/share/x.bin"));
}

TEST_F(CueSheetTest, CaseInsensitiveLookupPicksByNameNotListingOrder) {
    write_file("Track.bin", "1");
    write_file("TRACK.BIN", "2");
    write_file("track.BIN", "3");
    EXPECT_EQ(resolve_cue_relative_file(dir(), "TrAcK.bin"), dir() / "TRACK.BIN");
}

// Lines that contradict the rest of the sheet are each reported with their line number, and
// such a sheet describes no disc.
TEST_F(CueSheetTest, ContradictionsAreReportedWithTheirLines) {
    write_file("a.bin", "x");
    write_file("b.bin", "x");
    struct Case {
        const char* text;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"TRACK 01 MODE2/2352\nFILE a.bin BINARY\nINDEX 01 00:00:00\n",
         {"line 1: TRACK before any FILE", "line 2: FILE with no TRACK"}},
        // A file without a track is never taken for one data track.
        {"FILE a.bin BINARY\n", {"line 1: FILE with no TRACK"}},
        {"REM only\r\nFILE \"a.bin\" BINARY\r\n  INDEX 01 00:00:00\r\n",
         {"line 2: FILE with no TRACK"}},
        {"FILE a.bin BINARY\nFILE b.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
         {"line 1: FILE with no TRACK"}},
        {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\nFILE b.bin BINARY\n",
         {"line 4: FILE with no TRACK"}},
        {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         {"line 4: TRACK 1 repeats the track of line 2"}},
        {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
         "FILE b.bin BINARY\n  TRACK 1 AUDIO\n    INDEX 01 00:00:00\n",
         {"line 5: TRACK 1 repeats the track of line 2"}},
        {"FILE a.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 00 00:00:00\n",
         {"line 4: INDEX 00 after INDEX 01 of track 1"}},
        {"REM two at once\r\nTRACK 02 AUDIO\r\nFILE a.bin BINARY\r\nTRACK 02 AUDIO\r\n"
         "INDEX 01 00:00:00\r\nINDEX 00 00:00:00\r\n",
         {"line 2: TRACK before any FILE", "line 4: TRACK 2 repeats the track of line 2",
          "line 6: INDEX 00 after INDEX 01 of track 2"}},
        // Sound sheets: an INDEX 00 before its INDEX 01, and one in the next track.
        {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:00\n",
         {}},
        {"FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
         "FILE b.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:00\n",
         {}},
    };
    for (const Case& c : cases) {
        const CueSheet sheet = parse(c.text);
        EXPECT_EQ(sheet.problems, c.problems) << c.text;
        EXPECT_EQ(sheet.usable(), c.problems.empty()) << c.text;
    }
}

// Mounting such a sheet is refused with the line, never read as one data track.
TEST_F(CueSheetTest, AFileWithoutATrackIsNotMounted) {
    write_file("a.bin", std::string(20 * 2352, '\0'));
    write_file("disc.cue", "REM lone file\nFILE a.bin BINARY\n");
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open((dir() / "disc.cue").string()));
    EXPECT_EQ(reader.GetLastError(),
              (dir() / "disc.cue").string() + ": line 2: FILE with no TRACK");
    EXPECT_TRUE(reader.ImageDamaged());
}

// Sheets the cue format does not allow: track numbers outside 1-99 or out of order, times no
// disc holds, indexes out of order or backwards, unknown track types. Each is refused with its
// line; a disc with such a sheet is not mounted.
TEST_F(CueSheetTest, LinesAgainstTheFormatsRulesAreNamed) {
    write_file("a.bin", "x");
    const std::string head = "FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {head + "  TRACK 100 AUDIO\n    INDEX 01 00:02:00\n",
         {"line 4: TRACK 100: track numbers run from 1 to 99"}},
        {"FILE a.bin BINARY\n  TRACK 00 MODE2/2352\n    INDEX 01 00:00:00\n",
         {"line 2: TRACK 0: track numbers run from 1 to 99"}},
        {"FILE a.bin BINARY\n  TRACK -3 MODE2/2352\n    INDEX 01 00:00:00\n",
         {"line 2: TRACK -3: track numbers run from 1 to 99"}},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 99:99:99\n",
         {"line 5: \"INDEX 01 99:99:99\" is not an INDEX line (INDEX <0-99> <mm:ss:ff>, at most "
          "99:59:74)"}},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 -1:00:00\n",
         {"line 5: \"INDEX 01 -1:00:00\" is not an INDEX line (INDEX <0-99> <mm:ss:ff>, at most "
          "99:59:74)"}},
        {head + "  TRACK 02 AUDIO\n    INDEX 100 00:02:00\n",
         {"line 5: INDEX 100: index numbers run from 0 to 99"}},
        {head +
             "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n",
         {"line 4: TRACK 3 follows TRACK 1: tracks are numbered one after another",
          "line 6: TRACK 2 follows TRACK 3: tracks are numbered one after another"}},
        {head +
             "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n",
         {"line 7: INDEX 01 of track 3 lies before the index above it"}},
        {head + "  TRACK 02 AUDIO\n    INDEX 02 00:02:00\n    INDEX 01 00:03:00\n",
         {"line 5: INDEX 02 before INDEX 01 of track 2"}},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n    INDEX 03 00:03:00\n",
         {"line 6: INDEX 03 after INDEX 01 of track 2"}},
        {"FILE a.bin BINARY\n  TRACK 01 MODE9/9999\n    INDEX 01 00:00:00\n",
         {"line 2: TRACK 1 MODE9/9999: not a track type (AUDIO, MODE1/2352, MODE2/2352, ...)"}},
        {"FILE a.bin BINARY\n  TRACK 01\n    INDEX 01 00:00:00\n",
         {"line 2: \"TRACK 01\" is not a TRACK line (TRACK <number> <type>)"}},
        {"FILE a.bin BINARY\n  TRACK 99999999999 AUDIO\n",
         {"line 2: \"TRACK 99999999999 AUDIO\" is not a TRACK line (TRACK <number> <type>)"}},
        // What the format allows: a first track above 1, sub-indexes, every type it names.
        {"FILE a.bin BINARY\n  TRACK 05 MODE1/2048\n    INDEX 01 00:00:00\n    INDEX 02 00:01:00\n"
         "  TRACK 06 CDG\n    INDEX 00 00:02:00\n    INDEX 01 00:02:00\n"
         "  TRACK 07 MODE2/2336\n    INDEX 01 00:03:00\n  TRACK 08 CDI/2352\n    INDEX 01 "
         "99:59:74\n",
         {}},
    };
    for (const Case& c : cases) {
        const CueSheet sheet = parse(c.text);
        EXPECT_EQ(sheet.problems, c.problems) << c.text;
        EXPECT_EQ(sheet.usable(), c.problems.empty()) << c.text;
    }
    write_file("a.bin", std::string(400 * 2352, '\0'));
    write_file("disc.cue", head + "  TRACK 100 AUDIO\n    INDEX 01 00:02:00\n");
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open((dir() / "disc.cue").string()));
    EXPECT_EQ(reader.GetLastError(), (dir() / "disc.cue").string() +
                                         ": line 4: TRACK 100: track numbers run from 1 to 99");
}

// A sheet, or a file it names, that is no regular file is named before anything opens it: a fifo
// would hold the start for ever and a device like /dev/zero never ends.
TEST_F(CueSheetTest, FilesThatAreNoRegularFilesAreNamedNotOpened) {
    ASSERT_EQ(mkfifo((dir() / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir() / "pipe.cue").c_str(), 0600), 0);
    const bool device = mknod((dir() / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    PS1::ISOReader reader;
    std::vector<std::pair<std::string, std::string>> cases = {
        {"FILE pipe.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
         (dir() / "pipe.bin").string() + " is a fifo, not a regular file, not an image file"},
    };
    if (device)
        cases.push_back({"FILE zero BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
                         (dir() / "zero").string() +
                             " is a character device, not a regular file, not an image file"});
    for (const auto& [sheet, error] : cases) {
        write_file("disc.cue", sheet);
        EXPECT_FALSE(reader.Open((dir() / "disc.cue").string()));
        EXPECT_EQ(reader.GetLastError(), error);
    }
    for (const char* image : {"pipe.bin", "pipe.cue"}) {
        EXPECT_FALSE(reader.Open((dir() / image).string()));
        EXPECT_EQ(reader.GetLastError(),
                  (dir() / image).string() + " is a fifo, not a regular file, not a disc image");
    }
    EXPECT_FALSE(parse_cue_sheet(dir() / "pipe.cue").ok);
}

TEST(CueExtension, ComparesWholeExtensionIgnoringCase) {
    EXPECT_TRUE(path_has_extension_ci("GAME.CUE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("dir.x/game.Cue", ".CUE"));
    EXPECT_FALSE(path_has_extension_ci("game.cue.bak", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.cu", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("game", ""));
}

} // namespace
