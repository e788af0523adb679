// UDP port probes over BSD sockets and the endpoint text helpers of the netplay pages.
#include "setup/launcher_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultPort = 7777;

bool port_in_range(int port) {
    return port >= 1 && port <= 65535;
}

} // namespace

extern "C" {

int launcher_udp_port_available(int port) {
    if (!port_in_range(port)) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
    if (!port_in_range(start)) start = kDefaultPort;
    if (tries <= 0) tries = 32;
    for (int i = 0; i < tries && start + i <= 65535; ++i)
        if (launcher_udp_port_available(start + i)) return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t size) {
    if (out == nullptr || size < 16) return -1;
    for (int port = 7778; port <= 7809; ++port) {
        if (!launcher_udp_port_available(port)) continue;
        const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
        return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
    }
    return -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (endpoint == nullptr) return kDefaultPort;
    const char* colon = std::strrchr(endpoint, ':');
    if (colon == nullptr || colon[1] == '\0') return kDefaultPort;
    char* end = nullptr;
    const long v = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || v < 1 || v > 65535) return kDefaultPort;
    return static_cast<int>(v);
}

int launcher_endpoint_set_port(char* endpoint, size_t size, int port) {
    if (endpoint == nullptr || size < 4 || !port_in_range(port)) return -1;
    char host[64];
    const char* colon = std::strrchr(endpoint, ':');
    size_t len = colon != nullptr ? static_cast<size_t>(colon - endpoint) : std::strlen(endpoint);
    if (len > sizeof host - 1) len = sizeof host - 1;
    std::memcpy(host, endpoint, len);
    host[len] = '\0';
    const int n = std::snprintf(endpoint, size, "%s:%d", host[0] != '\0' ? host : "0.0.0.0", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

} // extern "C"
