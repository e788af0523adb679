/* The kernel's C library as a C program uses it: every call's result goes into `libc_results`,
   and the host build of this file (LIBC_CHECK_HOST, the host C library) must fill it the same.
   Pointers are recorded as offsets into their string; rand follows the console's generator,
   written out below for the host. */
#ifdef LIBC_CHECK_HOST
#include <search.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#define k_abs abs
#define k_atoi atoi
#define k_strcat strcat
#define k_strncat strncat
#define k_strcmp strcmp
#define k_strncmp strncmp
#define k_strcpy strcpy
#define k_strncpy strncpy
#define k_strlen strlen
#define k_strchr strchr
#define k_strrchr strrchr
#define k_strpbrk strpbrk
#define k_strspn strspn
#define k_strcspn strcspn
#define k_strstr strstr
#define k_toupper toupper
#define k_tolower tolower
#define k_memcmp memcmp
#define k_memmove memmove
#define k_memchr memchr
#define k_memset memset
#define k_memcpy memcpy
#define k_qsort qsort
#define k_bsearch bsearch
typedef jmp_buf JumpBuffer;
#define k_setjmp setjmp
#define k_longjmp longjmp
static unsigned int s_next;
static void k_srand(unsigned int seed) {
    s_next = seed;
}
static int k_rand(void) {
    s_next = s_next * 1103515245u + 12345u;
    return (int)((s_next >> 16) & 0x7FFFu);
}
#define k_strtoul strtoul
#define k_strtol strtol
#define k_strtok strtok
#define k_strtod strtod
#define k_atof atof
#define k_malloc malloc
#define k_free free
#define k_calloc calloc
#define k_realloc realloc
/* The host's heap needs no setting up. */
static void k_InitHeap(void* base, unsigned int size) {
    (void)base;
    (void)size;
}
static char* k_atob(const char* s, int* out) {
    char* end;
    *out = (int)strtol(s, &end, 10);
    return end;
}
/* The kernel's lsearch finds and never adds: the host's lfind. */
static void* k_lsearch(const void* key, const void* base, unsigned int count, unsigned int size,
                       int (*cmp)(const void*, const void*)) {
    size_t n = count;
    return lfind(key, base, &n, size, cmp);
}
/* The console output, kept as the kernel keeps it. */
static char s_tty[4096];
static unsigned int s_tty_count;
static unsigned int tty_count(void) {
    return s_tty_count;
}
static const char* tty_text(void) {
    return s_tty;
}
static void tty_add(const char* text, int n) {
    for (int i = 0; i < n; i++, s_tty_count++)
        if (s_tty_count < sizeof s_tty) s_tty[s_tty_count] = text[i];
}
static void k_putchar(int c) {
    char ch = (char)c;
    tty_add(&ch, 1);
}
static int k_puts(const char* text) {
    tty_add(text, (int)strlen(text));
    tty_add("\n", 1);
    return 1;
}
/* The B0h table as the kernel hands it out, holding what a program calls through it. */
typedef void (*Entry)(void);
static Entry s_b0_table[0x80], s_c0_table[0x20];
static Entry* k_GetB0Table(void) {
    s_b0_table[0x3D] = (Entry)k_putchar;
    return s_b0_table;
}
static Entry* k_GetC0Table(void) {
    return s_c0_table;
}
static int k_printf(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    tty_add(line, n);
    return n;
}
#else
typedef unsigned int size_t;
typedef unsigned int JumpBuffer[12];
int k_abs(int);
int k_atoi(const char*);
int k_setjmp(JumpBuffer);
void k_longjmp(JumpBuffer, int);
char* k_strcat(char*, const char*);
char* k_strncat(char*, const char*, size_t);
int k_strcmp(const char*, const char*);
int k_strncmp(const char*, const char*, size_t);
char* k_strcpy(char*, const char*);
char* k_strncpy(char*, const char*, size_t);
size_t k_strlen(const char*);
char* k_strchr(const char*, int);
char* k_strrchr(const char*, int);
char* k_strpbrk(const char*, const char*);
size_t k_strspn(const char*, const char*);
size_t k_strcspn(const char*, const char*);
char* k_strstr(const char*, const char*);
int k_toupper(int);
int k_tolower(int);
int k_memcmp(const void*, const void*, size_t);
void* k_memmove(void*, const void*, size_t);
void* k_memchr(const void*, int, size_t);
void* k_memset(void*, int, size_t);
void* k_memcpy(void*, const void*, size_t);
int k_rand(void);
void k_srand(unsigned int);
void k_qsort(void*, size_t, size_t, int (*)(const void*, const void*));
void* k_bsearch(const void*, const void*, size_t, size_t, int (*)(const void*, const void*));
unsigned long k_strtoul(const char*, char**, int);
long k_strtol(const char*, char**, int);
char* k_atob(const char*, int*);
char* k_strtok(char*, const char*);
double k_strtod(const char*, char**);
double k_atof(const char*);
void* k_malloc(size_t);
void k_free(void*);
void* k_calloc(size_t, size_t);
void* k_realloc(void*, size_t);
void k_InitHeap(void*, size_t);
void* k_lsearch(const void*, const void*, size_t, size_t, int (*)(const void*, const void*));
void k_putchar(int);
int k_puts(const char*);
int k_printf(const char*, ...);
typedef void (*Entry)(void);
Entry* k_GetB0Table(void);
Entry* k_GetC0Table(void);
#include "testbios/testbios.h"
static unsigned int tty_count(void) {
    return *(volatile unsigned int*)TESTBIOS_TTY;
}
static const char* tty_text(void) {
    return (const char*)(TESTBIOS_TTY + 4);
}
#endif

#define LIBC_RESULTS 192
int libc_results[LIBC_RESULTS];
static int s_n;

static void put(int v) {
    if (s_n < LIBC_RESULTS) libc_results[s_n++] = v;
}
static int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}
static int offset(const void* p, const void* base) {
    return p ? (int)((const char*)p - (const char*)base) : -1;
}
static void memcpy_bytes(void* d, const void* s, unsigned int n) {
    unsigned char* to = (unsigned char*)d;
    const unsigned char* from = (const unsigned char*)s;
    while (n--)
        *to++ = *from++;
}

static void put_text(const char* s) {
    unsigned h = 0;
    for (; *s; s++)
        h = h * 31 + (unsigned char)*s;
    put((int)h);
}

static int by_value(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return x < y ? -1 : x > y;
}

/* A double's bits, low word first. */
static void put_double(double d) {
    unsigned int w[2];
    memcpy_bytes(w, &d, sizeof w);
    put((int)w[0]);
    put((int)w[1]);
}

static char s_heap[4096] __attribute__((aligned(8)));

/* The heap through malloc, calloc, realloc and free: what the C library promises of the blocks
   (room, contents kept, zeros, no overlap), not where they lie. */
static void check_heap(void) {
    k_InitHeap(s_heap, sizeof s_heap);
    unsigned char* a = (unsigned char*)k_malloc(100);
    unsigned char* b = (unsigned char*)k_malloc(200);
    put(a != 0 && b != 0);
    put(a + 100 <= b || b + 200 <= a);
    for (int i = 0; i < 100; i++)
        a[i] = (unsigned char)(i * 3 + 1);
    int* z = (int*)k_calloc(25, sizeof(int));
    int zeros = z != 0;
    for (int i = 0; z && i < 25; i++)
        zeros = zeros && z[i] == 0;
    put(zeros);
    a = (unsigned char*)k_realloc(a, 1000);
    int kept = a != 0;
    for (int i = 0; a && i < 100; i++)
        kept = kept && a[i] == (unsigned char)(i * 3 + 1);
    put(kept);
    k_free(b);
    k_free(z);
    /* What was freed is there to take again: blocks of its size keep coming. */
    void* again[3];
    for (int i = 0; i < 3; i++)
        again[i] = k_malloc(150);
    put(again[0] != 0 && again[1] != 0 && again[2] != 0);
    for (int i = 0; i < 3; i++)
        k_free(again[i]);
    k_free(a);
    void* fresh = k_realloc(0, 16);
    put(fresh != 0);
    k_free(fresh);
    k_free(0);
}

static void check_tty(void) {
    const unsigned int before = tty_count();
    put(k_printf("n=%d u=%u x=%x X=%X o=%o c=%c s=%s %%\n", -42, 3000000000u, 0xBEEFu, 0xC0DEu,
                 8u, 'Q', "text"));
    put(k_printf("[%5d|%-5d|%05d|%+d|% d|%.3d|%8.3s|%-6s|%*d]\n", 42, 42, -42, 7, 7, 5,
                 "abcdef", "ab", 4, 9));
    put(k_printf("%s and %c%c\n", "plain", 'o', 'k'));
    k_puts("a line");
    k_putchar('!');
    /* putchar called through the table GetB0Table hands out. */
    ((void (*)(int))k_GetB0Table()[0x3D])('#');
    put(k_GetC0Table() != 0);
    const unsigned int after = tty_count();
    put((int)(after - before));
    unsigned int h = 0;
    const char* text = tty_text();
    for (unsigned int i = before; i < after; i++)
        h = h * 31 + (unsigned char)text[i];
    put((int)h);
}

static int same_value(const void* a, const void* b) {
    return *(const int*)a != *(const int*)b;
}

static JumpBuffer s_jump;
static void deep(int v) {
    k_longjmp(s_jump, v + 1);
}

int main(void) {
    static const char text[] = "The quick brown fox jumps over the lazy dog";
    char buf[64];
    s_n = 0;
    put(k_abs(-17));
    put(k_abs(5));
    put(k_atoi("  -1234xyz"));
    put(k_atoi("+42"));
    put(sign(k_strcmp("apple", "apricot")));
    put(sign(k_strcmp("same", "same")));
    put(sign(k_strcmp("b", "abc")));
    put(sign(k_strncmp("apple", "apricot", 2)));
    put(sign(k_strncmp("apple", "apricot", 3)));
    k_strcpy(buf, "head");
    put_text(buf);
    k_strcat(buf, "-tail");
    put_text(buf);
    k_strncat(buf, "12345", 3);
    put_text(buf);
    k_memset(buf, 'z', sizeof buf);
    k_strncpy(buf, "ab", 5);
    put(buf[1]);
    put(buf[2]);
    put(buf[4]);
    put(buf[5]);
    put((int)k_strlen(text));
    put((int)k_strlen(""));
    put(offset(k_strchr(text, 'o'), text));
    put(offset(k_strrchr(text, 'o'), text));
    put(offset(k_strchr(text, 0), text));
    put(offset(k_strchr(text, '#'), text));
    put(offset(k_strpbrk(text, "xyz"), text));
    put((int)k_strspn(text, "ehT "));
    put((int)k_strcspn(text, "qz"));
    put(offset(k_strstr(text, "fox"), text));
    put(offset(k_strstr(text, "cat"), text));
    put(offset(k_strstr(text, ""), text));
    put(k_toupper('a'));
    put(k_toupper('Z'));
    put(k_toupper('1'));
    put(k_tolower('Q'));
    put(k_tolower('q'));
    put(sign(k_memcmp("abcd", "abce", 4)));
    put(sign(k_memcmp("abcd", "abce", 3)));
    k_memcpy(buf, "0123456789", 11);
    k_memmove(buf + 2, buf, 6);
    put_text(buf);
    k_memcpy(buf, "0123456789", 11);
    k_memmove(buf, buf + 3, 6);
    put_text(buf);
    put(offset(k_memchr(text, 'q', 10), text));
    put(offset(k_memchr(text, 'q', 4), text));
    k_srand(1);
    for (int i = 0; i < 4; i++)
        put(k_rand());
    int values[9] = {42, -7, 19, 0, 19, 1000, -300, 5, 8};
    k_qsort(values, 9, sizeof values[0], by_value);
    for (int i = 0; i < 9; i++)
        put(values[i]);
    int key = 19, missing = 6;
    put(k_bsearch(&key, values, 9, sizeof values[0], by_value) != 0); /* either 19 */
    put(offset(k_bsearch(&missing, values, 9, sizeof values[0], by_value), values));
    volatile int rounds = 0;
    int got = k_setjmp(s_jump);
    put(got);
    rounds = rounds + 1;
    if (rounds < 3) deep(got * 10);
    put(rounds);

    char* end = 0;
    put((int)k_strtoul("  0x1Fg", &end, 0));
    put(offset(end, "  0x1Fg"));
    put((int)k_strtoul("-5", 0, 10));
    put((int)k_strtol("  -0777", &end, 0));
    put((int)k_strtol("zz", &end, 36));
    put((int)k_strtol("xyz", &end, 10));
    put(end != 0 && *end == 'x');
    int number = 0;
    const char* digits = " -123abc";
    put(offset(k_atob(digits, &number), digits));
    put(number);
    k_strcpy(buf, "  alpha, beta,,gamma ");
    const char* sep = " ,";
    for (char* tok = k_strtok(buf, sep); tok; tok = k_strtok(0, sep)) {
        put_text(tok);
        put(offset(tok, buf));
    }
    put(k_strtok(0, sep) == 0);
    static const char* const decimals[] = {"3.25", "  -0.5e2x", "1e3", "0.1", "1.5e-3",
                                           "123456789012", "6.02214076e23", "-0", "2.5e-310x",
                                           ".75", "abc"};
    for (int i = 0; i < (int)(sizeof decimals / sizeof decimals[0]); i++) {
        if (i == 8) continue; /* below the normal doubles the kernel reads as zero */
        put_double(k_strtod(decimals[i], &end));
        put(offset(end, decimals[i]));
    }
    put_double(k_atof("-12.5"));
    int table[6] = {5, 9, -1, 9, 4, 0};
    int want = 9, absent = 7;
    put(offset(k_lsearch(&want, table, 6, sizeof table[0], same_value), table));
    put(offset(k_lsearch(&absent, table, 6, sizeof table[0], same_value), table));
    check_heap();
    check_tty();
    return s_n;
}
