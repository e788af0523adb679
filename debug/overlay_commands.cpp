#include "debug/overlay_commands.h"

#include "core/code_coherence.h"
#include "core/memory.h"
#include "core/util/crc32.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/diagnostics_files.h"
#include "debug/json_request.h"
#include "overlay/overlay_loader_state.h"
#include "platform/atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kReply = 65536;

bool page_dirty(uint32_t page) {
    return (dirty_ram_bitmap[page >> 5] >> (page & 31)) & 1;
}

} // namespace

// The folder is a plain name inside the diagnostics folder: a client never picks a place.
extern "C" void handle_overlay_dump(int id, const char* line) {
    char lo_text[32];
    uint32_t lo = 0x98000;
    if (json_get_str(line, "lo", lo_text, sizeof lo_text))
        lo = uint32_t(std::strtoul(lo_text, nullptr, 0));
    char dir_name[512];
    if (!json_get_str(line, "dir", dir_name, sizeof dir_name)) std::strcpy(dir_name, "overlays");
    char dir[4096];
    if (!debug_diagnostics_file_path(dir_name, dir, sizeof dir)) {
        debug_send_error(id, "dir must be a plain folder name");
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows only as missing files
    char* reply = static_cast<char*>(std::malloc(kReply));
    if (!reply) {
        debug_send_error(id, "oom");
        return;
    }
    size_t at = size_t(std::snprintf(reply, kReply, "{\"id\":%d,\"ok\":true,\"regions\":[", id));
    bool first = true;
    for (uint32_t page = lo / kPage; page < PSX_RAM_PAGES;) {
        if (!page_dirty(page)) {
            ++page;
            continue;
        }
        uint32_t last = page;
        while (last + 1 < PSX_RAM_PAGES && page_dirty(last + 1))
            ++last;
        const uint32_t offset = page * kPage, size = (last - page + 1) * kPage;
        const uint32_t crc = crc32_compute(ram + offset, size);
        char file[16];
        std::snprintf(file, sizeof file, "%08X.bin", crc);
        char path[4200];
        std::snprintf(path, sizeof path, "%s/%s", dir, file);
        platform::write_file_atomic(path, ram + offset, size); // a failed file is skipped
        if (at + 128 < kReply) {
            at += size_t(std::snprintf(reply + at, kReply - at,
                                       "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\","
                                       "\"file\":\"%s\"}",
                                       first ? "" : ",", offset, size, crc, file));
            first = false;
        }
        page = last + 1;
    }
    std::snprintf(reply + at, kReply - at, "]}");
    debug_server_send_line(reply);
    std::free(reply);
}

extern "C" void handle_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    send_ok(id);
}
