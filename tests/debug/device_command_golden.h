#pragma once
// Golden replies of debug commands over seeded state: each case serves one request as the
// server does, and Python's json reads the reply (its lines joined, as a client reads them)
// for an expression whose printed value is compared with the expected text.
#include "debug/debug_commands.h"

#include <functional>
#include <string>
#include <vector>

// The reply's lines as the server would send them.
std::string serve_command(DebugCommandHandler handler, const std::string& request);

struct GoldenReply {
    DebugCommandHandler handler;
    std::string request;
    // Python over the parsed reply `d`, printed with repr(); empty: `expect` is the whole reply
    // text, which must parse as well.
    std::string expr;
    std::string expect;
};

// Python's repr of the list lo, lo + 1, ..., hi.
std::string str_range(long lo, long hi);
// A Python string literal of text.
std::string py_text(const std::string& text);

// Serves the cases in order (a clear changes what the next case sees) and checks each.
void expect_golden_replies(const std::vector<GoldenReply>& cases);

// The same for cases that need a fresh process (rings nothing can empty): each case runs in a
// new copy of the test program, as a death test, and must match exactly.
// `seed` runs in the new process first.
void expect_fresh_process_reply(DebugCommandHandler handler, const std::string& request,
                                const std::string& expect,
                                const std::function<void()>& seed = nullptr);
