#include "tests/support/guest_disc_run.h"

#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

GuestDiscRun run_guest_disc(const fs::path& program, const fs::path& folder, const fs::path& exe,
                            bool opengl, const std::vector<std::string>& launcher) {
    GuestDiscRun r;
    const fs::path bin = folder / "bin", root = folder / "root", work = folder / "work";
    const fs::path iso = folder / "disc.iso";
    for (const fs::path& p : {bin / "bios", root, work})
        fs::create_directories(p);
    std::error_code ec;
    fs::remove(bin / "corvane", ec);
    fs::create_hard_link(program, bin / "corvane", ec);
    if (ec) fs::copy_file(program, bin / "corvane", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin", bin / "bios/corvane_bios.bin",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(exe, root / "GAME.EXE", fs::copy_options::overwrite_existing);
    if (std::FILE* f = std::fopen((root / "SYSTEM.CNF").c_str(), "wb")) {
        std::fputs("BOOT = cdrom:\\GAME.EXE;1\r\n", f);
        std::fclose(f);
    }
    const std::string make_iso =
        "genisoimage -quiet -o " + iso.string() + " -V GAME " + root.string();
    if (std::system(make_iso.c_str()) != 0) return r;

    const fs::path out_file = folder / "stdout.txt", err_file = folder / "stderr.txt";
    const fs::path cards = folder / "cards";
    const std::string exe_path = (bin / "corvane").string();
    std::vector<std::string> args = launcher;
    args.push_back(exe_path);
    for (const char* a :
         {"--renderer", opengl ? "opengl" : "software", opengl ? "--no-launcher" : "--headless"})
        args.push_back(a);
    for (const std::string& a :
         {std::string("--disc"), iso.string(), std::string("--memcard-dir"), cards.string()})
        args.push_back(a);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!child_redirect(work, out_file, err_file)) _exit(127);
        for (const char* name :
             {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "PSX_LAUNCHER_BOOT_TIMING"})
            unsetenv(name);
        if (opengl) {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            // SDL unloads the GL driver at exit, and what it keeps for the process's life then
            // comes from no known module: no leak report could name it.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        } else {
            unsetenv("DISPLAY");
        }
        exec_program(args);
    }
    const int wstatus = wait_status_or_fail(pid, "corvane on a guest disc");
    if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = read_file_bytes(out_file);
    r.err = read_file_bytes(err_file);
    r.exit_trace = read_file_bytes(cards / "diagnostics/psx_cps_exit_trace.json");
    return r;
}

int64_t exit_trace_word(const std::string& trace, uint32_t address) {
    char key[48];
    std::snprintf(key, sizeof key, "{\"addr\":\"0x%08X\",\"val\":\"0x", address);
    const size_t at = trace.find(key);
    if (at == std::string::npos) return -1;
    return int64_t(std::strtoul(trace.c_str() + at + std::string(key).size(), nullptr, 16));
}
