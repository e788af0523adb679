/* Booting a disc as the console does: the kernel asks the CD-ROM controller for the ISO 9660
   volume, reads SYSTEM.CNF from its root (PSX.EXE;1 with the console's defaults when there is
   none), loads the PS-X EXE it names and calls it, by the same rules as the program's start-up
   check (media/disc/boot_rules.h), so a disc the check passes is a disc this starts. Polled, with
   bounded waits so an empty or silent drive only means "no disc"; the directory one sector at a
   time, the executable's body in one continuous read at double speed. */
#include "testbios.h"

#include "../../../media/disc/boot_rules.h"

#define CD_STATUS (*(volatile uint8_t*)0x1F801800)
#define CD_REG1 (*(volatile uint8_t*)0x1F801801)
#define CD_REG2 (*(volatile uint8_t*)0x1F801802)
#define CD_REG3 (*(volatile uint8_t*)0x1F801803)

#define SECTOR 2048u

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

/* Is the directory record's identifier `name` (upper case), with or without its version, in
   any case (as the start-up check compares)? */
static int name_matches(const uint8_t* record, uint32_t length, const char* name, uint32_t n) {
    uint32_t i = 0;
    for (; i < n; i++) {
        uint8_t c = i < length ? record[i] : 0;
        if (c >= 'a' && c <= 'z') c = (uint8_t)(c - 'a' + 'A');
        if (i >= length || c != (uint8_t)name[i]) return 0;
    }
    return i == length || record[i] == ';';
}

/* The entry `name` (n characters) of the directory at lba, size bytes: a folder when `folder`,
   else a file. */
static int find_in_directory(uint32_t lba, uint32_t size, const char* name, uint32_t n, int folder,
                             uint32_t* out_lba, uint32_t* out_size) {
    for (uint32_t s = 0; s < (size + SECTOR - 1) / SECTOR; s++) {
        if (!cd_read(lba + s, s_sector)) return 0;
        for (uint32_t off = 0; off + 33 < SECTOR;) {
            uint32_t length = s_sector[off];
            if (length < 34 || off + length > SECTOR) break; /* the rest of the sector is padding */
            const uint8_t* record = s_sector + off;
            const int is_folder = (record[25] & 2u) != 0;
            if (is_folder == folder && name_matches(record + 33, record[32], name, n)) {
                *out_lba = le32(record + 2);
                *out_size = le32(record + 10);
                return 1;
            }
            off += length;
        }
    }
    return 0;
}

/* The root directory of the disc's ISO 9660 volume; 0 when the disc holds none. */
static int root_directory(uint32_t* lba, uint32_t* size) {
    if (!cd_read(16, s_sector)) return 0;
    if (s_sector[0] != 1 || s_sector[1] != 'C' || s_sector[2] != 'D') return 0;
    *lba = le32(s_sector + 156 + 2);
    *size = le32(s_sector + 156 + 10);
    return 1;
}

/* A file of the root directory, by its upper-case name: its first sector and size (for the
   programs that read their own disc with this file's code). */
__attribute__((unused)) static int find_file(const char* name, uint32_t* lba, uint32_t* size) {
    uint32_t root, root_size, n = 0;
    while (name[n])
        n++;
    return root_directory(&root, &root_size) &&
           find_in_directory(root, root_size, name, n, 0, lba, size);
}

/* A file by its path from the root ("DIR\GAME.EXE"), folder by folder. */
static int find_path(uint32_t root, uint32_t root_size, const char* path, uint32_t* lba,
                     uint32_t* size) {
    uint32_t at_lba = root, at_size = root_size;
    for (;;) {
        uint32_t n = 0;
        while (path[n] && path[n] != '\\')
            n++;
        const int folder = path[n] == '\\';
        if (!find_in_directory(at_lba, at_size, path, n, folder, &at_lba, &at_size)) return 0;
        if (!folder) break;
        path += n + 1;
    }
    *lba = at_lba;
    *size = at_size;
    return 1;
}

/* Why a disc was not started, as the kernel leaves it in TESTBIOS_DISC_RESULT. */
#define REFUSED_CNF 0x100u     /* | BootCnfVerdict */
#define REFUSED_EXE 0x200u     /* | BootExeVerdict */
#define REFUSED_MISSING 0x300u /* the boot file is not on the disc */
#define REFUSED_READ 0x400u    /* the drive did not deliver a sector */

int cd_boot(uint32_t* result) {
    uint32_t root, root_size, lba, size;
    if (cd_command(0x01, 0, 0) != 3) return CD_BOOT_NO_DISC; /* GetStat: no answer, no drive */
    if (!root_directory(&root, &root_size)) return CD_BOOT_NO_DISC;
    static BootConfig config;
    if (find_in_directory(root, root_size, "SYSTEM.CNF", 10, 0, &lba, &size)) {
        uint32_t length = size < BOOT_CNF_BYTES ? size : BOOT_CNF_BYTES;
        if (length && !cd_read(lba, s_sector)) return *result = REFUSED_READ, CD_BOOT_REFUSED;
        const int verdict = boot_config_parse(s_sector, length, &config);
        if (verdict != BOOT_CNF_OK) return *result = REFUSED_CNF | verdict, CD_BOOT_REFUSED;
    } else {
        boot_config_defaults(&config); /* the console's PSX.EXE;1 */
    }
    if (!find_path(root, root_size, config.path, &lba, &size))
        return *result = REFUSED_MISSING, CD_BOOT_REFUSED;
    for (uint32_t i = 0; i < SECTOR; i++)
        s_sector[i] = 0;
    if (size && !cd_read(lba, s_sector)) return *result = REFUSED_READ, CD_BOOT_REFUSED;
    BootExe exe;
    uint32_t stack;
    int verdict = boot_exe_check(s_sector, size, &exe);
    if (verdict == BOOT_EXE_OK) verdict = boot_exe_stack(&config, &exe, &stack);
    if (verdict != BOOT_EXE_OK) return *result = REFUSED_EXE | verdict, CD_BOOT_REFUSED;
    const uint8_t double_speed = 0x80;
    if (cd_command(0x0E, &double_speed, 1) != 3) /* Setmode */
        return *result = REFUSED_READ, CD_BOOT_REFUSED;
    if (!cd_read_run(lba + 1, (uint8_t*)exe.t_addr, exe.t_size))
        return *result = REFUSED_READ, CD_BOOT_REFUSED;
    /* The console starts a program with the root counters idle: the kernel's own counter 2
       stops, or its interrupts would reach a program that enables that line for a counter it
       has not set up yet. */
    *(volatile uint32_t*)0x1F801124 = 0;
    *(volatile uint32_t*)0x1F801074 &= ~(1u << 6);
    *(volatile uint32_t*)0x1F801070 = ~(1u << 6);
    /* Weak: the programs that read their disc with this file's code have no kernel to call. */
    extern uint32_t exe_call(uint32_t pc, uint32_t sp, uint32_t gp) __attribute__((weak));
    *result = exe_call(exe.pc0, stack, exe.gp0);
    return CD_BOOT_STARTED;
}
