// The interrupt and timer commands: the interrupt controller with the CPU's mask bits, the
// vertical-blank counts, each device's distance to its next interrupt and the root counters.
// Read-only; the values are those of the machine at the poll point.
#include "debug/machine_commands.h"

#include "core/dma.h"
#include "core/cpu/exception_entry.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_reply.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "input/sio.h"
#include "media/cdrom.h"

#include <cstdio>

extern "C" void handle_irq_state(int id, const char*) {
    // Register 12 of coprocessor 0 is the status register. With no CPU attached it reads as 0, so
    // IEc, IM2 and BEV then show 0 without saying anything about the machine.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
    // The three flags are bits 0, 10 and 22 of the status register: 0x00400401 sets them all.
    // Pending keeps only the raised sources that are also enabled, so i_stat 0x05 with i_mask 0x04
    // gives 0x04.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,"
                          "\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, int(sr & 1), int((sr >> 10) & 1),
                          int((sr >> 22) & 1), dma_get_dpcr(), dma_get_dicr());
}

// Puts the counts from the interrupt, exception and GPU modules side by side as they stand. No
// time is divided out, so a rate takes two requests and the difference between them.
extern "C" void handle_vblank_rate(int id, const char*) {
    GpuFrameStats* const fs = gpu_frame_stats();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,"
        "\"pollhack_raise\":%llu,\"doff_min\":%d,\"doff_max\":%d,"
        "\"doff_cnt\":%u,\"host_frames\":%llu,\"host_frames_ready\":%u,"
        "\"host_frames_in_service\":%llu}",
        id, static_cast<unsigned long long>(interrupts_vblank_raise_count()),
        static_cast<unsigned long long>(psx_exception_stats()->vblank_deliver_count),
        static_cast<unsigned long long>(fs->gpustat_pollhack_vblanks), fs->draw_offset_min_last,
        fs->draw_offset_max_last, fs->draw_offset_cnt_last,
        static_cast<unsigned long long>(fs->host_frames), gpu_vblank_present_pending(),
        static_cast<unsigned long long>(fs->host_frames_in_service));
}

extern "C" void handle_cycles_to_next_event(int id, const char*) {
    // One copy of the mask goes to all four device queries and into the reply, so the distances
    // and the printed mask belong together.
    const uint32_t mask = i_mask;
    const uint32_t next = cycles_to_next_event();
    const uint32_t timers = timers_cycles_to_irq(mask);
    const uint32_t cdrom = cdrom_cycles_to_irq(mask);
    const uint32_t dma = dma_cycles_to_irq(mask);
    const uint32_t sio = sio_cycles_to_irq(mask);
    // The event queue in the order it falls due; an unscheduled entry's cycle is null.
    char queue[PSX_EVENT_COUNT * (PSX_EVENT_NAME_BYTES + 48) + 2] = "[";
    // The offset starts past the opening bracket and also serves as the test for the first item:
    // while it is still 1, no comma is needed.
    size_t at = 1;
    // Beside its name an entry takes 21 bytes of fixed text and at most 20 digits, within the 48
    // allowed in the buffer size. That holds as long as the list visits each event once and names
    // keep to PSX_EVENT_NAME_BYTES; longer entry text needs a larger allowance.
    for (uint32_t e = psx_event_head(); e != PSX_EVENT_END; e = psx_event_next(e)) {
        const uint64_t cycle = psx_event_cycle(e);
        char when[24] = "null";
        if (cycle != PSX_EVENT_NEVER)
            std::snprintf(when, sizeof when, "%llu", static_cast<unsigned long long>(cycle));
        at +=
            size_t(std::snprintf(queue + at, sizeof queue - at, "%s{\"name\":\"%s\",\"cycle\":%s}",
                                 at > 1 ? "," : "", psx_event_name(e), when));
    }
    std::snprintf(queue + at, sizeof queue - at, "]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,"
                          "\"sio\":%u,\"queue\":%s}",
                          id, i_stat, mask, next, timers, cdrom, dma, sio, queue);
}

extern "C" void handle_timers_state(int id, const char*) {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], lines[3], fracs[3];
    // A single call fills all five arrays, so the three timers are reported from the same
    // snapshot.
    timers_get_snapshot(counters, modes, targets, lines, fracs);
    // A timer's entry is at most 101 bytes, so three of them with the head and tail stay well
    // below 640. The offset is therefore advanced without a bound check; added fields have to be
    // counted against this size.
    char text[640];
    int at = std::snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ++ch)
        at += std::snprintf(text + at, sizeof text - size_t(at),
                            "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
                            "\"irq_line\":%d,\"frac\":%u}",
                            ch ? "," : "", ch, unsigned(counters[ch]), modes[ch],
                            unsigned(targets[ch]), int(lines[ch]), fracs[ch]);
    std::snprintf(text + at, sizeof text - size_t(at), "]}");
    debug_server_send_line(text);
}
