#include "tests/support/script_output_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

ScriptOutputDir::ScriptOutputDir(const std::string& tag, const std::string& script,
                                 const std::string& arguments) {
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-" + tag + "-" + std::to_string(getpid()));
    const std::string command =
        CORVANE_PYTHON " " + script + " " + path_.string() + " " + arguments;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

ScriptOutputDir::~ScriptOutputDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
