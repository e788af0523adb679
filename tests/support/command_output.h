#pragma once
// The standard output of a shell command.
#include <cstdio>
#include <string>

inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t got = fread(buf, 1, sizeof buf, p))
            out.append(buf, got);
        pclose(p);
    }
    return out;
}
