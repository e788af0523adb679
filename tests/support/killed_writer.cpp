#include "tests/support/killed_writer.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int stop_pipe = -1;
platform::AtomicWriteStage stop_stage;

void report_and_stop(platform::AtomicWriteStage stage, const char*) {
    if (stage != stop_stage) return;
    const char byte = 1;
    (void)!::write(stop_pipe, &byte, 1);
    for (;;)
        ::pause();
}

} // namespace

bool kill_writer_at(platform::AtomicWriteStage stage, const std::function<void()>& write) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        stop_pipe = fds[1];
        stop_stage = stage;
        platform::set_atomic_write_hook(report_and_stop);
        write();
        ::_exit(1); // the hook never returns: the stage never came
    }
    ::close(fds[1]);
    char got = 0;
    ssize_t n;
    do
        n = ::read(fds[0], &got, 1);
    while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return n == 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
