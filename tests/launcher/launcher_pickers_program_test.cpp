// The card panel and the Mods view of the real corvane program on a private virtual display,
// with no desktop file dialog installed: their pickers are the launcher's own browser, every
// card action that would replace a card file asks first, and what is left on disk is checked
// byte for byte.
#include "tests/launcher/launcher_program_fixture.h"
#include "tests/support/virtual_display.h"

#include "input/memcard.h"
#include "tests/mods/zip_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace launcher_program;

// Where the script clicks at the launcher's 1,100 x 880 (card 1 is the left card).
constexpr const char* kMore = "click:676,686";          // card 1's "More"
constexpr const char* kImport = "click:770,719";        // "Import image..."
constexpr const char* kFormat = "click:742,771";        // "Format..."
constexpr const char* kMove = "click:810,805";          // "Move cards to folder..."
constexpr const char* kFirstEntry = "click:280,377";    // the browser's first entry
constexpr const char* kUseFile = "click:303,725";       // "Use selected file"
constexpr const char* kFirstFolder = "click:305,364";   // first entry, folder browser
constexpr const char* kUseFolder = "click:303,712";     // "Use this folder"
constexpr const char* kImportReplace = "click:420,489"; // the import question's "Replace"
constexpr const char* kImportCancel = "click:548,489";  // and its "Cancel"
constexpr const char* kFormatReplace = "click:444,489"; // the format question's "Replace"
constexpr const char* kPlay = "click:970,818";
constexpr const char* kInstall = "click:112,191"; // Mods view's "Install .psxmod"

std::string steps(std::initializer_list<const char*> list) {
    std::string s = "wait:3";
    for (const char* step : list)
        s += std::string(";") + step + ";wait:3";
    return s;
}

// A card image whose first block is in use and whose saves are all 'S'.
std::string saves_image() {
    std::string s(MEMCARD_SIZE, 'S');
    memcard_format(reinterpret_cast<uint8_t*>(s.data()));
    s[128] = char(0x51);
    for (size_t i = 64 * 128; i < 128 * 128; ++i)
        s[i] = 'S';
    return s;
}

std::string blank_image() {
    std::string s(MEMCARD_SIZE, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

class LauncherCards : public LauncherProgram {
  protected:
    void SetUp() override {
        LauncherProgram::SetUp();
        fs::create_directories(dir() / "home");
        write_file("home/saves.mcd", saves_image());
        std::string old = blank_image();
        old[64 * 128] = 'O';
        write_file("bin/card1.mcd", old);
        old_ = old;
    }
    ProgramRun session(const std::string& script) {
        // No zenity on these machines: the browser serves; it opens in HOME.
        return run({"--launcher", "--renderer", "software", "--disc", make_disc().string()},
                   server_.name(), script, {home_.c_str()});
    }
    bool start_display() {
        std::string why;
        const bool ok = server_.start(&why, "1280x1024x24");
        EXPECT_TRUE(ok) << why;
        home_ = "HOME=" + (dir() / "home").string();
        return ok;
    }
    VirtualDisplay server_;
    std::string home_, old_;
};

// Import from the browser: the question names both files; Cancel leaves the card, Replace
// copies the image in. The question is drawn (its Replace button in the warning colour).
TEST_F(LauncherCards, ImportingAnImageAsksBeforeReplacingTheCard) {
    ASSERT_TRUE(start_display());
    const fs::path asked = dir() / "asked.png";
    const ProgramRun r = session(steps({kMore, kImport, kFirstEntry, kUseFile}) +
                                 ";shot:" + asked.string() + ";" + kImportCancel + ";wait:3;quit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file_bytes(dir() / "bin/card1.mcd"), old_);

    int w = 0, h = 0, ch = 0;
    unsigned char* px = stbi_load(asked.string().c_str(), &w, &h, &ch, 3);
    ASSERT_NE(px, nullptr);
    const unsigned char* replace = px + (size_t(489) * w + 380) * 3;
    EXPECT_GT(replace[0], 200);
    EXPECT_LT(replace[2], 120);
    stbi_image_free(px);

    const ProgramRun yes =
        session(steps({kMore, kImport, kFirstEntry, kUseFile, kImportReplace}) + ";quit");
    ASSERT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(read_file_bytes(dir() / "bin/card1.mcd"), saves_image());
}

// Format asks, then leaves a blank card; moving the cards to a folder picked in the browser
// writes both there, and PLAY starts the game with the moved cards.
TEST_F(LauncherCards, FormatAndMoveWriteTheCardsAndPlayUsesTheMovedOnes) {
    ASSERT_TRUE(start_display());
    fs::create_directories(dir() / "home/moved");
    write_file("bin/card2.mcd", saves_image());
    const ProgramRun r = session(
        steps({kMore, kFormat, kFormatReplace, kMore, kMove, kFirstFolder, kUseFolder, kPlay}) +
        ";wait:200");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n")) << r.out;
    EXPECT_EQ(read_file_bytes(dir() / "bin/card1.mcd"), blank_image());
    EXPECT_EQ(read_file_bytes(dir() / "home/moved/card1.mcd"), blank_image());
    EXPECT_EQ(read_file_bytes(dir() / "home/moved/card2.mcd"), saves_image());
    EXPECT_EQ(python_toml("d['memcard']['card1'], d['memcard']['card2']"),
              (dir() / "home/moved/card1.mcd").string() + " " +
                  (dir() / "home/moved/card2.mcd").string() + "\n");
}

// "Install .psxmod" opens the browser in HOME, which lists only packages; the picked package is
// installed into the program's package store and its feature listed.
TEST_F(LauncherCards, InstallingAPackageUsesTheBrowser) {
    ASSERT_TRUE(start_display());
    fs::remove(dir() / "home/saves.mcd");
    write_file("home/notes.txt", "not a package");
    write_file("home/speed.psxmod",
               mods_test::build_zip(
                   {{"manifest.toml", "format_version = 5\nid = \"t.speed\"\nversion = "
                                      "\"1.2.0\"\nname = \"Speed Pack\"\n\n[[target]]\n"
                                      "game_id = \"*\"\n\n[[feature]]\nid = \"run\"\nname "
                                      "= \"Run Faster\"\n"}}));
    const fs::path listed = dir() / "listed.png";
    const ProgramRun r =
        session("wait:3;view:mods;wait:3;" + steps({kInstall, kFirstEntry, kUseFile}) +
                ";shot:" + listed.string() + ";quit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir() / "bin/mods/packages/t.speed/1.2.0/manifest.toml")) << r.err;
}

} // namespace
