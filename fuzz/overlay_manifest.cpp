// Overlay library manifests (".ranges" text beside each cached library).
#include "fuzz/fuzz_input.h"
#include "overlay/overlay_cache.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_write_file("lib.ranges", data, size);
    int count = 0, has_pair = 0, kind = 0;
    uint64_t pair = 0;
    OverlayManifestEntry* es = parse_manifest(path.c_str(), &count, &pair, &has_pair, &kind);
    for (int i = 0; es && i < count; ++i)
        if (es[i].range_count < 1 || es[i].range_count > OVERLAY_MAX_RANGES) std::abort();
    std::free(es);
    return 0;
}
