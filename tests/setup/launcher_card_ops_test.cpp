// The card panel's management operations over the runtime's card store, on real files: a card
// file is only replaced after the confirmation, a refused or cancelled request changes nothing,
// and the files written are whole card images.
#include "launcher_test_support.h"
#include "setup/launcher_card_ops.h"

#include "input/memcard.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class LauncherCardOpsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fake_host().reset();
        launcher_card_ops_reset();
        memcard_init_slots(nullptr, nullptr); // both slots empty and unbound
        RecompLauncherCConfig config = psx_config();
        launcher_model_init(m.get(), nullptr, &config, nullptr);
        card1_ = (dir() / "card1.mcd").string();
        std::strcpy(m->settings.memcard_path[0], card1_.c_str());
        std::strcpy(m->settings.memcard_path[1], (dir() / "card2.mcd").string().c_str());
    }
    void TearDown() override {
        launcher_card_ops_reset();
        memcard_init_slots(nullptr, nullptr);
        TempDirTest::TearDown();
    }
    // A card image whose every byte is `fill` but the "MC" mark.
    static std::string image(char fill) {
        std::string s(MEMCARD_SIZE, fill);
        s[0] = 'M';
        s[1] = 'C';
        return s;
    }
    static std::string blank() {
        std::string s(MEMCARD_SIZE, '\0');
        memcard_format(reinterpret_cast<uint8_t*>(s.data()));
        return s;
    }
    ModelBox m;
    std::string card1_;
};

} // namespace

TEST_F(LauncherCardOpsTest, ImportReplacesAnExistingCardOnlyAfterTheConfirmation) {
    write_file("card1.mcd", image('a'));
    write_file("saves.mcd", image('b'));
    write_file("short.mcd", image('b').substr(0, 1000));
    const std::string saves = (dir() / "saves.mcd").string();

    // Not a card image: refused at once, with the reason.
    EXPECT_EQ(launcher_card_request_import(m.get(), 0, (dir() / "short.mcd").string().c_str()), -1);
    EXPECT_EQ(g_card_ops.pending, kCardOpNone);
    EXPECT_NE(std::string(g_card_ops.status).find("not a memory card image"), std::string::npos);

    EXPECT_EQ(launcher_card_request_import(m.get(), 0, saves.c_str()), 0);
    EXPECT_EQ(g_card_ops.pending, kCardOpImport);
    EXPECT_NE(std::string(g_card_ops.question).find("card1.mcd"), std::string::npos);
    EXPECT_EQ(read_file_bytes(dir() / "card1.mcd"), image('a'));
    launcher_card_confirm_cancel();
    EXPECT_EQ(read_file_bytes(dir() / "card1.mcd"), image('a'));

    EXPECT_EQ(launcher_card_request_import(m.get(), 0, saves.c_str()), 0);
    launcher_card_confirm_accept(m.get());
    EXPECT_EQ(g_card_ops.pending, kCardOpNone);
    EXPECT_EQ(read_file_bytes(dir() / "card1.mcd"), image('b')) << g_card_ops.status;
    EXPECT_EQ(g_card_ops.status_failed, 0);

    // Into a card that has no file yet: no question.
    EXPECT_EQ(launcher_card_request_import(m.get(), 1, saves.c_str()), 1);
    EXPECT_EQ(read_file_bytes(dir() / "card2.mcd"), image('b'));
}

TEST_F(LauncherCardOpsTest, FormatNewAndExportAskBeforeReplacingAFile) {
    write_file("card1.mcd", image('a'));
    EXPECT_EQ(launcher_card_request_format(m.get(), 0), 0);
    EXPECT_EQ(read_file_bytes(dir() / "card1.mcd"), image('a'));
    launcher_card_confirm_accept(m.get());
    EXPECT_EQ(read_file_bytes(dir() / "card1.mcd"), blank());

    // A new card over an existing file waits; on a free name it is made at once.
    write_file("old.mcd", image('c'));
    const std::string old = (dir() / "old.mcd").string();
    EXPECT_EQ(launcher_card_request_new(m.get(), 1, old.c_str()), 0);
    launcher_card_confirm_cancel();
    EXPECT_EQ(read_file_bytes(dir() / "old.mcd"), image('c'));
    EXPECT_EQ(launcher_card_request_new(m.get(), 1, old.c_str()), 0);
    launcher_card_confirm_accept(m.get());
    EXPECT_EQ(read_file_bytes(dir() / "old.mcd"), blank());
    EXPECT_STREQ(m->settings.memcard_path[1], old.c_str());

    write_file("card1.mcd", image('d'));
    const std::string out = (dir() / "out.mcd").string();
    EXPECT_EQ(launcher_card_request_export(m.get(), 0, out.c_str()), 1);
    EXPECT_EQ(read_file_bytes(dir() / "out.mcd"), image('d'));
    write_file("card1.mcd", image('e'));
    EXPECT_EQ(launcher_card_request_export(m.get(), 0, out.c_str()), 0);
    EXPECT_EQ(read_file_bytes(dir() / "out.mcd"), image('d'));
    launcher_card_confirm_accept(m.get());
    EXPECT_EQ(read_file_bytes(dir() / "out.mcd"), image('e'));
}

TEST_F(LauncherCardOpsTest, MovingTheCardsNeverOverwritesAnotherCard) {
    write_file("card1.mcd", image('a'));
    write_file("card2.mcd", image('b'));
    fs::create_directories(dir() / "taken");
    write_file("taken/card1.mcd", image('z'));
    EXPECT_EQ(launcher_card_request_move(m.get(), (dir() / "taken").string().c_str()), -1);
    EXPECT_EQ(read_file_bytes(dir() / "taken/card1.mcd"), image('z'));
    EXPECT_STREQ(m->settings.memcard_path[0], card1_.c_str());
    EXPECT_EQ(g_card_ops.status_failed, 1);

    const fs::path to = dir() / "new/place";
    EXPECT_EQ(launcher_card_request_move(m.get(), to.string().c_str()), 1) << g_card_ops.status;
    EXPECT_EQ(read_file_bytes(to / "card1.mcd"), image('a'));
    EXPECT_EQ(read_file_bytes(to / "card2.mcd"), image('b'));
    EXPECT_STREQ(m->settings.memcard_path[0], (to / "card1.mcd").string().c_str());
    EXPECT_STREQ(m->settings.memcard_path[1], (to / "card2.mcd").string().c_str());
    // The old files stay where they were.
    EXPECT_EQ(read_file_bytes(dir() / "card1.mcd"), image('a'));
}
