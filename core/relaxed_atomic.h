#pragma once
/* Words that the watchdog and sampler threads read while the emulation thread writes them.
   The emulation thread is the only writer; the readers treat what they see as advisory, so a
   relaxed load or store (a plain move on x86-64) is all the ordering they need. */

#define PSX_RELAXED_LOAD(ptr) __atomic_load_n((ptr), __ATOMIC_RELAXED)
#define PSX_RELAXED_STORE(ptr, value) __atomic_store_n((ptr), (value), __ATOMIC_RELAXED)
