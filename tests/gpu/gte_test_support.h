#pragma once
// A zeroed CPU record and small helpers for driving the GTE through its public entry points.
#include <gtest/gtest.h>

#include "core/cpu/cpu_state.h"
#include "core/cpu/gte/gte.h"

class GteTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void data(uint32_t reg, uint32_t value) { gte_write_data(&cpu, reg, value); }
    void ctrl(uint32_t reg, uint32_t value) { gte_write_ctrl(&cpu, reg, value); }
    uint32_t data(uint32_t reg) { return gte_read_data(&cpu, reg); }
    uint32_t ctrl(uint32_t reg) { return gte_read_ctrl(&cpu, reg); }
    uint32_t flag() { return gte_read_ctrl(&cpu, 31); }
    static uint32_t xy(int x, int y) {
        return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) & 0xFFFF) << 16;
    }
    void identity_rotation() {
        ctrl(0, 0x1000);
        ctrl(2, 0x1000);
        ctrl(4, 0x1000);
    }
    void run(uint32_t cmd) { gte_execute(&cpu, cmd); }
};
