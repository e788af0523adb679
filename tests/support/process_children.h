#pragma once
// The processes a program's threads have forked and not yet seen end, read from /proc: for tests
// that check what a program leaves running.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

inline std::vector<pid_t> process_children(pid_t pid) {
    std::vector<pid_t> kids;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        pid_t kid = 0;
        while (in >> kid)
            kids.push_back(kid);
    }
    return kids;
}
