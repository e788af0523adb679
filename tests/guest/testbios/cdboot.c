/* Booting a disc as the console does: the kernel asks the CD-ROM controller for the ISO 9660
   volume, reads SYSTEM.CNF from its root, loads the PS-X EXE it names and calls it. Polled, with
   bounded waits so an empty or silent drive only means "no disc"; the directory one sector at a
   time, the executable's body in one continuous read at double speed. */
#include "testbios.h"

#define CD_STATUS (*(volatile uint8_t*)0x1F801800)
#define CD_REG1 (*(volatile uint8_t*)0x1F801801)
#define CD_REG2 (*(volatile uint8_t*)0x1F801802)
#define CD_REG3 (*(volatile uint8_t*)0x1F801803)

#define SECTOR 2048u
#define EXE_MAX_CODE 0x200000u /* an executable's code fits in main RAM */

static uint8_t s_sector[SECTOR];

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void cd_ack(void) {
    CD_STATUS = 1;
    CD_REG3 = 0x1F; /* every interrupt flag */
    CD_REG3 = 0x40; /* and the parameter queue */
}

/* The next interrupt's number (1..5) with its response drained; 0 when none comes. */
static uint32_t cd_wait(void) {
    for (uint32_t spins = 0; spins < 400000; spins++) {
        CD_STATUS = 1;
        uint32_t irq = CD_REG3 & 7u;
        if (irq) {
            for (int n = 0; n < 16 && (CD_STATUS & 0x20u); n++)
                (void)CD_REG1;
            cd_ack();
            return irq;
        }
    }
    return 0;
}

static uint32_t cd_command(uint8_t command, const uint8_t* params, int count) {
    cd_ack();
    CD_STATUS = 0;
    for (int i = 0; i < count; i++)
        CD_REG2 = params[i];
    CD_STATUS = 0;
    CD_REG1 = command;
    return cd_wait();
}

static uint8_t bcd(uint32_t v) {
    return (uint8_t)((v / 10) << 4 | (v % 10));
}

/* Setloc to a sector of the data track, then ReadN. */
static int cd_start_read(uint32_t lba) {
    uint32_t at = lba + 150;
    uint8_t msf[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
    if (cd_command(0x02, msf, 3) != 3) return 0; /* Setloc */
    return cd_command(0x06, 0, 0) == 3;          /* ReadN */
}

/* The next sector of a read under way, as it arrives: its first `keep` bytes into out. */
static int cd_take_sector(uint8_t* out, uint32_t keep) {
    if (cd_wait() != 1) return 0; /* a sector is ready */
    CD_STATUS = 0;
    CD_REG3 = 0x80; /* hand it over */
    for (uint32_t spins = 0; !(CD_STATUS & 0x40u) && spins < 100000; spins++) {
    }
    for (uint32_t i = 0; i < SECTOR; i++) {
        uint8_t b = CD_REG2;
        if (i < keep) out[i] = b;
    }
    return 1;
}

static void cd_pause(void) {
    if (cd_command(0x09, 0, 0) == 3) cd_wait(); /* Pause, and its completion */
}

/* One 2,048-byte sector of the data track. */
static int cd_read(uint32_t lba, uint8_t* out) {
    int ok = cd_start_read(lba) && cd_take_sector(out, SECTOR);
    cd_pause();
    return ok;
}

/* `bytes` from the sectors starting at lba, in one read: the drive streams them one after the
   other and each is taken as it arrives. */
static int cd_read_run(uint32_t lba, uint8_t* out, uint32_t bytes) {
    int ok = cd_start_read(lba);
    for (uint32_t done = 0; ok && done < bytes; done += SECTOR) {
        uint32_t left = bytes - done;
        ok = cd_take_sector(out + done, left < SECTOR ? left : SECTOR);
    }
    cd_pause();
    return ok;
}

static int name_matches(const uint8_t* record, uint32_t length, const char* name) {
    uint32_t i = 0;
    for (; name[i]; i++) {
        uint8_t c = i < length ? record[i] : 0;
        char n = name[i];
        if (n >= 'a' && n <= 'z') n = (char)(n - 'a' + 'A');
        if (c != (uint8_t)n) return 0;
    }
    return i == length || record[i] == ';';
}

/* A file of the root directory: its first sector and size. */
static int find_file(const char* name, uint32_t* lba, uint32_t* size) {
    if (!cd_read(16, s_sector)) return 0;
    if (s_sector[0] != 1 || s_sector[1] != 'C' || s_sector[2] != 'D') return 0;
    uint32_t root = le32(s_sector + 156 + 2), root_size = le32(s_sector + 156 + 10);
    for (uint32_t s = 0; s < (root_size + SECTOR - 1) / SECTOR && s < 8; s++) {
        if (!cd_read(root + s, s_sector)) return 0;
        for (uint32_t off = 0; off + 33 < SECTOR;) {
            uint32_t length = s_sector[off];
            if (length < 34 || off + length > SECTOR) break;
            if (name_matches(s_sector + off + 33, s_sector[off + 32], name)) {
                *lba = le32(s_sector + off + 2);
                *size = le32(s_sector + off + 10);
                return 1;
            }
            off += length;
        }
    }
    return 0;
}

/* The boot file SYSTEM.CNF names, without drive, folders or version. */
static int boot_name(char* out, uint32_t capacity) {
    uint32_t lba, size;
    if (!find_file("SYSTEM.CNF", &lba, &size) || !cd_read(lba, s_sector)) return 0;
    uint32_t end = size < SECTOR ? size : SECTOR;
    for (uint32_t i = 0; i + 6 <= end; i++) {
        const char* key = "cdrom:";
        uint32_t k = 0;
        while (k < 6 && (s_sector[i + k] | 0x20) == (uint8_t)key[k])
            k++;
        if (k < 6) continue;
        uint32_t at = i + 6, n = 0;
        while (at < end && (s_sector[at] == '\\' || s_sector[at] == '/'))
            at++;
        for (; at < end && n + 1 < capacity; at++) {
            uint8_t c = s_sector[at];
            if (c == 0 || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
            if (c == '\\' || c == '/')
                n = 0; /* keep the part after the last folder */
            else
                out[n++] = (char)c;
        }
        out[n] = 0;
        return n > 0;
    }
    return 0;
}

typedef int (*DiscEntry)(void);

/* Loads and calls the disc's executable; 0 when there is no disc to boot. */
int cd_boot(uint32_t* result) {
    char name[66];
    uint32_t lba, size;
    if (cd_command(0x01, 0, 0) != 3) return 0; /* GetStat: no answer, no drive */
    if (!boot_name(name, sizeof name) || !find_file(name, &lba, &size)) return 0;
    if (size <= SECTOR || size > SECTOR + EXE_MAX_CODE || !cd_read(lba, s_sector)) return 0;
    if (s_sector[0] != 'P' || s_sector[1] != 'S' || s_sector[2] != '-' || s_sector[3] != 'X')
        return 0;
    uint32_t pc0 = le32(s_sector + 0x10), t_addr = le32(s_sector + 0x18);
    uint32_t t_size = le32(s_sector + 0x1C);
    if (t_size > size - SECTOR || (t_addr & 0x1FFFFFu) + t_size > 0x200000u) return 0;
    const uint8_t double_speed = 0x80;
    if (cd_command(0x0E, &double_speed, 1) != 3) return 0; /* Setmode */
    if (!cd_read_run(lba + 1, (uint8_t*)t_addr, t_size)) return 0;
    /* The console starts a program with the root counters idle: the kernel's own counter 2
       stops, or its interrupts would reach a program that enables that line for a counter it
       has not set up yet. */
    *(volatile uint32_t*)0x1F801124 = 0;
    *(volatile uint32_t*)0x1F801074 &= ~(1u << 6);
    *(volatile uint32_t*)0x1F801070 = ~(1u << 6);
    *result = (uint32_t)((DiscEntry)pc0)();
    return 1;
}
