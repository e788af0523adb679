// The CPU section of a savestate: a refused image leaves the record as it was; an accepted one
// writes back byte for byte.
#include "core/cpu/cpu_state.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    CPUState before = cpu;
    if (!cpu_snapshot_read(&cpu, data, uint32_t(size))) {
        if (std::memcmp(&cpu, &before, sizeof cpu) != 0) std::abort();
        return 0;
    }
    std::vector<uint8_t> out(cpu_snapshot_bytes());
    cpu_snapshot_write(&cpu, out.data());
    if (out.size() != size || std::memcmp(out.data(), data, size) != 0) std::abort();
    return 0;
}
