/* Word access to the console's address space. On the console these are plain volatile accesses;
   a host build of the same program defines both first, so they go through the runtime's bus and
   the host test runs exactly the accesses the guest program makes. */
#ifndef GUEST_READ
#define GUEST_READ(a) (*(volatile unsigned int*)(a))
#define GUEST_WRITE(a, v) (*(volatile unsigned int*)(a) = (v))
#endif
