"""Our guest game run natively through its generated unit and interpreted, by the real program.

Makes the game's disc (its executable, its data file and the overlay it loads), puts the program
beside the game's project file and runs the disc four times, headless:

- natively with an empty overlay cache: the game's code natively, the overlay in the interpreter;
- with PSX_FORCE_INTERP=1: everything above the kernel area interpreted;
- natively with the overlay compile command (tools/gen_overlay_library.py) as the program's
  autocompile command: the overlay runs interpreted until the program has captured it, compiled
  it in the background and taken the library in, then natively;
- natively after the same command has generated the overlay the project names (its file on the
  disc) into a library of the program's overlay cache: the overlay natively from its first call.

Each run saves savestates at frames 60, 300 and 600 and records the device-event trace; when the
game has passed frame 600 a debug-server client takes the trace and the overlay loader's counts
and ends the run. Every native run must agree with the interpreted one:

- every savestate section but the clock's samples holds the same bytes: registers, RAM, VRAM,
  the GPU, DMA, SPU, CD-ROM and SIO, dirty pages, instruction cache and the device event queue.
  A save is made at the first poll after its frame, which native and interpreted code reach at
  checks a few instructions apart: the clock, the root counters and the cycles since the
  vertical blank are those of that moment and may differ by a few cycles, no more;
- the device-event trace (every interrupt line raised, with its guest cycle) is the same up to
  each of the three frames;
- the native runs ran game functions natively and sent none of them to the interpreter (no
  address with a native function was refused); the first ran the overlay in the interpreter and
  none of it natively, the third both, the last ran the overlay natively and none of it in the
  interpreter; the interpreted run ran no game function natively.

usage: check_native_game.py CORVANE BIOS GAME_EXE OVERLAY_BIN PROJECT_FOLDER
"""
import json
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

FRAMES = (60, 300, 600)
# Sections whose bytes are samples of the clock at the save: the interrupts' cycles since the
# vertical blank (its status and mask are compared), the root counters, the clock itself, and
# the check over the whole image.
SEC_INTERRUPTS, SEC_TIMERS, SEC_CYCLES, SEC_CHECK = 4, 5, 6, 17
CLOCK_SAMPLED = {SEC_TIMERS, SEC_CYCLES, SEC_CHECK}
# The most the two saves' clocks may be apart: a few polls of the game's wait for the vertical
# blank (a loop of a load and a branch).
SAMPLE_SLACK = 64
OVERLAY_PHYS = 0x100000  # where the game loads its overlay (above its text)
TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools",
                    "gen_overlay_library.py")
SECTION_NAMES = {1: "CPU", 2: "RAM", 3: "scratchpad", 4: "interrupts", 5: "timers", 6: "cycles",
                 7: "GPU", 8: "VRAM", 9: "SPU", 10: "SPU RAM", 11: "CD-ROM", 12: "DMA", 13: "SIO",
                 14: "dirty pages", 15: "MDEC", 16: "instruction cache", 17: "check",
                 18: "event queue"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, request, timeout=60):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            data += chunk
    return json.loads(data.decode("utf-8").replace("\n", ""))


def make_disc(folder, exe, overlay):
    """The disc: SYSTEM.CNF naming GAME.EXE, the game, its overlay and its data file."""
    root = os.path.join(folder, "root")
    os.makedirs(root)
    with open(os.path.join(root, "SYSTEM.CNF"), "wb") as fh:
        fh.write(b"BOOT = cdrom:\\GAME.EXE;1\r\n")
    shutil.copy(exe, os.path.join(root, "GAME.EXE"))
    shutil.copy(overlay, os.path.join(root, "OVL.BIN"))
    with open(os.path.join(root, "DATA.BIN"), "wb") as fh:
        fh.write(bytes((n * 37 + (n >> 3)) & 0xFF for n in range(2048)))
    iso = os.path.join(folder, "game.iso")
    subprocess.run(["genisoimage", "-quiet", "-o", iso, "-V", "GAME", root], check=True)
    return iso


def read_text(path):
    with open(path, "r", encoding="utf-8", errors="replace") as fh:
        return fh.read()


def sections(path):
    with open(path, "rb") as fh:
        data = fh.read()
    out, at = {}, 36
    while at + 16 <= len(data):
        sid, _, length = struct.unpack_from("<IIQ", data, at)
        out[sid] = data[at + 16:at + 16 + length]
        at += 16 + length
    return out


def run(folder, program_dir, iso, mode, extra_env=None, until_native=False):
    """Runs the disc to past the last frame; returns (savestates by frame, device trace, exit
    trace, the interpreter's statistics, host CPU seconds, the overlay loader's status)."""
    cards = os.path.join(folder, "cards-" + mode)
    port = free_port()
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("PSX_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"PSX_SAVE_AT_FRAMES": ",".join(str(f) for f in FRAMES), "PSX_DEVTRACE": "1",
                "PSX_DEBUG_PORT": str(port)})
    if mode == "interpreted":
        env["PSX_FORCE_INTERP"] = "1"
    # The overlay compile command runs in the background of a run only where the caller asks.
    env["PSX_OVERLAY_AUTOCOMPILE_OFF"] = "1"
    env.update(extra_env or {})
    work = os.path.join(folder, "work-" + mode)
    os.makedirs(work)
    out_path = os.path.join(folder, mode + ".out")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(out_path, "wb") as out:
        proc = subprocess.Popen([os.path.join(program_dir, "corvane"), "--headless", "--renderer",
                                 "software", "--disc", iso, "--memcard-dir", cards],
                                cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
        trace = None
        try:
            deadline = time.monotonic() + 1200  # only stops a broken run
            while time.monotonic() < deadline and proc.poll() is None:
                try:
                    frame = ask(port, {"id": 1, "cmd": "frame"}).get("frame", 0)
                except OSError:
                    frame = 0
                if "FATAL:" in read_text(out_path):
                    break  # a halted run stays up for the debug server; nothing more comes
                # A run compiling the overlay goes on until the compiled overlay has run.
                if frame > FRAMES[-1] + 4 and until_native and not \
                        ask(port, {"id": 7, "cmd": "overlay_loader_status"}).get("dispatch_native"):
                    time.sleep(0.2)
                    continue
                if frame > FRAMES[-1] + 4:
                    trace = ask(port, {"id": 2, "cmd": "devtrace_dump", "count": 1048576})
                    interp = ask(port, {"id": 3, "cmd": "dirty_ram_stats"})
                    loader = ask(port, {"id": 6, "cmd": "overlay_loader_status"})
                    ask(port, {"id": 4, "cmd": "quit"})
                    break
                time.sleep(0.2)
            if proc.poll() is None and trace is None:
                ask(port, {"id": 5, "cmd": "quit"})
            proc.wait(timeout=300)
        finally:
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    output = read_text(out_path)
    if trace is None:
        raise AssertionError("%s run ended before frame %d (status %s):\n%s"
                             % (mode, FRAMES[-1], proc.returncode, output[-3000:]))
    states = {}
    for n, frame in enumerate(FRAMES):
        path = os.path.join(cards, "corvane_bios", "state_80010000_slot%02d.pst" % n)
        if not os.path.exists(path):
            raise AssertionError("%s run saved no state at frame %d:\n%s"
                                 % (mode, frame, output[-3000:]))
        states[frame] = sections(path)
    with open(os.path.join(cards, "diagnostics", "psx_cps_exit_trace.json"), "rb") as fh:
        exit_trace = json.load(fh)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    loader["output"] = output
    return states, trace, exit_trace, interp, cpu, loader


def clock_of(state):
    return struct.unpack_from("<Q", state[SEC_CYCLES], 0)[0]


def compare(native, interpreted):
    faults = []
    n_states, n_trace = native[0], native[1]
    i_states, i_trace = interpreted[0], interpreted[1]
    for frame in FRAMES:
        a, b = n_states[frame], i_states[frame]
        if sorted(a) != sorted(b):
            faults.append("frame %d: the savestates hold different sections" % frame)
            continue
        for sid in sorted(a):
            if sid in CLOCK_SAMPLED:
                continue
            x, y = a[sid], b[sid]
            if sid == SEC_INTERRUPTS:
                x, y = x[:8], y[:8]  # status and mask; the rest counts from the vertical blank
            if x != y:
                first = next((k for k in range(min(len(x), len(y))) if x[k] != y[k]),
                             min(len(x), len(y)))
                faults.append("frame %d: section %s differs (%d and %d bytes, first at %d)"
                              % (frame, SECTION_NAMES.get(sid, sid), len(x), len(y), first))
        apart = abs(clock_of(a) - clock_of(b))
        if apart > SAMPLE_SLACK:
            faults.append("frame %d: the saves were made %d cycles apart" % (frame, apart))
        na = [(e["cycle"], e["srcn"], e["detail"]) for e in n_trace["events"]
              if e["frame"] <= frame]
        ia = [(e["cycle"], e["srcn"], e["detail"]) for e in i_trace["events"]
              if e["frame"] <= frame]
        if not na:
            faults.append("frame %d: the device-event trace is empty" % frame)
        if na != ia:
            first = next((k for k in range(min(len(na), len(ia))) if na[k] != ia[k]),
                         min(len(na), len(ia)))
            faults.append("frame %d: the device-event traces differ (%d and %d events, first at "
                          "%d: %s / %s)" % (frame, len(na), len(ia), first,
                                            na[first] if first < len(na) else None,
                                            ia[first] if first < len(ia) else None))
    if n_trace["total"] > 1048576:
        faults.append("the device-event trace overflowed its ring")
    return faults


def text_range(exe):
    """The physical range of the executable's text, from its header."""
    with open(exe, "rb") as fh:
        header = fh.read(0x20)
    t_addr, t_size = struct.unpack_from("<II", header, 0x18)
    return t_addr & 0x1FFFFFFF, (t_addr & 0x1FFFFFFF) + t_size


CONFIG_HASH = re.compile(r"corvane: overlay configuration hash ([0-9a-f]{8}): ")


def overlay_totals(loader):
    """(native calls, libraries loaded) of the overlay loader, or None when it was not active."""
    if not loader.get("active"):
        return None
    return loader["dispatch_native"], loader["loads"]


def compile_overlay(program_dir, loader):
    """Runs the project's overlay compile command on the overlay it names, into the program's
    overlay cache under the configuration hash the program printed; (library path, compiler and
    generator CPU seconds)."""
    m = CONFIG_HASH.search(loader["output"])
    if not m:
        raise AssertionError("the program printed no overlay configuration hash:\n%s"
                             % loader["output"][-3000:])
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    done = subprocess.run([sys.executable, TOOL, "--game-toml",
                           os.path.join(program_dir, "game.toml"), "--out-dir",
                           os.path.join(program_dir, "cache"), "--config-hash", m.group(1)],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    published = [line.split(" ", 1)[1] for line in done.stdout.splitlines()
                 if line.startswith("PSX_SHARD_PUBLISHED ")]
    if done.returncode != 0 or len(published) != 1 or \
            "PSX_SHARD_RESULT ok=1 failed=0" not in done.stdout:
        raise AssertionError("the overlay compile command failed (%d):\n%s"
                             % (done.returncode, done.stdout[-3000:]))
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return published[0], cpu


def game_faults(name, exit_trace, stats, exe):
    """What a native run must show of the game's own code."""
    faults = []
    if exit_trace.get("game_unit") != "guest_game_unit":
        faults.append("%s run: the game unit was not taken (%r)" % (name, exit_trace.get("game_unit")))
    if exit_trace.get("game_native_dispatches", 0) == 0:
        faults.append("%s run: no game function ran natively" % name)
    if exit_trace.get("game_native_refused", -1) != 0:
        faults.append("%s run: %s dispatches to game functions went to the interpreter"
                      % (name, exit_trace.get("game_native_refused")))
    lo, hi = text_range(exe)
    entries = [int(e["pc"], 16) & 0x1FFFFFFF for e in stats["per_pc"]]
    sent = sorted(pc for pc in entries if lo <= pc < hi)
    if sent:
        faults.append("%s run: the dispatcher sent game addresses to the interpreter: %s"
                      % (name, ", ".join("0x%08X" % pc for pc in sent[:16])))
    return faults


def overlay_entries(stats):
    return sorted(int(e["pc"], 16) & 0x1FFFFFFF for e in stats["per_pc"]
                  if int(e["pc"], 16) & 0x1FFFFFFF >= OVERLAY_PHYS)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    corvane, bios, exe, overlay, project = argv[1:]
    with tempfile.TemporaryDirectory(prefix="native_game_") as folder:
        program_dir = os.path.join(folder, "bin")
        os.makedirs(os.path.join(program_dir, "bios"))
        try:
            os.link(corvane, os.path.join(program_dir, "corvane"))
        except OSError:
            shutil.copy(corvane, os.path.join(program_dir, "corvane"))
        shutil.copy(bios, os.path.join(program_dir, "bios", "corvane_bios.bin"))
        for name in ("game.toml", "seeds.toml", "game_options.toml"):
            shutil.copy(os.path.join(project, name), program_dir)
        shutil.copy(exe, os.path.join(program_dir, "GAME.EXE"))
        shutil.copy(overlay, os.path.join(program_dir, "OVL.BIN"))
        iso = make_disc(folder, exe, overlay)
        native = run(folder, program_dir, iso, "native")
        interpreted = run(folder, program_dir, iso, "interpreted")
        # The program's own loop: the overlay captured while it runs interpreted, compiled in the
        # background by the project's compile command, taken in at a frame's poll.
        command = "%s %s --game-toml game.toml" % (sys.executable, TOOL)
        autocompiled = run(folder, program_dir, iso, "native-autocompile",
                           {"PSX_OVERLAY_AUTOCOMPILE_OFF": "0", "PSX_OVERLAY_BACKEND": "gcc",
                            "PSX_OVERLAY_AUTOCOMPILE_CMD": command}, until_native=True)
        shutil.rmtree(os.path.join(program_dir, "cache"), ignore_errors=True)
        library, compile_cpu = compile_overlay(program_dir, native[5])
        compiled = run(folder, program_dir, iso, "native-overlay")
        faults = ["native run: " + f for f in compare(native, interpreted)]
        faults += ["native run with the overlay compiled: " + f
                   for f in compare(compiled, interpreted)]
        faults += ["native run compiling the overlay: " + f
                   for f in compare(autocompiled, interpreted)]
        faults += game_faults("native-autocompile", autocompiled[2], autocompiled[3], exe)
        faults += game_faults("native", native[2], native[3], exe)
        faults += game_faults("native-overlay", compiled[2], compiled[3], exe)
        if interpreted[2].get("game_native_dispatches", -1) != 0:
            faults.append("interpreted run: %s game functions ran natively"
                          % interpreted[2].get("game_native_dispatches"))
        if not overlay_entries(native[3]):
            faults.append("native run: the overlay did not run in the interpreter")
        totals = overlay_totals(native[5])
        if totals != (0, 0):
            faults.append("native run: the overlay loader's totals are %r, not 0 native calls of "
                          "no library" % (totals,))
        totals = overlay_totals(compiled[5])
        if totals is None or totals[0] == 0 or totals[1] != 1:
            faults.append("native run with the overlay compiled: the overlay loader's totals are "
                          "%r, not native calls of one library" % (totals,))
        sent = overlay_entries(compiled[3])
        if sent:
            faults.append("native run with the overlay compiled: the overlay went to the "
                          "interpreter at %s" % ", ".join("0x%08X" % pc for pc in sent[:16]))
        totals_auto = overlay_totals(autocompiled[5])
        if not overlay_entries(autocompiled[3]) or totals_auto is None or \
                totals_auto[0] == 0 or totals_auto[1] != 1:
            faults.append("native run compiling the overlay: it did not run interpreted first and "
                          "natively once compiled (interpreted at %d addresses; loader totals %r)"
                          % (len(overlay_entries(autocompiled[3])), totals_auto))
        frames = FRAMES[-1]
        print("native compiling the overlay as it runs: %s overlay calls natively once compiled, "
              "%s instructions interpreted" % (totals_auto[0] if totals_auto else "no",
                                               autocompiled[3]["insns_run"]))
        print("native: %d game functions entered natively, %s instructions interpreted (the "
              "overlay), %.1f s of host CPU" % (native[2]["game_native_dispatches"],
                                                native[3]["insns_run"], native[4]))
        print("overlay compiled into %s: %.1f s of generator and compiler CPU"
              % (os.path.basename(library), compile_cpu))
        print("native with the overlay compiled: %s overlay calls natively, %s instructions "
              "interpreted, %.1f s of host CPU" % (totals[0] if totals else "no",
                                                   compiled[3]["insns_run"], compiled[4]))
        print("interpreted: %s instructions interpreted, %.1f s of host CPU"
              % (interpreted[3]["insns_run"], interpreted[4]))
        print("frames per host CPU second (whole runs to frame %d and beyond): native %.1f, "
              "native with the overlay %.1f, interpreted %.1f"
              % (frames, frames / max(native[4], 1e-6), frames / max(compiled[4], 1e-6),
                 frames / max(interpreted[4], 1e-6)))
        for fault in faults:
            print("FAULT: " + fault, file=sys.stderr)
        return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
