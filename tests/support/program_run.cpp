#include "tests/support/program_run.h"

#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>

ChildRun run_child_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                           const std::filesystem::path& output_dir,
                           const std::vector<std::string>& env) {
    const std::filesystem::path out = output_dir / "stdout.txt", err = output_dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!child_redirect(cwd, out, err)) _exit(127);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                                 "PSX_LAUNCHER_BOOT_TIMING", "PSX_SAVE_AT_FRAMES", "PSX_LOAD_SLOT"})
            unsetenv(name);
        for (const std::string& kv : env)
            putenv(const_cast<char*>(kv.c_str()));
        exec_program(argv);
    }
    ChildRun r;
    const int wstatus = wait_status_or_fail(pid, argv.empty() ? "program" : argv[0].c_str());
    if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = read_file_bytes(out);
    r.err = read_file_bytes(err);
    return r;
}
