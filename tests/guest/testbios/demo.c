/* The demo the test BIOS's program ends with: a lit cube turning in front of the camera. Each
   frame the GTE transforms its corners (RTPT), drops faces turned away (NCLIP), lights the rest
   (NCDS) and gives each a depth (AVSZ3) that files it into an ordering table; linked-list DMA
   sends the table to the GPU, and the frame is shown on the next vertical blank while the other
   buffer is drawn. Holding Cross on pad 1 pauses the turn. A 1,575 Hz tone plays through the SPU
   for the first DEMO_TONE_FRAMES frames. It ends after DEMO_FRAMES frames. */
#include "testbios.h"

#define EXE __attribute__((section(".exe.text")))
#define EXE_DATA __attribute__((section(".exe.data")))

#define REG(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define I_MASK REG(0x1F801074)
#define DPCR REG(0x1F8010F0)

#define OT_LEN 256
#define OT_BASE 0x80120000u   /* two ordering tables */
#define PRIM_BASE 0x80122000u /* two pools of four-word triangles */

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r ::"r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n\tnop\n\tnop" ::"r"(v))
#define MFC2(r)                                                                                    \
    ({                                                                                             \
        uint32_t v_;                                                                               \
        __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_));                                    \
        v_;                                                                                        \
    })
#define COP2(op) __asm__ volatile("nop\n\tnop\n\tcop2 " #op)

/* sin(2 pi i / 64) in 4.12 fixed point. */
static const int16_t s_sin[64] EXE_DATA = {
    0,     401,   799,   1189,  1567,  1931,  2276,  2598,  2896,  3166,  3406,  3612,  3784,
    3920,  4017,  4076,  4096,  4076,  4017,  3920,  3784,  3612,  3406,  3166,  2896,  2598,
    2276,  1931,  1567,  1189,  799,   401,   0,     -401,  -799,  -1189, -1567, -1931, -2276,
    -2598, -2896, -3166, -3406, -3612, -3784, -3920, -4017, -4076, -4096, -4076, -4017, -3920,
    -3784, -3612, -3406, -3166, -2896, -2598, -2276, -1931, -1567, -1189, -799,  -401};

#define S 200
static const int16_t s_verts[8][3] EXE_DATA = {{-S, -S, -S}, {S, -S, -S}, {-S, S, -S}, {S, S, -S},
                                               {-S, -S, S},  {S, -S, S},  {-S, S, S},  {S, S, S}};
/* Corners in the order that makes NCLIP positive when the face looks at the camera, the face's
   outward normal, and its colour. */
static const uint8_t s_tris[12][3] EXE_DATA = {{0, 2, 6}, {0, 6, 4}, {5, 7, 3}, {5, 3, 1},
                                               {4, 5, 1}, {4, 1, 0}, {2, 3, 7}, {2, 7, 6},
                                               {0, 1, 3}, {0, 3, 2}, {6, 7, 5}, {6, 5, 4}};
static const int16_t s_normals[6][3] EXE_DATA = {{-4096, 0, 0}, {4096, 0, 0},  {0, -4096, 0},
                                                 {0, 4096, 0},  {0, 0, -4096}, {0, 0, 4096}};
static const uint32_t s_colours[6] EXE_DATA = {0x2020E0, 0x20E020, 0xE02020,
                                               0x20E0E0, 0xE0E020, 0xE020E0};
/* The light's direction in the world, unit length in 4.12. */
static const int32_t s_light[3] EXE_DATA = {-2365, -2365, -2365};

EXE static int16_t sin_of(uint32_t a) {
    return s_sin[a & 63];
}

EXE static int16_t cos_of(uint32_t a) {
    return s_sin[(a + 16) & 63];
}

EXE static uint32_t pack(int32_t lo, int32_t hi) {
    return ((uint32_t)lo & 0xFFFFu) | ((uint32_t)hi << 16);
}

/* Rotation about Y by ay after X by ax, loaded as the GTE's rotation; the light matrix is the
   world light turned into the cube's own frame, so faces brighten as they face the light. */
EXE static void load_matrices(uint32_t ax, uint32_t ay) {
    int32_t sx = sin_of(ax), cx = cos_of(ax), sy = sin_of(ay), cy = cos_of(ay);
    int32_t r[3][3];
    r[0][0] = cy;
    r[0][1] = (sy * sx) >> 12;
    r[0][2] = (sy * cx) >> 12;
    r[1][0] = 0;
    r[1][1] = cx;
    r[1][2] = -sx;
    r[2][0] = -sy;
    r[2][1] = (cy * sx) >> 12;
    r[2][2] = (cy * cx) >> 12;
    CTC2(pack(r[0][0], r[0][1]), 0);
    CTC2(pack(r[0][2], r[1][0]), 1);
    CTC2(pack(r[1][1], r[1][2]), 2);
    CTC2(pack(r[2][0], r[2][1]), 3);
    CTC2(pack(r[2][2], 0), 4);
    int32_t l[3];
    for (int j = 0; j < 3; j++)
        l[j] = (s_light[0] * r[0][j] + s_light[1] * r[1][j] + s_light[2] * r[2][j]) >> 12;
    CTC2(pack(l[0], l[1]), 8);
    CTC2(pack(l[2], 0), 9);
    CTC2(0, 10);
    CTC2(0, 11);
    CTC2(0, 12);
}

EXE static void gte_setup(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"(sr | 0x40000000u)); /* COP2 usable */
    CTC2(0, 5);
    CTC2(0, 6);
    CTC2(1024, 7); /* the cube sits 1024 units ahead */
    CTC2(0x300, 13);
    CTC2(0x300, 14);
    CTC2(0x300, 15); /* ambient light */
    CTC2(pack(4096, 0), 16);
    CTC2(pack(0, 4096), 17);
    CTC2(0, 18);
    CTC2(pack(4096, 0), 19);
    CTC2(0, 20); /* white light colour */
    CTC2(0, 21);
    CTC2(0, 22);
    CTC2(0, 23);
    CTC2(160u << 16, 24);
    CTC2(120u << 16, 25);
    CTC2(200, 26); /* projection plane distance */
    CTC2(0, 27);
    CTC2(0, 28);   /* no depth cue */
    CTC2(171, 29); /* a third of an eighth: OT index = average z / 8 */
    CTC2(0, 30);
}

EXE static void gpu_setup(void) {
    GP1 = 0x00000000u;         /* reset */
    GP1 = 0x06C60260u;         /* horizontal display range */
    GP1 = 0x07040010u;         /* vertical display range */
    GP1 = 0x08000001u;         /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000u;         /* show buffer 0 */
    GP1 = 0x03000000u;         /* display on */
    GP1 = 0x04000002u;         /* DMA to GP0 */
    DPCR = DPCR | 0x08000800u; /* channels 2 and 6 on */
    I_MASK = I_MASK | 1u;      /* vertical blank */
}

/* Draw environment of buffer b (at y = 256 b) and its clear, straight through GP0. */
EXE static void begin_frame(uint32_t b) {
    uint32_t y = b * 256;
    GP0 = 0xE1000400u; /* drawing into the displayed area allowed */
    GP0 = 0xE3000000u | (y << 10);
    GP0 = 0xE4000000u | 319u | ((y + 239) << 10);
    GP0 = 0xE5000000u | (y << 11);
    GP0 = 0x02401008u; /* fill with a dark blue */
    GP0 = y << 16;
    GP0 = (240u << 16) | 320u;
}

EXE static void clear_ot(uint32_t* ot) {
    REG(0x1F8010E0) = (uint32_t)&ot[OT_LEN - 1];
    REG(0x1F8010E4) = OT_LEN;
    REG(0x1F8010E8) = 0x11000002u;
    for (uint32_t spins = 0; (REG(0x1F8010E8) & 0x01000000u) && spins < 100000; spins++) {
    }
}

EXE static void send_ot(uint32_t* ot) {
    REG(0x1F8010A0) = (uint32_t)&ot[OT_LEN - 1];
    REG(0x1F8010A4) = 0;
    REG(0x1F8010A8) = 0x01000401u;
    for (uint32_t spins = 0; (REG(0x1F8010A8) & 0x01000000u) && spins < 100000; spins++) {
    }
}

EXE static uint32_t build_frame(uint32_t* ot, uint32_t* prims) {
    uint32_t drawn = 0;
    for (int t = 0; t < 12; t++) {
        const int16_t* v0 = s_verts[s_tris[t][0]];
        const int16_t* v1 = s_verts[s_tris[t][1]];
        const int16_t* v2 = s_verts[s_tris[t][2]];
        MTC2(pack(v0[0], v0[1]), 0);
        MTC2((uint32_t)(int32_t)v0[2], 1);
        MTC2(pack(v1[0], v1[1]), 2);
        MTC2((uint32_t)(int32_t)v1[2], 3);
        MTC2(pack(v2[0], v2[1]), 4);
        MTC2((uint32_t)(int32_t)v2[2], 5);
        COP2(0x0280030); /* RTPT */
        COP2(0x1400006); /* NCLIP */
        if ((int32_t)MFC2(24) <= 0) continue;
        COP2(0x158002D); /* AVSZ3 */
        uint32_t otz = MFC2(7);
        if (otz == 0 || otz >= OT_LEN) continue;
        uint32_t sxy0 = MFC2(12), sxy1 = MFC2(13), sxy2 = MFC2(14);
        const int16_t* n = s_normals[t >> 1];
        MTC2(pack(n[0], n[1]), 0);
        MTC2((uint32_t)(int32_t)n[2], 1);
        MTC2(s_colours[t >> 1] | 0x20000000u, 6);
        COP2(0x0E80413); /* NCDS */
        uint32_t rgb = MFC2(22) & 0xFFFFFFu;
        uint32_t* p = prims + drawn * 5;
        p[0] = (4u << 24) | (ot[otz] & 0xFFFFFFu);
        p[1] = 0x20000000u | rgb; /* flat triangle */
        p[2] = sxy0;
        p[3] = sxy1;
        p[4] = sxy2;
        ot[otz] = (uint32_t)p & 0xFFFFFFu;
        drawn++;
    }
    return drawn;
}

/* One exchange with the pad in port 1: the sixteen button bits, 1 for released. */
EXE static uint32_t sio_byte(uint32_t out) {
    uint32_t spins = 0;
    while (!(REG16(0x1F801044) & 1u) && spins++ < 2000) {
    }
    REG8(0x1F801040) = (uint8_t)out;
    spins = 0;
    while (!(REG16(0x1F801044) & 2u) && spins++ < 2000) {
    }
    return REG8(0x1F801040);
}

EXE static uint32_t read_pad1(void) {
    REG16(0x1F801048) = 0x000D;
    REG16(0x1F80104E) = 0x0088;
    REG16(0x1F80104A) = 0x0003; /* transmit, select port 1 */
    sio_byte(0x01);
    sio_byte(0x42);
    sio_byte(0x00);
    uint32_t lo = sio_byte(0x00);
    uint32_t hi = sio_byte(0x00);
    REG16(0x1F80104A) = 0;
    return lo | (hi << 8);
}

EXE static void wait_vblank(void) {
    volatile uint32_t* count = (volatile uint32_t*)TESTBIOS_VBLANKS;
    uint32_t seen = *count;
    for (uint32_t spins = 0; *count == seen && spins < 4000000; spins++) {
    }
}

/* The tone: one ADPCM block holding one period of a sine in 28 samples (filter 0, shift 0, so
   each nibble is the sample's top four bits), flagged to loop on itself. Played at pitch 0x1000
   (44,100 samples a second) it sounds at 44,100 / 28 = 1,575 Hz. */
static const uint8_t s_tone_block[16] EXE_DATA = {0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45,
                                                  0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED};
#define SPU(off) REG16(0x1F801C00u + (off))
#define TONE_ADDR 0x1000u /* in sound RAM, past the capture areas */

EXE static void tone_start(void) {
    SPU(0x1AA) = 0xC000; /* SPU on, unmuted, no transfer */
    SPU(0x1AC) = 0x0004; /* normal transfer */
    SPU(0x180) = 0x3FFF; /* main volume */
    SPU(0x182) = 0x3FFF;
    SPU(0x184) = 0; /* no reverb output */
    SPU(0x186) = 0;
    SPU(0x190) = 0; /* no pitch modulation, noise or echo */
    SPU(0x192) = 0;
    SPU(0x194) = 0;
    SPU(0x196) = 0;
    SPU(0x198) = 0;
    SPU(0x19A) = 0;
    SPU(0x1A6) = TONE_ADDR / 8;
    for (int i = 0; i < 16; i += 2)
        SPU(0x1A8) = (uint16_t)(s_tone_block[i] | (s_tone_block[i + 1] << 8));
    SPU(0x1AA) = 0xC010; /* manual write: the FIFO goes to sound RAM */
    SPU(0x1AA) = 0xC000;
    SPU(0x000) = 0x3FFF; /* voice 0: volume */
    SPU(0x002) = 0x3FFF;
    SPU(0x004) = 0x1000; /* pitch 1.0 */
    SPU(0x006) = TONE_ADDR / 8;
    SPU(0x00E) = TONE_ADDR / 8;
    SPU(0x008) = 0x000F; /* fastest attack, sustain at full level */
    SPU(0x00A) = 0x0000; /* sustain held, fastest release */
    SPU(0x188) = 1;      /* key on voice 0 */
    SPU(0x18A) = 0;
}

EXE static void tone_stop(void) {
    SPU(0x18C) = 1; /* key off voice 0 */
    SPU(0x18E) = 0;
}

EXE uint32_t demo_run(void) {
    uint32_t angle = 0, drawn = 0, pad = 0xFFFF;
    gte_setup();
    gpu_setup();
    tone_start();
    wait_vblank(); /* the frames start on a vertical blank, whatever setting up cost */
    for (uint32_t frame = 0; frame < DEMO_FRAMES; frame++) {
        if (frame == DEMO_TONE_FRAMES) tone_stop();
        uint32_t b = frame & 1;
        uint32_t* ot = (uint32_t*)OT_BASE + b * OT_LEN;
        uint32_t* prims = (uint32_t*)PRIM_BASE + b * 64;
        pad = read_pad1();
        if (pad & 0x4000u) angle++; /* Cross held pauses the turn */
        load_matrices(angle, angle * 2);
        clear_ot(ot);
        drawn = build_frame(ot, prims);
        begin_frame(b);
        send_ot(ot);
        wait_vblank();
        GP1 = 0x05000000u | ((b * 256) << 10); /* show what was just drawn */
    }
    REG(TESTBIOS_DEMO_RESULT) = (angle << 16) | (drawn << 8) | (pad & 0xFF);
    return drawn;
}
