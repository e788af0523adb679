#pragma once
// A keyboard, mouse and clock the test holds, in place of SDL's.
#include <cstdint>
#include <cstring>

#include "input/host_reads.h"

namespace fake_host {

inline uint8_t keys[512];
inline uint32_t mouse;
inline uint32_t now_ms;

inline const HostInputReads kReads = {
    [] { return static_cast<const uint8_t*>(keys); },
    [] { return mouse; },
    [] { return now_ms; },
};

// Nothing held, the clock at 10 s; the reads routed here.
inline void install() {
    std::memset(keys, 0, sizeof keys);
    mouse = 0;
    now_ms = 10000;
    host_input_set_reads(&kReads);
}
inline void uninstall() {
    host_input_set_reads(nullptr);
}

} // namespace fake_host
