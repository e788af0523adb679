#pragma once
// The one list of savestate sections, in the order the writer emits them (the whole-image check
// closes a file after them). The writer, the loader's staging and applying, the devices' roll-back
// and the table the reader script checks an image against all walk it: a section added here is
// saved, bounded, restored and named everywhere at once.
#include "core/cpu/cpu_state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace boot_state_detail {

// What a section's write may draw on: the CPU record being saved, the sink's kind and a buffer
// for a payload that is not the state itself.
struct SectionSource {
    const CPUState* cpu;
    int sink_kind;
    std::vector<uint8_t>* scratch;
};

struct SectionFace {
    uint32_t id;
    const char* name;
    // Bytes the write stores now, and the most a stored payload may hold: a load inflates no
    // more than that.
    size_t (*size)();
    size_t (*most)();
    // The lengths the read takes, checked while staging, before anything is applied (null: the
    // owner judges the length when it reads).
    bool (*fits)(size_t length);
    // The payload: the state itself, or a copy made in `into` when given (room for size()
    // bytes: an uncompressed sink's own memory), else in the source's scratch; null on failure.
    const void* (*write)(const SectionSource& source, uint8_t* into);
    // Applies a payload of the given layout version; 0 refuses. A missing optional section is
    // read with no data (null, 0).
    int (*read)(const uint8_t* data, size_t length, uint32_t version, CPUState* cpu);
    uint32_t (*version)();  // the layout this build writes, and reads at most
    uint32_t first_version; // the oldest layout it reads
    bool required;          // an image without it is refused
    bool plain;             // always stored as it is (small fixed sections)
    bool rollback;          // applied first, and put back if a later one refuses its payload
};

const SectionFace* sections(size_t* count);
// The section with this id, null when there is none.
const SectionFace* section(uint32_t id);

} // namespace boot_state_detail
