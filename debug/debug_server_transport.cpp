// The debug server's listener and I/O thread. One thread multiplexes every connection with
// poll(): each reads its request under its own deadline, so a silent or half-sent client never
// holds up another; requests go to the emulation thread one at a time, and each reply is sent
// back on the connection that asked, without the emulation thread ever waiting on a client.
#include "debug/debug_server.h"
#include "debug/debug_server_internal.h"
#include "debug/debug_server_start.h"
#include "debug/debug_server_status.h"

#include "core/util/log.h"
#include "debug/crash_trace.h"
#include "platform/crash_signals.h"
#include "debug/debug_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace debug_server {

namespace {

constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
constexpr char kTooLong[] = "{\"id\":0,\"ok\":false,\"error\":\"request too long\"}\n";
constexpr size_t kMaxConnections = 32;
constexpr size_t kSendPiece = 1 << 20;
// A client that stops reading for this long, or one reply that takes longer in all, ends with
// the connection reset (README: the debug server).
constexpr int64_t kSendStallMs = 2000;
constexpr int64_t kSendCeilingMs = 15000;
constexpr int64_t kDrainMs = 250; // after the reply, unread bytes are read and dropped
constexpr int64_t kTickMs = 50;

enum class Phase { reading, queued, waiting, sending, draining };

struct Connection {
    int fd = -1;
    Phase phase = Phase::reading;
    std::string in;
    std::string out;
    size_t sent = 0;
    uint64_t order = 0;   // queue order of complete requests
    int64_t deadline = 0; // of the current phase
    int64_t last_progress = 0;
    int64_t send_start = 0;
};

Exchange s_exchange;
std::atomic<bool> s_started{false};
std::atomic<bool> s_running{false};
std::atomic<int> s_receive_ms{5000};
std::atomic<int> s_busy_ms{30000};
std::atomic<uint64_t> s_stall_ms{0};
std::atomic<uint64_t> s_drops{0};
int s_port = DEBUG_SERVER_DEFAULT_PORT;
int s_listen = -1;
int s_listen_err = 0;
std::thread s_io_thread;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void start_reply(Connection& c, std::string text, int64_t now) {
    c.out = std::move(text);
    c.sent = 0;
    c.phase = Phase::sending;
    c.send_start = c.last_progress = now;
    c.deadline = now + kSendCeilingMs;
}

// Moves the hand-off on: a finished reply goes to its connection, an untaken request past its
// deadline is withdrawn, and the oldest complete request is posted when none is out.
void advance_hand_off(std::vector<std::unique_ptr<Connection>>& conns, Connection*& inflight,
                      int64_t now) {
    std::lock_guard<std::mutex> lock(s_exchange.mutex);
    if (inflight) {
        if (s_exchange.state == HandOff::done) {
            start_reply(*inflight, std::move(s_exchange.reply), now);
            s_exchange.reply.clear();
            s_exchange.state = HandOff::idle;
            inflight = nullptr;
        } else if (s_exchange.state == HandOff::posted && now >= inflight->deadline) {
            s_exchange.state = HandOff::idle; // withdrawn: it will never run
            start_reply(*inflight, kBusy, now);
            inflight = nullptr;
        }
    }
    Connection* next = nullptr;
    for (auto& c : conns) {
        if (c->phase != Phase::queued) continue;
        if (now >= c->deadline)
            start_reply(*c, kBusy, now); // never posted: nothing runs
        else if (!next || c->order < next->order)
            next = c.get();
    }
    if (inflight) return;
    if (!next) return;
    s_exchange.request = next->in;
    s_exchange.reply.clear();
    s_exchange.state = HandOff::posted;
    next->phase = Phase::waiting;
    inflight = next;
}

// A reply that cannot be sent whole ends in a reset, not in an orderly close after its first
// part: the client sees the connection fail instead of a shorter answer.
void reset_connection(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

void finish_send(Connection& c, int64_t now) {
    s_stall_ms += uint64_t(now - c.send_start);
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::draining;
    c.deadline = now + kDrainMs;
}

// Returns false when the connection is finished and should be closed.
bool on_readable(Connection& c, int64_t now, uint64_t& order) {
    char buf[4096];
    if (c.phase == Phase::draining) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
    }
    const size_t room = DEBUG_REQUEST_MAX - c.in.size();
    const ssize_t n = ::recv(c.fd, buf, std::min(room, sizeof buf), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false; // closed or failed before a whole request: no reply
    c.in.append(buf, size_t(n));
    char line[DEBUG_REQUEST_MAX + 1];
    switch (debug_request_cut_line(c.in.data(), c.in.size(), line)) {
    case DEBUG_LINE_INCOMPLETE:
        return true;
    case DEBUG_LINE_TOO_LONG:
        start_reply(c, kTooLong, now);
        return true;
    default:
        break;
    }
    c.in = line;
    if (debug_request_is_io_ping(line)) {
        start_reply(c, kPong, now);
        return true;
    }
    char name[DEBUG_COMMAND_NAME_MAX + 1];
    debug_request_command_name(line, name);
    if (std::strcmp(name, "quit") == 0) {
        // Bounded from here, whatever the emulation thread is doing: a guest that makes no more
        // frames never reaches the point where the run ends, and one stuck away from every
        // check point never takes the request at all.
        psx_crash_trace_set_exit_origin("tcp_quit");
        platform_stop_arm_deadline(1);
    }
    c.phase = Phase::queued;
    c.order = order++;
    c.deadline = now + s_busy_ms.load();
    return true;
}

bool on_writable(Connection& c, int64_t now) {
    while (c.sent < c.out.size()) {
        const size_t piece = std::min(kSendPiece, c.out.size() - c.sent);
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, piece, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (n <= 0) {
            s_drops++;
            return false;
        }
        c.sent += size_t(n);
        c.last_progress = now;
    }
    finish_send(c, now);
    return true;
}

// Deadlines of reading, sending and draining; false when the connection ends.
bool within_deadline(Connection& c, int64_t now) {
    switch (c.phase) {
    case Phase::reading:
    case Phase::draining:
        return now < c.deadline;
    case Phase::sending:
        if (now < c.deadline && now - c.last_progress < kSendStallMs) return true;
        s_drops++;
        s_stall_ms += uint64_t(now - c.send_start);
        return false;
    default:
        return true; // queued and waiting end through the hand-off
    }
}

void io_thread_main() {
    std::vector<std::unique_ptr<Connection>> conns;
    Connection* inflight = nullptr;
    uint64_t order = 0;
    std::vector<pollfd> fds;
    while (s_running.load()) {
        int64_t now = now_ms();
        advance_hand_off(conns, inflight, now);
        std::erase_if(conns, [&](const std::unique_ptr<Connection>& c) {
            if (within_deadline(*c, now)) return false;
            if (c->phase == Phase::sending)
                reset_connection(c->fd);
            else
                ::close(c->fd);
            return true;
        });
        int64_t wait = kTickMs;
        for (auto& c : conns)
            if (c->phase != Phase::waiting)
                wait = std::min(wait, std::max<int64_t>(0, c->deadline - now));
        fds.clear();
        fds.push_back({s_exchange.wake_fd, POLLIN, 0});
        fds.push_back({conns.size() < kMaxConnections ? s_listen : -1, POLLIN, 0});
        for (auto& c : conns) {
            short ev = 0;
            if (c->phase == Phase::reading || c->phase == Phase::draining) ev = POLLIN;
            if (c->phase == Phase::sending) ev = POLLOUT;
            fds.push_back({ev ? c->fd : -1, ev, 0});
        }
        if (::poll(fds.data(), fds.size(), int(wait)) < 0 && errno != EINTR) break;
        now = now_ms();
        if (fds[0].revents) {
            uint64_t count;
            if (::read(s_exchange.wake_fd, &count, sizeof count) < 0) {
                // Nothing to do: the word only wakes the loop.
            }
        }
        const size_t polled = conns.size();
        for (size_t i = 0; i < polled; ++i) {
            Connection& c = *conns[i];
            const short re = fds[i + 2].revents;
            if (!re) continue;
            bool keep = true;
            if (c.phase == Phase::sending)
                keep = on_writable(c, now);
            else if (c.phase == Phase::reading || c.phase == Phase::draining)
                keep = on_readable(c, now, order);
            if (keep && c.phase == Phase::sending) keep = on_writable(c, now);
            if (!keep) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(conns, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
        if (fds[1].revents) {
            while (conns.size() < kMaxConnections) {
                const int fd = ::accept4(s_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->deadline = now + s_receive_ms.load();
                conns.push_back(std::move(c));
            }
        }
    }
    // Stopping: a finished reply (the "quit" command's own) still goes out, briefly; a request
    // not yet taken is withdrawn; one being run gets no reply.
    advance_hand_off(conns, inflight, now_ms());
    {
        std::lock_guard<std::mutex> lock(s_exchange.mutex);
        if (s_exchange.state == HandOff::posted) s_exchange.state = HandOff::idle;
    }
    const int64_t flush_end = now_ms() + kDrainMs;
    for (auto& c : conns) {
        while (c->phase == Phase::sending && now_ms() < flush_end) {
            pollfd p{c->fd, POLLOUT, 0};
            if (::poll(&p, 1, int(std::max<int64_t>(1, flush_end - now_ms()))) <= 0) break;
            if (!on_writable(*c, now_ms())) break;
        }
    }
    for (auto& c : conns) {
        if (c->phase == Phase::queued || (c->phase == Phase::waiting && c.get() != inflight))
            (void)::send(c->fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
        if (c->phase == Phase::sending)
            reset_connection(c->fd);
        else
            ::close(c->fd);
    }
}

} // namespace

Exchange& exchange() {
    return s_exchange;
}

bool started() {
    return s_started.load(std::memory_order_acquire);
}

} // namespace debug_server

using namespace debug_server;

extern "C" void debug_server_init(int port) {
    if (s_running.load()) return;
    if (port > 0) s_port = port;
    debug_server_read_start_switches();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        s_listen_err = errno;
        psx_log_info("debug server socket() FAILED\n");
        return;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(s_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 16) < 0) {
        s_listen_err = errno;
        psx_log_info("debug server bind(%d) FAILED\n", s_port);
        ::close(fd);
        return;
    }
    s_listen = fd;
    psx_log_info("debug server LISTENING on 127.0.0.1:%d\n", s_port);
    debug_server_start_sampler_and_rings();
    if (s_exchange.wake_fd < 0) s_exchange.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    {
        std::lock_guard<std::mutex> lock(s_exchange.mutex);
        s_exchange.state = HandOff::idle;
    }
    s_started.store(true, std::memory_order_release);
    if (s_exchange.wake_fd < 0) return; // listening, but nobody accepts
    s_running = true;
    s_io_thread = std::thread(io_thread_main);
    pthread_setname_np(s_io_thread.native_handle(), "psx-dbg-io");
}

extern "C" void debug_server_shutdown(void) {
    s_running = false;
    if (s_io_thread.joinable()) {
        const uint64_t one = 1;
        if (::write(s_exchange.wake_fd, &one, sizeof one) < 0) {
            // The loop also wakes on its own tick.
        }
        s_io_thread.join();
    }
    if (s_listen >= 0) ::close(s_listen);
    s_listen = -1;
}

extern "C" int debug_server_is_running(void) {
    return s_running.load() ? 1 : 0;
}

extern "C" void debug_server_set_deadlines(int receive_ms, int busy_ms) {
    if (receive_ms > 0) s_receive_ms = receive_ms;
    if (busy_ms > 0) s_busy_ms = busy_ms;
}

extern "C" int debug_server_is_connected(void) {
    return 0;
}

extern "C" void debug_server_get_status(int* listening, uint32_t* port, int* listen_error) {
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = uint32_t(s_port);
    if (listen_error) *listen_error = s_listen_err;
}

extern "C" uint64_t debug_server_get_tcp_stall_ms(void) {
    return s_stall_ms.load();
}

extern "C" uint64_t debug_server_get_tcp_drops(void) {
    return s_drops.load();
}
