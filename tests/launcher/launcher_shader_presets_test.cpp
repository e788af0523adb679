// Shader preset discovery on a folder tree made by the test: names, skipped folders, the order
// `LC_ALL=C sort` gives the names, and a walk that meets a folder it may not read.
#include "launcher/launcher_shader_presets.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ShaderPresets : public TempDirTest {
  protected:
    void touch(const std::string& relative) {
        fs::create_directories((dir() / relative).parent_path());
        write_file(relative, "void main() {}\n");
    }
    std::vector<std::string> names(const std::vector<ShaderPresetEntry>& list) {
        std::vector<std::string> out;
        for (const ShaderPresetEntry& e : list)
            out.push_back(e.name);
        return out;
    }
};

TEST_F(ShaderPresets, NamesPathsAndTheFoldersThatAreSkipped) {
    for (const char* f : {"assets/shaders/crt/crt-lottes.glslp", "assets/shaders/FOO.GLSL",
                          "assets/shaders/_include/common.glsl", "assets/shaders/.git/x.glsl",
                          "assets/shaders/crt/_draft.glsl", "assets/shaders/notes.txt",
                          "assets/shaders/3d_look.glsl"})
        touch(f);
    fs::create_directories(dir() / "assets/shaders/folder.glsl"); // a folder is no preset
    refresh_shader_presets(); // relative to the working directory, as the launcher runs
    ASSERT_EQ(g_shader_presets.size(), 3u);
    EXPECT_EQ(names(g_shader_presets), (std::vector<std::string>{"3d Look", "Crt Crt Lottes",
                                                                 "FOO"}));
    EXPECT_EQ(g_shader_presets[1].path, "assets/shaders/crt/crt-lottes.glslp");
    EXPECT_EQ(g_shader_presets[2].path, "assets/shaders/FOO.GLSL");
}

TEST_F(ShaderPresets, AMissingFolderGivesNoPresets) {
    g_shader_presets.push_back({"stale", "stale.glsl"});
    refresh_shader_presets();
    EXPECT_TRUE(g_shader_presets.empty());
}

TEST_F(ShaderPresets, TheOrderIsTheByteOrderThatTheCLocaleSortGives) {
    const std::vector<std::string> files = {"b.glsl",     "A.glsl",     "a b.glsl", "Zeta.glslp",
                                            "z/alpha.glsl", "Z/beta.glsl", "10.glsl", "9.glsl",
                                            "\xC3\xA9t\xC3\xA9.glsl", "~tilde.glsl"};
    for (const std::string& f : files)
        touch("assets/shaders/" + f);
    std::vector<ShaderPresetEntry> list;
    ASSERT_TRUE(scan_shader_presets("assets/shaders", list));
    ASSERT_EQ(list.size(), files.size());
    {
        std::ofstream out(dir() / "names.txt");
        for (const ShaderPresetEntry& e : list)
            out << e.name << "\n";
    }
    // The names, shuffled by `sort -R`, and ordered again by the C locale's sort.
    ASSERT_EQ(std::system("sort -R names.txt | LC_ALL=C sort > sorted.txt"), 0);
    std::vector<std::string> sorted;
    std::ifstream in(dir() / "sorted.txt");
    for (std::string line; std::getline(in, line);)
        sorted.push_back(line);
    EXPECT_EQ(names(list), sorted);
    EXPECT_EQ(list.front().name, "10"); // digits, then upper case, then lower case
    EXPECT_EQ(list[2].name, "A");
}

// A folder the user may not enter: the walk stops there without throwing and keeps what it
// found, sorted. Run as an unprivileged user, since the superuser reads every folder.
TEST_F(ShaderPresets, AnUnreadableFolderEndsTheWalkCleanly) {
    touch("assets/shaders/a.glsl");
    touch("assets/shaders/locked/inner.glsl");
    touch("assets/shaders/zz.glsl");
    fs::permissions(dir() / "assets/shaders/locked", fs::perms::none);
    fs::permissions(dir(), fs::perms::all);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::vector<ShaderPresetEntry> list;
        bool complete = true;
        try {
            complete = scan_shader_presets("assets/shaders", list);
        } catch (...) {
            _exit(4);
        }
        std::string report = complete ? "complete" : "stopped";
        for (const ShaderPresetEntry& e : list)
            report += "|" + e.name;
        if (write(fds[1], report.data(), report.size()) < 0) _exit(5);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    fs::permissions(dir() / "assets/shaders/locked", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3 no user switch, 4 threw, 5 pipe";
    // The folder's listing order decides which files the walk met before the locked folder;
    // those are kept in name order, and nothing inside the locked folder is.
    EXPECT_TRUE(report == "stopped" || report == "stopped|A" || report == "stopped|Zz" ||
                report == "stopped|A|Zz")
        << report;
}

// The row refreshes the list every frame; a file added, renamed or removed anywhere in the tree
// shows on the next refresh even though an unchanged tree is not walked again.
TEST_F(ShaderPresets, TheNextRefreshSeesEveryChangeOfTheTree) {
    // Folders last changed an hour ago, so that the list may be kept.
    const auto age = [&] {
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(dir() / "assets/shaders", old);
        for (const auto& e : fs::recursive_directory_iterator(dir() / "assets/shaders"))
            if (e.is_directory()) fs::last_write_time(e.path(), old);
    };
    touch("assets/shaders/crt/a.glsl");
    age();
    refresh_shader_presets();
    EXPECT_EQ(names(g_shader_presets), std::vector<std::string>{"Crt A"});
    // The kept list is used: a file slipped in with the folder's time put back is not seen.
    const auto crt_time = fs::last_write_time(dir() / "assets/shaders/crt");
    touch("assets/shaders/crt/hidden.glsl");
    fs::last_write_time(dir() / "assets/shaders/crt", crt_time);
    refresh_shader_presets();
    EXPECT_EQ(names(g_shader_presets), std::vector<std::string>{"Crt A"});
    fs::remove(dir() / "assets/shaders/crt/hidden.glsl");
    touch("assets/shaders/crt/deep/b.glsl"); // a new folder in a known one
    refresh_shader_presets();
    EXPECT_EQ(names(g_shader_presets), (std::vector<std::string>{"Crt A", "Crt Deep B"}));
    age();
    refresh_shader_presets();
    touch("assets/shaders/crt/deep/c.glslp"); // a new file in that new folder
    refresh_shader_presets();
    EXPECT_EQ(g_shader_presets.size(), 3u);
    age();
    refresh_shader_presets();
    fs::rename(dir() / "assets/shaders/crt/a.glsl", dir() / "assets/shaders/crt/z.glsl");
    refresh_shader_presets();
    EXPECT_EQ(names(g_shader_presets),
              (std::vector<std::string>{"Crt Deep B", "Crt Deep C", "Crt Z"}));
    fs::remove_all(dir() / "assets/shaders");
    refresh_shader_presets();
    EXPECT_TRUE(g_shader_presets.empty());
    touch("assets/shaders/new.glsl"); // the folder made again
    refresh_shader_presets();
    EXPECT_EQ(names(g_shader_presets), std::vector<std::string>{"New"});
}

} // namespace
