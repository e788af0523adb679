#pragma once
// State shared by the SIO units: the port registers, routing and pacing, the pad and card
// protocols and the per-pad host state. Everything runs on the emulation thread.
#include <stdint.h>

#include "input/sio.h"

// JOY_STAT bits.
constexpr uint16_t kStatTxReady = 0x0001, kStatRxReady = 0x0002, kStatTxDone = 0x0004,
                   kStatAck = 0x0080, kStatIrq = 0x0200;
// JOY_CTRL bits.
constexpr uint16_t kCtrlTxEnable = 0x0001, kCtrlSelect = 0x0002, kCtrlAck = 0x0010,
                   kCtrlReset = 0x0040, kCtrlAckIrq = 0x1000, kCtrlPort2 = 0x2000;
// Owning device of a selection.
enum SioDevice : int32_t { kDeviceNone = 0, kDevicePad = 1, kDeviceCard = 2 };

// ---- Port ----
extern uint8_t sio_tx_data, sio_rx_data;
extern uint16_t sio_stat, sio_mode, sio_ctrl, sio_baud;
extern int32_t active_device, selected_slot;
extern int32_t g_sio_timing_active;
extern int32_t sio_shift_active, sio_shift_remaining, sio_shift_ack_irq_en;
extern uint8_t sio_shift_byte;
extern int32_t sio_tx_buffered, sio_tx_buffer_ack_irq_en;
extern uint8_t sio_tx_buffer;
extern int32_t sio_pending_ack, sio_ack_remaining, sio_pending_ack_irq_en;
extern int32_t sio_ack_visible_reads, sio_bus_owner, sio_bus_byte_index;
extern int32_t sio_irq_pending, sio_irq_countdown;
extern uint8_t sio_irq_pending_source, sio_irq_pending_slot, sio_irq_pending_delay,
    sio_irq_pending_mc_state;
extern uint32_t sio_irq_pending_byte_seq;

// ---- Pad protocol and per-pad state ----
enum { kPadAnswerStorage = 32 };
extern int32_t pad_state, pad_active_logical;
extern uint8_t pad_current_cmd, pad_response_len, pad_response_idx;
extern uint8_t pad_response[kPadAnswerStorage];
extern uint16_t pad_buttons[2];
extern uint8_t pad_stick[2][4];
extern uint8_t pad_analog[2], pad_in_config[2], analog_mode_locked[2], pad_supports_config[2];
extern int8_t pad_type_req[2];
extern uint8_t pad_rumble_map[2][6];
extern uint8_t pad_rumble_small[2], pad_rumble_large[2];
extern uint8_t pad_connected;
extern int32_t g_pad_legacy_cfg;
extern int32_t sio_multitap_analog_hack;

void pad_process_byte(uint8_t byte);
void pad_protocol_idle(void);
// Both pads back to their power-on host state (digital, released, centred, unplugged).
void pad_state_reset_all(void);

// ---- Card protocol ----
struct McSlotState {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
extern int32_t mc_state, mc_slot;
extern uint8_t mc_cmd, mc_sector_msb, mc_sector_lsb;
extern uint16_t mc_sector;
extern uint8_t mc_data[128];
extern int32_t mc_data_idx;
extern uint8_t mc_checksum, mc_flag;
extern McSlotState mc_slots[2];

void mc_process_byte(uint8_t byte);
void mc_protocol_reset(void);
void mc_save_port(int32_t port);
void mc_restore_port(int32_t port);
bool mc_any_busy(void);
// The frame checksum the card sends and checks: sector bytes and data, XORed.
uint8_t mc_frame_checksum(uint8_t msb, uint8_t lsb, const uint8_t* data);

// ---- Diagnostics (sio_diag.cpp) ----
extern uint32_t sio_trace_seq;
extern int32_t sio_txn_open;
extern int32_t sio_mc_probe_count, sio_mc_ack_count, sio_mc_cmd_count, sio_mc_read_count,
    sio_mc_read_done, sio_mc_last_caller, sio_mc_abort_count, sio_mc_abort_state, sio_mc_abort_ctrl,
    sio_mc_max_state, sio_tx_writes, sio_tx_gated, sio_last_ctrl_on_tx;
extern uint64_t s_sio_advance_called, s_sio_advance_with_work, s_pace_tx_writes_buffered,
    s_pace_tx_writes_dropped_busy, s_pace_tx_buffer_promoted, s_pace_tx_buffer_promoted_during_card,
    s_pace_pad_byte_processed_in_card_data, s_pace_shift_completes, s_pace_ack_fires;

void sio_trace_byte(uint8_t sent, uint8_t state_before, uint8_t device_before, bool abort);
void sio_irq_ring_log(uint32_t istat_before);
void sio_count_abort(void);
void txn_open_if_closed(void);
void txn_note_card_byte(uint8_t sent, uint8_t state_before, bool select_acked);
void txn_close(uint8_t reason);
// Closes the open record without logging it (port start-up).
void txn_discard(void);
enum SioAuditClass { kAuditCard = 0, kAuditPad = 1, kAuditNone = 2 };
void sio_card_arm_audit_record(int cls, bool armed, bool device_acked, bool irq_enabled,
                               uint16_t stat_before, uint16_t stat_after, int32_t countdown);

// ---- Card workaround (sio_card_workaround.cpp) ----
extern uint8_t s_card_handoff_armed;
extern uint8_t s_oxl_unstick_pending;
extern uint64_t s_card_ct_defer_until_cyc;
// Cycle deadlines and the pending check back to rest at machine start (the clock restarts);
// the watch and its ring are kept.
void card_workaround_reset(void);
void card_handoff_push(uint8_t kind, uint8_t value);
void card_handoff_on_tx(uint8_t byte);
// A read abandoned right after its command byte (the record being closed).
void card_handoff_torn_read(void);
void oxl_card_unstick_maybe(void);
// Puts the unstick pump in the machine's layer table (core/layer_hooks.h), where the GPU's vertical
// blank finds it; done as a transfer first leaves the pump work.
void sio_layer_hooks_install(void);
void sio_defer_thread_switch_from_now(void);
