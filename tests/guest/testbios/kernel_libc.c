/* The standard C functions of the A0h table, as a C program calls them through the kernel. They
   follow the C library's definitions; rand is the console's generator. */
#include "testbios.h"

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
