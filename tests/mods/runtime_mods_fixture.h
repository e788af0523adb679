#pragma once
// A fresh temporary folder and a mod runtime in its start state, before and after each test.
#include "mods/mod_runtime_state.h"
#include "tests/support/temp_dir.h"

class RuntimeModsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        CorvaneV4::runtime_mods() = CorvaneV4::RuntimeMods();
    }
    void TearDown() override {
        CorvaneV4::runtime_mods() = CorvaneV4::RuntimeMods();
        TempDirTest::TearDown();
    }
};
