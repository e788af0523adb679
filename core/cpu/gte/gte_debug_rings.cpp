// The GTE debug rings are not kept in this build; their queries answer empty.
#include "core/cpu/gte/gte_side_controls.h"

namespace {
int empty_json(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}
} // namespace

extern "C" uint32_t gte_rtp_ring_total(void) {
    return 0;
}
extern "C" uint32_t gte_latch_total(void) {
    return 0;
}
extern "C" uint32_t gte_intpl_ring_total(void) {
    return 0;
}
extern "C" int gte_rtp_ring_dump_json(char* buf, size_t size) {
    return empty_json(buf, size);
}
extern "C" int gte_intpl_ring_dump_json(char* buf, size_t size) {
    return empty_json(buf, size);
}
extern "C" int gte_latch_dump_json(char* buf, size_t size) {
    return empty_json(buf, size);
}
extern "C" int gte_fstat_dump_json(char* buf, size_t size, int) {
    return empty_json(buf, size);
}
