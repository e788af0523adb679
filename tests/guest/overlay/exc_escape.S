# Guest code for escapes out of native calls through a real guest exception, placed at
# 0x80110000 by the test: an interrupt handler that acknowledges every line and calls a function
# the overlay loader runs natively, then returns from the exception; that function's own guest
# form; and the two ways its native form leaves the handler: a return from the exception reached
# through a call back into guest code, or a landing place a guest longjmp restores to.
# (Assembled with .set noreorder: each branch's delay slot is written out.)

# 0x000: the interrupt handler.
handler:
    lui   $k1, 0x1F80
    sw    $zero, 0x1070($k1)    # I_STAT: every line acknowledged
    lui   $t0, 0x8011
    ori   $t0, $t0, 0x0100
    jalr  $t0                   # the native function
    nop
# 0x018: where the handler goes on after the call, and where a guest longjmp lands.
landing:
    mfc0  $k0, $14              # EPC
    nop
    jr    $k0
    rfe

# 0x100: the function run natively; its guest form is a leaf that returns.
    .org  0x100
escaping:
    jr    $ra
    addiu $v0, $zero, 1

# 0x200: a return from the exception, reached by a call from native code.
    .org  0x200
return_from_exception:
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
