// The rollback self-check in the real program: a deterministic game loop booted from a disc,
// headless, is snapshotted, recorded and re-simulated by the check, which reports a passing
// window; the game still ends exactly as it does without the check. The injected fault shows as
// the one cold mismatch in RAM at the middle of the window, and the window still passes; with
// scripted input on the pads the recorded input is what the re-simulations replay.
#include "tests/support/guest_disc_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kResultWord = 0x801FFF00u;

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string final_line(const std::string& out) {
    const size_t at = out.find("corvane runtime: final ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

class SelfcheckProgram : public TempDirTest {
  protected:
    // The game loop run in its own folder with these switches (and no other of the check's).
    // A project beside the program names the loop's entry, so the runtime knows when the
    // game's own code has started; its own small text is never run.
    GuestDiscRun run(const std::string& name,
                     const std::vector<std::pair<const char*, const char*>>& switches) {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const char* s :
             {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_INTERVAL",
              "PSX_RB_SELFCHECK_MASH", "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED",
              "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_SPAN", "PSX_HLE_SCHEDULER"})
            env.push_back(std::make_unique<ScopedEnv>(s, nullptr));
        // Rewind's snapshots only cost time here.
        env.push_back(std::make_unique<ScopedEnv>("PSX_REWIND", "0"));
        for (const auto& [k, v] : switches)
            env.push_back(std::make_unique<ScopedEnv>(k, v));
        const fs::path folder = dir() / name;
        const fs::path exe = fs::path(CORVANE_GUEST_DIR) / "frame_loop.exe";
        fs::create_directories(folder / "bin");
        fs::copy_file(exe, folder / "bin/game.exe");
        write_file(name + "/bin/game.toml",
                   "[game]\nname = \"Loop\"\nid = \"SLUS-00009\"\nexe = \"game.exe\"\n"
                   "load_address = \"0x80010000\"\nentry_pc = \"0x80100000\"\n"
                   "text_size = \"0x1000\"\n[recompiler]\nseeds = \"s.toml\"\n");
        return run_guest_disc(CORVANE_PROGRAM, folder, exe);
    }
};

TEST_F(SelfcheckProgram, AWindowOfADeterministicGamePassesAndTheGameEndsAsWithoutTheCheck) {
    const GuestDiscRun plain = run("plain", {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_GE(exit_trace_word(plain.exit_trace, kResultWord), 0) << plain.exit_trace;
    EXPECT_FALSE(contains(plain.err, "selfcheck")) << plain.err;

    const GuestDiscRun checked = run("checked", {{"PSX_RB_SELFCHECK", "1"}});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(contains(checked.err, "corvane: selfcheck enabled interval=600 span=32 fault=0 "
                                      "prime=1 mash=0 rate=75 seed=12648430\n"))
        << checked.err;
    EXPECT_TRUE(contains(checked.err, "corvane: selfcheck win#1 snap boundary=900 pc=0x"))
        << checked.err;
    // One warm-up and three counted re-simulations, each from the snapshot after a present.
    EXPECT_EQ(count_of(checked.err, "corvane: selfcheck win#1 load ambient pre pass="), 4u);
    EXPECT_EQ(count_of(checked.err, " via=present "), 4u) << checked.err;
    EXPECT_TRUE(contains(checked.err, "corvane: selfcheck win#1 ambient-prime done — starting "
                                      "counted resims\n"));
    EXPECT_EQ(count_of(checked.err, "post_load MATCH parts=-"), 2u) << checked.err;
    // The first re-simulation may differ from the live recording in what a load resets (the
    // load-delay credits of the CPU record); the re-simulations among themselves may not.
    EXPECT_TRUE(contains(checked.err, "corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; "
                                      "cold(#1vs#2) mismatched=0/32; restore-drift "))
        << checked.err;
    EXPECT_TRUE(contains(checked.err, " (pass=1 fail=0)\n")) << checked.err;
    EXPECT_FALSE(contains(checked.err, "DIVERGE")) << checked.err;
    EXPECT_FALSE(contains(checked.err, "aborted")) << checked.err;

    // Re-simulating the window four times leaves the game where it would have been.
    EXPECT_EQ(exit_trace_word(checked.exit_trace, kResultWord),
              exit_trace_word(plain.exit_trace, kResultWord));
    EXPECT_FALSE(final_line(plain.out).empty()) << plain.out;
    EXPECT_EQ(final_line(checked.out), final_line(plain.out));
}

TEST_F(SelfcheckProgram, TheInjectedFaultIsOneColdMismatchInRamAtTheMiddleOfTheWindow) {
    const GuestDiscRun r =
        run("fault", {{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_FAULT", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: selfcheck win#1 fault injected idx=16\n")) << r.err;
    EXPECT_EQ(count_of(r.err, " COLD "), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: selfcheck win#1 COLD idx=16 parts=ram raw_pc=")) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: selfcheck win#1 cold idx=16 gpr_diff n=0 (none)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; "
                                "cold(#1vs#2) mismatched=1/32; restore-drift "))
        << r.err;
}

TEST_F(SelfcheckProgram, ScriptedInputIsRecordedAndReplayedWithTheWindow) {
    const GuestDiscRun r = run("mash", {{"PSX_RB_SELFCHECK", "1"},
                                        {"PSX_RB_SELFCHECK_MASH", "1"},
                                        {"PSX_RB_SELFCHECK_MASH_RATE", "100"},
                                        {"PSX_RB_SELFCHECK_SPAN", "8"},
                                        {"PSX_RB_SELFCHECK_PRIME", "0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: selfcheck enabled interval=600 span=8 fault=0 prime=0 "
                                "mash=1 rate=100 seed=12648430\n"))
        << r.err;
    EXPECT_EQ(count_of(r.err, "load ambient pre pass="), 3u) << r.err;
    EXPECT_FALSE(contains(r.err, "ambient-prime")) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; "
                                "cold(#1vs#2) mismatched=0/8; restore-drift "))
        << r.err;
    // The recorded input is on the pads in every re-simulation: no part but the CPU record's
    // drifts from the recording.
    EXPECT_FALSE(contains(r.err, "sioP")) << r.err;
    EXPECT_TRUE(contains(r.err, " (pass=1 fail=0) mash_edges=")) << r.err;
}

} // namespace
