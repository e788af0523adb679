#pragma once
/* Local UDP ports and host:port endpoint texts for the netplay pages. The probe binds and closes
 * one IPv4 datagram socket; nothing else touches the network. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when a UDP socket can be bound to 0.0.0.0:port (1..65535). */
int launcher_udp_port_available(int port);
/* First port from start (7777 when outside 1..65535) that the probe accepts, trying at most
 * tries ports (32 when 0 or less) and never above 65535; -1 when none. */
int launcher_udp_find_free_port(int start, int tries);
/* "0.0.0.0:<port>" with the first free port of 7778..7809; 0, or -1 when none is free, out is
 * null, size is below 16 or the text did not fit. */
int launcher_udp_prepare_guest_bind(char* out, size_t size);
/* The port after the last ':' when it lies in 1..65535, else 7777. */
int launcher_endpoint_port(const char* endpoint);
/* Rewrites the endpoint in place as host:port (host "0.0.0.0" when empty); 0, or -1 on a bad
 * argument or when the result did not fit. */
int launcher_endpoint_set_port(char* endpoint, size_t size, int port);

#ifdef __cplusplus
}
#endif
