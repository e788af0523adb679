#pragma once
// The general registers by their assembler names, as the core tests' hand-assembled guest code
// names them: one definition for every file of the program, since its files compile in batches.
#include <cstdint>

constexpr uint32_t kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8, kT1 = 9, kT2 = 10,
                   kS0 = 16, kS1 = 17, kS3 = 19, kT9 = 25, kK0 = 26, kSp = 29, kRa = 31;
