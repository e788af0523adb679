#pragma once
// The rule every savestate section reader keeps, checked for one input: a refused image leaves
// the section exactly as it was; an accepted one, written back, is the input byte for byte
// (unless the section's image is not canonical, `exact` false). Aborts on a breach, so that
// libFuzzer and the replay driver report it; returns whether the image was accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

template <class Bytes, class Write, class Read>
bool fuzz_snapshot_section(const uint8_t* data, size_t size, Bytes bytes, Write write, Read read,
                           bool exact = true) {
    std::vector<uint8_t> before(bytes()), after(bytes());
    write(before.data());
    if (!read(data, size)) {
        after.assign(bytes(), 0);
        write(after.data());
        if (before != after) std::abort();
        return false;
    }
    after.assign(bytes(), 0);
    write(after.data());
    if (exact && (after.size() != size || std::memcmp(after.data(), data, size) != 0)) std::abort();
    return true;
}
