#include "tests/debug/child_process.h"

#include "tests/support/child_redirect.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

ChildEnd run_child(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    ChildEnd end;
    if (pid < 0) return end;
    const int status = wait_status_or_fail(pid, "the crash case's child");
    if (status == -1) return end;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    end.signaled = WIFSIGNALED(status);
    end.signal = end.signaled ? WTERMSIG(status) : 0;
    return end;
}

std::string run_command(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string py_json(const std::filesystem::path& file, const std::string& expr) {
    static int serial = 0;
    const std::string script =
        "py_json_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".py";
    {
        std::ofstream out(script);
        out << "import json, sys\n"
               "try:\n"
               "    d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
               "    print("
            << expr
            << ")\n"
               "except Exception as e:\n"
               "    print('<invalid>')\n";
    }
    std::string out = run_command(CORVANE_PYTHON " " + script + " '" + file.string() + "' 2>&1");
    std::filesystem::remove(script);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::vector<std::string> files_with_prefix(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
