/* Our own small game, for the game-side generator: a loop that reads the pad, turns a cube
   through the GTE, draws it through the GPU's linked-list DMA, keeps a few KiB of world state
   that changes every frame, reads its data file from the disc, and loads one overlay from the
   disc by DMA into RAM above its text and runs it every frame. After GAME_FRAMES frames it only
   waits for vertical blanks, with everything it computed left in RAM, until the run is ended.
   Frames are counted on the vertical blank's interrupt flag with interrupts off, so the kernel's
   handler never takes it first. */
#include "../testbios/cdboot.c"
#include "sio_port.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define DPCR REG(0x1F8010F0)
#define D2_MADR REG(0x1F8010A0)
#define D2_BCR REG(0x1F8010A4)
#define D2_CHCR REG(0x1F8010A8)
#define D3_MADR REG(0x1F8010B0)
#define D3_BCR REG(0x1F8010B4)
#define D3_CHCR REG(0x1F8010B8)

#define GAME_FRAMES 3000u
#define OVERLAY_ADDRESS 0x80100000u
#define CELLS 1024u /* the world: a grid of cells, each a few words */

typedef struct Cell {
    uint32_t seed;
    int16_t x, y;
    uint16_t colour, age;
} Cell;

/* What the overlay is handed: the state it reads and a game function it calls back. */
typedef struct OverlayArgs {
    uint32_t frame;
    uint32_t buttons;
    Cell* cells;
    uint32_t (*mix)(uint32_t a, uint32_t b);
} OverlayArgs;
typedef uint32_t (*OverlayEntry)(OverlayArgs* args);

static Cell s_cells[CELLS];
static uint32_t s_packets[64 * 8];
static int32_t s_screen[8][2];
static uint8_t s_data[2048];
static uint32_t s_history[256];
volatile uint32_t g_checksum;

/* What the project file names for the runtime's hooks: the words the vertical-blank query
   reads, the packet anchor of the sprite tags, and instructions labelled as hook sites. */
static volatile uint32_t s_vsync_counter;
static volatile uint32_t s_gpustat_ptr = 0x1F801814u, s_timer1_ptr = 0x1F801110u;
static volatile uint32_t s_timer1_cache;
static volatile uint32_t s_anchor;
static volatile int16_t s_backdrop_x;
#define SITE(name) ".globl " #name "\n" #name ":\n\t"
#define SPEED_OPTION (*(volatile uint16_t*)0x801FFFE0u) /* a persistent game option */

static void interrupts_off_gte_on(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"((sr & ~1u) | 0x40000000u));
}

static void wait_vblank(void) {
    I_STAT = ~1u;
    while ((I_STAT & 1u) == 0) {
    }
}

/* The buttons of the pad in port 1 (active low), 0xFFFF when none answers. */
__attribute__((noinline, noclone)) static uint32_t read_pad(void) {
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0x1003;
    I_MASK = I_MASK | LINE7;
    uint32_t buttons = 0xFFFFu;
    if (xfer(0x01, 1) >= 0 && xfer(0x42, 1) >= 0 && xfer(0x00, 1) >= 0) {
        int lo = xfer(0x00, 1), hi = xfer(0x00, 0);
        if (lo >= 0 && hi >= 0) buttons = (uint32_t)lo | (uint32_t)hi << 8;
    }
    JOY_CTRL = 0;
    return buttons;
}

uint32_t mix(uint32_t a, uint32_t b) {
    a ^= b + 0x9E3779B9u + (a << 6) + (a >> 2);
    return a * 2654435761u;
}

static void gpu_setup(void) {
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x06C60260u;
    GP1 = 0x07040010u;
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u;
    GP1 = 0x04000002u; /* DMA: CPU to GP0 */
    GP0 = 0xE1000400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319u | (239u << 10);
    GP0 = 0xE5000000u;
    GP1 = 0x03000000u; /* display on */
    DPCR = DPCR | 0x800u; /* channel 2 on */
}

/* The GTE's perspective transform of one vertex: screen x, y. */
static void gte_setup(void) {
    __asm__ volatile("ctc2 %0, $0\n\tctc2 $0, $1\n\tctc2 %0, $2\n\tctc2 $0, $3\n\tctc2 %0, $4"
                     ::"r"(0x1000));
    __asm__ volatile("ctc2 $0, $5\n\tctc2 $0, $6\n\tctc2 %0, $7" ::"r"(0x400));
    __asm__ volatile("ctc2 %0, $24\n\tctc2 %1, $25\n\tctc2 %2, $26"
                     ::"r"(160 << 16), "r"(120 << 16), "r"(200));
}

__attribute__((noinline, noclone)) static void rotate(uint32_t angle) {
    int32_t c = 4096 - (int32_t)(angle & 1023) * 2, s = (int32_t)(angle & 511) * 4 - 1024;
    uint32_t r11r12 = (uint32_t)(c & 0xFFFF) | (uint32_t)(-s) << 16;
    uint32_t r22r23 = (uint32_t)(c & 0xFFFF);
    __asm__ volatile("ctc2 %0, $0\n\tctc2 %1, $1\n\tctc2 %2, $2" ::"r"(r11r12), "r"(s & 0xFFFF),
                     "r"(r22r23));
}

static void project(const int16_t* v, int32_t* out) {
    uint32_t sxy;
    __asm__ volatile("lwc2 $0, 0(%1)\n\tlwc2 $1, 4(%1)\n\tnop\n\tnop\n\t"
                     ".word 0x4A180001\n\tnop\n\tnop\n\tmfc2 %0, $14\n\tnop"
                     : "=r"(sxy)
                     : "r"(v)
                     : "memory");
    out[0] = (int16_t)(sxy & 0xFFFF);
    out[1] = (int16_t)(sxy >> 16);
}

static const int16_t s_cube[8][4] = {
    {-40, -40, -40, 0}, {40, -40, -40, 0}, {40, 40, -40, 0}, {-40, 40, -40, 0},
    {-40, -40, 40, 0},  {40, -40, 40, 0},  {40, 40, 40, 0},  {-40, 40, 40, 0},
};

/* The cube's corners on screen, and its mean depth stored through SWC2. */
__attribute__((noinline, noclone)) static uint32_t transform(uint32_t frame) {
    rotate(frame * 7u);
    for (int i = 0; i < 8; i++)
        project(s_cube[i], s_screen[i]);
    uint32_t sz;
    __asm__ volatile("swc2 $19, 0(%0)" ::"r"(&sz) : "memory");
    return sz;
}

/* One packet a corner (a flat square), one a cell row, linked in order; the list ends in a
   terminator. */
__attribute__((noinline, noclone)) static uint32_t* build_list(uint32_t frame, uint32_t buttons) {
    uint32_t n = 0;
    uint32_t* prev = 0;
    uint32_t* first = 0;
    GP0 = 0x02000000u | (frame & 0x1Fu) << 3; /* clear through GP0: a fill */
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    for (int i = 0; i < 8 + 8; i++) {
        uint32_t* p = &s_packets[n];
        n += 8;
        int32_t x, y;
        uint32_t colour;
        if (i < 8) {
            x = s_screen[i][0] - 4;
            y = s_screen[i][1] - 4;
            colour = (buttons & 0x4000u) ? 0x00FF00u : 0x0000FFu;
        } else {
            const Cell* c = &s_cells[(frame * 3u + (uint32_t)i * 61u) % CELLS];
            x = (c->x & 255) + 20;
            y = (c->y & 127) + 40;
            colour = c->colour * 0x010101u & 0xFFFFFFu;
        }
        p[1] = 0x60000000u | colour; /* a flat rectangle */
        p[2] = (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF);
        p[3] = 8u << 16 | 8u;
        p[0] = 3u << 24 | 0xFFFFFFu;
        if (prev) prev[0] = (prev[0] & 0xFF000000u) | ((uint32_t)p & 0xFFFFFFu);
        else first = p;
        prev = p;
    }
    return first;
}

__attribute__((noinline, noclone)) static void draw(uint32_t* list) {
    while (D2_CHCR & 0x01000000u) {
    }
    D2_MADR = (uint32_t)list & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u; /* linked list, to the GPU */
    while (D2_CHCR & 0x01000000u) {
    }
}

__attribute__((noinline, noclone)) static void world_step(uint32_t frame, uint32_t buttons) {
    for (uint32_t i = 0; i < CELLS; i++) {
        Cell* c = &s_cells[i];
        c->seed = mix(c->seed, frame + i);
        c->x = (int16_t)(c->x + (int16_t)((c->seed >> 8) & 7) - 3);
        c->y = (int16_t)(c->y + (int16_t)((c->seed >> 16) & 7) - 3);
        c->colour = (uint16_t)(c->colour + (buttons & 1u) + 1u);
        c->age++;
    }
    s_history[frame & 255u] = s_cells[frame % CELLS].seed;
}

/* The game's frame counter query: a0 = -1 asks for the counter, anything else for the count of
   frames the game ran. */
__attribute__((noinline, noclone)) static uint32_t vsync_query(uint32_t mode) {
    if (mode == 0xFFFFFFFFu) return s_vsync_counter;
    return s_vsync_counter + mode;
}

/* A scrolling background's column count, first ring column, start x, streaming thresholds and
   packet budget, as a tile-map background computes them: the hook sites of the project. */
__attribute__((noinline, noclone)) static uint32_t background(uint32_t scroll, uint32_t packets) {
    uint32_t cols, start, x, left, right, under;
    __asm__ volatile(SITE(bg2d_count_site) "addiu %0, $0, 21" : "=r"(cols));
    __asm__ volatile(SITE(bg2d_startcol_site) "andi %0, %1, 63" : "=r"(start) : "r"(scroll >> 4));
    __asm__ volatile(SITE(bg2d_startx_site) "subu %0, $0, %1" : "=r"(x) : "r"(scroll & 15));
    __asm__ volatile(SITE(bg2d_stream_left_site) "addiu %0, %1, -16" : "=r"(left) : "r"(scroll));
    __asm__ volatile(SITE(bg2d_stream_right_site) "addiu %0, %1, 336" : "=r"(right) : "r"(scroll));
    __asm__ volatile(SITE(bg2d_cap_site) "slti %0, %1, 1000" : "=&r"(under) : "r"(packets));
    uint32_t on_screen;
    __asm__ volatile(SITE(cull_slti_site) "slti %0, %1, 320" : "=r"(on_screen) : "r"(x + 300));
    int16_t edge = (int16_t)(0 - (int32_t)(scroll & 31));
    __asm__ volatile(SITE(backdrop_x_site) "sh %1, 0(%0)" ::"r"(&s_backdrop_x), "r"(edge)
                     : "memory");
    return cols + start + x + left + right + under + on_screen + (uint32_t)s_backdrop_x;
}

/* Whole sectors from lba by the CD-ROM's DMA channel, straight to where they are used, as games
   load their overlays. */
static int cd_dma_run(uint32_t lba, uint8_t* out, uint32_t sectors) {
    DPCR |= 0x8000u; /* the CD-ROM channel on */
    int ok = cd_start_read(lba);
    for (uint32_t n = 0; ok && n < sectors; n++) {
        ok = cd_wait() == 1; /* a sector is ready */
        if (!ok) break;
        CD_STATUS = 0;
        CD_REG3 = 0x80; /* hand it over */
        for (uint32_t spins = 0; !(CD_STATUS & 0x40u) && spins < 100000; spins++) {
        }
        D3_MADR = (uint32_t)(out + n * SECTOR);
        D3_BCR = 0x00010000u | (SECTOR / 4u);
        D3_CHCR = 0x11000000u; /* to RAM, started now */
        for (uint32_t spins = 0; (D3_CHCR & 0x01000000u) && spins < 100000; spins++) {
        }
        ok = !(D3_CHCR & 0x01000000u);
    }
    cd_pause();
    return ok;
}

/* A file into out: by the data port, or by DMA in whole sectors (capacity must hold them). */
static int load_file(const char* name, uint8_t* out, uint32_t capacity, uint32_t* got, int dma) {
    uint32_t lba, size;
    if (!find_file(name, &lba, &size)) return 0;
    const uint32_t room = dma ? (size + SECTOR - 1) / SECTOR * SECTOR : size;
    if (room > capacity) return 0;
    if (dma ? !cd_dma_run(lba, out, room / SECTOR) : !cd_read_run(lba, out, size)) return 0;
    *got = size;
    return 1;
}

int main(void) {
    interrupts_off_gte_on();
    SPEED_OPTION = 2;
    gpu_setup();
    gte_setup();
    uint32_t data_size = 0, overlay_size = 0;
    if (!load_file("DATA.BIN", s_data, sizeof s_data, &data_size, 0)) return 1;
    if (!load_file("OVL.BIN", (uint8_t*)OVERLAY_ADDRESS, 0x10000, &overlay_size, 1)) return 2;
    for (uint32_t i = 0; i < CELLS; i++) {
        s_cells[i].seed = mix(i, s_data[i % data_size]);
        s_cells[i].x = (int16_t)(i * 7u);
        s_cells[i].y = (int16_t)(i * 13u);
    }
    OverlayEntry overlay = (OverlayEntry)OVERLAY_ADDRESS;
    OverlayArgs args = {0, 0, s_cells, mix};
    uint32_t sum = 0;
    for (uint32_t frame = 0; frame < GAME_FRAMES; frame++) {
        uint32_t buttons = read_pad();
        world_step(frame, buttons);
        uint32_t depth = transform(frame);
        args.frame = frame;
        args.buttons = buttons;
        sum = mix(sum, overlay(&args) + depth);
        sum = mix(sum, background(frame * 3u, frame & 1023u) + vsync_query(SPEED_OPTION));
        s_vsync_counter++;
        draw(build_list(frame, buttons));
        g_checksum = sum;
        wait_vblank();
    }
    for (;;)
        wait_vblank();
}
