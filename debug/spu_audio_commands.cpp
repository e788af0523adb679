// Debug commands over the sound processor and the audio trace: SPU registers and voices, SPU
// RAM, the SPU event log, the audio taps' statistics, their event log and a WAV dump of a tap.
// Their error replies use the key "err".
#include "debug/device_commands.h"

#include "core/host_services.h"
#include "debug/debug_server_reply.h"
#include "debug/reply_builder.h"
#include "debug/request_keys.h"
#include "debug/json_request.h"
#include "media/audio_trace.h"
#include "media/spu.h"
#include "platform/plain_file_name.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

using ull = unsigned long long;

// The text goes into the JSON unescaped, so it must hold no quote, backslash or control byte; the
// calls here pass fixed literals.
void send_err(int id, const char* err) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, err);
}

// Entry 0 and a kind past the table both read "?". The bound 6 is the table's length and must grow
// with it: kind 5 gives "IRQ", 6 gives "?".
const char* spu_event_kind(uint8_t kind) {
    static const char* const kNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < 6 ? kNames[kind] : "?";
}

// The newest `count` events of a log, oldest first, in one line: the log's total, the count
// taken and the events as `print` writes them.
template <class Event, class Print>
void send_event_log(int id, int32_t count, size_t bytes_each, uint64_t total,
                    uint32_t (*get)(Event*, uint32_t), Print print) {
    // The line is built in full before it is sent, so an allocation that fails while building ends
    // in one error reply, not in a cut-off line.
    try {
        std::vector<Event> events(static_cast<size_t>(count));
        // The getter may return fewer events than asked for. From here on n, not count, sets the
        // buffer size, the loop and the reported count.
        const uint32_t n = get(events.data(), uint32_t(count));
        // bytes_each is the caller's allowance for one printed event, and 256 covers the head and
        // the closing brackets: 100 SPU events at 256 bytes give 25856.
        ReplyBuilder r(size_t(n) * bytes_each + 256);
        r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, ull(total), n);
        for (uint32_t i = 0; i < n; ++i)
            print(r, i ? "," : "", events[i]);
        r.raw("]}");
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        send_err(id, "alloc");
    }
}

} // namespace

// Joins two snapshots taken one after the other: the debug info gives the levels and frame
// counters, the global state the fields from pmon to sweep_main.
extern "C" void handle_spu_status(int id, const char*) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // m24 keeps one bit for each of the 24 voices and m20 keeps five hex digits, so the %06X and
    // %05X fields hold their width whatever the upper bits contain.
    const uint32_t m24 = 0xFFFFFF, m20 = 0xFFFFF;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,"
        "\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,"
        "\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,"
        "\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
        "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\","
        "\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.ctrl & 0xFFFFu, d.active_mask & m24, d.main_l, d.main_r, d.cd_l, d.cd_r,
        d.key_on_count, ull(d.render_frames), ull(d.nonzero_frames), d.last_peak, d.peak,
        d.cd_frames, ull(d.cd_push_frames), ull(d.cd_overflow_frames), ull(d.cd_underflow_frames),
        g.pmon & m24, g.non & m24, g.eon & m24, g.endx & m24, g.irq_flag, g.irq_addr & m20,
        g.reverb_on, g.reverb_mbase & m20, g.reverb_cur & m20, g.capture_pos & 0xFFFu, g.noise_lfsr,
        g.sweep_l_mask & m24, g.sweep_r_mask & m24, g.sweep_main);
}

extern "C" void handle_spu_voices(int id, const char*) {
    try {
        SpuGlobalState g{};
        spu_get_global_state(&g);
        ReplyBuilder r(16384);
        // Unlike in the status reply, main_l and main_r are hex here and come from the global
        // state, so a client can't parse both replies the same way.
        r.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\","
              "\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\","
              "\"non\":\"0x%06X\","
              "\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[",
              id, g.ctrl, g.main_l, g.main_r, g.kon, g.koff, g.pmon, g.non, g.eon, g.endx,
              g.active_mask);
        for (uint32_t v = 0; v < 24; ++v) {
            SpuVoiceState s{};
            spu_get_voice_state(v, &s);
            // start and loop count in units of 8 bytes and are multiplied to give byte addresses:
            // 0x0200 prints as 0x01000. cur_addr and repeat_addr are printed as stored.
            r.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\","
                  "\"pitch\":\"0x%04X\",\"start\":\"0x%05X\",\"loop\":\"0x%05X\","
                  "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
                  "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                  "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,"
                  "\"vol_cur_r\":%d}",
                  v ? "," : "", int(v), int(s.active), s.vol_l, s.vol_r, s.pitch,
                  uint32_t(s.start) * 8, uint32_t(s.loop) * 8, s.adsr_lo, s.adsr_hi, s.cur_addr,
                  s.repeat_addr, s.flags, s.sample_idx, s.phase, s.env, s.env_phase, s.vol_cur_l,
                  s.vol_cur_r);
        }
        r.raw("]}");
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        send_err(id, "alloc");
    }
}

extern "C" void handle_spu_ram(int id, const char* line) {
    const long addr = request_key_long(line, "addr", 0);
    // Saturates instead of wrapping: -4 becomes 0 and, where long has 64 bits, 0x100000010 becomes
    // 0xFFFFFFFF rather than 0x10.
    const uint32_t at = addr < 0 ? 0u : addr > 0xFFFFFFFFL ? 0xFFFFFFFFu : uint32_t(addr);
    const int32_t len = request_key_clamped(line, "len", 16, 1, 4096);
    try {
        std::vector<uint8_t> bytes(size_t(len), 0);
        // The reply's len and hex digits follow got, not the length asked for, so a client must
        // read len back.
        const uint32_t got = spu_ram_peek(at, bytes.data(), uint32_t(len));
        ReplyBuilder r(size_t(got) * 2 + 128);
        r.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, at, got);
        for (uint32_t i = 0; i < got; ++i)
            r.add("%02X", bytes[i]);
        r.raw("\"}");
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        send_err(id, "alloc");
    }
}

extern "C" void handle_spu_events(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 256, 1, 4096);
    send_event_log<SpuEvent>(
        id, count, 256, spu_event_total(), spu_event_get,
        [](ReplyBuilder& r, const char* sep, const SpuEvent& e) {
            // adsr and vol each carry two 16-bit halves, the low one printed first: adsr
            // 0x1FC080FF gives adsr_lo 0x80FF and adsr_hi 0x1FC0. vol_l is likewise the low half
            // of vol.
            r.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\","
                  "\"addr\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                  "\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                  sep, ull(e.seq), e.frame, spu_event_kind(e.kind), e.v, e.pitch, e.addr,
                  e.adsr & 0xFFFFu, e.adsr >> 16, e.vol & 0xFFFFu, e.vol >> 16);
        });
}

extern "C" void handle_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Two sources meet here: the audio trace fills the taps and the pump counters, the host service
// fills the "out" object.
extern "C" void handle_audio_stats(int id, const char*) {
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    const int active = psx_host_services().diagnostics.audio_out_stats(
        &fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy, &host_rate);
    ReplyBuilder r(2048);
    r.add("{\"id\":%d,\"ok\":true,\"taps\":[", id);
    // The order must match the tap numbers, since t also indexes the statistics arrays and picks
    // the rate. A further tap needs a name here and a higher loop bound.
    const char* names[3] = {"spu_out", "cd_in", "host"};
    for (uint32_t t = 0; t < 3; ++t)
        r.add("%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,"
              "\"rate\":%u}",
              t ? "," : "", names[t], ull(s.frames[t]), ull(s.nonzero[t]), ull(s.audible[t]),
              s.peak[t], uint32_t(audio_trace_tap_rate(t)));
    // Two underrun counts appear: the outer one comes from the trace statistics, the one inside
    // "out" from the host service, and they need not agree.
    r.add("],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
          "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
          "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,"
          "\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f}}",
          ull(s.pump_calls), ull(s.pump_skips), ull(s.underruns), s.queue_hiwater, s.queue_lowater,
          ull(s.mute_events), ull(s.unmute_events), ull(s.events_total), active,
          legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms, ull(underruns),
          ull(overflows), correction);
    debug_server_send_line(r.text().c_str());
}

extern "C" void handle_audio_events(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 256, 1, 8192);
    send_event_log<AudioTraceEvent>(
        id, count, 192, audio_trace_events_total(), audio_trace_events_get,
        [](ReplyBuilder& r, const char* sep, const AudioTraceEvent& e) {
            r.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\","
                  "\"b\":\"0x%X\"}",
                  sep, ull(e.seq), ull(e.smp), uint32_t(e.frame),
                  e.kind <= 10 ? audio_trace_event_name(e.kind) : "?", uint32_t(e.a), e.b);
        });
}

// The file goes to the diagnostics folder under a plain name the client gives (written whole
// through a temporary sibling by the dump itself); a name with a folder part is refused.
extern "C" void handle_audio_wav(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) return send_err(id, "missing path");
    // Must run before the dump, which gets this same text as its file name.
    if (!platform::is_plain_file_name(path)) return send_err(id, "path must be a plain file name");
    char text[32];
    // Parsed with base 0, so "0x100" is 256 and "010" is 8; without the key the dump gets -1. The
    // count below reuses the text buffer, so start has to be converted first.
    const long long start =
        json_get_str(line, "start", text, sizeof text) ? std::strtoll(text, nullptr, 0) : -1;
    const unsigned long long count =
        json_get_str(line, "count", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    // The lower limit is -1, not 0, so a negative tap is not turned into tap 0: it reaches the
    // dump as 0xFFFFFFFF.
    const int32_t tap = request_key_clamped(line, "tap", 0, -1, AUDIO_TRACE_TAPS);
    const int64_t frames = audio_trace_dump_wav(uint32_t(tap), path, start, count);
    // Only a negative result is a failure; a dump of zero frames still gets an ok reply.
    if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id,
        tap, static_cast<long long>(frames), uint32_t(audio_trace_tap_rate(uint32_t(tap))),
        ull(audio_trace_tap_total(uint32_t(tap))));
}
