// The server's start as the host sees it: off unless asked for, and a port it cannot bind leaves
// it off with the reason readable. (Its wire behaviour is tested from a Python client, see
// server/check_debug_server.py.)
#include "config/env_switch.h"
#include "debug/debug_server.h"
#include "debug/debug_server_status.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace {

TEST(DebugServerStart, OffUnlessAskedAndABindFailureLeavesItOff) {
    for (const char* env : {static_cast<const char*>(nullptr), "", "0", "70000", "-5", "x"}) {
        env ? setenv("PSX_DEBUG_PORT", env, 1) : unsetenv("PSX_DEBUG_PORT");
        psx_env_reset_cache();
        EXPECT_EQ(debug_server_start_if_asked(0), 0) << (env ? env : "unset");
        EXPECT_EQ(debug_server_is_running(), 0);
    }
    unsetenv("PSX_DEBUG_PORT");
    psx_env_reset_cache();
    int listening = -1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);

    // A port taken by someone else on the loopback address.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    testing::internal::CaptureStdout();
    EXPECT_EQ(debug_server_start_if_asked(port), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: debug server bind(" + std::to_string(port) + ") FAILED\n");
    uint32_t got_port = 0;
    int error = 0;
    debug_server_get_status(&listening, &got_port, &error);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(got_port, uint32_t(port));
    EXPECT_EQ(error, EADDRINUSE);
    ::close(taken);
}

} // namespace
