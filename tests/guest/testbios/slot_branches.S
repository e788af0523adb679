# The cases of slot_branch_cases.inc among the kernel routines reset copies to low RAM: compiled
# while kernel bless keeps them, interpreted when it refuses them.
#define S(name) kslot_##name
    .set noreorder
    .set noat
    .text
#include "../common/slot_branch_cases.inc"
