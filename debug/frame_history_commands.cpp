#include "debug/frame_history_commands.h"

#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/frame_capture.h"
#include "debug/json_request.h"
#include "debug/json_out.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint64_t window_start(uint64_t count) {
    return count > DEBUG_FRAME_HISTORY ? count - DEBUG_FRAME_HISTORY : 0;
}

bool in_window(uint64_t f) {
    const uint64_t count = debug_frame_history_count();
    return f < count && f >= window_start(count);
}

// The record of frame f when the window holds it and its slot was written by f's capture.
const FrameHistoryRecord* held(uint64_t f) {
    if (!in_window(f)) return nullptr;
    const FrameHistoryRecord* r = debug_frame_history_slot(f);
    return r && r->frame == uint32_t(f) ? r : nullptr;
}

// start and end of the range commands; 0 after the error reply.
bool read_range(int id, const char* line, int32_t* start, int32_t* end) {
    *start = json_get_int(line, "start", -1);
    *end = -1;
    if (!debug_key_int(line, "end", end) || *start < 0 || *end < 0) {
        debug_send_error(id, "missing start/end");
        return false;
    }
    if (int64_t(*end) - *start >= 200) {
        debug_send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

} // namespace

extern "C" void handle_history(int id, const char*) {
    const uint64_t count = debug_frame_history_count();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}",
                          id, (unsigned long long)count, (unsigned long long)window_start(count),
                          (unsigned long long)(count ? count - 1 : 0));
}

extern "C" void handle_get_frame(int id, const char* line) {
    int32_t f = -1;
    if (!debug_key_int(line, "frame", &f) || f < 0) {
        debug_send_error(id, "missing frame");
        return;
    }
    if (!in_window(uint64_t(f)) || !debug_frame_history_slot(uint64_t(f))) {
        debug_send_error(id, "frame not in buffer");
        return;
    }
    const FrameHistoryRecord& r = *debug_frame_history_slot(uint64_t(f));
    if (r.frame != uint32_t(f)) {
        debug_send_error(id, "frame record mismatch");
        return;
    }
    // The stored name is escaped like every other echoed text, so the reply always parses.
    char name[sizeof r.last_func + 1];
    std::memcpy(name, r.last_func, sizeof r.last_func);
    name[sizeof r.last_func] = 0;
    char func[sizeof r.last_func * 2 + 1];
    func[jo_escape_into(func, sizeof func - 1, name, JSON_CTRL_DROP)] = 0;
    char text[8192];
    size_t at = size_t(std::snprintf(
        text, sizeof text,
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":"
        "\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
        "\"i_mask\":\"0x%08X\",\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},"
        "\"pad_buttons\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"dispatch_count\":%u,\"total_dispatches\":%llu,\"last_func\":\"%s\",\"gpr\":",
        id, r.frame, r.verify_pass, r.diff_count, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat,
        r.i_mask, r.disp_x, r.disp_y, r.disp_w, r.disp_h, r.disabled, r.pad_buttons, r.sio_stat,
        r.sio_ctrl, r.dispatch_count, (unsigned long long)r.total_dispatches, func));
    uint64_t pos = at;
    append_word_array(text, sizeof text, &pos, r.gpr, 32);
    std::snprintf(text + pos, sizeof text - pos, "}");
    debug_server_send_line(text);
}

namespace {

// One line listing frames start..end through item (which writes one frame's text at its
// position and returns the characters written).
template <typename Item>
void frames_reply(int id, const char* line, size_t cap, const char* list, Item item) {
    int32_t start, end;
    if (!read_range(id, line, &start, &end)) return;
    char* text = static_cast<char*>(std::malloc(cap));
    if (!text) {
        debug_send_error(id, "alloc failed");
        return;
    }
    size_t at = size_t(std::snprintf(text, cap, "{\"id\":%d,\"ok\":true,\"%s\":[", id, list));
    for (int64_t f = start; f <= end && at < cap; ++f)
        at += item(text + at, cap - at, f == start ? "" : ",", f, held(uint64_t(f)));
    if (at < cap) std::snprintf(text + at, cap - at, "]}");
    debug_server_send_line(text);
    std::free(text);
}

} // namespace

extern "C" void handle_frame_range(int id, const char* line) {
    frames_reply(
        id, line, 51456, "frames",
        [](char* out, size_t room, const char* sep, int64_t f, const FrameHistoryRecord* r) {
            if (!r)
                return size_t(
                    std::snprintf(out, room, "%s{\"frame\":%d,\"available\":false}", sep, int(f)));
            return size_t(std::snprintf(out, room,
                                        "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\","
                                        "\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                                        sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat,
                                        r->pad_buttons));
        });
}

extern "C" void handle_frame_timeseries(int id, const char* line) {
    frames_reply(id, line, 64256, "ts",
                 [](char* out, size_t room, const char* sep, int64_t, const FrameHistoryRecord* r) {
                     if (!r) return size_t(std::snprintf(out, room, "%snull", sep));
                     return size_t(std::snprintf(
                         out, room,
                         "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":"
                         "\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
                         sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask,
                         r->pad_buttons, r->dispatch_count));
                 });
}

extern "C" void handle_first_failure(int id, const char*) {
    const uint64_t count = debug_frame_history_count();
    for (uint64_t f = window_start(count); f < count; ++f) {
        const FrameHistoryRecord* r = held(f);
        if (r && r->verify_pass == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id,
                                  r->frame, r->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures "
                          "found\"}",
                          id);
}

extern "C" void handle_read_frame_ram(int id, const char* line) {
    int32_t f = -1;
    if (!debug_key_int(line, "frame", &f) || f < 0) {
        debug_send_error(id, "missing frame");
        return;
    }
    const FrameHistoryRecord* r = debug_frame_history_slot(uint64_t(f));
    if (!r) {
        debug_send_error(id, "ring buffer not allocated");
        return;
    }
    uint32_t addr = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr)) return;
    const int32_t len = debug_key_count(line, "len", 1, 128);
    if (!in_window(uint64_t(f))) {
        debug_send_error(id, "frame not in buffer");
        return;
    }
    for (int s = 0; s < 4; ++s) {
        const uint64_t a = r->snapshot_addr[s];
        if (a == 0 || a > addr || uint64_t(addr) + uint64_t(len) > a + 128) continue;
        char hex[257];
        for (int32_t i = 0; i < len; ++i)
            std::snprintf(hex + i * 2, 3, "%02x", r->snapshot[s][addr - a + uint64_t(i)]);
        hex[len * 2] = 0;
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
            id, f, addr, len, hex);
        return;
    }
    debug_send_error(id, "address not in any snapshot region for this frame");
}

extern "C" void handle_set_snapshot(int id, const char* line) {
    int32_t slot = -1;
    if (!debug_key_int(line, "slot", &slot) || slot < 0 || slot > 3) {
        debug_send_error(id, "invalid slot (0-3)");
        return;
    }
    uint32_t addr = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr)) return;
    debug_frame_set_snapshot(slot, addr, addr != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot,
                          addr);
}

extern "C" void handle_get_snapshots(int id, const char*) {
    uint32_t a[4];
    int on[4];
    for (int s = 0; s < 4; ++s)
        debug_frame_get_snapshot(s, &a[s], &on[s]);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
        "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\","
        "\"active\":%d},{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
        id, a[0], on[0], a[1], on[1], a[2], on[2], a[3], on[3]);
}
