#pragma once
// The hand-off between the server's I/O thread and the emulation thread's poll.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace debug_server {

enum class HandOff {
    idle,    // nothing posted
    posted,  // a request waits for the emulation thread
    running, // the emulation thread took it: it will be answered
    done,    // the reply is in `reply`
};

struct Exchange {
    std::mutex mutex;
    HandOff state = HandOff::idle;
    std::string request;
    std::string reply;
    int wake_fd = -1; // written by the emulation thread when a reply is done
};

Exchange& exchange();
// False until the server has started (polls then return at once).
bool started();
// Asked by "quit": the poll stops the server after handing this reply back, and the run then
// ends through its normal shutdown.
void request_end_run_after_reply();
// Runs one request line on the emulation thread, its reply collected by the reply module.
void run_command(const char* line);

} // namespace debug_server
