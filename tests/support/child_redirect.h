#pragma once
// In a forked child about to run the program: its working folder and where its standard output
// and error go. False when any of them cannot be set.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

inline bool child_redirect(const std::filesystem::path& cwd, const std::filesystem::path& out_file,
                           const std::filesystem::path& err_file) {
    if (chdir(cwd.c_str()) != 0) return false;
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) return false;
    dup2(out, 1);
    dup2(err, 2);
    return true;
}
