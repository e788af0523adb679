// "phase_profile" and "phase_hot": where the emulation thread spent the last seconds, and which
// guest code the sampler saw most.
#include "debug/debug_commands.h"

#include "debug/debug_server_reply.h"
#include "debug/json_request.h"
#include "debug/phase_sampler.h"

#include <cstdio>

namespace {

// An empty window has a total of 0; it yields 0.0 because 0/0 would print as "nan", which JSON
// does not allow.
double share(uint64_t part, uint64_t total) {
    return total ? double(part) / double(total) : 0.0;
}

} // namespace

// Adds up the slots of the complete seconds before the current one, which is left out because the
// sampler is still filling it. With now = 100 and window = 10 it reads seconds 99 down to 90.
extern "C" void handle_phase_profile(int id, const char* line) {
    int window = json_get_int(line, "window", 10);
    if (window < 2) window = 1;
    // The ring holds 64 seconds, so second now - 64 shares a slot with now. Stopping at now - 62
    // leaves a full second before the oldest slot read here is reused.
    if (window > 62) window = 62;
    const uint64_t now = phase_sampler_now_second();
    const PhaseSlot* slots = phase_sampler_slots();
    uint32_t total = 0, interp = 0, native = 0, compiled = 0, gpu = 0, exc = 0;
    for (int back = 1; back <= window && uint64_t(back) <= now; ++back) {
        const uint64_t second = now - uint64_t(back);
        // The slot index repeats every 64 seconds, so the stored second decides whether the slot
        // counts: second 100 lives in slot 36, which may still hold the samples of second 36.
        const PhaseSlot& s = slots[second % PHASE_SECONDS];
        if (s.second != second) continue; // a second without samples adds nothing
        total += s.total;
        interp += s.interp;
        native += s.native;
        compiled += s.compiled;
        gpu += s.gpu;
        exc += s.exc;
    }
    // What remains are samples whose phase has no counter of its own. exc is not subtracted, since
    // a sample taken in an exception is also counted under its phase.
    const uint32_t other = total - interp - gpu - compiled - native;
    uint64_t samples_all = 0, interp_all = 0;
    phase_sampler_totals(&samples_all, &interp_all, nullptr, nullptr);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,"
        "\"interp_share\":%.4f,\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,"
        "\"static_share\":%.4f,\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,"
        "\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,\"samples_total\":%llu,"
        "\"interp_total\":%llu}",
        id, window, total, interp, share(interp, total), native, share(native, total), compiled,
        share(compiled, total), gpu, share(gpu, total), other, share(other, total), exc,
        share(exc, total), static_cast<unsigned long long>(samples_all),
        static_cast<unsigned long long>(interp_all));
}

extern "C" void handle_phase_hot(int id, const char* line) {
    int top = json_get_int(line, "top", 20);
    if (top < 1) top = 1;
    // The arrays addr and count below have 64 places, so a larger top would write past them.
    if (top > 64) top = 64;
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    // Only the first letter decides: a set beginning with "s" selects the compiled table, anything
    // else the native one.
    const bool compiled = set[0] == 's';
    const PhaseHotTable* t = phase_sampler_hot(compiled);
    uint64_t native_total = 0, compiled_total = 0;
    phase_sampler_totals(nullptr, nullptr, &native_total, &compiled_total);
    // Shares are taken of all samples in that phase, including those the table dropped, so the
    // listed shares need not add up to 1.
    const uint64_t phase_total = compiled ? compiled_total : native_total;
    // The top entries, largest first; equal counts keep scan order.
    uint32_t addr[64];
    uint64_t count[64];
    int held = 0;
    for (int slot = 0; slot < PHASE_HOT_SLOTS; ++slot) {
        if (!t->addr[slot]) continue;
        const uint64_t c = t->count[slot];
        // Once the list is full, a count that does not beat the smallest one held cannot enter.
        if (held == top && c <= count[held - 1]) continue;
        // A full list gives up its last entry. With top = 2 and counts 5, 9, 7 the list goes 5,
        // then 9 5, then 9 7.
        int at = held < top ? held : held - 1;
        while (at > 0 && count[at - 1] < c) {
            addr[at] = addr[at - 1];
            count[at] = count[at - 1];
            --at;
        }
        addr[at] = t->addr[slot];
        count[at] = c;
        if (held < top) ++held;
    }
    char text[4096];
    int pos = std::snprintf(text, sizeof text,
                            "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,"
                            "\"hash_drops\":%llu,\"top\":[",
                            id, compiled ? "static" : "native",
                            static_cast<unsigned long long>(phase_total),
                            static_cast<unsigned long long>(t->drops));
    // An entry takes about 70 bytes at most, so one begun below 4000 still fits in the 4096.
    for (int i = 0; i < held && pos < 4000; ++i)
        pos += std::snprintf(text + pos, sizeof text - size_t(pos),
                             "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                             i ? "," : "", addr[i], static_cast<unsigned long long>(count[i]),
                             share(count[i], phase_total));
    debug_server_send_fmt("%s]}", text);
}
