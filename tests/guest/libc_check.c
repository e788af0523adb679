/* The kernel's C library as a C program uses it: every call's result goes into `libc_results`,
   and the host build of this file (LIBC_CHECK_HOST, the host C library) must fill it the same.
   Pointers are recorded as offsets into their string; rand follows the console's generator,
   written out below for the host. */
#ifdef LIBC_CHECK_HOST
#include <setjmp.h>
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
#endif

#define LIBC_RESULTS 96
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
    return s_n;
}
