// A guest program saved mid-run and reloaded in a new process runs on to the same result, RAM
// and picture as a run that was never interrupted; the result is the host's own computation.
#include "state_fixture.h"

#include "core/util/crc32.h"
#include "platform/spawn.h"

#include <fstream>

namespace {

constexpr const char* kStateVariable = "CORVANE_RESUME_STATE";
constexpr const char* kOutVariable = "CORVANE_RESUME_OUT";

// The guest program's computation, written again for the host.
uint32_t host_resume_demo() {
    static uint32_t table[4096];
    std::memset(table, 0, sizeof table);
    uint32_t h = 2166136261u;
    for (uint32_t round = 0; round < 48; round++) {
        for (uint32_t i = 0; i < 4096; i++) {
            h = (h ^ (i + round)) * 16777619u;
            table[i] ^= h;
        }
    }
    return h ^ table[h % 4096];
}

class StateResume : public StateTest {
  protected:
    void load_program() {
        const std::string image = read_file_bytes(CORVANE_GUEST_DIR "/state_resume_demo.bin");
        ASSERT_GT(image.size(), 16u);
        std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
        // Drawing over the whole of VRAM.
        psx_write_word(0x1F801810, 0xE3000000u);
        psx_write_word(0x1F801810, 0xE4000000u | 511u << 10 | 1023u);
    }
    // Interprets from `target` to the program's return; the text line of what it left.
    std::string run_to_end(uint32_t target) {
        run(target, kRet, 100);
        EXPECT_EQ(cpu.pc, kRet);
        return std::to_string(cpu.gpr[2]) + " " + std::to_string(crc32_compute(ram, 1u << 21)) +
               " " + std::to_string(crc32_compute(gpu_get_vram(), 1u << 20));
    }
};

} // namespace

// Run whole, or (in the child process the next test starts) continue from a saved file.
TEST_F(StateResume, RunsToTheHostsResultOrContinuesFromAFile) {
    const char* state = std::getenv(kStateVariable);
    const char* out = std::getenv(kOutVariable);
    if (state && out) {
        perturb(12);
        ASSERT_EQ(boot_state_load(state, kBios, kEntry, &cpu), 1) << boot_state_last_error();
        std::ofstream(out) << run_to_end(cpu.pc) << "\n";
        return;
    }
    load_program();
    run_to_end(kCode);
    EXPECT_EQ(cpu.gpr[2], host_resume_demo());
}

TEST_F(StateResume, SavedMidRunAndReloadedInANewProcessEndsLikeAnUninterruptedRun) {
    DirtyRamStats* const st = dirty_ram_stats();
    load_program();
    const uint64_t yields = st->guard_yields;
    ASSERT_TRUE(dirty_ram_dispatch(&cpu, kCode, kRet));
    ASSERT_EQ(st->guard_yields, yields + 1) << "stopped by the guard, mid-run";
    ASSERT_NE(cpu.pc, kRet);
    const std::string path = (dir() / "mid.state").string();
    ASSERT_EQ(boot_state_save(&cpu, kBios, kEntry, path.c_str()), 1);
    const std::string uninterrupted = run_to_end(cpu.pc);

    const std::string out = (dir() / "continued.txt").string();
    setenv(kStateVariable, path.c_str(), 1);
    setenv(kOutVariable, out.c_str(), 1);
    platform::RunOptions options;
    options.deadline_ms = 120000;
    options.quiet = true;
    const platform::RunResult r = platform::run_process(
        {"/proc/self/exe", "--gtest_filter=StateResume.RunsToTheHostsResultOrContinuesFromAFile"},
        options);
    unsetenv(kStateVariable);
    unsetenv(kOutVariable);
    ASSERT_EQ(r.exit_code, 0);
    std::string continued;
    std::getline(std::ifstream(out) >> std::ws, continued);
    EXPECT_EQ(continued, uninterrupted);
    EXPECT_EQ(uninterrupted.substr(0, uninterrupted.find(' ')), std::to_string(host_resume_demo()));
}
