/* Two loops a game runs while it waits: a wait that polls a flag in RAM while a countdown runs
   down (the shape the idle skip recognises), and a loop doing real work with a store in every
   iteration. Root counter 0 is armed with a target interrupt first (enabled in I_MASK, never
   taken: interrupts stay off in SR), so the wait has a device event ahead of it. The counter
   and I_STAT read at the end show the guest's view of the clock. */
#define IO(a) (*(volatile unsigned int*)(a))
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define T0_COUNT 0x1F801100u
#define T0_MODE 0x1F801104u
#define T0_TARGET 0x1F801108u

/* Set by the host test before the run (initialised, so .data, which start-up leaves alone). */
volatile unsigned int guest_mode = 0xFFFFFFFFu; /* 0 wait, 1 work, 2 wait with two checks */
volatile unsigned int guest_count = 20000;
volatile unsigned int guest_target = 0xC000;

volatile unsigned int guest_flag; /* nothing ever sets it: the countdown ends the wait */
unsigned int guest_out[8];

/* Both conditions folded into one test, so each iteration passes one branch: one interrupt
   check point per iteration, as in a tight wait of a game. */
static unsigned int wait_for_flag(unsigned int n) {
    do
        n--;
    while ((guest_flag | (n == 0)) == 0);
    return n;
}

/* The bundled demo's wait for the next vertical blank, with its fixed bound (the compiler counts
   it down): the flag's test and the bound's are two branches, so an iteration passes two check
   points. */
static unsigned int wait_two_checks(void) {
    unsigned int seen = guest_flag, spins;
    for (spins = 0; guest_flag == seen && spins < 40000; spins++) {
    }
    return seen;
}

static unsigned int work(unsigned int n) {
    unsigned int i, sum = 0;
    for (i = 0; i < n; i++) {
        guest_out[4 + (i & 3)] += i ^ sum;
        sum += guest_out[4 + ((i + 1) & 3)];
    }
    return sum;
}

int main(void) {
    unsigned int result;
    IO(T0_TARGET) = guest_target;
    IO(T0_MODE) = 0x10; /* interrupt at the target, system clock */
    IO(I_MASK) = 1u << 4;
    result = guest_mode == 0   ? wait_for_flag(guest_count)
             : guest_mode == 1 ? work(guest_count)
                               : wait_two_checks();
    guest_out[0] = result;
    guest_out[1] = IO(T0_COUNT);
    guest_out[2] = IO(I_STAT);
    return (int)result;
}
