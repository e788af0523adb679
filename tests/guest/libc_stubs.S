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
    a0call k_atof, 0x0B
    a0call k_strtoul, 0x0C
    a0call k_strtol, 0x0D
    a0call k_atob, 0x12
    a0call k_strtok, 0x23
    a0call k_strtod, 0x32
    a0call k_malloc, 0x33
    a0call k_free, 0x34
    a0call k_lsearch, 0x35
    a0call k_calloc, 0x37
    a0call k_realloc, 0x38
    a0call k_InitHeap, 0x39
    a0call k_printf, 0x3F

    .macro b0call name, number
    .globl \name
\name:
    li    $t2, 0xB0
    jr    $t2
    li    $t1, \number
    .endm
    b0call k_putchar, 0x3D
    b0call k_puts, 0x3F
    b0call k_GetC0Table, 0x56
    b0call k_GetB0Table, 0x57
