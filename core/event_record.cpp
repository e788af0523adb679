// The event ring's records stamped with the machine's state; the ring keeps them.
#include "core/event_record.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"

extern "C" void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux) {
    EventRingRecord& r = *event_ring_claim();
    const uint32_t ovl = g_layer_hooks.overlay.load_in_progress();
    r.cycle = psx_get_cycle_count();
    r.pc = g_debug_last_store_pc;
    r.func = psx_dispatcher()->current_func_addr;
    r.ovl = ovl;
    r.istat = i_stat;
    r.imask = i_mask;
    r.aux = aux;
    r.kind = kind;
    r.mode = ovl ? EVENT_RING_MODE_NATIVE_OVERLAY
                 : (dirty_ram_interp_is_active() ? EVENT_RING_MODE_INTERP : EVENT_RING_MODE_STATIC);
    r.detail = detail;
}

extern "C" void event_ring_record(uint16_t kind, uint8_t code) {
    event_ring_record_aux(kind, code, 0);
}
