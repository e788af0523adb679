#pragma once
// Low-level file writing shared by the launcher model's writers.
#include <stddef.h>

// Writes every byte to the descriptor; a write that comes up short is a failure.
bool lm_write_all(int fd, const void* data, size_t size);
