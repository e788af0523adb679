#pragma once
// Debug commands as a client meets them: a request line goes through the server's command table
// and the whole reply comes back as the client would read it. A golden table lists requests with
// the exact replies expected; every reply of a table is then read by Python's json module too.
#include <string>
#include <vector>

struct GoldenCase {
    const char* request;
    const char* reply; // the whole reply, lines joined without their line feeds
};

// Runs one request line as the emulation thread's poll would; returns the reply's lines joined
// (each piece's line feed removed).
std::string serve_request(const std::string& line);
// The reply's raw text, line feeds included.
std::string serve_request_raw(const std::string& line);
// Serves each request in order and compares its reply; then checks that Python's json module
// reads every reply as one object. Returns the replies.
std::vector<std::string> expect_golden(const std::vector<GoldenCase>& cases);
// 1 when Python's json module reads every text as one JSON object; the failures otherwise.
std::string python_reads_all(const std::vector<std::string>& replies);
