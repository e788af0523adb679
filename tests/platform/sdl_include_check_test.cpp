// The configure step's guard of the host layer: a scratch project of one subsystem folder holding
// one file is configured with the real cmake/subsystem.cmake, and an SDL include outside
// frontend/, launcher/, platform/ and render/gl_context.cpp must stop it, naming the file. The
// build folder is kept from case to case, so the compiler is looked for once.
#include "platform/spawn.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* folder;
    const char* file; // inside the folder
    const char* line;
    bool refused;
};

class SdlIncludeCheck : public TempDirTest {
  protected:
    // Configures the scratch project; its output (cmake's messages) lands in `log`.
    int configure(const Case& c, std::string* log) {
        const fs::path src = dir() / "src", build = dir() / "build";
        const std::string folder = c.folder;
        write_file("src/CMakeLists.txt",
                   "cmake_minimum_required(VERSION 3.25)\nproject(probe CXX)\n"
                   "set(CORVANE_SUBSYSTEMS " +
                       folder + ")\ninclude(" + CORVANE_SOURCE_DIR +
                       "/cmake/subsystem.cmake)\nadd_subdirectory(" + folder + ")\n");
        write_file("src/" + folder + "/CMakeLists.txt", "corvane_subsystem(" + folder + ")\n");
        // The library needs one source of its own whatever the probed file is.
        write_file("src/" + folder + "/probe.cpp", "int probe_value() { return 1; }\n");
        write_file("src/" + folder + "/" + c.file, std::string("// probe\n") + c.line + "\n");
        const std::string command = "cmake -S '" + src.string() + "' -B '" + build.string() +
                                    "' > '" + (dir() / "log").string() + "' 2>&1";
        platform::RunOptions options;
        options.deadline_ms = 120000;
        const platform::RunResult r = platform::run_process({"/bin/sh", "-c", command}, options);
        *log = read_file_bytes(dir() / "log");
        return r.exit_code;
    }
};

TEST_F(SdlIncludeCheck, RefusesSdlOutsideTheHostFoldersAndTheGlContextFile) {
    const Case cases[] = {
        {"input", "pads.cpp", "#include <SDL.h>", true},
        {"setup", "window.h", "#include <SDL2/SDL_opengl.h>", true},
        {"render", "gl_present.cpp", "  #  include \"SDL_events.h\"", true},
        {"core", "deep/clock.h", "#include <SDL2/SDL.h>", true},
        {"render", "gl_context.cpp", "#include <SDL.h>", false},
        {"frontend", "window_setup.cpp", "#include <SDL.h>", false},
        {"launcher", "launcher_platform.h", "#include <SDL2/SDL.h>", false},
        {"platform", "host_keys.cpp", "#include <SDL.h>", false},
        // Names that only look alike are not SDL's headers.
        {"input", "names.cpp", "#include \"input/sdl_names.h\" // SDL.h names", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.file);
        fs::remove_all(dir() / "src");
        std::string log;
        const int code = configure(c, &log);
        if (c.refused) {
            EXPECT_NE(code, 0) << log;
            EXPECT_NE(log.find("includes SDL"), std::string::npos) << log;
            EXPECT_NE(log.find(std::string(c.folder) + "/" + c.file), std::string::npos) << log;
        } else {
            EXPECT_EQ(code, 0) << log;
        }
    }
}

} // namespace
