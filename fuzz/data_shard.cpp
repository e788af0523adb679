// Data-shard files: the input is one ".dss" file, named with the CRC-32 of the bytes its header
// calls the read bytes (so that damaged files get past the name check), loaded at the first entry
// of its function and replayed when its read bytes match zeroed memory.
#include "core/memory.h"
#include "core/util/crc32.h"
#include "fuzz/fuzz_input.h"
#include "overlay/data_shard.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kEntry = 0x80020000;
    uint32_t crc = 0;
    CPUState cpu{};
    if (size >= DS_HEADER_BYTES) {
        const uint64_t start = DS_HEADER_BYTES + 8ull * le32(data + 16), total = le32(data + 24);
        if (start + total <= size) crc = crc32_compute(data + start, total);
        for (int i = 0; i < 4; ++i)
            cpu.gpr[4 + i] = le32(data + 32 + 4 * i);
        cpu.gpr[29] = le32(data + 124);
    }
    const std::filesystem::path shards = fuzz_scratch_dir() / "G" / "datashards";
    std::filesystem::remove_all(shards);
    char name[48];
    std::snprintf(name, sizeof name, "G/datashards/%08X_%08X.dss", kEntry, crc);
    std::filesystem::create_directories(shards);
    fuzz_write_file(name, data, size);
    std::memset(ram, 0, sizeof ram);
    std::memset(psx_memory()->scratchpad, 0, sizeof psx_memory()->scratchpad);
    ds_reset();
    ds_init(fuzz_scratch_dir().c_str(), "G");
    ds_set_enabled(1);
    if (!psx_datashard_enter(&cpu, kEntry)) psx_datashard_ret(&cpu);
    ds_reset();
    return 0;
}
