#pragma once
/* The SIO port (controllers and memory cards, interrupt line 7): registers, pacing on the guest
   clock, the pad and card protocols, the host's pad state, the snapshot and diagnostics. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SIO_BASE = 0x1F801040u,
    SIO_SHIFT_CYCLES = 1088,    /* JOY_DATA write to the exchange with the device */
    SIO_ACK_DELAY_CYCLES = 170, /* exchange to the acknowledge line */
    SIO_SYNC_ACK_CYCLES = 1258, /* the pad synchronous mode's acknowledge delay */
    SIO_ACK_RETRY_CYCLES = 16,  /* a card acknowledge held back by I_STAT bit 7 */
    SIO_QUANTUM_CYCLES = 64,
    SIO_CARD_DEFER_CYCLES = 1128960, /* thread switches held back after a card interrupt */
    SIO_SNAPSHOT_SIZE = 557,
    SIO_SNAPSHOT_SIZE_NO_RUMBLE = 541,
    SIO_CTRL_WRITE_STROBES = 0x0050, /* JOY_CTRL acknowledge and reset: act on the write only */
};

/* ---- Port ---- */
/* Power-on state; also installs the port's row in the bus's device table. */
void sio_init(void);
/* Puts the port on the bus (the I/O map, the clock and the interrupt controller reach it through
   its row); start-up calls it before the machine's first reset. */
void sio_bus_device_install(void);
/* Registers 0x1F801040-0x1F80105F, by the register's own address; the bus picks the lane. */
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
/* The port's part of the device catch-up; never handed more than sio_cycles_to_irq. */
void sio_advance(uint32_t cycles);
/* Cycles until the next port event; 0xFFFFFFFF when none or mask bit 7 is clear. */
uint32_t sio_cycles_to_irq(uint32_t irq_mask);
/* Walks the pacing by `cycles` (when positive), steps the countdown interrupt by one, and runs
   a pending card-unstick check. With 0 it runs before every I_STAT read. */
void sio_tick(int cycles);
void sio_tick_quantum(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
/* Byte sequence number: grows by one for every byte exchanged with a device. */
uint32_t sio_get_seq(void);
/* Nonzero while the card protocol or either port's set-aside card transaction is not idle. */
int sio_card_protocol_active(void);
/* The hold on the frame interrupt: progress is a byte exchanged since the last look, taken as made
   at `now` (or, with restart, whatever the count); polled wherever a vertical blank may be
   raised. Nonzero while a card transfer that has made progress within ten frames must not be cut
   by a frame interrupt. */
void sio_frame_progress(uint64_t now, int restart);
int sio_holds_frame(uint64_t now);

/* ---- Pad state (host side; slots 0 and 1, others ignored) ---- */
void sio_set_pad_state_slot(uint32_t slot, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(uint32_t slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(uint32_t slot, bool analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(uint32_t slot, bool analog);
void sio_set_pad_config_capable(uint32_t slot, bool capable);
void sio_set_pad_connected(uint32_t slot, bool connected);
void sio_connect_pad(uint32_t slot);
void sio_set_legacy_cfg(bool legacy);
int32_t sio_set_multitap_analog(bool enabled);
void sio_set_multitap(void);
void sio_set_multitap_port(int32_t port);
void sio_netplay_canonicalize_session_pads(int32_t count);

uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(uint32_t slot);
void sio_get_pad_sticks(uint32_t slot, uint8_t out[4]);
bool sio_get_pad_connected(uint32_t slot);
bool sio_get_pad_analog(uint32_t slot);
uint8_t sio_get_pad_rumble(uint32_t slot, uint8_t* small_motor, uint8_t* large_motor);
bool sio_get_legacy_cfg(void);
bool sio_get_multitap_analog(void);
int32_t sio_get_multitap(void);
int32_t sio_get_multitap_port(void);
int32_t sio_pad_on_multitap(uint32_t slot);

/* ---- Snapshot ---- */
typedef struct SioSnapshotSectionEnds {
    uint32_t header, pads, memcard, protocol, total;
} SioSnapshotSectionEnds;
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(void* buf);
/* 1 when restored; 0 when refused (the port is then unchanged). */
int32_t sio_snapshot_read(const void* blob, uint32_t len);
void sio_snapshot_section_ends(SioSnapshotSectionEnds* out);

/* ---- Diagnostics ---- */
enum {
    SIO_TRACE_RING = 1u << 20,
    SIO_IRQ_RING = 1u << 20,
    SIO_TXN_RING = 65536,
    SIO_HANDOFF_RING = 256,
    SIO_TXN_BYTES = 256,
};
enum {
    SIO_TXN_COMPLETED = 1,
    SIO_TXN_CUT_BY_SELECT = 2,
    SIO_TXN_RESET = 3,
    SIO_TXN_OTHER_PORT = 4,
    SIO_TXN_REFUSED = 5,
    SIO_TXN_OTHER = 6,
};
enum {
    SIO_HANDOFF_PROBE_ABORT = 1,
    SIO_HANDOFF_B7_SET = 2,
    SIO_HANDOFF_B7_CLEAR = 3,
    SIO_HANDOFF_TX = 4,
    SIO_HANDOFF_CARD_ACK = 5,
    SIO_HANDOFF_UNSTICK = 6,
    SIO_HANDOFF_SELECT_FLUSH_ACK = 7,
    SIO_HANDOFF_ACK_DEFERRED = 8,
    SIO_HANDOFF_NEST_IRQ_PULSE = 9,
    SIO_HANDOFF_B7_HOLD = 10,
};

typedef struct SioTraceEntry {
    uint32_t seq;
    uint8_t sent, received;
    uint8_t mc_state_before, mc_state_after;
    uint8_t device_before, device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t abort, countdown, in_exception, ram_7514;
    uint32_t sr;
    uint8_t saved_state_port1, saved_state_port2;
} SioTraceEntry;

typedef struct SioIrqRingEntry {
    uint32_t seq;
    uint32_t byte_seq;
    uint32_t istat_before, istat_after;
    uint32_t mc_state;
    uint32_t device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t ram_7514;
    uint8_t source, slot, delay;
} SioIrqRingEntry;

typedef struct SioCardTxn {
    uint32_t seq;
    uint32_t byte_seq_open, byte_seq_last;
    uint32_t func_open, func_close;
    uint8_t slot, cmd;
    int16_t sector;
    uint16_t select_acks;
    uint8_t close_state, close_reason;
    uint16_t byte_count;
    uint8_t sent[SIO_TXN_BYTES];
    uint8_t received[SIO_TXN_BYTES];
} SioCardTxn;

typedef struct SioCardHandoffEntry {
    uint8_t kind, value;
    uint16_t imask;
    uint32_t store_pc;
    uint32_t func;
    uint32_t a6c10, b4e30, b4e38;
    uint64_t cycle;
} SioCardHandoffEntry;

typedef struct SioCardArmAudit {
    uint32_t card[7], pad[7], none[7]; /* arms, armed, no device ack, irq disabled, ctrl,
                                          stat before, stat after */
} SioCardArmAudit;

typedef struct SioPaceState {
    uint64_t sio_model, sio_quantum_cycles, shift_active, shift_remaining, tx_buffered, ack_active,
        ack_remaining, bus_owner, bus_byte_index, tx_writes_buffered, tx_writes_dropped_busy,
        tx_writes_dropped_cross_device, tx_buffer_promoted, tx_buffer_promoted_during_card,
        pad_byte_processed_in_card_data, cross_device_pad_during_card;
} SioPaceState;

uint32_t sio_get_trace(void** base, int32_t* idx);
uint32_t sio_get_irq_ring(void** base, int32_t* idx);
uint32_t sio_get_card_txns(void** base, int32_t* idx, int32_t* open);
SioCardTxn* sio_get_card_txn_live(void);
SioCardHandoffEntry* sio_get_card_handoff(int32_t* idx, int32_t* count);
int32_t sio_card_handoff_cap(void);
uint8_t sio_card_handoff_armed(void);
void sio_get_card_arm_audit(SioCardArmAudit* out);
int32_t sio_get_card_arm_countdown_after(void);
int32_t sio_get_mc_probe_count(void);
int32_t sio_get_mc_ack_count(void);
int32_t sio_get_mc_cmd_count(void);
int32_t sio_get_mc_read_count(void);
int32_t sio_get_mc_read_done(void);
int32_t sio_get_mc_last_caller(void);
int32_t sio_get_mc_abort_count(void);
int32_t sio_get_mc_abort_state(void);
int32_t sio_get_mc_abort_ctrl(void);
int32_t sio_get_mc_max_state(void);
int32_t sio_get_tx_writes(void);
int32_t sio_get_tx_gated(void);
int32_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_pace_state(SioPaceState* out);
/* Burst statistics are not collected: the 80-byte record is zero-filled. */
void sio_get_burst_stats(void* record80);
void sio_get_freeze_diag(int32_t* irq_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int32_t* card_active);

/* ---- Card hand-off watch and the card-wait workaround ---- */
/* Told after every I_MASK write. */
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
/* Nonzero while a stuck memory-card operation must keep the guest from masking interrupt 7. */
int sio_card_should_hold_imask_bit7(void);
/* Runs a pending card-unstick check (vertical blank, interrupt checks). */
void sio_oxl_card_unstick_pump(void);
bool sio_hold_present_for_card(void);
bool sio_should_defer_thread_switch(void);
/* Whether the running game asks for the card-wait workaround (its configuration or boot serial).
   PSX_OXL_CARD_UNSTICK, when set, overrides it either way. Off until told. */
void sio_set_card_unstick_wanted(bool wanted);
/* The workaround's effective switch. */
bool sio_card_unstick_enabled(void);

#ifdef __cplusplus
}
#endif
