#pragma once
// Loopback TCP for tests that talk to a program's debug server.
#include <string>

// A free port on 127.0.0.1 (the server under test binds it right after); 0 when none was found.
int free_loopback_port();
// Sends one request line to 127.0.0.1:port and returns everything the server sent back before
// it closed the connection; empty when nothing listens there.
std::string loopback_request(int port, const std::string& line);
