#pragma once
// The machine of one session: built in a fixed order from the start-up's choices, run from the
// BIOS reset vector by the scheduler, and shut down when the guest's top-level dispatch ends or
// the player stops the run.
#include <filesystem>
#include <memory>

struct StartupState;
struct SessionDisc;

struct MachineInputs {
    std::filesystem::path bios;  // the chosen BIOS image
    std::filesystem::path mount; // the disc image to mount, empty for an empty drive
    // `mount` as the disc's check opened it; null when it did not (the build opens it then)
    std::shared_ptr<SessionDisc> disc;
    const char* argv0 = nullptr; // the program's argv[0], for the files beside it
};

// Builds the machine; returns kStartupContinue, or the exit code that ends the program.
int build_machine(StartupState& st, const MachineInputs& in);
// Runs the guest until the scheduler returns, then writes the exit trace and shuts down;
// returns the exit code.
int run_machine(StartupState& st);

// The orderly runtime shutdown (memory cards flushed, audio closed, the window, its renderer and
// the frame-interpolation thread released); it does not exit.
void shutdown_runtime();
// The threads of the session (overlay compile, capture writers, debug server) joined; each step
// does nothing for a thread already joined. Registered with atexit before the first of them
// starts: a thread still joinable when its object is destroyed aborts the process, and a fatal
// halt leaves through exit() without the orderly shutdown.
void join_session_threads_at_exit();
// The exit status of a session that ended normally, after shutdown_runtime: 0, or
// kExitUnsavedData when a memory card's latest saves could not be written (each such card is
// named on standard error), so a script or launcher learns that data was lost.
enum { kExitUnsavedData = 3 };
int session_exit_status();
// Ends the process from inside the run (the window closed): shutdown_runtime, SDL's
// own shutdown, then exit with `code`.
[[noreturn]] void end_process_after_shutdown(int code);
// Writes the exit trace of the running session's CPU record (nothing before the run).
void machine_session_write_exit_trace();
/* The running machine's CPU record for diagnostics; null before the run starts. */
const struct CPUState* machine_session_cpu();
