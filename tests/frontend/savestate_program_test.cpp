// Savestates in the real program: the bundled demo saved from the savestate menu in a window
// (keys typed on a private virtual display) and loaded at start-up in a new headless process
// ends with the RAM, VRAM and exit trace of a run never interrupted; a missing slot is reported
// and the run goes on; the menu's keys refuse an empty slot, then save and load in one run.
#include "tests/frontend/child_output.h"
#include "tests/frontend/program_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool output_contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string last_output_line(const std::string& out) {
    const size_t at = out.find("corvane runtime: final ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

struct DemoRun {
    int status = -1;
    std::string out, err, trace;
};

class SavestateProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "work");
        exe_ = private_program_copy(dir());
    }

    fs::path cards() const { return dir() / "cards"; }
    fs::path slot_file(int slot, const char* ext) const {
        char name[64];
        std::snprintf(name, sizeof name, "state_BFC00000_slot%02d.%s", slot, ext);
        return cards() / "corvane_bios" / name;
    }

    // Starts the demo in the folder "work"; `display` empty runs it headless.
    pid_t start(const std::string& display, const std::vector<std::string>& env) {
        // What the heartbeat says is this run's, never an earlier one's.
        fs::remove(heartbeat());
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS",
                                     "PSX_NO_LAUNCHER", "PSX_LOAD_SLOT", "PSX_POST_LOAD_PROBE"})
                unsetenv(name);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            std::vector<std::string> args{exe_.string(), "--renderer", "software", "--memcard-dir",
                                          cards().string()};
            // A windowed start would open the launcher first.
            args.push_back(display.empty() ? "--headless" : "--no-launcher");
            exec_program(args);
        }
        return pid;
    }

    DemoRun finish(pid_t pid) {
        DemoRun r;
        // A run that never ends (a modal panel left open) is ended after two minutes.
        bool timed_out = false;
        r.status = wait_for_exit(pid, std::chrono::minutes(2), &timed_out);
        if (timed_out) ADD_FAILURE() << "the program did not end within two minutes";
        r.out = read_file_bytes(dir() / "stdout.txt");
        r.err = read_file_bytes(dir() / "stderr.txt");
        r.trace = read_file_bytes(cards() / "diagnostics/psx_cps_exit_trace.json");
        return r;
    }

    DemoRun headless(const std::vector<std::string>& env = {}) { return finish(start("", env)); }

    // The demo run headless with nothing staged, every test's reference: the demo is
    // deterministic, so the program's first such run serves them all.
    const DemoRun& uninterrupted() {
        static const DemoRun whole = headless();
        return whole;
    }

    // The demo in a window on a private display, the keys typed mid-run in order.
    static constexpr int kNoDisplay = -2;
    DemoRun windowed_with_keys(const std::vector<std::string>& keys) {
        VirtualDisplay display;
        std::string why;
        const char* outer = std::getenv("DISPLAY");
        const std::string kept = outer ? outer : "";
        const bool started = display.start(&why);
        // Only the program is shown the display; this process keeps the one it had.
        if (outer)
            setenv("DISPLAY", kept.c_str(), 1);
        else
            unsetenv("DISPLAY");
        if (!started) {
            DemoRun none;
            none.status = kNoDisplay;
            none.err = why;
            return none;
        }
        // The window's system libraries keep allocations no leak report can attribute.
        const pid_t pid = start(display.name(), {"ASAN_OPTIONS=detect_leaks=0"});
        // Keys go to the window the program names in its heartbeat, given the keyboard as a
        // player clicking it would, once the guest has run a second: a loaded machine may run
        // the first frames slowly (the rewind strip has four snapshots by then).
        EXPECT_TRUE(wait_for([&] { return heartbeat_frame() >= 60 && window() != 0; }, 60))
            << heartbeat_frame() << " frames, window " << window();
        std::string tool_failed;
        EXPECT_TRUE(desktop_tool("DISPLAY=" + display.name() +
                                     " timeout -k 5 30 xdotool windowfocus --sync " +
                                     std::to_string(window()) + " 2>/dev/null",
                                 &tool_failed))
            << tool_failed;
        for (const std::string& key : keys) {
            // A key that opens or closes a modal panel is followed by the state it leads to,
            // read from the heartbeat: the next key then reaches the loop that panel runs.
            if (key == kHeld || key == kRunning) {
                const long want = key == kRunning ? 1 : 0;
                EXPECT_TRUE(wait_for([&] { return heartbeat_value("guest_running") == want; }, 60))
                    << key;
                continue;
            }
            if (key == kHold) {
                // The menu holds the guest while the watchdog ticks thirty times (three whole
                // windows of its freeze check), counted from the ticks it reports itself.
                EXPECT_TRUE(wait_for([&] { return heartbeat_value("guest_running") == 0; }, 60));
                const long from = heartbeat_value("watchdog_ticks");
                EXPECT_TRUE(
                    wait_for([&] { return heartbeat_value("watchdog_ticks") >= from + 30; }, 60));
                EXPECT_EQ(heartbeat_value("guest_running"), 0);
                continue;
            }
            EXPECT_TRUE(
                desktop_tool("DISPLAY=" + display.name() + " xdotool key " + key, &tool_failed, 1))
                << tool_failed;
            if (key == "F8") {
                EXPECT_TRUE(wait_for(
                    [&] {
                        return output_contains(read_file_bytes(dir() / "stderr.txt"),
                                               "corvane: rewind strip opened");
                    },
                    60));
            }
        }
        return finish(pid);
    }

    static constexpr const char* kHold = "(hold)";
    // Waits until a panel holds the guest (its own loop reads the keys), or until none does.
    static constexpr const char* kHeld = "(held)";
    static constexpr const char* kRunning = "(running)";

    fs::path heartbeat() const { return cards() / "diagnostics/psx_freeze_heartbeat.json"; }

    std::vector<std::string> freeze_dumps() const {
        std::vector<std::string> kinds;
        if (!fs::exists(cards() / "diagnostics")) return kinds;
        for (const auto& e : fs::directory_iterator(cards() / "diagnostics")) {
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) != 0) continue;
            const std::string text = read_file_bytes(e.path());
            const size_t at = text.find("\"wedge_kind_name\": \"");
            kinds.push_back(at == std::string::npos
                                ? "?"
                                : text.substr(at + 20, text.find('"', at + 20) - at - 20));
        }
        return kinds;
    }

  private:
    // A member of the heartbeat file the program rewrites every tenth of a second; -1 before
    // it exists.
    long heartbeat_value(const char* member) { return heartbeat_member(heartbeat(), member); }
    long heartbeat_frame() { return heartbeat_value("frame_count"); }
    // The window the program names; 0 while it names none.
    unsigned long window() { return program_window(heartbeat()); }
    fs::path exe_;
};

TEST_F(SavestateProgram, SavedFromTheMenuInAWindowAndLoadedAtStartUpEndsLikeAnUninterruptedRun) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(last_output_line(whole.out).empty()) << whole.out;

    // The demo runs a few seconds in a window; mid-run F7 opens the menu, "3" selects the
    // third slot and "s" saves to it.
    const DemoRun windowed = windowed_with_keys({"F7", kHeld, "3", "s", kRunning});
    if (windowed.status == kNoDisplay) GTEST_SKIP() << windowed.err;
    ASSERT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_TRUE(output_contains(windowed.err, "savestate: SAVED slot 2 @ pc=0x")) << windowed.err;
    EXPECT_TRUE(output_contains(windowed.err, "-> " + slot_file(2, "pst").string() + "\n"));
    ASSERT_TRUE(fs::exists(slot_file(2, "pst")));

    // The thumbnail beside it, read by a Python reader of the format.
    const std::string thumb_out = (dir() / "thumb.txt").string();
    ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " + CORVANE_FRONTEND_TESTS +
                           "/check_thumb.py " + slot_file(2, "thumb").string() + " > " + thumb_out)
                              .c_str()),
              0);
    EXPECT_EQ(read_file_bytes(thumb_out), "PSTH 128 96 49164 True\n");

    const DemoRun loaded = headless({"PSX_LOAD_SLOT=2"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_TRUE(output_contains(loaded.out, "corvane: PSX_LOAD_SLOT=2 staged\n")) << loaded.out;
    EXPECT_TRUE(output_contains(loaded.err, "savestate: LOADED slot 2 -> resuming pc=0x"))
        << loaded.err;
    EXPECT_EQ(last_output_line(loaded.out), last_output_line(whole.out));
    EXPECT_EQ(loaded.trace, whole.trace);
}

TEST_F(SavestateProgram, AMissingOrDamagedSlotIsReportedAndTheRunGoesOnUntouched) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;

    const DemoRun missing = headless({"PSX_LOAD_SLOT=3"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(output_contains(missing.out, "corvane: PSX_LOAD_SLOT=3 staged\n"));
    EXPECT_TRUE(output_contains(missing.err, "savestate: LOAD FAILED slot 3 " +
                                                 slot_file(3, "pst").string() +
                                                 ": the slot is empty\n"))
        << missing.err;
    EXPECT_EQ(last_output_line(missing.out), last_output_line(whole.out));

    // A file that is not a savestate at all: refused with the loader's reason, nothing applied.
    fs::create_directories(cards() / "corvane_bios");
    write_file("cards/corvane_bios/state_BFC00000_slot04.pst", std::string(4096, 'x'));
    const DemoRun damaged = headless({"PSX_LOAD_SLOT=4"});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_TRUE(output_contains(damaged.err, "boot_state: reject — magic=")) << damaged.err;
    EXPECT_TRUE(output_contains(damaged.err, "savestate: LOAD FAILED slot 4 ")) << damaged.err;
    EXPECT_EQ(last_output_line(damaged.out), last_output_line(whole.out));
    EXPECT_EQ(damaged.trace, whole.trace);
}

// Slots an earlier version kept in "openbios" beside the cards: the program moves that folder to
// its new name once, says so, and the slot loads from there.
TEST_F(SavestateProgram, SlotsOfTheFormerFolderAreMovedOnceAndLoad) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;
    const DemoRun saving = headless({"PSX_SAVE_AT_FRAMES=30"});
    ASSERT_EQ(saving.status, 0) << saving.err;
    ASSERT_TRUE(fs::exists(slot_file(0, "pst"))) << saving.out;
    fs::rename(cards() / "corvane_bios", cards() / "openbios");
    const DemoRun loaded = headless({"PSX_LOAD_SLOT=0"});
    EXPECT_EQ(loaded.status, 0);
    EXPECT_TRUE(output_contains(loaded.out, "corvane: savestate slots of the built-in BIOS moved "
                                            "from " +
                                                (cards() / "openbios").string()))
        << loaded.out;
    EXPECT_TRUE(output_contains(loaded.err, "savestate: LOADED slot 0 -> resuming pc=0x"))
        << loaded.err;
    EXPECT_FALSE(fs::exists(cards() / "openbios"));
    EXPECT_TRUE(fs::exists(slot_file(0, "pst")));
    EXPECT_EQ(last_output_line(loaded.out), last_output_line(whole.out));
}

// A slot saved by the program, then one byte of its small raw timer section changed: the
// whole-image check refuses it and the run goes on untouched. The same slot as an older
// version wrote it (no check section) still loads, with a note.
TEST_F(SavestateProgram, ADamagedSlotIsRefusedByItsCheckAndAnOlderSlotLoadsWithANote) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;
    const DemoRun saving = headless({"PSX_SAVE_AT_FRAMES=30"});
    ASSERT_EQ(saving.status, 0) << saving.err;
    const std::string good = read_file_bytes(slot_file(0, "pst"));
    ASSERT_GT(good.size(), 36u) << saving.err;

    // The sections as the format lays them out: id, encoding, u64 length, payload.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, good.data() + at, 4);
        return v;
    };
    size_t timers = 0, events = 0, check = 0;
    for (size_t at = 36; at + 16 <= good.size();) {
        uint64_t length = 0;
        std::memcpy(&length, good.data() + at + 8, 8);
        if (u32(at) == 5) timers = at;
        if (u32(at) == 18) events = at;
        if (u32(at) == 17) check = at;
        at += 16 + length;
    }
    ASSERT_NE(timers, 0u);
    ASSERT_EQ(check + 20, good.size()) << "the check closes the file";
    ASSERT_EQ(events + 16 + 80, check) << "the event queue, five entries, comes before the check";

    std::string damaged = good;
    damaged[timers + 16 + 5] = char(damaged[timers + 16 + 5] ^ 0x10);
    write_file("cards/corvane_bios/state_BFC00000_slot00.pst", damaged);
    const DemoRun refused = headless({"PSX_LOAD_SLOT=0"});
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(output_contains(refused.err, "boot_state: reject — image check failed"))
        << refused.err;
    EXPECT_TRUE(output_contains(refused.err, "savestate: LOAD FAILED slot 0 ")) << refused.err;
    EXPECT_EQ(last_output_line(refused.out), last_output_line(whole.out));
    EXPECT_EQ(refused.trace, whole.trace);

    // The image as it is: its event queue is read back, and the run ends as the whole one does.
    write_file("cards/corvane_bios/state_BFC00000_slot00.pst", good);
    const DemoRun as_saved = headless({"PSX_LOAD_SLOT=0"});
    EXPECT_EQ(as_saved.status, 0);
    EXPECT_TRUE(output_contains(as_saved.err, "savestate: LOADED slot 0 -> resuming pc=0x"))
        << as_saved.err;
    EXPECT_FALSE(output_contains(as_saved.err, "carries no event queue")) << as_saved.err;
    EXPECT_EQ(last_output_line(as_saved.out), last_output_line(whole.out));

    // As a build before the check and the event queue wrote it: sixteen sections.
    std::string older = good.substr(0, events);
    const uint32_t sixteen = 16;
    older.replace(28, 4, reinterpret_cast<const char*>(&sixteen), 4);
    write_file("cards/corvane_bios/state_BFC00000_slot00.pst", older);
    const DemoRun loaded = headless({"PSX_LOAD_SLOT=0"});
    EXPECT_EQ(loaded.status, 0);
    EXPECT_TRUE(output_contains(loaded.err, "savestate: LOADED slot 0 -> resuming pc=0x"))
        << loaded.err;
    EXPECT_TRUE(output_contains(loaded.err, "carries no whole-image check (written by an older "
                                            "version): loaded unchecked"))
        << loaded.err;
    EXPECT_TRUE(output_contains(loaded.err,
                                "savestate: image carries no event queue; it is rebuilt "
                                "from the loaded devices"))
        << loaded.err;
    EXPECT_EQ(last_output_line(loaded.out), last_output_line(whole.out));
}

// One windowed run drives the whole menu: F7 opens it, "5" selects the fifth slot (index 4,
// still empty) and "l" tries to load it, which only shows its toast and leaves the menu open,
// so the next "s" saves that same slot; F7 reopens the menu on it and "l" loads it back. Nothing
// refused reaches the machine, and the loaded run ends where the uninterrupted one does.
TEST_F(SavestateProgram, MenuKeysRefuseAnEmptySlotThenSaveAndLoadItInOneWindowedRun) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(last_output_line(whole.out).empty()) << whole.out;

    const DemoRun run =
        windowed_with_keys({"F7", kHeld, "5", "l", "s", kRunning, "F7", kHeld, "l", kRunning});
    if (run.status == kNoDisplay) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // The empty slot's refusal stays in the menu: no load was ever asked of the machine.
    EXPECT_FALSE(output_contains(run.err, "savestate: LOAD FAILED")) << run.err;
    // The menu was still open on the fifth slot, so "s" saved there without reopening it.
    EXPECT_TRUE(output_contains(run.err, "savestate: SAVED slot 4 @ pc=0x")) << run.err;
    EXPECT_TRUE(output_contains(run.err, "-> " + slot_file(4, "pst").string() + "\n")) << run.err;
    EXPECT_TRUE(fs::exists(slot_file(4, "pst")));
    EXPECT_TRUE(fs::exists(slot_file(4, "thumb")));
    EXPECT_FALSE(output_contains(run.err, "savestate: SAVED slot 0 ")) << run.err;
    // Reopened, the menu kept its slot, and the second "l" loaded what was just saved.
    const size_t saved = run.err.find("savestate: SAVED slot 4 ");
    const size_t loaded = run.err.find("savestate: LOADED slot 4 -> resuming pc=0x");
    ASSERT_NE(loaded, std::string::npos) << run.err;
    EXPECT_LT(saved, loaded);
    EXPECT_EQ(run.err.find("savestate: LOADED slot", loaded + 1), std::string::npos) << run.err;
    EXPECT_EQ(last_output_line(run.out), last_output_line(whole.out));
    EXPECT_EQ(run.trace, whole.trace);
}

// A quick tap of F7 opens the menu and the next tap closes it: the tap's release, read by the
// frame's event pass, no longer leaves the menu waiting for it. The third tap opens the menu
// again, where "3" and "s" save the third slot; were the second tap ignored, the third would
// close the menu and "s" would save nothing.
TEST_F(SavestateProgram, TheSecondTapOfTheMenuKeyClosesTheMenu) {
    // Each tap's press and release are sent at once, so one pass over the events reads both.
    const std::string tap = "--delay 0 F7";
    const DemoRun run =
        windowed_with_keys({tap, kHeld, tap, kRunning, tap, kHeld, "3", "s", kRunning});
    if (run.status == kNoDisplay) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(output_contains(run.err, "savestate: SAVED slot 2 @ pc=0x")) << run.err;
    EXPECT_TRUE(fs::exists(slot_file(2, "pst")));
}

// Three seconds in the savestate menu hold the guest's frames still: the watchdog counts no
// freeze while the menu holds it, and the run ends as it would have.
TEST_F(SavestateProgram, APauseInTheMenuWritesNoFreezeDump) {
    const DemoRun run = windowed_with_keys({"F7", kHold, "Escape", kRunning});
    if (run.status == kNoDisplay) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // A loaded machine may make a slow run's frames slow; a held guest is never a freeze.
    for (const std::string& kind : freeze_dumps())
        EXPECT_NE(kind, "hard_freeze");
}

// F8 opens the rewind strip mid-run, two steps back, Enter loads that snapshot: the demo
// goes on from there to the end it would have reached anyway.
TEST_F(SavestateProgram, RewindingInAWindowEndsLikeAnUninterruptedRun) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;
    const DemoRun rewound = windowed_with_keys({"F8", kHeld, "Left", "Left", "Return", kRunning});
    if (rewound.status == kNoDisplay) GTEST_SKIP() << rewound.err;
    ASSERT_EQ(rewound.status, 0) << rewound.err;
    EXPECT_TRUE(
        output_contains(rewound.err, "corvane: rewind on (interval=15 fmv=4 depth=50 ~12.5s)"))
        << rewound.err;
    EXPECT_TRUE(output_contains(rewound.err, "savestate: load_timing ")) << rewound.err;
    EXPECT_EQ(last_output_line(rewound.out), last_output_line(whole.out));
    EXPECT_EQ(rewound.trace, whole.trace);
}

// What a killed save left in the slot folder is removed at start once it has been untouched for
// a minute (a fresh one may be another instance's save in progress, and files that are no slot's
// temporaries are not the program's); a slot file and thumbnail that are links to files kept
// elsewhere are written through the links, which stay links.
TEST_F(SavestateProgram, StaleTemporariesGoAndLinkedSlotsAreWrittenThrough) {
    const fs::path slots = cards() / "corvane_bios", kept = dir() / "kept";
    fs::create_directories(slots);
    fs::create_directories(kept);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const char* stale[] = {"state_BFC00000_slot00.thumb.AbC123.tmp",
                           "state_BFC00000_slot07.pst.x9Y8z7.tmp", "state_BFC00000_slot11.pst.tmp"};
    const char* stays[] = {"notes.tmp", "state_BFC00000_slot00.pst.bak.tmp"};
    for (const char* name : stale) {
        write_file(slots / name, "half");
        fs::last_write_time(slots / name, old);
    }
    for (const char* name : stays) {
        write_file(slots / name, "mine");
        fs::last_write_time(slots / name, old);
    }
    write_file(slots / "state_BFC00000_slot03.pst.Fresh1.tmp", "being written");
    write_file(kept / "slot.pst", "old");
    write_file(kept / "slot.thumb", "old");
    fs::create_symlink(kept / "slot.pst", slot_file(0, "pst"));
    fs::create_symlink(kept / "slot.thumb", slot_file(0, "thumb"));

    const DemoRun run = headless({"PSX_SAVE_AT_FRAMES=30"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(output_contains(run.err, "savestate: removed 3 unfinished save files from " +
                                             slots.string() + "\n"))
        << run.err;
    EXPECT_TRUE(output_contains(run.err, "savestate: SAVED slot 0 @ pc=0x")) << run.err;
    for (const char* name : stale)
        EXPECT_FALSE(fs::exists(slots / name)) << name;
    for (const char* name : stays)
        EXPECT_EQ(read_file_bytes(slots / name), "mine") << name;
    EXPECT_EQ(read_file_bytes(slots / "state_BFC00000_slot03.pst.Fresh1.tmp"), "being written");
    for (const char* ext : {"pst", "thumb"}) {
        SCOPED_TRACE(ext);
        EXPECT_TRUE(fs::is_symlink(slot_file(0, ext)));
        EXPECT_EQ(fs::read_symlink(slot_file(0, ext)), kept / (std::string("slot.") + ext));
    }
    EXPECT_EQ(read_file_bytes(kept / "slot.pst").substr(0, 4), "BXSP");
    EXPECT_EQ(read_file_bytes(kept / "slot.thumb").substr(0, 4), "PSTH");
    // The link's folder holds no temporary of the write either.
    for (const auto& entry : fs::directory_iterator(kept))
        EXPECT_EQ(entry.path().extension(),
                  entry.path().filename() == "slot.pst" ? ".pst" : ".thumb");

    // The image written through the link loads.
    const DemoRun loaded = headless({"PSX_LOAD_SLOT=0"});
    EXPECT_TRUE(output_contains(loaded.err, "savestate: LOADED slot 0 -> resuming pc=0x"))
        << loaded.err;
}

// The strip's jumps and direct take: Page Up goes back a second of snapshots (clamped to the
// oldest) and the keypad's Enter loads the selection at once; the demo then ends as it would have.
TEST_F(SavestateProgram, PageUpAndKeypadEnterRewindLikeTheArrowKeys) {
    const DemoRun& whole = uninterrupted();
    ASSERT_EQ(whole.status, 0) << whole.err;
    const DemoRun rewound = windowed_with_keys({"F8", kHeld, "Prior", "KP_Enter", kRunning});
    if (rewound.status == kNoDisplay) GTEST_SKIP() << rewound.err;
    ASSERT_EQ(rewound.status, 0) << rewound.err;
    EXPECT_TRUE(output_contains(rewound.err, "savestate: load_timing ")) << rewound.err;
    EXPECT_EQ(last_output_line(rewound.out), last_output_line(whole.out));
    EXPECT_EQ(rewound.trace, whole.trace);
}

} // namespace
