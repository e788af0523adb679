#include "setup_host_test_support.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every variable the setup host reads, cleared for each test so the machine's own settings
// cannot leak in.
constexpr const char* kHostVariables[] = {
    "CORVANE_PROJECT_ROOT",
    "CORVANE_BUILD_DIR",
    "CORVANE_FORCE_SETUP",
    "CORVANE_NO_FORWARD",
    "CORVANE_REBUILD_FAILED",
    "CORVANE_TOOLCHAIN_DIR",
    "TESSIKRECOMP_PROJECT_ROOT",
    "TESSIKRECOMP_BUILD_DIR",
    "TESSIKRECOMP_FORCE_SETUP",
    "MIRDANE_PYTHON",
    "PYTHON",
    "MIRDANE_TOOLCHAIN_DIR",
    "TOOLCHAIN_DIR",
    "KDV_TOOLCHAIN_DIR",
    "MIRDANE_TOOLCHAIN_CACHE",
    "MIRDANE_DATA_HOME",
    "LOCALAPPDATA",
    "XDG_DATA_HOME",
    "CMAKE",
    "CMAKE_PREFIX_PATH",
    "ZLIB_ROOT",
    "HOME",
    "PATH",
};

} // namespace

std::string installed_tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

void SetupHostTest::SetUp() {
    TempDirTest::SetUp();
    for (const char* name : kHostVariables) {
        const char* value = std::getenv(name);
        saved_env_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        if (std::string(name) != "PATH") ::unsetenv(name);
    }
    fs::create_directories(dir() / "home");
    ::setenv("HOME", at("home").c_str(), 1);
    setup_host_reset_state();
    // The packs' tests run as on a machine whose own cmake and compiler do not serve; the
    // system tools' own tests turn them on.
    g_system_build_tools = false;
    // Unless a test places it, "this executable" lives in a folder of its own in the tree.
    place_executable("elsewhere/bin/setup-host");
    config = CodegenHostConfig{};
    config.cmake_target = "psx-runtime";
    config.exe_basename = "Product";
}

void SetupHostTest::TearDown() {
    setup_host_reset_state();
    for (const auto& [name, value] : saved_env_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    saved_env_.clear();
    TempDirTest::TearDown();
}

void SetupHostTest::set_env(const char* name, std::optional<std::string> value) {
    if (saved_env_.find(name) == saved_env_.end()) {
        const char* old = std::getenv(name);
        saved_env_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void SetupHostTest::make_project(const std::string& relative, bool sources) {
    const std::string root = relative.empty() ? "" : relative + "/";
    write_file(root + "game.toml", "[game]\nserial = \"SLUS-00000\"\n");
    // The SDK's command line, standing in: it answers "version" with one JSON line.
    write_file(root + "corvane/corvane_cli.py",
               "import json, sys\n"
               "if sys.argv[1:2] == ['version']:\n"
               "    print(json.dumps({'sdk': 'stand-in', 'python': sys.executable}))\n");
    if (sources) {
        write_file(root + "generated/SLUS_960.22_dispatch.c", "/* game */\n");
        write_file(root + "corvane/generated/OpenBIOS_dispatch.c", "/* bios */\n");
    }
}

void SetupHostTest::make_pack(const std::string& relative, bool python,
                              const std::string& version_json) {
    const fs::path bin = dir() / relative / "bin";
    fs::create_directories(bin);
    fs::create_symlink(installed_tool("cmake"), bin / "cmake");
    fs::create_symlink(installed_tool("clang"), bin / "clang");
    fs::create_symlink(installed_tool("ld.lld"), bin / "ld.lld");
    write_file(relative + "/mirdane-toolchain.json", version_json);
    if (python) {
        fs::create_directories(dir() / relative / "python/bin");
        fs::create_symlink(installed_tool("python3"), dir() / relative / "python/bin/python3");
    }
}

void SetupHostTest::make_script(const std::string& relative, const std::string& body) {
    write_file(relative, "#!/bin/sh\n" + body);
    ::chmod(at(relative).c_str(), 0755);
}

void SetupHostTest::place_executable(const std::string& relative) {
    fs::create_directories((dir() / relative).parent_path());
    host_store(g_module_path_override, at(relative));
}
