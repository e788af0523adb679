// The savestate menu's picture for the selections at both ends and in the middle, with two slots
// holding a file and a thumbnail, against golden pictures checked by eye once.
#include "state/menu_panels.h"
#include "state/savestate_slots.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kMenuImageBios = 0x1234ABCDu, kMenuImageEntry = 0x80010000u;

class MenuImage : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savestate_reset();
        psx_savestate_menu_reset();
        setenv("TZ", "UTC", 1);
        tzset();
        savestate_configure(dir().c_str(), kMenuImageBios, kMenuImageEntry, "", 0);
    }
    void TearDown() override {
        psx_savestate_menu_reset();
        savestate_reset();
        TempDirTest::TearDown();
    }
    // A slot file dated 2026-03-04 05:06 UTC and a thumbnail of bands of colour.
    void fill_slot(int slot, uint32_t tint) {
        char path[600];
        ASSERT_TRUE(savestate_slot_path(slot, path, sizeof path));
        std::ofstream(path, std::ios::binary) << "image";
        const utimbuf when{1772600760, 1772600760};
        utime(path, &when);
        ASSERT_TRUE(savestate_thumb_path(slot, path, sizeof path));
        std::vector<uint8_t> bytes(12 + 4 * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
        byte_order::store_le32(bytes.data(), SAVESTATE_THUMB_MAGIC);
        byte_order::store_le32(bytes.data() + 4, SAVESTATE_THUMB_W);
        byte_order::store_le32(bytes.data() + 8, SAVESTATE_THUMB_H);
        for (int r = 0; r < SAVESTATE_THUMB_H; r++)
            for (int c = 0; c < SAVESTATE_THUMB_W; c++)
                byte_order::store_le32(bytes.data() + 12 + 4 * (r * SAVESTATE_THUMB_W + c),
                                       0xFF000000u | tint | uint32_t(c * 2) << 8 | uint32_t(r * 2));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

TEST_F(MenuImage, SelectionsAtTheEndsAndInTheMiddleMatchTheirPictures) {
    void* px = reinterpret_cast<void*>(1);
    int w = -1, h = -1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0); // closed
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    fill_slot(0, 0xC00000u);
    fill_slot(5, 0x0000C0u);
    // Out-of-range selections are clamped to the ends.
    const struct {
        int asked, shown;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {11, 11}, {-3, 0}, {40, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        psx_savestate_menu_set_state(1, c.asked);
        ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        const uint32_t* argb = static_cast<const uint32_t*>(px);
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; i++) {
            rgb[3 * i] = uint8_t(argb[i] >> 16);
            rgb[3 * i + 1] = uint8_t(argb[i] >> 8);
            rgb[3 * i + 2] = uint8_t(argb[i]);
        }
        expect_matches_golden(fs::path(CORVANE_SOURCE_DIR) / "tests/state/golden",
                              "menu_selection_" + std::to_string(c.shown), rgb, w, h);
    }
    psx_savestate_menu_set_state(0, 3);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

} // namespace
