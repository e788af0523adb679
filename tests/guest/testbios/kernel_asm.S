# Kernel routines in RAM: the exception handler and the A0h/B0h/C0h call dispatchers.
    .set noreorder
    .set noat
    .text

# The registers a jump buffer holds, each stored or loaded by `op`: ra, sp, fp, s0..s7, gp.
    .macro jump_buffer op
    \op    $ra, 0($a0)
    \op    $sp, 4($a0)
    \op    $fp, 8($a0)
    \op    $s0, 12($a0)
    \op    $s1, 16($a0)
    \op    $s2, 20($a0)
    \op    $s3, 24($a0)
    \op    $s4, 28($a0)
    \op    $s5, 32($a0)
    \op    $s6, 36($a0)
    \op    $s7, 40($a0)
    \op    $gp, 44($a0)
    .endm

# Saves the interrupted thread in its control block, lets the C side handle the cause (which may
# pick another thread), then resumes the current thread by RFE.
    .globl exception_handler
exception_handler:
    lui   $k0, %hi(g_current_tcb)
    lw    $k0, %lo(g_current_tcb)($k0)
    nop
    sw    $1, 12($k0)
    sw    $2, 16($k0)
    sw    $3, 20($k0)
    sw    $4, 24($k0)
    sw    $5, 28($k0)
    sw    $6, 32($k0)
    sw    $7, 36($k0)
    sw    $8, 40($k0)
    sw    $9, 44($k0)
    sw    $10, 48($k0)
    sw    $11, 52($k0)
    sw    $12, 56($k0)
    sw    $13, 60($k0)
    sw    $14, 64($k0)
    sw    $15, 68($k0)
    sw    $16, 72($k0)
    sw    $17, 76($k0)
    sw    $18, 80($k0)
    sw    $19, 84($k0)
    sw    $20, 88($k0)
    sw    $21, 92($k0)
    sw    $22, 96($k0)
    sw    $23, 100($k0)
    sw    $24, 104($k0)
    sw    $25, 108($k0)
    sw    $28, 120($k0)
    sw    $29, 124($k0)
    sw    $30, 128($k0)
    sw    $31, 132($k0)
    mfhi  $t0
    sw    $t0, 140($k0)
    mflo  $t0
    sw    $t0, 144($k0)
    mfc0  $t0, $14
    sw    $t0, 136($k0)
    mfc0  $t0, $12
    sw    $t0, 148($k0)
    mfc0  $t0, $13
    sw    $t0, 152($k0)
    lui   $sp, %hi(g_exception_stack + 1024)
    addiu $sp, $sp, %lo(g_exception_stack + 1024)
    mfc0  $a0, $13
    jal   exception_dispatch
    nop
    bnez  $v0, leave_through_hook
    nop

# ReturnFromException (B0h 17h): resumes the current thread from its control block. A program's
# own interrupt handler, entered through the hook, leaves by it.
    .globl return_from_exception
return_from_exception:
    lui   $k0, %hi(g_current_tcb)
    lw    $k0, %lo(g_current_tcb)($k0)
    nop
    lw    $t0, 140($k0)
    nop
    mthi  $t0
    lw    $t0, 144($k0)
    nop
    mtlo  $t0
    lw    $1, 12($k0)
    lw    $2, 16($k0)
    lw    $3, 20($k0)
    lw    $4, 24($k0)
    lw    $5, 28($k0)
    lw    $6, 32($k0)
    lw    $7, 36($k0)
    lw    $8, 40($k0)
    lw    $9, 44($k0)
    lw    $10, 48($k0)
    lw    $11, 52($k0)
    lw    $12, 56($k0)
    lw    $13, 60($k0)
    lw    $14, 64($k0)
    lw    $15, 68($k0)
    lw    $16, 72($k0)
    lw    $17, 76($k0)
    lw    $18, 80($k0)
    lw    $19, 84($k0)
    lw    $20, 88($k0)
    lw    $21, 92($k0)
    lw    $22, 96($k0)
    lw    $23, 100($k0)
    lw    $24, 104($k0)
    lw    $25, 108($k0)
    lw    $28, 120($k0)
    lw    $29, 124($k0)
    lw    $30, 128($k0)
    lw    $31, 132($k0)
    lw    $k0, 136($k0)
    nop
    jr    $k0
    rfe

# The hook a program set with HookEntryInt (B0h 19h), returned in v0 by the dispatch: entered as
# a longjmp to its buffer would, returning 1. The interrupted thread's registers stay in its
# control block until the program's handler calls ReturnFromException.
leave_through_hook:
    move  $a0, $v0
    jump_buffer lw
    jr    $ra
    li    $v0, 1

# Function number in t1; the tables hold one routine per number.
    .globl a0_dispatch
a0_dispatch:
    lui   $t0, %hi(a0_table)
    addiu $t0, $t0, %lo(a0_table)
    b     call_through_table
    andi  $t1, $t1, 0xFF
    .globl b0_dispatch
b0_dispatch:
    lui   $t0, %hi(b0_table)
    addiu $t0, $t0, %lo(b0_table)
    b     call_through_table
    andi  $t1, $t1, 0x7F
    .globl c0_dispatch
c0_dispatch:
    lui   $t0, %hi(c0_table)
    addiu $t0, $t0, %lo(c0_table)
    andi  $t1, $t1, 0x1F
call_through_table:
    sll   $t2, $t1, 2
    addu  $t0, $t0, $t2
    lw    $t0, 0($t0)
    nop
    jr    $t0
    nop

# ChangeThread's switch is made by the exception handler: SYSCALL with a0 = 3, a1 = the block.
    .globl change_thread_syscall
change_thread_syscall:
    move  $a1, $a0
    li    $a0, 3
    syscall
    jr    $ra
    nop


# setjmp (A0h 13h): the registers into the buffer at a0; returns 0.
    .globl kl_setjmp
kl_setjmp:
    jump_buffer sw
    jr    $ra
    move  $v0, $zero

# longjmp (A0h 14h): back to where the buffer at a0 was set, setjmp returning a1.
    .globl kl_longjmp
kl_longjmp:
    jump_buffer lw
    jr    $ra
    move  $v0, $a1

# Exec (A0h 43h): runs an executable already in memory, given the parameters of its header at a0
# (pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size, then where the
# caller's sp, fp, gp, ra and s0 are kept), with a1 and a2 as its argc and argv: clears its BSS,
# gives it its own stack when the header names one, and returns 1 when it returns.
    .globl kl_exec
kl_exec:
    sw    $sp, 0x28($a0)
    sw    $fp, 0x2C($a0)
    sw    $gp, 0x30($a0)
    sw    $ra, 0x34($a0)
    sw    $s0, 0x38($a0)
    move  $s0, $a0
    lw    $t0, 0x18($a0)
    lw    $t1, 0x1C($a0)
    nop
1:  blez  $t1, 2f
    addiu $t1, $t1, -4
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  lw    $t0, 0x20($s0)
    lw    $t1, 0x24($s0)
    beqz  $t0, 3f
    nop
    addu  $sp, $t0, $t1
    move  $fp, $sp
3:  lw    $gp, 4($s0)
    lw    $t0, 0($s0)
    move  $a0, $a1
    jalr  $t0
    move  $a1, $a2
    lw    $sp, 0x28($s0)
    lw    $fp, 0x2C($s0)
    lw    $gp, 0x30($s0)
    lw    $ra, 0x34($s0)
    lw    $s0, 0x38($s0)
    jr    $ra
    li    $v0, 1

# Runs a program from its entry (a0) on its own stack (a1, also its frame pointer) with its gp
# (a2), as the console starts one, and returns what it returns. The kernel's registers wait in
# kernel data meanwhile: the program's stack may lie anywhere in user RAM, and the kernel's own
# stack (reset.S) lies below the user area.
    .globl exe_call
exe_call:
    lui   $t0, %hi(s_exe_saved)
    addiu $t0, $t0, %lo(s_exe_saved)
    sw    $ra, 0($t0)
    sw    $sp, 4($t0)
    sw    $fp, 8($t0)
    sw    $gp, 12($t0)
    sw    $s0, 16($t0)
    sw    $s1, 20($t0)
    sw    $s2, 24($t0)
    sw    $s3, 28($t0)
    sw    $s4, 32($t0)
    sw    $s5, 36($t0)
    sw    $s6, 40($t0)
    sw    $s7, 44($t0)
    move  $sp, $a1
    move  $fp, $a1
    jalr  $a0
    move  $gp, $a2
    lui   $t0, %hi(s_exe_saved)
    addiu $t0, $t0, %lo(s_exe_saved)
    lw    $ra, 0($t0)
    lw    $sp, 4($t0)
    lw    $fp, 8($t0)
    lw    $gp, 12($t0)
    lw    $s0, 16($t0)
    lw    $s1, 20($t0)
    lw    $s2, 24($t0)
    lw    $s3, 28($t0)
    lw    $s4, 32($t0)
    lw    $s5, 36($t0)
    lw    $s6, 40($t0)
    lw    $s7, 44($t0)
    jr    $ra
    nop

    .bss
    .align 2
s_exe_saved:
    .space 48
