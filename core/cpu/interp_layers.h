#pragma once
/* The speed layers over the decoded blocks' ops, each on unless its PSX_ switch is "0", so that a
   fault can be pinned on one by turning it off: PSX_INTERP_REPLAY, timed runs replayed without
   their timing steps; PSX_INTERP_CHAIN, blocks run back to back (with the quiet steps and the
   links between blocks) rather than each from the dispatcher. The decoded ops themselves are
   PSX_INTERP_BLOCKS. interp_blocks_set_enabled reads the switches again. */

#ifdef __cplusplus
extern "C" {
#endif

int interp_blocks_replay_enabled(void);
int interp_blocks_chain_enabled(void);

#ifdef __cplusplus
}
#endif
