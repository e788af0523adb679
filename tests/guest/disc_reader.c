/* A disc's program that asks the drive for the disc's identity and reads a file of its own disc,
   as a game does, and leaves what it got in the words just above the kernel's initial stack
   pointer: nothing else uses them, and the program's exit trace shows them. */
#include "testbios/cdboot.c"
#include "cd_response.h"

#define SEEN ((volatile uint32_t*)0x801FFF00u)
#define SEEN_WORDS 16u      /* the first bytes of DATA.BIN */
#define SEEN_ID (SEEN + 16) /* the last four bytes of GetID's answer */

int main(void) {
    uint8_t id[16];
    uint32_t got = 0;
    if (cd_ask(0x1A, 0, 0, id, sizeof id, &got) == 3 &&
        cd_wait_response(id, sizeof id, &got) == 2 && got >= 8)
        *SEEN_ID = le32(id + 4);
    uint32_t lba, size;
    if (!find_file("DATA.BIN", &lba, &size) || !cd_read(lba, s_sector)) return 1;
    for (uint32_t i = 0; i < SEEN_WORDS; i++)
        SEEN[i] = le32(s_sector + 4 * i);
    return 2;
}
