# The cases of slot_branch_cases.inc in ROM, where only compiled code runs them; reset calls them
# before anything else.
#define S(name) rslot_##name
    .set noreorder
    .set noat
    .section .text.romslot, "ax"
#include "../common/slot_branch_cases.inc"
