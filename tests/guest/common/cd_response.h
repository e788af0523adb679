/* A disc's program asking the drive for answers, on the test BIOS's own drive code
   (testbios/cdboot.c, included first): a command sent, and its response bytes kept. */
#pragma once

/* The next interrupt's number with its response kept; 0 when none comes. */
static uint32_t cd_wait_response(uint8_t* out, uint32_t capacity, uint32_t* count) {
    for (uint32_t spins = 0; spins < 400000; spins++) {
        CD_STATUS = 1;
        uint32_t irq = CD_REG3 & 7u;
        if (irq) {
            uint32_t n = 0;
            while (n < capacity && (CD_STATUS & 0x20u))
                out[n++] = CD_REG1;
            *count = n;
            cd_ack();
            return irq;
        }
    }
    return 0;
}

/* A command and its first response: the interrupt number (0 when none comes), with up to
   `capacity` response bytes in out. */
static uint32_t cd_ask(uint8_t command, const uint8_t* params, int count, uint8_t* out,
                       uint32_t capacity, uint32_t* got) {
    cd_ack();
    CD_STATUS = 0;
    while (count-- > 0)
        CD_REG2 = *params++;
    CD_STATUS = 0;
    CD_REG1 = command;
    *got = 0;
    return cd_wait_response(out, capacity, got);
}
