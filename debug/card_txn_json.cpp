/*
 * Sends one card transaction into a reply that the caller has already begun: first the numeric
 * fields, then the sent and the received bytes as two arrays of equal length. The object leaves in
 * many small pieces, so nothing else may be sent until it is complete. Commas between objects are
 * the caller's task.
 */
#include "debug/card_txn_json.h"

#include "debug/debug_server_reply.h"

namespace {

void emit_bytes(const uint8_t* bytes, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (i) debug_server_send_fmt(",");
        debug_server_send_fmt("\"0x%02X\"", bytes[i]);
    }
}

} // namespace

extern "C" const char* card_txn_end_reason_name(unsigned reason) {
    static const char* const kNames[] = {"open",        "success",    "abort_reselect",
                                         "abort_reset", "abort_slot", "abort_bad_cmd",
                                         "abort_other"};
    // The bound follows the table's size, so a name appended for the next reason number needs no
    // other change.
    return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "unknown";
}

extern "C" void emit_card_txn_json(const SioCardTxn* txn, int live) {
    if (!txn) return;
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,"
        "\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\","
        "\"end_func\":\"0x%08X\",\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,"
        "\"tx\":[",
        txn->seq, unsigned(txn->slot), unsigned(txn->cmd), unsigned(uint16_t(txn->sector)),
        unsigned(txn->byte_count), unsigned(txn->select_acks), txn->byte_seq_open,
        txn->byte_seq_last, txn->func_open, txn->func_close,
        card_txn_end_reason_name(txn->close_reason), unsigned(txn->close_state),
        live ? "true" : "false");
    // "bytes" reports the full byte_count, but the arrays list at most SIO_TXN_BYTES, the limit
    // for reading both buffers.
    const unsigned n =
        txn->byte_count < unsigned(SIO_TXN_BYTES) ? txn->byte_count : unsigned(SIO_TXN_BYTES);
    emit_bytes(txn->sent, n);
    debug_server_send_fmt("],\"rx\":[");
    emit_bytes(txn->received, n);
    debug_server_send_fmt("]}");
}
