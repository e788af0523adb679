/* The standard C functions of the A0h table, as a C program calls them through the kernel. They
   follow the C library's definitions; rand is the console's generator. */
#include "testbios.h"

#include <stdarg.h>

typedef unsigned int size_k;

int kl_abs(int v) {
    return v < 0 ? -v : v;
}

int kl_atoi(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    int neg = 0;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    int v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (*s++ - '0');
    return neg ? -v : v;
}

char* kl_strcat(char* d, const char* s) {
    char* r = d;
    while (*d)
        d++;
    while ((*d++ = *s++) != 0) {
    }
    return r;
}

char* kl_strncat(char* d, const char* s, size_k n) {
    char* r = d;
    while (*d)
        d++;
    while (n-- && *s)
        *d++ = *s++;
    *d = 0;
    return r;
}

int kl_strcmp(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (unsigned char)*a - (unsigned char)*b;
}

int kl_strncmp(const char* a, const char* b, size_k n) {
    for (; n; n--, a++, b++) {
        if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
        if (!*a) break;
    }
    return 0;
}

char* kl_strcpy(char* d, const char* s) {
    char* r = d;
    while ((*d++ = *s++) != 0) {
    }
    return r;
}

char* kl_strncpy(char* d, const char* s, size_k n) {
    char* r = d;
    for (; n && *s; n--)
        *d++ = *s++;
    for (; n; n--)
        *d++ = 0;
    return r;
}

size_k kl_strlen(const char* s) {
    size_k n = 0;
    while (s[n])
        n++;
    return n;
}

char* kl_strchr(const char* s, int c) {
    for (;; s++) {
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

char* kl_strrchr(const char* s, int c) {
    const char* found = 0;
    for (;; s++) {
        if (*s == (char)c) found = s;
        if (!*s) return (char*)found;
    }
}

static int in_set(char c, const char* set) {
    for (; *set; set++)
        if (*set == c) return 1;
    return 0;
}

char* kl_strpbrk(const char* s, const char* set) {
    for (; *s; s++)
        if (in_set(*s, set)) return (char*)s;
    return 0;
}

size_k kl_strspn(const char* s, const char* set) {
    size_k n = 0;
    while (s[n] && in_set(s[n], set))
        n++;
    return n;
}

size_k kl_strcspn(const char* s, const char* set) {
    size_k n = 0;
    while (s[n] && !in_set(s[n], set))
        n++;
    return n;
}

char* kl_strstr(const char* s, const char* w) {
    if (!*w) return (char*)s;
    for (; *s; s++) {
        size_k k = 0;
        while (w[k] && s[k] == w[k])
            k++;
        if (!w[k]) return (char*)s;
    }
    return 0;
}

int kl_toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

int kl_tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

void* kl_memmove(void* dst, const void* src, size_k n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dst;
}

void kl_bcopy(const void* src, void* dst, size_k n) {
    kl_memmove(dst, src, n);
}

void kl_bzero(void* dst, size_k n) {
    unsigned char* d = dst;
    while (n--)
        *d++ = 0;
}

int kl_memcmp(const void* a, const void* b, size_k n) {
    const unsigned char *x = a, *y = b;
    for (; n; n--, x++, y++)
        if (*x != *y) return *x - *y;
    return 0;
}

void* kl_memchr(const void* s, int c, size_k n) {
    const unsigned char* p = s;
    for (; n; n--, p++)
        if (*p == (unsigned char)c) return (void*)p;
    return 0;
}

static uint32_t s_rand_next = 0x24040001u;

int kl_rand(void) {
    s_rand_next = s_rand_next * 1103515245u + 12345u;
    return (int)((s_rand_next >> 16) & 0x7FFFu);
}

void kl_srand(uint32_t seed) {
    s_rand_next = seed;
}

typedef int (*Compare)(const void*, const void*);

static void swap_bytes(unsigned char* a, unsigned char* b, size_k size) {
    while (size--) {
        unsigned char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Insertion sort: stable is not promised, only order. */
void kl_qsort(void* base, size_k count, size_k size, Compare cmp) {
    unsigned char* b = base;
    for (size_k i = 1; i < count; i++)
        for (size_k j = i; j > 0 && cmp(b + (j - 1) * size, b + j * size) > 0; j--)
            swap_bytes(b + (j - 1) * size, b + j * size, size);
}

void* kl_bsearch(const void* key, const void* base, size_k count, size_k size, Compare cmp) {
    const unsigned char* b = base;
    size_k lo = 0, hi = count;
    while (lo < hi) {
        size_k mid = lo + (hi - lo) / 2;
        int r = cmp(key, b + mid * size);
        if (r == 0) return (void*)(b + mid * size);
        if (r < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

static int is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int digit_of(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

/* strtoul's digits: base 0 takes 0x and 0 prefixes, and no digit leaves *end at the start. */
static uint32_t parse_unsigned(const char* s, char** end, int base, int* neg) {
    const char* start = s;
    while (is_space(*s))
        s++;
    *neg = 0;
    if (*s == '-' || *s == '+') *neg = *s++ == '-';
    if ((base == 0 || base == 16) && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        digit_of(s[2]) < 16) {
        s += 2;
        base = 16;
    } else if (base == 0) {
        base = *s == '0' ? 8 : 10;
    }
    uint32_t v = 0;
    const char* digits = s;
    while (digit_of(*s) < base)
        v = v * (uint32_t)base + (uint32_t)digit_of(*s++);
    if (end) *end = (char*)(s == digits ? start : s);
    return v;
}

uint32_t kl_strtoul(const char* s, char** end, int base) {
    int neg;
    uint32_t v = parse_unsigned(s, end, base, &neg);
    return neg ? 0u - v : v;
}

int kl_strtol(const char* s, char** end, int base) {
    int neg;
    uint32_t v = parse_unsigned(s, end, base, &neg);
    return neg ? -(int)v : (int)v;
}

/* The number at the start of src into *out; the characters after it are returned. */
char* kl_atob(const char* src, int* out) {
    char* end;
    *out = kl_strtol(src, &end, 10);
    return end;
}

static char* s_tok_next;

char* kl_strtok(char* s, const char* set) {
    if (!s) s = s_tok_next;
    if (!s) return 0;
    s += kl_strspn(s, set);
    if (!*s) {
        s_tok_next = s;
        return 0;
    }
    char* end = s + kl_strcspn(s, set);
    s_tok_next = *end ? end + 1 : end;
    *end = 0;
    return s;
}

/* 64-bit significands worked with constant shifts, adds and 32-bit divides only: the kernel has
   no floating-point unit and takes nothing from the compiler's library. */
typedef unsigned long long u64;

static u64 times_ten(u64 v) {
    return (v << 3) + (v << 1);
}

/* v / 10 with the remainder; v's halves go through 16 bits at a time. */
static u64 tenth(u64 v, uint32_t* rem) {
    uint32_t r = 0;
    u64 q = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        uint32_t chunk = (uint32_t)(v >> 48) & 0xFFFFu;
        v <<= 16;
        r = (r << 16) | chunk;
        q = (q << 16) | (r / 10u);
        r %= 10u;
    }
    *rem = r;
    return q;
}

/* The double nearest m x 10^scale (m > 0), as its bits: the significand is kept in 64 bits with
   the bits shifted out folded into its lowest, so rounding to 53 bits is to nearest even except
   where many steps of the power of ten come close to a half. */
static u64 decimal_bits(u64 m, int scale) {
    int e2 = 0;
    uint32_t sticky = 0;
    for (; scale > 0; scale--) {
        while (m >> 60) {
            sticky |= (uint32_t)m & 1u;
            m >>= 1;
            e2++;
        }
        m = times_ten(m);
        if (e2 > 1100) return 0x7FF0000000000000ull;
    }
    while (!(m >> 63)) {
        m <<= 1;
        e2--;
    }
    for (; scale < 0; scale++) {
        uint32_t r;
        m = tenth(m, &r);
        /* Brought back to 64 bits by the division's next bits. */
        while (!(m >> 63)) {
            r <<= 1;
            m = (m << 1) | (r >= 10u);
            if (r >= 10u) r -= 10u;
            e2--;
        }
        sticky |= r != 0;
        if (e2 < -1200) return 0;
    }
    m |= sticky;
    u64 mant = m >> 11;
    const uint32_t low = (uint32_t)m & 0x7FFu;
    if (low > 0x400u || (low == 0x400u && (mant & 1))) mant++;
    int biased = e2 + 11 + 52 + 1023;
    if (mant >> 53) {
        mant >>= 1;
        biased++;
    }
    if (biased >= 2047) return 0x7FF0000000000000ull;
    if (biased <= 0) return 0; /* too small for a normal double: taken as zero */
    return (u64)(uint32_t)biased << 52 | (mant & 0xFFFFFFFFFFFFFull);
}

/* Digits, a fraction and an exponent, as the C library reads them (no hex, inf or nan forms);
   nothing readable leaves *end at s and gives 0. */
double kl_strtod(const char* s, char** end) {
    const char* start = s;
    while (is_space(*s))
        s++;
    int neg = 0;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    u64 m = 0;
    int scale = 0, digits = 0;
    for (; *s >= '0' && *s <= '9'; s++, digits++)
        if (m < 100000000000000000ull)
            m = times_ten(m) + (uint32_t)(*s - '0');
        else
            scale++;
    if (*s == '.')
        for (s++; *s >= '0' && *s <= '9'; s++, digits++)
            if (m < 100000000000000000ull) {
                m = times_ten(m) + (uint32_t)(*s - '0');
                scale--;
            }
    union {
        double d;
        u64 bits;
    } v;
    v.bits = 0;
    if (!digits) {
        if (end) *end = (char*)start;
        return v.d;
    }
    if ((*s == 'e' || *s == 'E') &&
        ((s[1] >= '0' && s[1] <= '9') ||
         ((s[1] == '-' || s[1] == '+') && s[2] >= '0' && s[2] <= '9'))) {
        int eneg = 0, e = 0;
        s++;
        if (*s == '-' || *s == '+') eneg = *s++ == '-';
        for (; *s >= '0' && *s <= '9'; s++)
            if (e < 10000) e = e * 10 + (*s - '0');
        scale += eneg ? -e : e;
    }
    if (end) *end = (char*)s;
    if (m) v.bits = decimal_bits(m, scale);
    if (neg) v.bits |= 0x8000000000000000ull;
    return v.d;
}

double kl_atof(const char* s) {
    return kl_strtod(s, 0);
}

/* The heap: a free list in address order, each block headed by its size (the bytes after the
   head, a multiple of 8). Nothing is handed out before InitHeap. */
typedef struct Block {
    size_k size;
    struct Block* next; /* in the free list only */
} Block;
enum { kHead = sizeof(Block), kAlign = 8 };
static Block* s_free;

void kl_InitHeap(void* base, size_k size) {
    uint32_t at = ((uint32_t)base + kAlign - 1) & ~(uint32_t)(kAlign - 1);
    size_k skip = at - (uint32_t)base;
    s_free = 0;
    if (size < skip + kHead + kAlign) return;
    s_free = (Block*)at;
    s_free->size = (size - skip - kHead) & ~(size_k)(kAlign - 1);
    s_free->next = 0;
}

void* kl_malloc(size_k n) {
    if (n > 0x7FFFFFF0u) return 0;
    n = n ? (n + kAlign - 1) & ~(size_k)(kAlign - 1) : kAlign;
    for (Block** link = &s_free; *link; link = &(*link)->next) {
        Block* b = *link;
        if (b->size < n) continue;
        if (b->size >= n + kHead + kAlign) {
            Block* rest = (Block*)((uint8_t*)b + kHead + n);
            rest->size = b->size - n - kHead;
            rest->next = b->next;
            b->size = n;
            *link = rest;
        } else {
            *link = b->next;
        }
        return (uint8_t*)b + kHead;
    }
    return 0;
}

void kl_free(void* p) {
    if (!p) return;
    Block* b = (Block*)((uint8_t*)p - kHead);
    Block** link = &s_free;
    while (*link && *link < b)
        link = &(*link)->next;
    b->next = *link;
    *link = b;
    /* Joined with the free block after it, then with the one before. */
    if (b->next && (uint8_t*)b + kHead + b->size == (uint8_t*)b->next) {
        b->size += kHead + b->next->size;
        b->next = b->next->next;
    }
    if (link != &s_free) {
        Block* before = (Block*)((uint8_t*)link - __builtin_offsetof(Block, next));
        if ((uint8_t*)before + kHead + before->size == (uint8_t*)b) {
            before->size += kHead + b->size;
            before->next = b->next;
        }
    }
}

void* kl_calloc(size_k count, size_k size) {
    if (size && count > 0xFFFFFFFFu / size) return 0;
    void* p = kl_malloc(count * size);
    if (p) kl_bzero(p, count * size);
    return p;
}

void* kl_realloc(void* p, size_k n) {
    if (!p) return kl_malloc(n);
    if (!n) {
        kl_free(p);
        return 0;
    }
    Block* b = (Block*)((uint8_t*)p - kHead);
    if (b->size >= n) return p;
    void* q = kl_malloc(n);
    if (!q) return 0;
    kl_memmove(q, p, b->size);
    kl_free(p);
    return q;
}

/* The first of count elements equal to key by cmp, else 0; nothing is added. */
void* kl_lsearch(const void* key, const void* base, size_k count, size_k size, Compare cmp) {
    const unsigned char* b = base;
    for (size_k i = 0; i < count; i++)
        if (cmp(key, b + i * size) == 0) return (void*)(b + i * size);
    return 0;
}

/* The console output, kept where a test reads it back. */
void kl_putchar(int c) {
    volatile uint32_t* count = (volatile uint32_t*)TESTBIOS_TTY;
    uint32_t n = *count;
    if (n < TESTBIOS_TTY_BYTES) ((volatile char*)(TESTBIOS_TTY + 4))[n] = (char)c;
    *count = n + 1;
}

int kl_puts(const char* s) {
    while (*s)
        kl_putchar(*s++);
    kl_putchar('\n');
    return 1;
}

static int put_text(const char* s, int len, int width, int left, char pad) {
    int n = 0;
    for (; !left && len + n < width; n++)
        kl_putchar(pad);
    for (int i = 0; i < len; i++)
        kl_putchar(s[i]);
    for (; left && len + n < width; n++)
        kl_putchar(' ');
    return len + n;
}

/* %d %i %u %x %X %o %c %s %p %%, with the flags - 0 + and space, a width and a precision (either
   may be *); h and l are taken and change nothing, ints being 32 bits. Returns the characters
   written. */
int kl_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int total = 0;
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            kl_putchar(*fmt);
            total++;
            continue;
        }
        int left = 0, zero = 0, plus = 0, space = 0, width = 0, prec = -1;
        for (;; fmt++) {
            if (fmt[1] == '-')
                left = 1;
            else if (fmt[1] == '0')
                zero = 1;
            else if (fmt[1] == '+')
                plus = 1;
            else if (fmt[1] == ' ')
                space = 1;
            else
                break;
        }
        fmt++;
        if (*fmt == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = 1;
                width = -width;
            }
            fmt++;
        } else {
            while (*fmt >= '0' && *fmt <= '9')
                width = width * 10 + (*fmt++ - '0');
        }
        if (*fmt == '.') {
            fmt++;
            prec = 0;
            if (*fmt == '*') {
                prec = va_arg(ap, int);
                fmt++;
            } else {
                while (*fmt >= '0' && *fmt <= '9')
                    prec = prec * 10 + (*fmt++ - '0');
            }
        }
        while (*fmt == 'h' || *fmt == 'l')
            fmt++;
        char buf[16];
        const char* text = buf;
        int len = 0;
        char sign = 0;
        switch (*fmt) {
        case 'c':
            buf[0] = (char)va_arg(ap, int);
            len = 1;
            break;
        case 's':
            text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            while (text[len] && (prec < 0 || len < prec))
                len++;
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'p': {
            uint32_t v = va_arg(ap, uint32_t);
            uint32_t base = *fmt == 'o' ? 8 : (*fmt == 'x' || *fmt == 'X' || *fmt == 'p') ? 16 : 10;
            if ((*fmt == 'd' || *fmt == 'i') && (int)v < 0) {
                sign = '-';
                v = 0u - v;
            } else if (*fmt == 'd' || *fmt == 'i') {
                sign = plus ? '+' : space ? ' ' : 0;
            }
            const char* digits = *fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char rev[12];
            int n = 0;
            do {
                rev[n++] = digits[v % base];
                v /= base;
            } while (v);
            if (prec == 0 && n == 1 && rev[0] == '0') n = 0;
            if (*fmt == 'p') {
                buf[len++] = '0';
                buf[len++] = 'x';
            }
            if (sign) buf[len++] = sign;
            /* Zeros to the precision, or to the width when 0 is asked without one. */
            int want = prec >= 0 ? prec : (zero && !left ? width - len : 0);
            for (int k = n; k < want && len < (int)sizeof buf; k++)
                buf[len++] = '0';
            while (n && len < (int)sizeof buf)
                buf[len++] = rev[--n];
            break;
        }
        case '%':
            buf[0] = '%';
            len = 1;
            break;
        default:
            if (!*fmt) fmt--;
            continue;
        }
        total += put_text(text, len, width, left, ' ');
    }
    va_end(ap);
    return total;
}
