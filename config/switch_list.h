// Every environment switch the program reads: one row each, in name order. Nearly all begin with
// PSX_; the few older names of the launcher's driver and the audio clock keep theirs, since the
// scripts and tests that drive the program set them.
// SWITCH(name, type, default, scope, description)
//   type     flag (on/off), number, or text
//   default  what the program does while the variable is unset
//   scope    user (a player's choice), game (a fix one game needs), debug (diagnostics, tuning)
// A switch read by the code must have a row: a test finds every name the sources read.
// clang-format off
#define CORVANE_SWITCHES(SWITCH) \
SWITCH(CORVANE_AUDIO_LEGACY, flag, "off", debug, "Queues sound straight onto the audio device instead of through the resampling ring.") \
SWITCH(CORVANE_AUDIO_LOCKSTEP, flag, "off", debug, "Makes the audio device the run's sound clock: each pull waits for the guest's sound (gapless recordings).") \
SWITCH(PSX_AUDIO_SHADOW, flag, "game.toml", debug, "Runs the shadow sound mixer beside the real one to compare them .") \
SWITCH(PSX_BENCH_WINDOW, text, "unset", debug, "start:end frame window the runtime performance report measures.") \
SWITCH(PSX_BIOS_HLE, flag, "game.toml", user, "Boots through the built-in BIOS calls instead of the BIOS image's own code.") \
SWITCH(PSX_BIOS_HLE_KEEP_INTRO, flag, "game.toml", user, "With the built-in BIOS calls, still plays the BIOS intro.") \
SWITCH(PSX_CD_DMA_TRACE, flag, "off", debug, "Logs every word the CD-ROM sector buffer hands to DMA.") \
SWITCH(PSX_D44_WATCH, flag, "on", game, "Records every word store to one game's RAM word 0x79D44 for the debug server (0 turns off).") \
SWITCH(PSX_DEBUG_FMV_QUIET, flag, "on", debug, "Lets the debug server quiet logging while a movie plays (0 forbids).") \
SWITCH(PSX_DEBUG_PORT, number, "0", debug, "Starts the debug server on 127.0.0.1 at this port when the command line names none.") \
SWITCH(PSX_DEBUG_RING_SHIFT, number, "0", debug, "Shrinks the debug trace rings by this power of two.") \
SWITCH(PSX_DEFER_SWITCH, flag, "on", debug, "Lets a thread switch asked for inside an exception wait for its return (0 switches at once).") \
SWITCH(PSX_DEVTRACE, flag, "off", debug, "Arms the device-event trace from start-up.") \
SWITCH(PSX_DEV_INPUT, flag, "off", debug, "Lets any connected device drive pad 1.") \
SWITCH(PSX_DIRTY_ENTRY_POLL, flag, "on", debug, "Polls interrupts on entry to interpreted RAM code (0 turns off).") \
SWITCH(PSX_DISPLAY_RING, flag, "on", debug, "Keeps the ring of recent display frames for captures (0 turns off).") \
SWITCH(PSX_EVENT_STEP_CONSERVATIVE, flag, "off", debug, "Steps the clock in the smallest event slices (1).") \
SWITCH(PSX_EXC_CLEAR_RESUME_LATCH, number, "1", debug, "Clears the resume latch inside the exception handler (0 keeps it).") \
SWITCH(PSX_EXIT_HALT, flag, "off", debug, "Waits for a key at exit so the exit trace can be read.") \
SWITCH(PSX_FAIL_FAST_UNKNOWN_DISPATCH, flag, "on", debug, "Stops at a jump to code that has no native function (0 goes on).") \
SWITCH(PSX_FAST_FORWARD_SPEED, text, "unlimited", user, "Speed of fast-forward as a multiple of normal speed.") \
SWITCH(PSX_FIBER_STACK_KB, number, "1024", debug, "Stack size in KiB of each guest thread's host fiber.") \
SWITCH(PSX_FNTRACE_ALL, flag, "off", debug, "Records every native function entry, not just the armed ones.") \
SWITCH(PSX_FNTRACE_ARM, text, "unset", debug, "Function addresses whose entries the function trace records from start-up.") \
SWITCH(PSX_FNTRACE_RING, number, "0", debug, "Entries of the function-entry ring, when smaller than the built-in size.") \
SWITCH(PSX_FN_FILTER, text, "unset", debug, "lo-hi address range the function trace keeps.") \
SWITCH(PSX_FORCE_INTERP, flag, "off", debug, "Runs all game code above the kernel area through the interpreter.") \
SWITCH(PSX_FPS_TELEMETRY, flag, "off", debug, "Prints frames per second once a second.") \
SWITCH(PSX_FRAME_BLEND, flag, "off", user, "Blends each shown frame with the previous one (1).") \
SWITCH(PSX_FRAME_INTERPOLATION, flag, "settings", user, "Overrides the frame interpolation setting.") \
SWITCH(PSX_FRAME_INTERPOLATION_FPS, number, "settings", user, "Overrides the target rate of frame interpolation.") \
SWITCH(PSX_GEOMETRY_CORRECTION, flag, "settings", user, "Overrides the precise-vertex geometry correction setting.") \
SWITCH(PSX_GL_FORCE_CPU_PRESENT, flag, "off", debug, "Presents OpenGL frames through a CPU copy.") \
SWITCH(PSX_GL_INTERP_DIAG, flag, "off", debug, "Logs the OpenGL frame interpolation's decisions.") \
SWITCH(PSX_GL_PRESENT_PROBE, flag, "off", debug, "Logs each OpenGL present.") \
SWITCH(PSX_HEADLESS, flag, "off", user, "Runs without a window and skips the launcher, like --headless.") \
SWITCH(PSX_HLE_SCHEDULER, flag, "on", debug, "Runs guest threads on the built-in scheduler (0 turns off).") \
SWITCH(PSX_ICACHE, flag, "on", debug, "Models the instruction cache (0 turns off).") \
SWITCH(PSX_IDLE_SKIP, flag, "game.toml", game, "Skips the game's idle loops to save host time (1).") \
SWITCH(PSX_INTERP_BLOCKS, flag, "on", debug, "Runs interpreted code as decoded blocks (0 steps one instruction at a time).") \
SWITCH(PSX_INTERP_CHAIN, flag, "on", debug, "Runs decoded blocks back to back, with quiet steps and links (0 returns to the interpreter after each).") \
SWITCH(PSX_INTERP_REPLAY, flag, "on", debug, "Replays timed runs of decoded blocks without their timing steps (0 steps every op).") \
SWITCH(PSX_KERNEL_BLESS, flag, "on", debug, "Runs the kernel's copied code natively once it matches the BIOS image (0 turns off).") \
SWITCH(PSX_LANG, text, "game.toml", user, "Language of the text translation tables.") \
SWITCH(PSX_LAUNCHER_BOOT_TIMING, flag, "off", debug, "Prints the launcher's start-up times.") \
SWITCH(PSX_LOAD_DELAY, flag, "on", debug, "Models the load delay slot's timing (0 turns off).") \
SWITCH(PSX_LOAD_SLOT, number, "unset", user, "Loads this savestate slot once the game has started.") \
SWITCH(PSX_LOW_LATENCY_INPUT, flag, "settings", user, "Overrides the low-latency input setting.") \
SWITCH(PSX_LOW_RAM_GUARD, flag, "on", game, "Drops kernel start-up clears of low RAM once the game has started (0 turns off).") \
SWITCH(PSX_MMIO_WAIT, flag, "on", debug, "Charges the bus wait of device register reads (0 turns off).") \
SWITCH(PSX_NATIVE_BLOCK, text, "unset", debug, "List of overlay function addresses kept off native code.") \
SWITCH(PSX_NETPLAY, flag, "off", user, "Turns netplay on, like --netplay.") \
SWITCH(PSX_NETPLAY_TIMING, flag, "off", debug, "Records the gaps between presented frames during a netplay session.") \
SWITCH(PSX_NET_BIND, text, "unset", user, "Local address netplay listens on.") \
SWITCH(PSX_NET_DELAY, number, "settings", user, "Netplay input delay in frames.") \
SWITCH(PSX_NET_FORCE_TURN, flag, "off", user, "Sends netplay traffic through the relay server.") \
SWITCH(PSX_NET_INPUT_PLAYER, number, "settings", user, "Which local pad is this player's netplay input.") \
SWITCH(PSX_NET_LOBBY_URL, text, "built-in", user, "Address of the netplay lobby server.") \
SWITCH(PSX_NET_MODE, text, "settings", user, "Netplay mode (lockstep or rollback).") \
SWITCH(PSX_NET_PEER, text, "unset", user, "Address of the netplay peer.") \
SWITCH(PSX_NET_PREDICTION, number, "settings", user, "Frames netplay may predict ahead.") \
SWITCH(PSX_NET_SESSION_ID, number, "settings", user, "Netplay session number.") \
SWITCH(PSX_NET_SLOT, number, "settings", user, "This machine's netplay slot.") \
SWITCH(PSX_NET_SLOTS, number, "settings", user, "Number of netplay slots.") \
SWITCH(PSX_NET_TRANSPORT, text, "settings", user, "Netplay transport.") \
SWITCH(PSX_NET_VRAM_DIRTY_VERIFY, flag, "off", debug, "Checks the VRAM dirty tracking against a full compare.") \
SWITCH(PSX_NO_LAUNCHER, flag, "off", user, "Skips the launcher whatever its value, like --no-launcher.") \
SWITCH(PSX_OVERLAY_AUTOCOMPILE_CMD, text, "game.toml", debug, "Command that compiles captured overlays.") \
SWITCH(PSX_OVERLAY_AUTOCOMPILE_CWD, text, "project folder", debug, "Folder the overlay compile command runs in.") \
SWITCH(PSX_OVERLAY_AUTOCOMPILE_OFF, flag, "off", debug, "Turns the background overlay compiler off.") \
SWITCH(PSX_OVERLAY_BACKEND, text, "game.toml", debug, "Overlay compiler: gcc, tcc, auto or auto-no-gcc.") \
SWITCH(PSX_OVERLAY_CACHE_INVENTORY, flag, "off", debug, "Prints the overlay cache scan's count of libraries.") \
SWITCH(PSX_OVERLAY_CAPTURES, text, "project", debug, "Folder of captured overlay images.") \
SWITCH(PSX_OVERLAY_CAPTURE_ROOT, text, "project", debug, "Root folder of the overlay captures.") \
SWITCH(PSX_OVERLAY_DIFF, flag, "off", debug, "Compares native overlay code with the interpreter from boot.") \
SWITCH(PSX_OVERLAY_DIFF_ADDR, number, "unset", debug, "Restricts the overlay comparison to this function address.") \
SWITCH(PSX_OVERLAY_FP_LOG, flag, "off", debug, "Logs the registers into and out of each overlay candidate's dispatch.") \
SWITCH(PSX_OVERLAY_IMAGE_WARM, flag, "on", debug, "Warms overlay images in the background after start-up (0 turns off).") \
SWITCH(PSX_OVERLAY_IRQ_BUDGET, number, "unset", debug, "Cycles that must pass between two interrupt checks from native overlay code.") \
SWITCH(PSX_OVERLAY_IRQ_DEFER_CDROM, flag, "off", debug, "Delivers other interrupts with the CD-ROM bit hidden in native overlay code.") \
SWITCH(PSX_OVERLAY_IRQ_NO_CDROM, flag, "off", debug, "Skips interrupt checks when only the CD-ROM interrupt is pending.") \
SWITCH(PSX_OVERLAY_IRQ_POST_PUMP, flag, "off", debug, "Checks interrupts after every native overlay call.") \
SWITCH(PSX_OVERLAY_IRQ_RATELIMIT, number, "unset", debug, "Performs one interrupt check from native overlay code in this many.") \
SWITCH(PSX_OVERLAY_IRQ_SUPPRESS, flag, "off", debug, "Suppresses interrupt checks from native overlay code.") \
SWITCH(PSX_OVERLAY_NATIVE_OFF, flag, "off", debug, "Runs every overlay through the interpreter.") \
SWITCH(PSX_OVERLAY_REGION_FLOOR, number, "executable end", game, "Lowest address overlay code can sit at.") \
SWITCH(PSX_OVERLAY_UNIT_DEFER, flag, "on", debug, "Loads overlay units when first called (0 loads them at once).") \
SWITCH(PSX_OXL_CARD_UNSTICK, flag, "game.toml", game, "Frees a memory-card operation the game leaves stuck (0 turns off).") \
SWITCH(PSX_PARITY_TCB, number, "0xA000E35C", debug, "Thread control block the parity trace follows.") \
SWITCH(PSX_PARITY_TRACE, flag, "off", debug, "Arms the parity trace that compares runs step by step.") \
SWITCH(PSX_PARITY_TRIGGER, number, "0x800CD3F8", debug, "Address that starts the parity trace.") \
SWITCH(PSX_PARITY_WATCH, text, "built-in", debug, "Addresses the parity trace watches.") \
SWITCH(PSX_PC_PROBE, text, "unset", debug, "List of code addresses whose visits are logged.") \
SWITCH(PSX_PERSPECTIVE_TEXTURING, flag, "settings", user, "Overrides the perspective-correct texturing setting.") \
SWITCH(PSX_PGXP_CPU_MODE, flag, "settings", user, "Overrides the precise-vertex CPU mode setting.") \
SWITCH(PSX_POLLHACK_VBLANK, flag, "off", game, "Shows a vertical blank every thousand GPU status reads, for games that spin on it (1).") \
SWITCH(PSX_POLL_PROOF, number, "0", debug, "Cycles charged to each device status poll.") \
SWITCH(PSX_POST_LOAD_PROBE, flag, "off", debug, "Logs the CD-ROM and machine state after each load (1).") \
SWITCH(PSX_PRECISE_ALWAYS, flag, "off", debug, "Runs every slice precisely, not only near events (1).") \
SWITCH(PSX_PRECISE_MARGIN, number, "built-in", debug, "Cycles before an event where precise slices begin.") \
SWITCH(PSX_PRECISE_SLICE, flag, "off", debug, "Runs code in precise slices near timer and device events (1).") \
SWITCH(PSX_QJ_INTRO_PROBE, flag, "off", debug, "Arms the code probe at one game's intro addresses.") \
SWITCH(PSX_QJ_OT_OPAQUE_LAST, flag, "off", game, "Older name of PSX_QJ_SIB_FLAP_LAST, read when that one is unset.") \
SWITCH(PSX_QJ_SIB_FLAP_LAST, flag, "off", game, "Skips the sibling flap quads one game draws late in its ordering table.") \
SWITCH(PSX_RB_CD_BISECT, flag, "off", debug, "Logs a line for every CD-ROM read the game starts: cycle, first sector delay, mode and speed divisor, start position.") \
SWITCH(PSX_RB_SELFCHECK, flag, "off", debug, "Runs the rollback self-check: windows of frames snapshotted, recorded and re-simulated, compared frame by frame (needs the HLE scheduler).") \
SWITCH(PSX_RB_SELFCHECK_FAULT, flag, "off", debug, "Self-check: injects one false mismatch per window, to prove the comparison sees one (non-zero).") \
SWITCH(PSX_RB_SELFCHECK_INTERVAL, number, "600", debug, "Self-check: frames from the end of one window to the next (120 to 1000000).") \
SWITCH(PSX_RB_SELFCHECK_MASH, flag, "off", debug, "Self-check: pseudo-random pad input on pad 0 instead of live input (non-zero).") \
SWITCH(PSX_RB_SELFCHECK_MASH_RATE, number, "75", debug, "Self-check: percent chance that a mash step presses buttons (1 to 100).") \
SWITCH(PSX_RB_SELFCHECK_MASH_SEED, number, "12648430", debug, "Self-check: seed of the mash input (0 counts as 1).") \
SWITCH(PSX_RB_SELFCHECK_PRIME, number, "1", debug, "Self-check: warm-up re-simulations before the counted ones (0 to 4).") \
SWITCH(PSX_RB_SELFCHECK_SPAN, number, "32", debug, "Self-check: frames recorded and re-simulated per window (4 to 120).") \
SWITCH(PSX_RB_SPU_DIG_REGS_ONLY, flag, "off", debug, "Rollback digests of the sound chip cover its registers only (1).") \
SWITCH(PSX_READ_WATCH, text, "unset", debug, "lo-hi address window whose reads the debug server records.") \
SWITCH(PSX_RECORD_FRAME, number, "unset", debug, "Frame whose memory accesses are recorded.") \
SWITCH(PSX_RECURSION_LIMIT, number, "256", debug, "Deepest nesting of interpreted calls before the runtime stops.") \
SWITCH(PSX_REWIND, flag, "settings", user, "Turns rewind on or off.") \
SWITCH(PSX_REWIND_DEPTH, number, "50", user, "Number of rewind snapshots (snapped to 50, 100, 150 or 200).") \
SWITCH(PSX_REWIND_FMV_INTERVAL, number, "4", user, "Frames between rewind snapshots while a movie plays.") \
SWITCH(PSX_REWIND_INTERVAL, number, "15", user, "Frames between rewind snapshots.") \
SWITCH(PSX_RUMBLE_TRACE, flag, "off", debug, "Logs pad rumble commands.") \
SWITCH(PSX_RUNTIME_PERF_DIAG, flag, "off", debug, "Prints the runtime performance report.") \
SWITCH(PSX_RUNTIME_PERF_DIAG_MS, number, "built-in", debug, "Milliseconds between runtime performance reports.") \
SWITCH(PSX_SAME_THREAD_RESTORE, number, "auto", debug, "How a savestate restores into the running guest thread (out of range: automatic).") \
SWITCH(PSX_SAVE_AT_FRAMES, text, "unset", debug, "Comma-separated growing frame numbers: the first saves savestate slot 0, the next slot 1, and so on.") \
SWITCH(PSX_SCREEN, text, "game.toml", user, "Screen kind the picture is shaped for.") \
SWITCH(PSX_SHELLWIN_INTERP, flag, "off", debug, "Runs the BIOS shell window of RAM through the interpreter.") \
SWITCH(PSX_SIO_PAD_SYNC_RX, flag, "off", game, "Answers pad bytes at the write itself, for games that read at once (1).") \
SWITCH(PSX_SMOOTH_60FPS, flag, "settings", user, "Overrides the smooth 60 fps setting.") \
SWITCH(PSX_START_BISECT, flag, "off", debug, "Logs every Start button sample along the input path.") \
SWITCH(PSX_START_BISECT_NO_CATCHUP, flag, "off", debug, "Start-button bisection: no catch-up budget.") \
SWITCH(PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT, flag, "off", debug, "Start-button bisection: no controller update in the admit spin.") \
SWITCH(PSX_START_BISECT_NO_REPLAY_PRODUCE, flag, "off", debug, "Start-button bisection: no replay tip produced.") \
SWITCH(PSX_START_BISECT_NO_TIPHOLD_CAPTURE, flag, "off", debug, "Start-button bisection: no tip-hold capture refresh.") \
SWITCH(PSX_START_BISECT_SPIN, flag, "off", debug, "Start-button bisection: logs the admit spin.") \
SWITCH(PSX_START_CONSUMER, flag, "off", debug, "Logs the Start bit the game sees at each serial-port apply.") \
SWITCH(PSX_VSYNC, number, "settings", user, "Overrides the vertical sync setting.") \
SWITCH(PSX_WISP_CARD_EVCB_PROTECT, flag, "off", game, "Keeps one game's fired memory-card events from being re-armed by the kernel (1).") \
SWITCH(PSX_WS_FORCE_2D, flag, "off", debug, "Treats every widescreen site as 2D (1).") \
SWITCH(PSX_XLATE_ALLOW_NUL, flag, "off", debug, "Lets translated text hold NUL bytes (1).") \
SWITCH(PSX_XLATE_CAPTURE, text, "unset", debug, "File the game's untranslated text is captured to.") \
SWITCH(PSX_XLATE_LE, flag, "off", debug, "Reads translated text codes little-endian (1).") \
SWITCH(PSX_XPROBE_FRAME_TRIP, number, "0", debug, "Frame at which the boundary probe trips.") \
SWITCH(PSX_XPROBE_STK_KB, number, "0", debug, "Stack KiB the boundary probe reports above.") \
SWITCH(PSX_XPROBE_WARMUP, number, "0", debug, "Frames the boundary probe waits before it looks.") \
SWITCH(PSX_XPROBE_WATCH, text, "unset", debug, "Addresses the boundary probe watches.") \
SWITCH(RECOMP_DISC_HINT, text, "unset", debug, "Disc image the launcher's disc picker starts at while no disc is chosen.") \
SWITCH(ZOR_BOOT_TIMING, flag, "off", debug, "Older name of PSX_LAUNCHER_BOOT_TIMING, read while that is unset.") \
SWITCH(ZOR_FORCE_SCALE, number, "unset", debug, "Draws the launcher at the window's own size when above 1, whatever the display scale.") \
SWITCH(ZOR_SCRIPT, text, "unset", debug, "Launcher commands separated by ';', run one a frame with synthetic input (unattended runs).") \
SWITCH(ZOR_SMOKE_FRAMES, number, "0", debug, "Closes the launcher after this many frames.")
// clang-format on
