// A stand-in for the emulation thread of a running game, for the debug server's wire tests: it
// starts the server, polls it, captures a frame every 16 ms and then reads pad 1 through the I/O
// map as a game does, printing each frame's word ("pad N 0xXXXX") on standard output. Standard
// input steers it: "hold" stops polling until "release" (a frozen emulation thread), "exit".
// Arguments: port, receive deadline ms, busy deadline ms. Ends when the server stops ("quit").
#include "core/cpu/cycle_clock.h"
#include "core/io_dispatch.h"
#include "core/session_values.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server.h"
#include "debug/debug_server_poll.h"
#include "debug/frame_capture.h"
#include "frontend/machine_layers.h"
#include "input/sio.h"
#include "core/machine_reset.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A, kIStat = 0x1F801070;

void wait_cycles(uint32_t cycles) {
    psx_advance_cycles(cycles);
    psx_devices_mmio_sync();
}

uint8_t exchange(uint8_t b) {
    mmio_write8(kData, b);
    wait_cycles(SIO_SHIFT_CYCLES);
    const uint8_t answer = uint8_t(mmio_read8(kData));
    wait_cycles(SIO_ACK_DELAY_CYCLES);
    if (mmio_read32(kIStat) & 0x80) {
        mmio_write32(kIStat, ~0x80u);
        mmio_write16(kCtrl, uint16_t(mmio_read16(kCtrl) | 0x10));
    }
    return answer;
}

// The pad's answer to a read request: the two button bytes after the identity.
uint16_t read_pad() {
    mmio_write16(kCtrl, 0x1003);
    exchange(0x01);
    exchange(0x42);
    exchange(0x00);
    const uint8_t lo = exchange(0x00);
    const uint8_t hi = exchange(0x00);
    mmio_write16(kCtrl, 0);
    return uint16_t(lo | (hi << 8));
}

// The next whole line of standard input, waiting for it; false at its end.
bool next_control_line(std::string& pending, std::string* line) {
    size_t lf;
    while ((lf = pending.find('\n')) == std::string::npos) {
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, size_t(n));
    }
    *line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    return true;
}

// "hold" or "exit" from standard input, without blocking. "hold" stops the emulation thread
// (this loop) until "release" comes: it says "holding" first, so a client knows the thread is
// stuck before it sends anything, and "stalled" once it runs again.
int read_control(std::string& pending) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    char buf[256];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) return -1;
    pending.append(buf, size_t(n));
    size_t lf;
    while ((lf = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (line == "exit") return -1;
        if (line == "hold") {
            std::printf("holding\n");
            std::fflush(stdout);
            std::string next;
            do
                if (!next_control_line(pending, &next)) return -1;
            while (next != "release");
            std::printf("stalled\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT RECEIVE_MS BUSY_MS\n", argv[0]);
        return 2;
    }
    machine_layers_install(); // as the program's start-up, before the first reset
    psx_machine_reset();
    psx_devices_service_to_now();
    sio_set_pad_connected(0, true);
    static CPUState cpu{};
    debug_server_set_cpu(&cpu);
    debug_server_set_deadlines(std::atoi(argv[2]), std::atoi(argv[3]));
    debug_server_init(std::atoi(argv[1]));
    if (!debug_server_is_running()) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string pending;
    auto next_frame = std::chrono::steady_clock::now();
    while (debug_server_is_running()) {
        if (read_control(pending) < 0) break;
        debug_server_poll();
        if (std::chrono::steady_clock::now() >= next_frame) {
            next_frame += std::chrono::milliseconds(16);
            psx_frame_count_advance(); // counted by the blank, as the frontend does, then captured
            debug_server_on_frame();
            std::printf("pad %u 0x%04X\n", unsigned(cpu.gpr[2]), read_pad());
            cpu.gpr[2]++;
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    debug_server_shutdown();
    return 0;
}
