// The card hand-off watch and the card-wait workaround. One game's card routine waits for an SIO
// interrupt with the interrupt masked; while that game's card state words say a card operation
// still waits, the workaround keeps I_MASK bit 7 set and pulses interrupt 7. It reads fixed guest
// addresses, so it is on only when the game asks for it (game.toml [runtime] card_unstick) or
// PSX_OXL_CARD_UNSTICK says so.
#include "core/cpu/cycle_clock.h"
#include "config/game_workarounds.h"
#include "config/env_switch.h"
#include "core/cpu/generated_contract.h"
#include "core/cpu/dispatcher.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/memory.h"
#include "input/sio_internal.h"

uint8_t s_card_handoff_armed;
uint8_t s_oxl_unstick_pending;
uint64_t s_card_ct_defer_until_cyc;

namespace {

constexpr uint32_t kWaitState = 0x800A6C10u; // signed: the workaround applies while >= 0
constexpr uint32_t kWaitFlag = 0x800B4E30u;  // pulses are sent while nonzero
constexpr uint32_t kDoneFlag = 0x800B4E38u;  // nonzero ends the workaround
constexpr uint64_t kPulseSpacing = 17640;
constexpr int32_t kMaxPulses = 128;
constexpr int32_t kHoldBudget = 32;
constexpr uint32_t kSioBit = 1u << PSX_IRQ_SIO_PAD;

SioCardHandoffEntry s_card_handoff[SIO_HANDOFF_RING];
int32_t s_card_handoff_idx, s_card_handoff_count;
uint64_t s_oxl_unstick_cool_cyc;
int32_t s_oxl_torn_pulses;
int32_t s_hold_left = -1;
bool s_game_wants_unstick;
uint8_t s_hold_armed;
uint32_t s_hold_seq;
uint64_t s_hold_progress_cyc;

int32_t wait_state() {
    return int32_t(psx_read_word(kWaitState));
}

// The game's card routine is waiting and has not finished.
bool card_waiting() {
    return wait_state() >= 0 && psx_read_word(kDoneFlag) == 0;
}

void pulse_line7() {
    i_mask |= kSioBit;
    i_stat &= ~kSioBit;
    psx_irq_refresh_cause_ip2();
    psx_irq_raise(PSX_IRQ_SIO_PAD, 0);
}

} // namespace

void card_workaround_reset(void) {
    s_oxl_unstick_pending = 0;
    s_oxl_unstick_cool_cyc = 0;
    s_oxl_torn_pulses = 0;
    s_hold_left = -1;
    s_card_ct_defer_until_cyc = 0;
    s_hold_armed = 0;
}

extern "C" void sio_set_card_unstick_wanted(bool wanted) {
    s_game_wants_unstick = wanted;
}

extern "C" bool sio_card_unstick_enabled(void) {
    return psx_game_workaround_on(PSX_WORKAROUND_CARD_UNSTICK, s_game_wants_unstick);
}

void sio_defer_thread_switch_from_now(void) {
    const uint64_t until = psx_cycle_count + SIO_CARD_DEFER_CYCLES;
    if (until > s_card_ct_defer_until_cyc) s_card_ct_defer_until_cyc = until;
}

void card_handoff_push(uint8_t kind, uint8_t value) {
    SioCardHandoffEntry& e = s_card_handoff[s_card_handoff_idx];
    e.kind = kind;
    e.value = value;
    e.imask = uint16_t(i_mask & 0x7FF);
    e.store_pc = g_debug_last_store_pc;
    e.func = psx_dispatcher()->current_func_addr;
    e.a6c10 = psx_read_word(kWaitState);
    e.b4e30 = psx_read_word(kWaitFlag);
    e.b4e38 = psx_read_word(kDoneFlag);
    e.cycle = psx_cycle_count;
    s_card_handoff_idx = (s_card_handoff_idx + 1) % SIO_HANDOFF_RING;
    s_card_handoff_count++;
}

void card_handoff_on_tx(uint8_t byte) {
    // A card select while the port is selected arms the watch for the rest of the process.
    if (byte == 0x81 && (sio_ctrl & kCtrlSelect)) s_card_handoff_armed = 1;
    if (s_card_handoff_armed && (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57))
        card_handoff_push(SIO_HANDOFF_TX, byte);
}

void card_handoff_torn_read(void) {
    s_card_handoff_armed = 1;
    s_oxl_torn_pulses = 0;
    card_handoff_push(SIO_HANDOFF_PROBE_ABORT, 0x52);
    sio_defer_thread_switch_from_now();
    if (sio_card_unstick_enabled() && card_waiting()) {
        i_mask |= kSioBit;
        i_stat &= ~kSioBit;
        card_handoff_push(SIO_HANDOFF_NEST_IRQ_PULSE, uint8_t(psx_read_word(kWaitState)));
        psx_irq_raise(PSX_IRQ_SIO_PAD, 0);
    }
}

void oxl_card_unstick_maybe(void) {
    if (!sio_card_unstick_enabled() || !s_oxl_unstick_pending || sio_txn_open ||
        psx_cycle_count < s_oxl_unstick_cool_cyc)
        return;
    if (psx_read_word(kDoneFlag) != 0 || wait_state() < 0) {
        s_oxl_unstick_pending = 0;
        s_oxl_torn_pulses = 0;
        return;
    }
    if (psx_read_word(kWaitFlag) != 0) {
        pulse_line7();
        s_oxl_unstick_cool_cyc = psx_cycle_count + kPulseSpacing;
        if (s_card_handoff_armed)
            card_handoff_push(SIO_HANDOFF_UNSTICK, uint8_t(psx_read_word(kWaitState)));
        if (++s_oxl_torn_pulses < kMaxPulses) return;
    }
    s_oxl_unstick_pending = 0;
}

extern "C" void sio_oxl_card_unstick_pump(void) {
    if (s_oxl_unstick_pending) oxl_card_unstick_maybe();
}

void sio_layer_hooks_install(void) {
    static constexpr PsxInputHooks kInput = {.vblank_pump = sio_oxl_card_unstick_pump};
    psx_input_hooks_install(&kInput);
}

extern "C" void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_card_handoff_armed) return;
    // Masking the port's line may release a held card, which moves the port's next event.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_SIO)};
    const bool was = old_mask & kSioBit, now = new_mask & kSioBit;
    if (!was && now) card_handoff_push(SIO_HANDOFF_B7_SET, 0);
    if (was && !now) {
        card_handoff_push(SIO_HANDOFF_B7_CLEAR, 0);
        oxl_card_unstick_maybe();
    }
}

extern "C" int sio_card_should_hold_imask_bit7(void) {
    if (!sio_card_unstick_enabled()) {
        s_hold_left = -1;
        return 0;
    }
    if ((s_card_handoff_armed || s_oxl_unstick_pending) && card_waiting()) {
        if (s_hold_left < 0) s_hold_left = kHoldBudget;
        if (s_hold_left == 0) return 0;
        s_hold_left--;
        if (s_card_handoff_armed)
            card_handoff_push(SIO_HANDOFF_B7_HOLD, uint8_t(psx_read_word(kWaitState)));
        return 1;
    }
    s_hold_left = -1;
    return 0;
}

extern "C" bool sio_hold_present_for_card(void) {
    if (!mc_any_busy()) {
        s_hold_armed = 0;
        return false;
    }
    if (s_hold_armed && s_hold_seq == sio_trace_seq)
        return psx_cycle_count - s_hold_progress_cyc < PSX_SIO_STALL_HOLD_CYCLES;
    s_hold_armed = 1;
    s_hold_seq = sio_trace_seq;
    s_hold_progress_cyc = psx_cycle_count;
    return true;
}

extern "C" bool sio_should_defer_thread_switch(void) {
    return sio_txn_open || mc_any_busy() || psx_cycle_count < s_card_ct_defer_until_cyc;
}

extern "C" SioCardHandoffEntry* sio_get_card_handoff(int32_t* idx, int32_t* count) {
    if (idx) *idx = s_card_handoff_idx;
    if (count) *count = s_card_handoff_count;
    return s_card_handoff;
}
extern "C" int32_t sio_card_handoff_cap(void) {
    return SIO_HANDOFF_RING;
}
extern "C" uint8_t sio_card_handoff_armed(void) {
    return s_card_handoff_armed;
}
