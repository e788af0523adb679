// Installing toolchain packs from zips made with the zip program, refusing hostile archives,
// downloading from a loopback HTTP server (Python's) only against a pinned SHA-256, and the
// update check against the same server.
#include "setup_host_test_support.h"

#include "platform/spawn.h"
#include "tests/support/child_redirect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kInstallCache = "home/.local/share/mirdane/toolchains/cmake-clang-v1";

// Serves the folder "www" of the test tree on a free loopback port; every request path is
// appended to "www-requests.log". "/redirect/<rest>" answers 302 to "/releases/tag/<rest>", which
// answers 200.
constexpr const char* kServer = R"(import http.server, sys, os, functools
root, port_file, log = sys.argv[1], sys.argv[2], sys.argv[3]
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
    def note(self):
        with open(log, 'a') as f: f.write(self.path + '\n')
    def do_HEAD(self):
        self.note()
        if self.path.startswith('/redirect/'):
            self.send_response(302)
            self.send_header('Location', '/releases/tag/' + self.path[len('/redirect/'):])
            self.end_headers(); return
        if self.path.startswith('/releases/tag/'):
            self.send_response(200); self.end_headers(); return
        return super().do_HEAD()
    def do_GET(self):
        if self.path.startswith('/redirect/'): return self.do_HEAD()
        self.note()
        return super().do_GET()
s = http.server.HTTPServer(('127.0.0.1', 0), functools.partial(H, directory=root))
with open(port_file + '.tmp', 'w') as f: f.write(str(s.server_address[1]))
os.rename(port_file + '.tmp', port_file)
s.serve_forever()
)";

class SetupHostInstall : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        saved_release_ = g_toolchain_release;
        g_toolchain_release = ToolchainRelease{};
        make_project("proj");
        host_store(g_project_root, at("proj"));
        fs::create_directories(at("victim"));
        fs::create_directories(at("www"));
    }
    void TearDown() override {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            wait_status_or_fail(server_, "the test's web server");
        }
        g_toolchain_release = saved_release_;
        SetupHostTest::TearDown();
    }

    // A pack whose tools are small scripts handing over to the installed ones, so it keeps
    // working after being zipped, unpacked and moved.
    void make_script_pack(const std::string& relative, const char* version_json) {
        for (const char* tool : {"cmake", "clang", "ld.lld"})
            make_script(relative + "/bin/" + tool, "exec " + installed_tool(tool) + " \"$@\"\n");
        if (version_json != nullptr) write_file(relative + "/mirdane-toolchain.json", version_json);
    }
    // Zips the contents of a folder of the tree with the zip program.
    void zip_folder(const std::string& folder, const std::string& zip) {
        platform::RunOptions options;
        options.cwd = at(folder);
        options.quiet = true;
        const auto r =
            platform::run_process({installed_tool("zip"), "-qry", at(zip), "."}, options);
        ASSERT_EQ(r.exit_code, 0);
    }
    std::string run_first_line(const std::vector<std::string>& argv) {
        platform::RunOptions options;
        options.capture_first_line = true;
        return platform::run_process(argv, options).first_line;
    }
    std::string start_server() {
        write_file("server.py", kServer);
        platform::SpawnOptions options;
        server_ = platform::spawn_process({installed_tool("python3"), at("server.py"), at("www"),
                                           at("port"), at("www-requests.log")},
                                          options);
        for (int i = 0; i < 2400 && !fs::exists(at("port")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return "http://127.0.0.1:" + read_file_bytes(at("port"));
    }
    std::string requests() const { return read_file_bytes(dir() / "www-requests.log"); }
    std::vector<std::string> cache_entries() {
        std::vector<std::string> names;
        if (!fs::exists(at(kInstallCache))) return names;
        for (const auto& e : fs::directory_iterator(at(kInstallCache)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    ToolchainRelease saved_release_;
    pid_t server_ = -1;
};

TEST_F(SetupHostInstall, ZipInstallsUnderItsTagWithLatestLinkAndPrunesOnlyOlderPacks) {
    struct Case {
        const char* what;
        const char* layout;  // where the pack sits inside the zip
        const char* version; // mirdane-toolchain.json; null = none
        const char* tag;     // installed folder; null = refused
    };
    const Case cases[] = {
        {"pack at the top", ".", "{\"version\": \"1.2.3\"}", "1.2.3"},
        {"pack in one folder", "cmake-clang", "{\"version\": \"v1.4 (beta)\"}", "v1.4__beta_"},
        {"no version file", "x", nullptr, "offline"},
        {"version latest", ".", "{\"version\": \"latest\"}", "offline"},
        {"version ..", ".", "{\"version\": \"..\"}", "offline"},
        {"hidden version", ".", "{\"version\": \".hide\"}", "offline"},
        {"slash in version", ".", "{\"version\": \"a/../../b\"}", "a_.._.._b"},
        {"pack two folders deep", "a/b", "{\"version\": \"2\"}", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at(kInstallCache));
        // An older pack, a folder without the pack's marker, and a pack outside the cache.
        make_script_pack(kInstallCache + "/v0.9", "{\"version\": \"0.9\"}");
        fs::create_directories(at(kInstallCache + "/notes"));
        make_script_pack("outside/v0.8", "{\"version\": \"0.8\"}");
        const std::string src = "src" + std::to_string(n);
        make_script_pack(src + "/" + c.layout, c.version);
        const std::string zip = "pack" + std::to_string(n++) + ".zip";
        zip_folder(src, zip);
        char error[512] = {};
        const bool ok =
            host_install_toolchain_from_zip(at(zip).c_str(), nullptr, nullptr, error, sizeof error);
        EXPECT_TRUE(fs::exists(at("outside/v0.8/bin/cmake")));
        if (c.tag == nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(error, "Extracted toolchain but cmake was not found.");
            EXPECT_TRUE(fs::exists(at(kInstallCache + "/v0.9/bin/cmake")));
            continue;
        }
        ASSERT_TRUE(ok) << error;
        std::vector<std::string> expected = {c.tag, "latest", "notes"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cache_entries(), expected);
        EXPECT_TRUE(fs::is_symlink(at(kInstallCache + "/latest")));
        EXPECT_EQ(fs::canonical(at(kInstallCache + "/latest")),
                  fs::canonical(at(kInstallCache + "/" + c.tag)));
        EXPECT_EQ(std::string(g_cli_toolchain_bin), at(kInstallCache + "/" + c.tag + "/bin"));
        EXPECT_EQ(read_file_bytes(at("proj/toolchain/.corvane-bin")),
                  at(kInstallCache + "/" + c.tag + "/bin") + "\n");
        EXPECT_EQ(run_first_line({at(kInstallCache + "/latest/bin/cmake"), "--version"})
                      .rfind("cmake", 0),
                  0u);
    }
}

TEST_F(SetupHostInstall, HostileArchivesChangeNothing) {
    // Python's zipfile writes the names and link entries the zip program would not.
    write_file("hostile.py", R"(import zipfile, sys, stat
out, victim = sys.argv[1], sys.argv[2]
def link(z, name, target):
    i = zipfile.ZipInfo(name); i.create_system = 3
    i.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(i, target)
def pack(z, prefix='p/'):
    for t in ('cmake', 'clang', 'ld.lld'):
        i = zipfile.ZipInfo(prefix + 'bin/' + t); i.external_attr = (stat.S_IFREG | 0o755) << 16
        z.writestr(i, '#!/bin/sh\n')
kind = sys.argv[3]
with zipfile.ZipFile(out, 'w') as z:
    pack(z)
    if kind == 'absolute': z.writestr(victim + '/abs.txt', 'x')
    if kind == 'dotdot': z.writestr('p/../../../../../../../../' + victim.lstrip('/') + '/up.txt', 'x')
    if kind == 'backslash': z.writestr('p\\..\\..\\evil.txt', 'x')
    if kind == 'through-link':
        link(z, 'p/out', victim); z.writestr('p/out/through.txt', 'x')
    if kind == 'link-out': link(z, 'p/bin/tool', victim)
    if kind == 'link-up': link(z, 'p/bin/tool', '../../../../victim')
    if kind == 'link-in': link(z, 'p/bin/cc', 'clang')
)");
    const char* kinds[] = {"absolute",     "dotdot",   "backslash",
                           "through-link", "link-out", "link-up"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string zip = at(std::string(kind) + ".zip");
        ASSERT_EQ(platform::run_process(
                      {installed_tool("python3"), at("hostile.py"), zip, at("victim"), kind}, {})
                      .exit_code,
                  0);
        char error[512] = {};
        EXPECT_FALSE(
            host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, error, sizeof error));
        EXPECT_NE(std::string(error), "");
        EXPECT_TRUE(fs::is_empty(at("victim")));
        // Nothing installed, no staging left, no pointer written.
        EXPECT_EQ(cache_entries(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(at("proj/toolchain/.corvane-bin")));
    }
    // A link that stays inside the pack is fine (it is how packs name their tools).
    const std::string zip = at("link-in.zip");
    ASSERT_EQ(platform::run_process(
                  {installed_tool("python3"), at("hostile.py"), zip, at("victim"), "link-in"}, {})
                  .exit_code,
              0);
    char error[512] = {};
    EXPECT_TRUE(toolchain_zip_listing_safe(zip, nullptr));
    host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, error, sizeof error);
    EXPECT_TRUE(fs::is_symlink(at(kInstallCache + "/offline/bin/cc")));
}

TEST_F(SetupHostInstall, DownloadIsInstalledOnlyAgainstItsPinnedSha256) {
    make_script_pack("src/pack", "{\"version\": \"3.1\"}");
    zip_folder("src", "www/asset.zip");
    // The pin comes from the sha256sum program, not our own digest code.
    const std::string sum = run_first_line({installed_tool("sha256sum"), at("www/asset.zip")});
    const std::string pin = sum.substr(0, 64);
    const std::string base = start_server();
    char error[512] = {};

    // No pin: nothing is fetched at all.
    g_toolchain_release.asset_url = base + "/asset.zip";
    EXPECT_FALSE(host_download_and_install_toolchain(nullptr, nullptr, error, sizeof error));
    EXPECT_NE(std::string(error).find("no pinned checksum"), std::string::npos);
    EXPECT_EQ(requests(), "");

    // A wrong pin: fetched, refused, nothing installed.
    std::string wrong = pin;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    g_toolchain_release.sha256 = wrong;
    EXPECT_FALSE(host_download_and_install_toolchain(nullptr, nullptr, error, sizeof error));
    EXPECT_NE(std::string(error).find("does not match its pinned SHA-256"), std::string::npos);
    EXPECT_EQ(requests(), "/asset.zip\n");
    EXPECT_EQ(cache_entries(), std::vector<std::string>{});

    // A missing asset is a curl failure with its exit code.
    g_toolchain_release.sha256 = pin;
    g_toolchain_release.asset_url = base + "/missing.zip";
    EXPECT_FALSE(host_download_and_install_toolchain(nullptr, nullptr, error, sizeof error));
    EXPECT_STREQ(error, "Toolchain download failed (curl exit 22). Check network / curl.");

    // The right pin (upper case is the same digest): installed through the ensure hook, which
    // also reports its steps.
    g_toolchain_release.asset_url = base + "/asset.zip";
    for (char& c : g_toolchain_release.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> steps;
    auto record = [](void* user, float, const char* text) {
        static_cast<std::vector<std::string>*>(user)->push_back(text ? text : "");
    };
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, error, sizeof error, record, &steps),
              1)
        << error;
    const std::vector<std::string> expected_entries = {"3.1", "latest"};
    EXPECT_EQ(cache_entries(), expected_entries);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Downloading latest portable cmake/clang…"),
              steps.end());
    // Ready now: checking again downloads nothing more.
    const std::string before = requests();
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(1, nullptr, error, sizeof error, nullptr, nullptr), 1);
    EXPECT_EQ(requests(), before);
}

TEST_F(SetupHostInstall, EnsureInModeZeroNeverDownloads) {
    const std::string base = start_server();
    g_toolchain_release.asset_url = base + "/asset.zip";
    g_toolchain_release.sha256 = std::string(64, 'a');
    char error[512] = {};
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(0, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "No portable toolchain found. Enable automatic download, pick a "
                        "cmake-clang-v1 zip, or set MIRDANE_TOOLCHAIN_DIR.");
    EXPECT_EQ(requests(), "");
    g_project_root[0] = '\0';
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(1, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "Project root is not available.");
}

TEST_F(SetupHostInstall, UpdateCheckComparesInstalledPackWithTheReleaseTag) {
    make_script_pack(kInstallCache + "/latest", "{\"version\": \"1.4\"}");
    const std::string base = start_server();
    struct Case {
        const char* answer; // www/latest.json; null = missing (the redirect probe is asked)
        const char* page;   // redirect target tag for the probe
        const char* latest;
        int update;
    };
    const Case cases[] = {
        {"{\"url\": \"x\", \"tag_name\": \"v1.5\"}", "", "v1.5", 1},
        {"{\"tag_name\":\"v1.4.0\"}", "", "v1.4.0", 0},
        {"{\"tag_name\": \"v1.3.9\"}", "", "v1.3.9", 0},
        {"see https://host/o/r/releases/tag/v1.5#notes", "", "v1.5", 1},
        {nullptr, "v2.0?x=1", "v2.0", 1},
        {"{}", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : c.page);
        fs::remove(at("www/latest.json"));
        if (c.answer != nullptr) write_file("www/latest.json", c.answer);
        g_toolchain_release.api_url = base + "/latest.json";
        g_toolchain_release.page_url = base + "/redirect/" + c.page;
        char installed[64] = "junk", latest[64] = "junk";
        EXPECT_EQ(
            host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest),
            c.update);
        EXPECT_STREQ(installed, "1.4");
        EXPECT_STREQ(latest, c.latest);
    }
    // Switched off: no request and both texts empty.
    const std::string before = requests();
    set_env("MIRDANE_TOOLCHAIN_SKIP_UPDATE", "1");
    char installed[64] = "junk", latest[64] = "junk";
    EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest),
              0);
    EXPECT_STREQ(installed, "");
    EXPECT_STREQ(latest, "");
    EXPECT_EQ(requests(), before);
}

} // namespace
