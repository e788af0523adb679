// Choosing the file to mount: cue sheets over their track files, and fallbacks from broken ones.
#include "media/disc/disc_path_resolution.h"

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {

std::string cue_with_tracks(const std::string& file, int tracks) {
    std::string text = "FILE \"" + file + "\" BINARY\n";
    for (int t = 1; t <= tracks; ++t)
        text += "TRACK " + std::to_string(t) + (t == 1 ? " MODE2/2352\n" : " AUDIO\n") +
                "INDEX 01 00:" + (t < 10 ? "0" : "") + std::to_string(t) + ":00\n";
    return text;
}

class DiscPathTest : public TempDirTest {};

TEST_F(DiscPathTest, RelativePathsComeBackAbsolute) {
    write_file("game.iso", "x");
    const DiscPathResolution r = resolve_disc_path("game.iso");
    EXPECT_EQ(r.requested, dir() / "game.iso");
    EXPECT_EQ(r.mount_path, dir() / "game.iso");
    EXPECT_EQ(r.data_path, dir() / "game.iso");
    EXPECT_FALSE(r.via_cue || r.cue_found || r.cue_fallback);
    EXPECT_EQ(r.message, "");
}

TEST_F(DiscPathTest, ChdAndUnknownFilesAreMountedUnchanged) {
    write_file("game.cue", cue_with_tracks("game.chd", 2));
    write_file("game.chd", "x");
    for (const char* name : {"game.chd", "GAME.CHD", "game.exe"}) {
        const DiscPathResolution r = resolve_disc_path(dir() / name);
        EXPECT_EQ(r.mount_path, dir() / name) << name;
        EXPECT_FALSE(r.via_cue || r.cue_found || r.cue_fallback) << name;
        EXPECT_EQ(r.message, "") << name;
    }
    EXPECT_EQ(resolve_disc_path("").mount_path, fs::path());
}

TEST_F(DiscPathTest, TrackFileIsMountedThroughTheSheetThatOwnsIt) {
    write_file("game.bin", "x");
    write_file("game.cue", cue_with_tracks("game.bin", 12));
    DiscPathResolution r = resolve_disc_path(dir() / "game.bin");
    EXPECT_EQ(r.mount_path, dir() / "game.cue");
    EXPECT_EQ(r.data_path, dir() / "game.bin");
    EXPECT_TRUE(r.via_cue && r.cue_found);
    EXPECT_EQ(r.message, "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 12 tracks "
                         "(including CD audio) are available.");

    write_file("game.cue", cue_with_tracks("game.bin", 1));
    r = resolve_disc_path(dir() / "game.bin");
    EXPECT_EQ(r.mount_path, dir() / "game.cue");
    EXPECT_TRUE(r.via_cue && r.cue_found);
    EXPECT_EQ(r.message, "");
}

TEST_F(DiscPathTest, OwnerIsFoundAmongOtherSheets) {
    write_file("track.img", "x");
    write_file("other.bin", "x");
    write_file("track.cue", cue_with_tracks("other.bin", 1)); // the sibling lists another file
    write_file("b.cue", cue_with_tracks("track.img", 2));
    write_file("a.cue", cue_with_tracks("missing.bin", 2) + cue_with_tracks("track.img", 1));
    write_file("c.cue", cue_with_tracks("TRACK.IMG", 3));
    // a.cue names the track but is unusable; of the usable owners the first by name wins.
    const DiscPathResolution r = resolve_disc_path(dir() / "track.img");
    EXPECT_EQ(r.mount_path, dir() / "b.cue");
    EXPECT_TRUE(r.cue_found);

    write_file("lonely.bin", "x");
    const DiscPathResolution alone = resolve_disc_path(dir() / "lonely.bin");
    EXPECT_EQ(alone.mount_path, dir() / "lonely.bin");
    EXPECT_FALSE(alone.via_cue || alone.cue_found);
}

TEST_F(DiscPathTest, UsableSheetIsMountedItself) {
    write_file("t1.bin", "x");
    write_file("t2.bin", "x");
    write_file("game.cue", "FILE t2.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                           "FILE t1.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    const DiscPathResolution r = resolve_disc_path(dir() / "game.cue");
    EXPECT_EQ(r.mount_path, dir() / "game.cue");
    EXPECT_EQ(r.data_path, dir() / "t1.bin");
    EXPECT_TRUE(r.via_cue);
    EXPECT_FALSE(r.cue_found || r.cue_fallback);
}

TEST_F(DiscPathTest, UnusableSheetFallsBackToABinaryFile) {
    write_file("data.bin", "x");
    write_file("game.cue", "FILE data.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                           "FILE t2.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    DiscPathResolution r = resolve_disc_path(dir() / "game.cue");
    EXPECT_EQ(r.mount_path, dir() / "data.bin");
    EXPECT_EQ(r.data_path, dir() / "data.bin");
    EXPECT_TRUE(r.cue_fallback);
    EXPECT_FALSE(r.via_cue);

    // Files all missing: a track file of the sheet's stem, by extension order then by name.
    write_file("lost.cue", "FILE gone.bin BINARY\n");
    write_file("lost.iso", "x");
    write_file("lost.img", "x");
    r = resolve_disc_path(dir() / "lost.cue");
    EXPECT_EQ(r.mount_path, dir() / "lost.img");
    write_file("odd.cue", "FILE gone.bin BINARY\n");
    write_file("odd.ISO", "x");
    write_file("odd.Bin", "x");
    EXPECT_EQ(resolve_disc_path(dir() / "odd.cue").mount_path, dir() / "odd.Bin");
}

// A sheet whose files are there but whose lines break the format is no disc: its data file is not
// mounted in its place, and the message names the line.
TEST_F(DiscPathTest, ASheetAgainstTheFormatStaysTheMountAndNamesTheLine) {
    write_file("data.bin", "x");
    write_file("game.cue", "FILE data.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                           "TRACK 100 AUDIO\nINDEX 01 00:00:02\n");
    const DiscPathResolution r = resolve_disc_path(dir() / "game.cue");
    EXPECT_EQ(r.mount_path, dir() / "game.cue");
    EXPECT_FALSE(r.via_cue || r.cue_fallback);
    EXPECT_EQ(r.message, "The cue sheet \"game.cue\" describes no disc: line 4: TRACK 100: track "
                         "numbers run from 1 to 99.");
}

TEST_F(DiscPathTest, SheetWithoutFallbackStaysTheMount) {
    write_file("none.cue", "FILE a.bin BINARY\n");
    const DiscPathResolution r = resolve_disc_path(dir() / "none.cue");
    EXPECT_EQ(r.mount_path, dir() / "none.cue");
    EXPECT_FALSE(r.via_cue || r.cue_fallback);
    EXPECT_EQ(r.message,
              "The cue sheet \"none.cue\" references files that are not next to it: \"a.bin\".");
}

} // namespace
