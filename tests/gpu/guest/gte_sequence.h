/* Shared by the guest program and the host test that replays it: the starting bank and the
   command sequence. */
#ifndef GTE_SEQUENCE_H
#define GTE_SEQUENCE_H

/* X(cmd) for every step, in order: each of the 22 operations, MVMVA in several selections. */
#define GTE_SEQUENCE_COMMANDS(X)                                                                 \
    X(0x00080001) X(0x00080030) X(0x00000006) X(0x0000002D) X(0x0000002E) X(0x0008041E)         \
    X(0x00080420) X(0x0008001B) X(0x0008003F) X(0x00080013) X(0x00080016) X(0x0008001C)         \
    X(0x00080014) X(0x00080010) X(0x0008002A) X(0x00080029) X(0x00080011) X(0x00080028)         \
    X(0x0008000C) X(0x0008003D) X(0x0008003E) X(0x00080012) X(0x000A6012) X(0x000DE012)         \
    X(0x00004012) X(0x00000001) X(0x00000428)

#define GTE_SEQUENCE_COUNT_ONE(cmd) +1
/* The commands plus the final LWC2 / RTPS / SWC2 step. */
#define GTE_SEQUENCE_STEPS (0 GTE_SEQUENCE_COMMANDS(GTE_SEQUENCE_COUNT_ONE) + 1)

/* Data registers 0-31, then control registers 0-31, loaded with MTC2 and CTC2 in that order
   (control first). */
static const unsigned gte_sequence_in[64] = {
    0x00400020, 0x00000140, 0xFFC00030, 0x00000180, 0x0010FFD0, 0x00000120, 0x20804020, 0,
    0x00000800, 0x00000400, 0x00000600, 0x00000200, 0x00050006, 0x00070008, 0x0009000A, 0,
    0x00000100, 0x00000200, 0x00000300, 0x00000400, 0x00102030, 0x00405060, 0x00708090, 0,
    0, 0x00000010, 0xFFFFFFF0, 0x00000100, 0, 0, 0x00F00000, 0,
    0x00000F80, 0x01000000, 0xFF000F80, 0x00000100, 0x00000F80, 10, 0xFFFFFFEC, 0x00000300,
    0x00001000, 0, 0x00001000, 0, 0x00001000, 0x00000010, 0x00000020, 0x00000030,
    0x00000C00, 0x04000000, 0x00000800, 0x08000000, 0x00000400, 0x00001000, 0x00000800, 0,
    0x00A00000, 0x00780000, 0x00000140, 0xFFFFFF80, 0x01000000, 0x00000555, 0x00000400, 0,
};

#endif
