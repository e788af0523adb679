# The C library calls of libc_check.c, through the kernel's A0h vector.
    .set noreorder
    .text
    .macro a0call name, number
    .globl \name
\name:
    li    $t2, 0xA0
    jr    $t2
    li    $t1, \number
    .endm
    a0call k_abs, 0x0E
    a0call k_atoi, 0x10
    a0call k_setjmp, 0x13
    a0call k_longjmp, 0x14
    a0call k_strcat, 0x15
    a0call k_strncat, 0x16
    a0call k_strcmp, 0x17
    a0call k_strncmp, 0x18
    a0call k_strcpy, 0x19
    a0call k_strncpy, 0x1A
    a0call k_strlen, 0x1B
    a0call k_strchr, 0x1E
    a0call k_strrchr, 0x1F
    a0call k_strpbrk, 0x20
    a0call k_strspn, 0x21
    a0call k_strcspn, 0x22
    a0call k_strstr, 0x24
    a0call k_toupper, 0x25
    a0call k_tolower, 0x26
    a0call k_memcmp, 0x2D
    a0call k_memmove, 0x2C
    a0call k_memchr, 0x2E
    a0call k_memset, 0x2B
    a0call k_memcpy, 0x2A
    a0call k_rand, 0x2F
    a0call k_srand, 0x30
    a0call k_qsort, 0x31
    a0call k_bsearch, 0x36
