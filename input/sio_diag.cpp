// What the SIO records about itself for the debug server and the freeze watchdog: a trace of
// every byte exchanged, a ring of every interrupt 7 raised, the card transaction log, counters
// and the acknowledge-arm audit. Rings and counters live for the process; sio_init keeps them.
#include <cstring>

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "input/sio_internal.h"
#include "platform/lazy_array.h"

// Functions called as bytes move copy the port's and the protocols' globals into three rings, and
// the exported getters hand out those rings and the counters. A card record is built in one live
// struct: opened on demand, fed byte by byte, then copied into its ring when it closes, which also
// gives the card workaround its cue. Card records refer to bytes by trace number, so a card byte
// has to be noted in its record before it is traced. Each ring index names the next slot to write,
// which after a full lap holds the oldest entry.
uint32_t sio_trace_seq;
int32_t sio_txn_open;
int32_t sio_mc_probe_count, sio_mc_ack_count, sio_mc_cmd_count, sio_mc_read_count, sio_mc_read_done,
    sio_mc_last_caller, sio_mc_abort_count, sio_mc_abort_state, sio_mc_abort_ctrl, sio_mc_max_state,
    sio_tx_writes, sio_tx_gated, sio_last_ctrl_on_tx;
uint64_t s_sio_advance_called, s_sio_advance_with_work, s_pace_tx_writes_buffered,
    s_pace_tx_writes_dropped_busy, s_pace_tx_buffer_promoted, s_pace_tx_buffer_promoted_during_card,
    s_pace_pad_byte_processed_in_card_data, s_pace_shift_completes, s_pace_ack_fires;

namespace {

// Made on first use; their pages are only backed once history reaches them.
platform::LazyArray<SioTraceEntry, SIO_TRACE_RING> sio_trace_buf;
int32_t sio_trace_idx;
platform::LazyArray<SioIrqRingEntry, SIO_IRQ_RING> sio_irq_buf;
int32_t sio_irq_idx;
uint32_t sio_irq_seq;
platform::LazyArray<SioCardTxn, SIO_TXN_RING> sio_txn_buf;
int32_t sio_txn_idx;
// Records logged so far, which is also the number the open record carries. A discarded record is
// not counted, so the next one reuses its number.
uint32_t sio_txn_seq;
SioCardTxn sio_txn_cur;

// The first four fields add up over all calls for one class; the rest describe only the latest
// call.
struct AuditClass {
    uint32_t arms, armed, no_device_ack, irq_disabled;
    uint16_t ctrl, stat_before, stat_after;
    int32_t countdown;
};
AuditClass s_audit[3];

// The guest RAM byte the card routines of the game keep their state in, read without side
// effects.
uint8_t ram_7514() {
    return ram[0x7514];
}

} // namespace

// Runs after the byte has been handled: the caller passes the state and device from before it, and
// the values after it are read from the globals here. Numbering starts at 1, so sio_trace_seq
// names the newest entry and 0 means nothing has been traced.
void sio_trace_byte(uint8_t sent, uint8_t state_before, uint8_t device_before, bool abort) {
    SioTraceEntry& e = sio_trace_buf[sio_trace_idx];
    e.seq = ++sio_trace_seq;
    e.sent = sent;
    e.received = sio_rx_data;
    e.mc_state_before = state_before;
    e.mc_state_after = uint8_t(mc_state);
    e.device_before = device_before;
    e.device_after = uint8_t(active_device);
    e.ctrl = sio_ctrl;
    e.func = psx_dispatcher()->current_func_addr;
    e.abort = abort ? 1 : 0;
    // Clamped because the entry keeps one byte: a countdown of 300 is stored as 255 and -5 as 0,
    // where a bare cast would give 44 and 251.
    e.countdown = uint8_t(sio_irq_countdown > 255 ? 255
                          : sio_irq_countdown < 0 ? 0
                                                  : sio_irq_countdown);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    e.ram_7514 = ram_7514();
    e.sr = memory_get_sr();
    e.saved_state_port1 = uint8_t(mc_slots[0].state);
    e.saved_state_port2 = uint8_t(mc_slots[1].state);
    sio_trace_idx = (sio_trace_idx + 1) % int32_t(SIO_TRACE_RING);
}

// Call it once the interrupt bit has been raised: i_stat is read here as the value after, so the
// caller must have saved the value before.
void sio_irq_ring_log(uint32_t istat_before) {
    SioIrqRingEntry& e = sio_irq_buf[sio_irq_idx];
    e.seq = ++sio_irq_seq;
    e.byte_seq = sio_irq_pending_byte_seq;
    e.istat_before = istat_before;
    e.istat_after = i_stat;
    e.mc_state = uint32_t(mc_state);
    e.device = uint32_t(active_device);
    e.ctrl = sio_ctrl;
    e.func = psx_dispatcher()->current_func_addr;
    e.ram_7514 = ram_7514();
    e.source = sio_irq_pending_source;
    e.slot = sio_irq_pending_slot;
    e.delay = sio_irq_pending_delay;
    sio_irq_idx = (sio_irq_idx + 1) % int32_t(SIO_IRQ_RING);
}

// Takes the state and control word as they are now, so it must run before the caller resets the
// card protocol, or the state that was aborted is lost.
void sio_count_abort(void) {
    sio_mc_abort_count++;
    sio_mc_abort_state = mc_state;
    sio_mc_abort_ctrl = sio_ctrl;
}

void txn_open_if_closed(void) {
    if (sio_txn_open) return;
    std::memset(&sio_txn_cur, 0, sizeof sio_txn_cur);
    sio_txn_cur.seq = sio_txn_seq;
    // The number of the last byte traced before this record. If it is 40, the next byte to be
    // traced gets 41.
    sio_txn_cur.byte_seq_open = sio_trace_seq;
    sio_txn_cur.func_open = psx_dispatcher()->current_func_addr;
    sio_txn_cur.slot = uint8_t(selected_slot);
    // Sector 0 is a real sector, so -1 marks a record that never got as far as an address.
    sio_txn_cur.sector = -1;
    sio_txn_open = 1;
}

void txn_note_card_byte(uint8_t sent, uint8_t state_before, bool select_acked) {
    SioCardTxn& t = sio_txn_cur;
    // Only the first SIO_TXN_BYTES pairs are kept, while byte_count goes on counting, so a reader
    // must limit its loop to the array size.
    if (t.byte_count < SIO_TXN_BYTES) {
        t.sent[t.byte_count] = sent;
        t.received[t.byte_count] = sio_rx_data;
    }
    // Stops at 0xFFFF; wrapping to 0 would make the next bytes overwrite the start of the record.
    if (t.byte_count < 0xFFFF) t.byte_count++;
    t.byte_seq_last = sio_trace_seq + 1; // this byte's trace entry follows
    // The byte sent while the card was in state 1 is the command; once a nonzero one is stored,
    // later ones in the same record do not replace it.
    if (state_before == 1 && t.cmd == 0) t.cmd = sent;
    if (state_before == 5) t.sector = int16_t(mc_sector);
    if (select_acked) t.select_acks++;
}

// Does nothing without an open record, so a second close neither logs a duplicate nor wakes the
// workaround again.
void txn_close(uint8_t reason) {
    if (!sio_txn_open) return;
    SioCardTxn& t = sio_txn_cur;
    t.close_reason = reason;
    t.close_state = uint8_t(mc_state);
    t.func_close = psx_dispatcher()->current_func_addr;
    // A record of exactly three bytes beginning 0x81, 0x52 is a read dropped just after its
    // command. The handler runs while the record is still open and intact.
    if (reason == SIO_TXN_OTHER && t.byte_count == 3 && t.sent[0] == 0x81 && t.sent[1] == 0x52)
        card_handoff_torn_read();
    // Every close leaves the pump work, whatever the reason; the hook is installed before the flag
    // is raised so that something is there to serve it.
    if (sio_card_unstick_enabled()) {
        sio_layer_hooks_install();
        s_oxl_unstick_pending = 1;
    }
    sio_txn_buf[sio_txn_idx] = t;
    sio_txn_idx = (sio_txn_idx + 1) % int32_t(SIO_TXN_RING);
    sio_txn_seq++;
    sio_txn_open = 0;
    // Comes last, so the check sees the record already logged and the transaction closed.
    oxl_card_unstick_maybe();
}

void txn_discard(void) {
    sio_txn_open = 0;
}

// cls indexes s_audit unchecked and must be a SioAuditClass value. A missing device acknowledge
// hides a disabled interrupt: with both, only no_device_ack goes up, so the two counts never
// overlap.
void sio_card_arm_audit_record(int cls, bool armed, bool device_acked, bool irq_enabled,
                               uint16_t stat_before, uint16_t stat_after, int32_t countdown) {
    AuditClass& a = s_audit[cls];
    a.arms++;
    if (armed) a.armed++;
    if (!device_acked) a.no_device_ack++;
    if (device_acked && !irq_enabled) a.irq_disabled++;
    a.ctrl = sio_ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown = countdown;
}

// Hands out the ring's own storage, not a copy. With a sequence of 5 and an index of 5, slots 0 to
// 4 are filled and slot 4 is the newest; once the sequence passes the ring size, the oldest entry
// sits at the index.
extern "C" uint32_t sio_get_trace(void** base, int32_t* idx) {
    if (base) *base = sio_trace_buf.data();
    if (idx) *idx = sio_trace_idx;
    return sio_trace_seq;
}
extern "C" uint32_t sio_get_irq_ring(void** base, int32_t* idx) {
    if (base) *base = sio_irq_buf.data();
    if (idx) *idx = sio_irq_idx;
    return sio_irq_seq;
}
// The result counts closed records only; the one in progress is reached through
// sio_get_card_txn_live.
extern "C" uint32_t sio_get_card_txns(void** base, int32_t* idx, int32_t* open) {
    if (base) *base = sio_txn_buf.data();
    if (idx) *idx = sio_txn_idx;
    if (open) *open = sio_txn_open;
    return sio_txn_seq;
}
// Points at the struct still being filled, so its contents change with the next card byte and are
// cleared when another record opens.
extern "C" SioCardTxn* sio_get_card_txn_live(void) {
    return sio_txn_open ? &sio_txn_cur : nullptr;
}
extern "C" void sio_get_card_arm_audit(SioCardArmAudit* out) {
    if (!out) return;
    uint32_t* rows[3] = {out->card, out->pad, out->none};
    for (int c = 0; c < 3; ++c) {
        const AuditClass& a = s_audit[c];
        // Each row receives seven 32-bit words in this order, the 16-bit registers widened. The
        // countdown is signed and stays out of the row; the card's has its own getter.
        const uint32_t v[7] = {a.arms, a.armed,       a.no_device_ack, a.irq_disabled,
                               a.ctrl, a.stat_before, a.stat_after};
        std::memcpy(rows[c], v, sizeof v);
    }
}
extern "C" int32_t sio_get_card_arm_countdown_after(void) {
    return s_audit[kAuditCard].countdown;
}

extern "C" int32_t sio_get_mc_probe_count(void) {
    return sio_mc_probe_count;
}
extern "C" int32_t sio_get_mc_ack_count(void) {
    return sio_mc_ack_count;
}
extern "C" int32_t sio_get_mc_cmd_count(void) {
    return sio_mc_cmd_count;
}
extern "C" int32_t sio_get_mc_read_count(void) {
    return sio_mc_read_count;
}
extern "C" int32_t sio_get_mc_read_done(void) {
    return sio_mc_read_done;
}
extern "C" int32_t sio_get_mc_last_caller(void) {
    return sio_mc_last_caller;
}
extern "C" int32_t sio_get_mc_abort_count(void) {
    return sio_mc_abort_count;
}
extern "C" int32_t sio_get_mc_abort_state(void) {
    return sio_mc_abort_state;
}
extern "C" int32_t sio_get_mc_abort_ctrl(void) {
    return sio_mc_abort_ctrl;
}
extern "C" int32_t sio_get_mc_max_state(void) {
    return sio_mc_max_state;
}
extern "C" int32_t sio_get_tx_writes(void) {
    return sio_tx_writes;
}
extern "C" int32_t sio_get_tx_gated(void) {
    return sio_tx_gated;
}
extern "C" int32_t sio_get_last_ctrl_on_tx(void) {
    return sio_last_ctrl_on_tx;
}
extern "C" uint64_t sio_get_advance_called(void) {
    return s_sio_advance_called;
}
extern "C" uint64_t sio_get_advance_with_work(void) {
    return s_sio_advance_with_work;
}

extern "C" void sio_get_pace_state(SioPaceState* out) {
    if (!out) return;
    *out = SioPaceState{};
    out->sio_model = 1;
    out->sio_quantum_cycles = SIO_QUANTUM_CYCLES;
    out->shift_active = uint64_t(sio_shift_active);
    // Widened through a signed type, so a negative remainder of -1 arrives as all ones and reads
    // correctly when cast back to int64_t.
    out->shift_remaining = uint64_t(int64_t(sio_shift_remaining));
    out->tx_buffered = uint64_t(sio_tx_buffered);
    out->ack_active = uint64_t(sio_pending_ack);
    out->ack_remaining = uint64_t(int64_t(sio_ack_remaining));
    out->bus_owner = uint64_t(sio_bus_owner);
    out->bus_byte_index = uint64_t(sio_bus_byte_index);
    out->tx_writes_buffered = s_pace_tx_writes_buffered;
    out->tx_writes_dropped_busy = s_pace_tx_writes_dropped_busy;
    out->tx_buffer_promoted = s_pace_tx_buffer_promoted;
    out->tx_buffer_promoted_during_card = s_pace_tx_buffer_promoted_during_card;
    out->pad_byte_processed_in_card_data = s_pace_pad_byte_processed_in_card_data;
}

// No burst figures are kept: the caller's 80-byte record is simply zeroed.
extern "C" void sio_get_burst_stats(void* record80) {
    if (record80) std::memset(record80, 0, 80);
}

extern "C" void sio_get_freeze_diag(int32_t* irq_pending, int32_t* countdown, uint16_t* stat,
                                    uint16_t* ctrl, int32_t* card_active) {
    if (irq_pending) *irq_pending = sio_irq_pending;
    if (countdown) *countdown = sio_irq_countdown;
    if (stat) *stat = sio_stat;
    if (ctrl) *ctrl = sio_ctrl;
    if (card_active) *card_active = mc_any_busy() ? 1 : 0;
}
