#include "core/reentry_stats.h"

#include "core/cpu/cycle_clock.h"
#include "core/report_json.h"
#include "core/session_values.h"

#include <cstdio>
#include <initializer_list>

namespace {
// Interpreter re-entries of 0x8001A954 (reported, never counted here), and dispatches of
// 0x8001A954 and 0x80046264.
ReentrySite g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
ReentrySite g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
ReentrySite g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};
} // namespace

namespace {

constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

void count_entry(ReentrySite& s) {
    const uint32_t frame = uint32_t(psx_frame_count());
    if (frame == s.cur_frame) {
        ++s.cur_count;
        return;
    }
    if (s.cur_frame != kNoFrame) {
        s.history[s.seq % PSX_REENTRY_HISTORY] =
            ReentryFrame{s.cur_frame, s.cur_count, psx_get_cycle_count()};
        ++s.seq;
        if (s.cur_count > s.max_per_frame) s.max_per_frame = s.cur_count;
    }
    s.cur_frame = frame;
    s.cur_count = 1;
}

void write_site(ReportJson& out, const char* name, const ReentrySite& s) {
    char head[128];
    std::snprintf(head, sizeof head, "  \"%.100s\": {", name);
    out.open(head, '}');
    out.add("\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,", s.max_per_frame, s.cur_frame,
            s.cur_count);
    out.open("\"history\":[", ']');
    const uint64_t n =
        s.seq < uint64_t(PSX_REENTRY_HISTORY) ? s.seq : uint64_t(PSX_REENTRY_HISTORY);
    for (uint64_t i = 0; i < n && !out.cut(); ++i) {
        const ReentryFrame& h = s.history[(s.seq - n + i) % PSX_REENTRY_HISTORY];
        out.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i ? "," : "", h.frame, h.count,
                (unsigned long long)h.cycle);
    }
    out.close();
    out.close();
    out.add(",\n");
}

} // namespace

extern "C" void dirty_ram_reentry_note(uint32_t target) {
    if (target == 0x80046264u)
        count_entry(g_site_dd264);
    else if (target == 0x8001A954u)
        count_entry(g_site_dd954);
}

extern "C" int site_json(char* buf, int size, const char* name, const ReentrySite* site) {
    ReportJson out(buf, size, ReportJson::kMemberList);
    if (site) write_site(out, name ? name : "", *site);
    return out.finish();
}

extern "C" int dirty_ram_re954_json(char* buf, int size) {
    ReportJson out(buf, size, ReportJson::kMemberList);
    write_site(out, "reentry_interp_8001A954", g_site_interp);
    write_site(out, "dispatch_8001A954", g_site_dd954);
    write_site(out, "dispatch_80046264", g_site_dd264);
    return out.finish();
}

extern "C" void dirty_ram_reentry_reset(void) {
    for (ReentrySite* s : {&g_site_interp, &g_site_dd954, &g_site_dd264})
        *s = ReentrySite{{}, 0, 0, kNoFrame, 0};
}
