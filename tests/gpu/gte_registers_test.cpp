#include "gpu/gte.h"

#include <gtest/gtest.h>

TEST(GteRegisters, Placeholder) { SUCCEED(); }
