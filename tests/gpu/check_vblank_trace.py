#!/usr/bin/env python3
"""The vertical blank as the real program raises it: the bundled demo runs headless with the
device-event trace armed (PSX_DEVTRACE) until it ends, and a client on loopback reads the trace
and the interrupt controller's count of vertical blanks. Each vertical blank must be noted once,
at a cycle of its own, and the blanks must keep an NTSC frame's pace. Each blank's host frame
runs once, at a check point after it, never inside the devices' catch-up.

Usage: check_vblank_trace.py <corvane> <bundled BIOS image>"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

NTSC_FRAME = 564480


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=120) as s:
        s.sendall(json.dumps(request).encode() + b"\n")
        data = b""
        while True:
            piece = s.recv(1 << 20)
            if not piece:
                break
            data += piece
    return json.loads([line for line in data.decode().split("\n") if line][0])


def main():
    program, bios = sys.argv[1:3]
    folder = tempfile.mkdtemp(prefix="vblank_trace_")
    try:
        os.makedirs(os.path.join(folder, "bin/bios"))
        os.makedirs(os.path.join(folder, "work"))
        exe = os.path.join(folder, "bin/corvane")
        try:
            os.link(program, exe)  # 170 MB a copy
        except OSError:
            shutil.copy(program, exe)
        shutil.copy(bios, os.path.join(folder, "bin/bios/corvane_bios.bin"))
        port = free_port()
        env = dict(os.environ)
        for name in ("PSX_DEBUG_PORT", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({"PSX_DEVTRACE": "1", "PSX_EXIT_HALT": "1", "SDL_AUDIODRIVER": "dummy"})
        err_path = os.path.join(folder, "stderr.txt")
        with open(os.path.join(folder, "stdout.txt"), "w") as out, open(err_path, "w") as err:
            proc = subprocess.Popen(
                [exe, "--headless", "--renderer", "software", "--memcard-dir", "cards",
                 "--debug-port", str(port)],
                cwd=os.path.join(folder, "work"), env=env, stdout=out, stderr=err,
                stdin=subprocess.PIPE)
        try:
            # The demo's end halts the program with its server up.
            end = time.time() + 600
            while "emulation halted" not in open(err_path).read():
                if proc.poll() is not None:
                    sys.exit("the program ended before halting:\n" + open(err_path).read()[-2000:])
                if time.time() > end:
                    sys.exit("the demo did not end within 600 s")
                time.sleep(0.5)
            trace = ask(port, {"id": 1, "cmd": "devtrace_dump", "count": 1000000})
            rate = ask(port, {"id": 2, "cmd": "vblank_rate"})
            raised = rate["cycle_paced_raise"]
        finally:
            proc.kill()
            proc.wait()
        blanks = [e["cycle"] for e in trace["events"] if e["src"] == "vblank"]
        failures = []
        if raised < 60:
            failures.append(f"only {raised} vertical blanks raised")
        if trace["total"] != len(trace["events"]):
            failures.append(f"the trace kept {len(trace['events'])} of {trace['total']} records")
        if len(blanks) != raised:
            failures.append(f"{len(blanks)} vertical-blank records for {raised} vertical blanks")
        same = [a for a, b in zip(blanks, blanks[1:]) if b <= a]
        if same:
            failures.append(f"{len(same)} vertical blanks noted again at a cycle, first {same[0]}")
        # A blank held back (a card transfer, a running handler) comes late; the next keeps the
        # frame's pace, so on the whole the blanks are a frame apart.
        if blanks and blanks[-1] // NTSC_FRAME != len(blanks):
            failures.append(f"the last of {len(blanks)} blanks at cycle {blanks[-1]}")
        # The run ends at a check point or past its last blank: at most that blank's frame waits.
        ran, ready = rate["host_frames"], rate["host_frames_ready"]
        if ran + ready != raised or ready > 1:
            failures.append(f"{ran} host frames run and {ready} ready for {raised} blanks")
        if rate["host_frames_in_service"]:
            failures.append(f"{rate['host_frames_in_service']} host frames ran inside the "
                            "devices' catch-up")
        if failures:
            sys.exit("\n".join(failures))
        print(f"{raised} vertical blanks, each noted once; {ran} host frames")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
