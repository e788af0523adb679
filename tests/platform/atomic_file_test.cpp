#include "platform/atomic_file.h"
#include "platform/exe_path.h"
#include "platform/regular_file.h"
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_limit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using AtomicFileTest = TempDirTest;

// Names in `folder` other than the ones a test made itself: leftover temporaries.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(AtomicFileTest, ReplacesTargetAndLeavesNoTemporary) {
    write_file("keep/state.bin", "old contents");
    chmod("keep/state.bin", 0600);
    ASSERT_TRUE(platform::write_file_atomic("keep/state.bin", std::string("new")));
    EXPECT_EQ(read_file_bytes("keep/state.bin"), "new");
    EXPECT_EQ(entries("keep"), std::vector<std::string>{"state.bin"});
    struct stat st {};
    ASSERT_EQ(stat("keep/state.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its mode";
    ASSERT_TRUE(platform::write_file_atomic("keep/fresh.bin", std::string("x")));
    ASSERT_EQ(stat("keep/fresh.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicFileTest, FailureKeepsTheOldFileAndSaysWhy) {
    write_file("keep/state.bin", "old contents");
    std::string error;
    {
        const FileWriteLimit full(4); // the disk fills up during the write
        EXPECT_FALSE(
            platform::write_file_atomic("keep/state.bin", std::string("new data"), &error));
        EXPECT_FALSE(platform::write_file_atomic_raw("keep/state.bin", "newer data", 10));
    }
    EXPECT_EQ(error.rfind("cannot write keep/state.bin.", 0), 0u) << error;
    EXPECT_NE(error.find(".tmp: File too large"), std::string::npos) << error;
    EXPECT_EQ(read_file_bytes("keep/state.bin"), "old contents");
    EXPECT_EQ(entries("keep"), std::vector<std::string>{"state.bin"}) << "no temporary is left";
    // A folder that does not exist: the temporary cannot even be created.
    EXPECT_FALSE(platform::write_file_atomic("missing/state.bin", std::string("x"), &error));
    EXPECT_EQ(error.rfind("cannot create missing/state.bin.XXXXXX.tmp: ", 0), 0u) << error;
}

// Writers in several processes save one file at once, as two instances on one folder do: every
// reader sees one writer's whole file, never an empty or mixed one.
TEST_F(AtomicFileTest, ConcurrentWritersNeverPublishAPartialFile) {
    const size_t kSize = 64 * 1024;
    ASSERT_TRUE(platform::write_file_atomic("shared.bin", std::string(kSize, 'a')));
    std::vector<pid_t> children;
    for (char fill : {'b', 'c', 'd'}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string mine(kSize, fill);
            for (int i = 0; i < 150; ++i)
                if (!platform::write_file_atomic("shared.bin", mine)) _exit(1);
            _exit(0);
        }
        children.push_back(pid);
    }
    int bad = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string now = read_file_bytes("shared.bin");
        if (now.size() != kSize || now.find_first_not_of(now[0]) != std::string::npos) bad++;
    }
    for (pid_t pid : children) {
        const int status = wait_status_or_fail(pid, "a writer child");
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(entries("."), std::vector<std::string>{"shared.bin"});
}

TEST_F(AtomicFileTest, RawFormForCrashHandlersFollowsTheSameRules) {
    write_file("keep/report.json", "old");
    // A temporary left by an earlier process with this id does not stop the write.
    write_file("keep/report.json." + std::to_string(getpid()) + ".tmp", "stale");
    ASSERT_TRUE(platform::write_file_atomic_raw("keep/report.json", "new", 3));
    EXPECT_EQ(read_file_bytes("keep/report.json"), "new");
    EXPECT_EQ(entries("keep"), std::vector<std::string>{"report.json"});
    // A path too long for the fixed buffer is refused, not cut.
    EXPECT_FALSE(platform::write_file_atomic_raw(std::string(1100, 'a').c_str(), "x", 1));
    EXPECT_FALSE(platform::write_file_atomic_raw("", "x", 1));
}

// What stands where a state file goes and is no regular file: the object each case makes, and
// how the messages name it. Empty `kind` marks a case the machine cannot make (a device node
// needs root).
struct OddObject {
    const char* name;
    std::string kind;
};

std::vector<OddObject> make_odd_objects() {
    std::vector<OddObject> made;
    if (mkfifo("fifo", 0600) == 0) made.push_back({"fifo", "a fifo"});
    if (mknod("null", S_IFCHR | 0600, makedev(1, 3)) == 0)
        made.push_back({"null", "a character device"});
    if (mkdir("folder", 0755) == 0) made.push_back({"folder", "a directory"});
    return made;
}

bool still_there(const OddObject& o) {
    struct stat st {};
    if (stat(o.name, &st) != 0) return false;
    return platform::file_kind_name(st.st_mode) == o.kind;
}

TEST_F(AtomicFileTest, OnlyRegularFilesAreReplacedOthersAreNamedAndLeftAlone) {
    const std::vector<OddObject> odd = make_odd_objects();
    ASSERT_GE(odd.size(), 2u);
    for (const OddObject& o : odd) {
        const std::string link = std::string("link-to-") + o.name;
        ASSERT_EQ(symlink(o.name, link.c_str()), 0);
        std::string error;
        // Written in place, or through a link as cards and savestate slots are.
        EXPECT_FALSE(platform::write_file_atomic(o.name, std::string("x"), &error));
        EXPECT_EQ(error,
                  std::string(o.name) + " is " + o.kind + ", not a regular file; left as it is");
        EXPECT_FALSE(platform::write_file_atomic(link, std::string("x"), &error));
        EXPECT_EQ(error, link + " is " + o.kind + ", not a regular file; left as it is");
        EXPECT_FALSE(platform::write_file_atomic_through(link, "x", 1, &error));
        EXPECT_EQ(error, link + " is a link to " + (dir() / o.name).string() + ", " + o.kind +
                             ", not a regular file; left as it is");
        EXPECT_FALSE(platform::write_file_atomic_raw(o.name, "x", 1));
        EXPECT_TRUE(still_there(o)) << o.name;
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is kept";
    }
    std::vector<std::string> names = entries(".");
    for (const std::string& n : names)
        EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    // A link to a regular file is still written through.
    write_file("card.mcd", "old");
    ASSERT_EQ(symlink("card.mcd", "card-link"), 0);
    EXPECT_TRUE(platform::write_file_atomic_through("card-link", "new", 3));
    EXPECT_EQ(read_file_bytes("card.mcd"), "new");
}

// Readers ask before they open: a fifo with no writer would hold an ordinary open for ever.
TEST_F(AtomicFileTest, ReadersOpenOnlyRegularFilesAndNeverWait) {
    for (const OddObject& o : make_odd_objects()) {
        std::string why;
        EXPECT_EQ(platform::open_regular_for_read(o.name, &why), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(why, std::string(o.name) + " is " + o.kind + ", not a regular file");
        EXPECT_EQ(platform::regular_file_kind(o.name, &why), platform::FileKind::Other);
    }
    std::string why;
    EXPECT_EQ(platform::open_regular_for_read("absent", &why), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::regular_file_kind("absent", &why), platform::FileKind::Missing);
    write_file("plain", "abc");
    const int fd = platform::open_regular_for_read("plain", &why);
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual once it is open";
    char buf[4] = {};
    EXPECT_EQ(read(fd, buf, sizeof buf), 3);
    close(fd);
}

TEST(ExePath, PointsAtTheTestProgramsFolder) {
    std::filesystem::path dir = platform::executable_dir();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests"));
}

} // namespace
