#include "debug/ring_window.h"

#include "debug/debug_server_reply.h"

#include <new>

uint64_t ring_oldest_held(uint64_t total, uint64_t slots) {
    return total > slots ? total - slots : 0;
}

uint64_t ring_newest_first(uint64_t total, uint64_t count, uint64_t oldest) {
    return total > count && total - count > oldest ? total - count : oldest;
}

bool ring_frame_in(uint32_t frame, long lo, long hi) {
    return !(lo >= 0 && frame < uint64_t(lo)) && !(hi >= 0 && frame > uint64_t(hi));
}

void send_ring_window(int id, size_t reserve, uint64_t total, uint64_t oldest,
                      const std::function<int(ReplyBuilder&)>& entries) {
    try {
        ReplyBuilder r(reserve);
        r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest));
        const int emitted = entries(r);
        r.add("],\"emitted\":%d}", emitted);
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "oom");
    }
}
