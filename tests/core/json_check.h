#pragma once
// Reads a JSON text with Python's json and checks a Python expression over it (bound to `d`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline void python_json_check(const std::filesystem::path& dir, const std::string& json,
                              const std::string& assertion) {
    const std::string path = (dir / "checked.json").string();
    std::ofstream(path, std::ios::trunc) << json;
    const std::string cmd = CORVANE_PYTHON " -c \"import json; d=json.load(open('" + path +
                            "')); assert " + assertion + ", d\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << json;
}
