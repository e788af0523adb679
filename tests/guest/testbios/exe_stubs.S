# The EXE's header and its calls into the kernel through the A0h/B0h/C0h vectors.
    .set noreorder
    .section .exe.header, "a"
    .ascii "PS-X EXE"
    .word 0, 0
    .word exe_main                 # pc0
    .word 0                        # gp0
    .word __exe_start              # t_addr
    .word __exe_size               # t_size
    .word 0, 0, 0, 0
    .word 0x801FFF00, 0            # stack
    .space 0x800 - 0x38

    .section .exe.text, "ax"
    .macro kcall name, vector, number
    .globl \name
\name:
    li    $t2, \vector
    jr    $t2
    li    $t1, \number
    .endm
    kcall k_memcpy, 0xA0, 0x2A
    kcall k_open_thread, 0xB0, 0x0E
    kcall k_change_thread, 0xB0, 0x10
    kcall k_change_clear_rcnt, 0xC0, 0x0A
