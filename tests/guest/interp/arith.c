/* Integer arithmetic in every multiply, divide and shift form the compiler has: 32- and 64-bit
   products (signed and unsigned), 32-bit quotients and remainders (by registers and by
   constants), and constant and variable shifts (logical and arithmetic, 32- and 64-bit). The
   toolchain's support library is built for a later MIPS, so 64-bit quotients stay out. */
#include <stdint.h>

static uint32_t arith_next(uint32_t* x) {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x;
}

static uint32_t mix(uint32_t h, uint32_t v) {
    return (h ^ v) * 0x01000193u;
}

int main(void) {
    uint32_t x = 0x9E3779B9u;
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < 64; i++) {
        const uint32_t ua = arith_next(&x), ub = arith_next(&x);
        const int32_t sa = (int32_t)ua, sb = (int32_t)ub;
        const uint32_t s = ub & 31;
        /* products */
        h = mix(h, ua * ub);
        const int64_t sp = (int64_t)sa * sb;
        const uint64_t up = (uint64_t)ua * ub;
        h = mix(h, (uint32_t)(sp >> 32));
        h = mix(h, (uint32_t)(up >> 32));
        h = mix(h, (uint32_t)up);
        /* 32-bit quotients; divisors never zero, and never the one overflowing quotient */
        const uint32_t ud = (ub >> (i & 15)) | 1;
        const int32_t sd = (sb >> (i & 15)) | 3;
        h = mix(h, ua / ud);
        h = mix(h, ua % ud);
        h = mix(h, (uint32_t)(sa / sd));
        h = mix(h, (uint32_t)(sa % sd));
        h = mix(h, ua / 10u + ua % 7u);
        h = mix(h, (uint32_t)(sa / 9 + sa % 5));
        /* shifts */
        h = mix(h, ua << s);
        h = mix(h, ua >> s);
        h = mix(h, (uint32_t)(sa >> s));
        h = mix(h, (ua << 7) ^ (ua >> 25) ^ (uint32_t)(sa >> 3));
        h = mix(h, (uint32_t)(up << (s + 5)) ^ (uint32_t)(up >> (s + 9)));
        h = mix(h, (uint32_t)(sp >> (s + 17)));
        /* comparisons and small constants */
        h = mix(h, (uint32_t)(sa < sb) + (ua < ub) * 2u + (sa < 100) * 4u + (ua < 100u) * 8u);
        h = mix(h, ((uint32_t)sa - (uint32_t)sb) ^ (ua | 0x1234u) ^ (ua & 0xF0F0u) ^ ~(ua | ub));
    }
    return (int)h;
}
