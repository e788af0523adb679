// UDP port probes against a port held by another program (a Python socket), and the endpoint
// text helpers.
#include "setup/launcher_udp.h"

#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A Python process that binds UDP 0.0.0.0:port and holds it until it is killed.
class PortHolder {
  public:
    explicit PortHolder(int port) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        platform::SpawnOptions options;
        options.stdout_fd = fds[1];
        const std::string code = "import socket,sys,time\n"
                                 "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                 "s.bind(('0.0.0.0'," +
                                 std::to_string(port) +
                                 "))\n"
                                 "print('ready',flush=True)\n"
                                 "time.sleep(60)\n";
        pid_ = platform::spawn_process({CORVANE_PYTHON, "-c", code}, options);
        ::close(fds[1]);
        // The read end stays open while the holder lives: its print may reach the pipe in two
        // writes, and a closed pipe would end it (and free the port) before the test is done.
        read_fd_ = fds[0];
        char buf[16] = {};
        const ssize_t n = pid_ > 0 ? ::read(read_fd_, buf, sizeof buf - 1) : -1;
        ready_ = n > 0 && std::strncmp(buf, "ready", 5) == 0;
    }
    ~PortHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(read_fd_);
    }
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
    bool ready_ = false;
};

TEST(LauncherUdp, ProbeSkipsAPortHeldByAnotherProgram) {
    const int port = launcher_udp_find_free_port(40000, 2000);
    ASSERT_GT(port, 0);
    {
        PortHolder holder(port);
        ASSERT_TRUE(holder.ready());
        EXPECT_EQ(launcher_udp_port_available(port), 0);
        const int next = launcher_udp_find_free_port(port, 50);
        EXPECT_GT(next, port);
        EXPECT_EQ(launcher_udp_port_available(next), 1);
        EXPECT_EQ(launcher_udp_find_free_port(port, 1), -1);
    }
    EXPECT_EQ(launcher_udp_port_available(port), 1); // released with the holder

    // The guest bind takes the first free port from 7778.
    if (launcher_udp_port_available(7778) && launcher_udp_port_available(7779)) {
        PortHolder holder(7778);
        ASSERT_TRUE(holder.ready());
        char out[32];
        ASSERT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
        EXPECT_STREQ(out, "0.0.0.0:7779");
        char small[15];
        EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
        EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
    }
}

TEST(LauncherUdp, ProbeLimits) {
    for (int bad : {0, -1, 65536})
        EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
    // Only 65534 and 65535 are tried from 65534.
    const int found = launcher_udp_find_free_port(65534, 10);
    EXPECT_TRUE(found == 65534 || found == 65535 || found == -1) << found;
    // A start outside the range means 7777.
    const int from_default = launcher_udp_find_free_port(0, 40);
    EXPECT_GE(from_default, 7777);
    EXPECT_LT(from_default, 7777 + 40);
}

TEST(LauncherUdp, EndpointPorts) {
    const struct {
        const char* text;
        int port;
    } rows[] = {{"host:0", 7777},
                {"host:70000", 7777},
                {":", 7777},
                {"", 7777},
                {"host", 7777},
                {"[::1]:9000", 9000},
                {"10.0.0.1:1234", 1234},
                {"h:65535", 65535},
                {"h:x", 7777}};
    for (const auto& row : rows)
        EXPECT_EQ(launcher_endpoint_port(row.text), row.port) << row.text;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);

    const struct {
        const char* before;
        size_t size;
        int port;
        int result;
        const char* after;
    } sets[] = {{":1234", 32, 7000, 0, "0.0.0.0:7000"},
                {"example.org", 32, 7001, 0, "example.org:7001"},
                {"[::1]:9000", 32, 80, 0, "[::1]:80"},
                {"a:1", 32, 0, -1, "a:1"},
                {"a:1", 3, 80, -1, "a:1"},
                {"longhost:1", 8, 80, -1, "longhos"}};
    for (const auto& row : sets) {
        char buf[32];
        std::strcpy(buf, row.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, row.size, row.port), row.result) << row.before;
        EXPECT_STREQ(buf, row.after) << row.before;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 80), -1);
}

} // namespace
