#pragma once
// Crash cases run in a child process each: the child does one thing and ends however it ends;
// the parent looks at how it ended and at the files it left in the working directory.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ChildEnd {
    bool exited = false;
    int status = -1;
    bool signaled = false;
    int signal = 0;
};

// Forks; the child runs body and then ends with _exit(0) unless body ended it first.
ChildEnd run_child(const std::function<void()>& body);

// Evaluates a Python expression over the JSON file loaded as `d` (with Python's own json
// module) and returns what print() writes, without the line feed; "<invalid>" when the file
// does not parse or the expression fails.
std::string py_json(const std::filesystem::path& file, const std::string& expr);

// Runs a shell command and returns what it wrote to standard output.
std::string run_command(const std::string& cmd);

// Files in the working directory whose names start with prefix, sorted.
std::vector<std::string> files_with_prefix(const std::string& prefix);
