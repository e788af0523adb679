/* Control flow compiled C reaches through registers: dense and sparse switches (jump tables),
   arrays of code pointers, callbacks handed to a routine, a tail call through a code pointer and
   a callback kept in a constant structure. Built twice, at -O2 and -Os (SHAPES_MAIN names each
   build's entry), and run from RAM after the reset code copies it there. Nothing here is a seed
   of the generator's description: it must find every target itself. */
typedef unsigned int uint32_t;
typedef int int32_t;

#define NOINLINE __attribute__((noinline, noclone))

/* Results of each build, filled by SHAPES_MAIN, compared by the boot test (bigbios.ld gives
   each build's its own fixed place in RAM). The same file built for the host gives the values
   expected. */
#ifdef __mips__
#define RESULTS_SECTION __attribute__((section(".results")))
#else
#define RESULTS_SECTION
#endif
extern uint32_t SHAPES_RESULTS[16];
RESULTS_SECTION uint32_t SHAPES_RESULTS[16];

/* A value the compiler cannot see through, so that every shape stays in the code. */
static volatile uint32_t s_opaque;

static NOINLINE uint32_t dense(uint32_t op, uint32_t a, uint32_t b) {
    switch (op) {
    case 0:
        return a + b;
    case 1:
        return a - b;
    case 2:
        return a ^ b;
    case 3:
        return a | (b << 3);
    case 4:
        return a & ~b;
    case 5:
        return (a >> 2) + b * 5;
    case 6:
        return a * 9 - b;
    case 7:
        return (a << 4) ^ (b >> 1);
    case 8:
        return a + 0x1234;
    case 9:
        return b - 0x777;
    case 10:
        return a * b + 1;
    case 11:
        return (a | 1) * 3;
    default:
        return 0xDEAD;
    }
}

/* Cases from 100: the index is biased before its bounds check. */
static NOINLINE uint32_t biased(uint32_t code, uint32_t x) {
    switch (code) {
    case 100:
        x += 11;
        break;
    case 101:
        x ^= 0x55;
        break;
    case 102:
        x = x * 7 + 1;
        break;
    case 103:
        x >>= 1;
        break;
    case 104:
        x -= 3;
        break;
    case 105:
        x = ~x;
        break;
    case 106:
        x += x >> 3;
        break;
    case 107:
        x *= 13;
        break;
    default:
        x = 0;
        break;
    }
    return x;
}

/* Sparse: far-apart cases the compiler splits into compares around a cluster it tables. */
static NOINLINE uint32_t sparse(uint32_t key, uint32_t x) {
    switch (key) {
    case 3:
        return x + 1;
    case 17:
        return x * 2;
    case 40:
        return x + 40;
    case 41:
        return x ^ 41;
    case 42:
        return x - 42;
    case 43:
        return x * 43;
    case 44:
        return x >> 4;
    case 45:
        return x | 45;
    case 46:
        return x + (x << 2);
    case 900:
        return x * 900;
    case 5000:
        return x - 5000;
    case 70000:
        return x ^ 70000;
    default:
        return x;
    }
}

/* A little state machine: a switch in a loop, its cases jumping back to the loop. */
static NOINLINE uint32_t machine(const unsigned char* program, uint32_t n) {
    uint32_t acc = 1, i = 0;
    while (i < n) {
        switch (program[i]) {
        case 0:
            acc += 3;
            break;
        case 1:
            acc *= 5;
            break;
        case 2:
            acc ^= acc >> 3;
            break;
        case 3:
            acc -= 7;
            break;
        case 4:
            i++;
            break; /* skip the next byte */
        case 5:
            acc = (acc << 1) | 1;
            break;
        case 6:
            return acc + 0x600;
        default:
            acc += program[i];
            break;
        }
        i++;
    }
    return acc;
}

static NOINLINE uint32_t op_add(uint32_t a, uint32_t b) {
    return a + b;
}
static NOINLINE uint32_t op_sub(uint32_t a, uint32_t b) {
    return a - b;
}
static NOINLINE uint32_t op_mul(uint32_t a, uint32_t b) {
    return a * b;
}
static NOINLINE uint32_t op_xor(uint32_t a, uint32_t b) {
    return a ^ b;
}
static NOINLINE uint32_t op_rot(uint32_t a, uint32_t b) {
    return (a << (b & 31)) | (a >> (-b & 31));
}

/* An array of code pointers, called by index. */
static uint32_t (*const s_ops[5])(uint32_t, uint32_t) = {op_add, op_sub, op_mul, op_xor, op_rot};

static NOINLINE uint32_t run_ops(uint32_t seed) {
    uint32_t acc = seed;
    for (uint32_t i = 0; i < 20; i++)
        acc = s_ops[(acc + i) % 5](acc, i + 3);
    return acc;
}

/* A tail call through the array: the jump leaves by a register without a bounds check. */
static NOINLINE uint32_t tail_op(uint32_t which, uint32_t a, uint32_t b) {
    return s_ops[which & 3](a, b);
}

static NOINLINE uint32_t cb_square(uint32_t x) {
    return x * x;
}
static NOINLINE uint32_t cb_triple(uint32_t x) {
    return x * 3 + 1;
}
static NOINLINE uint32_t cb_halve(uint32_t x) {
    return x >> 1;
}

/* Callbacks handed in as arguments: their addresses are built in the caller's code. */
static NOINLINE uint32_t apply(uint32_t (*cb)(uint32_t), uint32_t n, uint32_t x) {
    for (uint32_t i = 0; i < n; i++)
        x = cb(x) + i;
    return x;
}

/* A callback kept in a constant structure, as a driver table would hold it. */
struct handler {
    uint32_t id;
    uint32_t (*fn)(uint32_t);
    uint32_t bias;
};
static NOINLINE uint32_t cb_mix(uint32_t x) {
    return (x ^ 0xA5A5) + (x >> 5);
}
static const struct handler s_handlers[2] = {{7, cb_mix, 3}, {9, cb_triple, 11}};

static NOINLINE uint32_t run_handlers(uint32_t x) {
    for (uint32_t i = 0; i < 2; i++)
        x = s_handlers[i].fn(x + s_handlers[i].bias) ^ s_handlers[i].id;
    return x;
}

/* Products whose operands change magnitude from pass to pass, so that the multiplier's latency,
   and with it the stall of the read that follows, differs between passes of the same loop. */
static NOINLINE uint32_t mul_stalls(uint32_t seed) {
    uint32_t v[16];
    for (uint32_t i = 0; i < 16; i++)
        v[i] = seed = seed * 1103515245u + 12345u;
    uint32_t acc = 1;
    for (uint32_t pass = 0; pass < 4; pass++)
        for (uint32_t i = 0; i < 16; i++) {
            const uint32_t a = (i + pass) % 3 == 0 ? v[i] : v[i] >> (8 + 4 * (i & 3));
            acc = acc * 5 + a * (a | 1);
        }
    return acc;
}

/* Assembly: an unconditional branch over words of data the routine then reads. */
extern uint32_t literal_sum(uint32_t x);

uint32_t SHAPES_MAIN(void) {
    static const unsigned char program[] = {0, 1, 2, 4, 9, 3, 5, 7, 2, 1, 0, 5, 6};
    uint32_t* r = SHAPES_RESULTS;
    const uint32_t k = s_opaque;
    uint32_t acc = 0;
    for (uint32_t op = 0; op < 14; op++)
        acc = acc * 31 + dense(op + k, 1000 + op, 77 - op);
    r[0] = acc;
    acc = 0;
    for (uint32_t c = 98; c < 110; c++)
        acc = acc * 17 + biased(c + k, c * 3);
    r[1] = acc;
    static const uint32_t keys[] = {0, 3, 17, 39, 40, 43, 46, 47, 900, 901, 5000, 70000};
    acc = 0;
    for (uint32_t i = 0; i < sizeof keys / sizeof keys[0]; i++)
        acc = acc * 13 + sparse(keys[i] + k, i + 100);
    r[2] = acc;
    r[3] = machine(program, sizeof program);
    r[4] = run_ops(5 + k);
    r[5] = tail_op(1 + k, 50, 8) + tail_op(2 + k, 6, 7) + tail_op(3 + k, 0xF0, 0x0F);
    r[6] = apply(cb_square, 3, 3 + k) + apply(cb_triple, 5, 2) + apply(cb_halve, 4, 1000);
    r[7] = run_handlers(100 + k);
    r[8] = literal_sum(0x100 + k);
    r[9] = mul_stalls(0x1234 + k);
    uint32_t sum = 0;
    for (int i = 0; i < 9; i++)
        sum = sum * 3 + r[i];
    return sum;
}
