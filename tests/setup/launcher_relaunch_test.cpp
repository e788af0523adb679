// What a launcher run asked to be restarted into, as the setup host reads it back.
#include "setup/launcher_relaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LauncherRelaunch, HandsBackTheRecordedPathCutToTheBuffer) {
    const std::string exe = "/opt/corvane/bin/corvane";
    const std::string long_path = "/" + std::string(600, 'p');
    struct Case {
        const char* recorded;
        size_t size;
        int found;
        std::string read;
    } cases[] = {
        {nullptr, 1024, 0, ""},
        {"", 1024, 0, ""},
        {exe.c_str(), 1024, 1, exe},
        {exe.c_str(), 9, 1, exe.substr(0, 8)},
        {exe.c_str(), 0, 0, ""},
        {long_path.c_str(), 1024, 1, long_path.substr(0, 511)}, // the record keeps 511
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        launcher_relaunch_set(c.recorded);
        std::vector<char> buf(1024, '\x7F');
        EXPECT_EQ(recomp_launcher_relaunch_exe(buf.data(), c.size), c.found);
        if (c.found) {
            EXPECT_EQ(std::string(buf.data()), c.read);
        }
        EXPECT_EQ(recomp_launcher_relaunch_exe(nullptr, 1024), 0);
    }
    launcher_relaunch_set(nullptr);
}

} // namespace
