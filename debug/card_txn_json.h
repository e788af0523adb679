#pragma once
/* One memory-card transaction of the SIO log as a JSON object, sent over several reply pieces. */
#include "input/sio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* live marks the transaction still open. Up to 256 sent and received bytes are listed. */
void emit_card_txn_json(const SioCardTxn* txn, int live);
/* "open", "success", "abort_reselect", ... for a transaction's end reason; "unknown" else. */
const char* card_txn_end_reason_name(unsigned reason);

#ifdef __cplusplus
}
#endif
