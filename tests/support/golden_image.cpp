#include "tests/support/golden_image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

bool load_png_rgb(const fs::path& path, std::vector<uint8_t>* rgb, int* w, int* h) {
    int channels = 0;
    uint8_t* loaded = stbi_load(path.c_str(), w, h, &channels, 3);
    if (!loaded) return false;
    rgb->assign(loaded, loaded + static_cast<size_t>(*w) * *h * 3);
    stbi_image_free(loaded);
    return true;
}

void expect_matches_golden(const fs::path& golden_dir, const std::string& name,
                           const std::vector<uint8_t>& actual, int aw, int ah) {
    const fs::path expected_path = golden_dir / (name + ".png");
    if (std::getenv("CORVANE_UPDATE_GOLDEN")) {
        fs::create_directories(expected_path.parent_path());
        ASSERT_NE(stbi_write_png(expected_path.c_str(), aw, ah, 3, actual.data(), aw * 3), 0);
        GTEST_SKIP() << "wrote " << expected_path;
    }

    int w = 0, h = 0;
    std::vector<uint8_t> expected;
    const bool found = load_png_rgb(expected_path, &expected, &w, &h);

    const bool same_size = found && w == aw && h == ah;
    int differing = 0;
    std::vector<uint8_t> diff(actual.size(), 0);
    for (size_t i = 0; same_size && i < actual.size() / 3; ++i) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
            same &= actual[i * 3 + c] == expected[i * 3 + c];
        if (same) {
            for (int c = 0; c < 3; ++c)
                diff[i * 3 + c] = actual[i * 3 + c] / 4;
        } else {
            ++differing;
            diff[i * 3] = 255;
        }
    }
    if (same_size && differing == 0) return;

    std::string pattern = (fs::temp_directory_path() / "corvane-golden-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path actual_path = fs::path(pattern) / (name + ".actual.png");
    const fs::path diff_path = fs::path(pattern) / (name + ".diff.png");
    stbi_write_png(actual_path.c_str(), aw, ah, 3, actual.data(), aw * 3);
    stbi_write_png(diff_path.c_str(), aw, ah, 3, diff.data(), aw * 3);
    ADD_FAILURE() << (!found       ? "expected image missing or unreadable; "
                      : !same_size ? "expected image has another size; "
                                   : "")
                  << differing << " pixels differ from " << expected_path
                  << "\n  actual:     " << actual_path << "\n  difference: " << diff_path
                  << "\n(set CORVANE_UPDATE_GOLDEN=1 to rewrite the expected image after checking)";
}
