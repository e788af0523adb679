// The pad side of the port: a digital pad or an analog pad with vibration and configuration mode,
// answering one exchange at a time from the host's pad state.
#include <cstring>
#include <initializer_list>

#include "input/sio_internal.h"

// Each byte the guest sends moves a three-step exchange on: state 0 waits for the 0x01 that
// addresses a pad, state 1 takes the command and builds the whole answer, state 2 sends the rest
// of it while acting on the incoming bytes. Because the answer is fixed at the command byte,
// settings changed later in an exchange show only in the next one. A digital poll runs 0x01, 0x42
// and three more bytes, returning 0xFF, 0x41, 0x5A and the two button bytes, with no acknowledge
// on the last.
int32_t pad_state, pad_active_logical = -1;
uint8_t pad_current_cmd, pad_response_len, pad_response_idx;
uint8_t pad_response[kPadAnswerStorage];

namespace {

constexpr uint8_t kIdConfig = 0xF3, kIdAnalog = 0x73, kIdDigital = 0x41;

uint8_t identity(int p) {
    if (pad_in_config[p]) return kIdConfig;
    return pad_analog[p] ? kIdAnalog : kIdDigital;
}

void set_answer(std::initializer_list<uint8_t> bytes) {
    // Clears the eight bytes an answer can use, so a shorter list leaves nothing from the previous
    // one; callers pass at most eight.
    std::memset(pad_response, 0, 8);
    int i = 0;
    for (uint8_t b : bytes)
        pad_response[i++] = b;
}

// Identity, 0x5A, buttons; then the sticks right X, right Y, left X, left Y. Returns the length.
uint8_t read_answer(int p) {
    const uint16_t b = pad_buttons[p];
    set_answer({identity(p), 0x5A, uint8_t(b), uint8_t(b >> 8), pad_stick[p][2], pad_stick[p][3],
                pad_stick[p][0], pad_stick[p][1]});
    // All eight bytes are filled in either way; the length of 4 is what keeps a digital pad's
    // sticks off the wire.
    return (pad_analog[p] || pad_in_config[p]) ? 8 : 4;
}

// The fixed 8-byte answers of the configuration commands; 0 for a command without one.
uint8_t table_answer(int p, uint8_t cmd, bool legacy) {
    switch (cmd) {
    case 0x44:
    case 0x4F:
        set_answer({kIdConfig, 0x5A, 0, 0, 0, 0, 0, 0});
        return 8;
    case 0x45:
        set_answer({kIdConfig, 0x5A, 0x03, uint8_t(pad_analog[p] ? 1 : 0), 0x01, 0x02, 0x01, 0x00});
        return 8;
    case 0x46:
        set_answer({kIdConfig, 0x5A, 0, 0, 0x01, 0x02, 0x00, 0x0A});
        return 8;
    case 0x47:
        set_answer({kIdConfig, 0x5A, 0, 0, 0x02, 0x00, 0x01, 0x00});
        return 8;
    case 0x4C:
        set_answer({kIdConfig, 0x5A, 0, 0, 0, 0x04, 0, 0});
        return 8;
    case 0x4D:
        if (legacy) {
            set_answer({kIdConfig, 0x5A, 0, 0, 0, 0, 0, 0});
        } else {
            // The map as it stood at the command byte. The guest's new map arrives during the same
            // exchange, so it reads back the old one while writing.
            const uint8_t* m = pad_rumble_map[p];
            set_answer({kIdConfig, 0x5A, m[0], m[1], m[2], m[3], m[4], m[5]});
        }
        return 8;
    default:
        return 0;
    }
}

// The answer to a command byte; 0 when the pad refuses the command.
uint8_t build_answer(int p, uint8_t cmd) {
    const bool legacy = g_pad_legacy_cfg != 0;
    if (cmd == 0x42) return read_answer(p);
    // From here on a pad without configuration support refuses everything; only the 0x42 poll
    // above still works.
    if (!pad_supports_config[p]) return 0;
    if (cmd == 0x43) {
        // Outside configuration mode 0x43 answers like a poll, even when its data is about to
        // switch the mode on. Legacy behaviour gives the configuration answer at once, without the
        // mode ever being entered.
        if (legacy || pad_in_config[p]) {
            set_answer({kIdConfig, 0x5A, 0, 0, 0, 0, 0, 0});
            return 8;
        }
        return read_answer(p);
    }
    if (legacy) {
        switch (cmd) {
        case 0x45:
        case 0x46:
        case 0x47:
        case 0x4C:
        case 0x4D:
            return table_answer(p, cmd, true);
        default:
            return 0;
        }
    }
    if (!pad_in_config[p]) return 0;
    return table_answer(p, cmd, false);
}

bool pad_plugged(int p) {
    // The range test comes first because p may be -1, which must not reach the shift.
    return p >= 0 && p <= 1 && (pad_connected >> p) & 1;
}

} // namespace

void pad_protocol_idle(void) {
    pad_state = 0;
    pad_active_logical = -1;
    pad_response_len = pad_response_idx = 0;
    pad_current_cmd = 0;
}

void pad_process_byte(uint8_t byte) {
    uint8_t answer = 0xFF;
    bool ack = false;
    switch (pad_state) {
    case 0:
        // Host identity requests take effect only between exchanges.
        for (int p = 0; p < 2; ++p) {
            // A request waits while the pad is in configuration mode or the guest has locked its
            // mode, and is tried again at each later byte that arrives in state 0.
            if (pad_type_req[p] != -1 && !pad_in_config[p] && !analog_mode_locked[p]) {
                pad_analog[p] = uint8_t(pad_type_req[p]);
                pad_type_req[p] = -1;
            }
        }
        if (byte == 0x01 && pad_plugged(selected_slot)) {
            pad_active_logical = selected_slot;
            pad_state = 1;
            ack = true;
        }
        break;
    case 1: {
        pad_current_cmd = byte;
        // Answer byte 0, the identity, goes out with this command byte, so the next exchange step
        // starts at 1.
        pad_response_idx = 1;
        const int p = pad_active_logical;
        // Presence is checked again, so a pad unplugged since the address byte ends the exchange
        // with 0xFF and no acknowledge.
        const uint8_t len = pad_plugged(p) ? build_answer(p, byte) : 0;
        if (len == 0) {
            pad_protocol_idle();
            break;
        }
        pad_response_len = len;
        pad_state = 2;
        answer = pad_response[0];
        ack = true;
        break;
    }
    case 2: {
        const int p = pad_active_logical != -1 ? pad_active_logical : selected_slot;
        const int i = pad_response_idx;
        // Data bytes at answer positions 2 to 7 pair with map entries 0 to 5. A digital poll ends
        // at position 3, so only entries 0 and 1 can drive motors there; an entry of 0xFF drives
        // none.
        if (p >= 0 && p <= 1 && i >= 2 && i <= 7) {
            if (pad_current_cmd == 0x42) {
                const uint8_t motor = pad_rumble_map[p][i - 2];
                if (motor == 0x00) pad_rumble_small[p] = byte;
                if (motor == 0x01) pad_rumble_large[p] = byte;
            } else if (pad_current_cmd == 0x4D) {
                pad_rumble_map[p][i - 2] = byte;
            }
        }
        const int a = pad_active_logical;
        if (a >= 0 && a <= 1 && !g_pad_legacy_cfg) {
            // 0x01 enters configuration mode and any other value leaves it.
            if (pad_current_cmd == 0x43 && i == 2) pad_in_config[a] = byte == 0x01;
            if (pad_current_cmd == 0x44 && i == 2) {
                // The guest's own choice of mode cancels a host request still waiting, which would
                // otherwise undo it later.
                pad_analog[a] = byte == 0x01;
                pad_type_req[a] = -1;
            }
            if (pad_current_cmd == 0x44 && i == 3) {
                if (byte == 0x02) analog_mode_locked[a] = 0;
                if (byte == 0x03) analog_mode_locked[a] = 1;
            }
        }
        if (i >= pad_response_len || i >= 8) {
            pad_protocol_idle();
            break;
        }
        answer = pad_response[i];
        pad_response_idx = uint8_t(i + 1);
        // The last byte carries no acknowledge, and the pad goes idle with it.
        if (i + 1 < pad_response_len)
            ack = true;
        else
            pad_protocol_idle();
        break;
    }
    default: // a state no exchange reaches (a restored snapshot's): refuse and start over
        pad_protocol_idle();
        break;
    }
    sio_rx_data = answer;
    sio_stat |= kStatTxReady | kStatRxReady | kStatTxDone;
    if (ack) sio_stat |= kStatAck;
}
