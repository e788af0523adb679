#include "tests/support/virtual_display.h"

#include "tests/support/child_redirect.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    if (!name_.empty()) {
        if (had_display_)
            setenv("DISPLAY", old_display_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    kill(pid_, SIGTERM);
    wait_status_or_fail(pid_, "the virtual display's server");
}

bool VirtualDisplay::start(std::string* error, const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server picks a free display number and writes it to our pipe once it accepts
        // clients. It must not reset when its last client leaves: a client connecting during
        // that reset (the program starting while a test's probe disconnects) is dropped, and
        // the program then finds no display.
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Nothing else of ours stays open in the server (a parent waiting on a pipe would hang).
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != fds[1]) close(fd);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    name_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) {
        had_display_ = true;
        old_display_ = old;
    }
    setenv("DISPLAY", name_.c_str(), 1);
    return true;
}
