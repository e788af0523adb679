#!/usr/bin/env python3
"""The machine, memory, GPU, renderer, interrupt, interpreter and kernel debug commands, asked by
a client on loopback of the real program running the bundled demo. Every command must answer
with lines Python's json module reads, the request id echoed; the queries, made while the demo
runs, must leave what the guest computed as it is in a run nobody asked anything of.

Usage: check_machine_commands.py <corvane> <bundled BIOS image>"""
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None
BIOS = None

# Every command of the group with a request that reads or sets something harmless for the
# guest: setters are asked to report only, or given the value they already hold.
SMOKE = [
    ("parity_dump", {"count": 4}), ("parity_ctl", {}), ("devtrace_dump", {"count": 4}),
    ("devtrace_ctl", {}),
    ("frame", {}), ("frame_fingerprint", {"count": 4}), ("record_frame", {"frame": -1}),
    ("record_frame_dump", {}), ("record_reads_dump", {}), ("get_registers", {}),
    ("read_ram", {"addr": "80010000", "len": 16}), ("dump_ram", {"addr": 4096, "len": 4}),
    ("mem_words", {"addr": "BFC00000", "count": 4}),
    ("gpu_state", {}), ("geom_correction", {}), ("pgxp", {}),
    ("ws_aspect_cone_site", {"address": "80010000"}), ("ws_margin", {"value": -1}),
    ("ws_hud_mode", {}), ("kernel_bless", {}), ("ws_aspect", {}), ("ws_nw", {}),
    ("ws_backdrop_ring", {}), ("ws_backdrop_margin", {}), ("ws_backdrop_stretch", {}),
    ("ws_dbg_stretch", {}), ("ws_far_threshold", {}), ("ws_dome_probe", {}),
    ("ws_census", {}), ("kel7_freshfix", {}),
    ("vram_peek", {"x": 0, "y": 0, "w": 4, "h": 2}), ("gl_coh_ring", {"n": 8}),
    ("gl_present_ring", {"n": 8}), ("present_ring", {"n": 8}),
    ("frame_perf", {}), ("gl_ws_ablate", {}), ("gl_interp", {}), ("gl_wide_fast", {}),
    ("gl_fbo_peek", {"w": 4}), ("gl_vram_diff", {}),
    ("irq_state", {}), ("vblank_rate", {}), ("cycles_to_next_event", {}), ("timers_state", {}),
    ("dirty_ram_stats", {}), ("dirty_ram_unsupported", {}), ("dirty_block_log", {}),
    ("dirty_flow_log", {}), ("dirty_insn_log", {}), ("dirty_insn_dump_file", {}),
    ("dirty_block_dump_file", {"path": "blocks.json"}),
    ("fntrace_arm", {"target": "BFC00000"}), ("fntrace_armed", {}), ("fntrace_dump", {"count": 4}),
    ("fntrace_arm_clear", {}), ("fntrace_clear", {}),
    ("unknown_dispatch_log", {}), ("bioscall_dump", {}), ("bios_info", {}),
    ("hle_dump", {"tail": 4}),
]
# Asked apart: it changes guest memory (given back its own byte), and one answers nothing.
WRITE = "write_ram"
SILENT = "synth_recurse"
GL_COMMANDS = {"gl_fbo_peek", "gl_vram_diff"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask_raw(port, line, timeout=60):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(line.encode() + b"\n")
        data = b""
        while True:
            piece = s.recv(1 << 20)
            if not piece:
                return data
            data += piece


def ask(port, cmd, keys, ident):
    request = dict(keys, id=ident, cmd=cmd)
    raw = ask_raw(port, json.dumps(request, separators=(",", ":")))
    text = raw.decode("utf-8")
    lines = [line for line in text.split("\n") if line]
    if not lines:
        raise AssertionError(f"{cmd}: empty reply")
    replies = [json.loads(line) for line in lines]
    for reply in replies:
        if reply.get("id") != ident:
            raise AssertionError(f"{cmd}: id {reply.get('id')} in {text[:200]}")
    return replies[0]


class Run:
    """The program in a folder of its own, halting with its server up when the demo ends."""

    def __init__(self, folder, extra_args=(), env_extra=None):
        self.folder = folder
        os.makedirs(os.path.join(folder, "bin/bios"), exist_ok=True)
        os.makedirs(os.path.join(folder, "work"), exist_ok=True)
        exe = os.path.join(folder, "bin/corvane")
        if not os.path.exists(exe):
            shutil.copy(PROGRAM, exe)
            shutil.copy(BIOS, os.path.join(folder, "bin/bios/corvane_bios.bin"))
        self.port = free_port()
        env = dict(os.environ)
        for name in ("PSX_DEBUG_PORT", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({"PSX_EXIT_HALT": "1", "SDL_AUDIODRIVER": "dummy"})
        env.update(env_extra or {})
        self.err_path = os.path.join(folder, "stderr.txt")
        self.out_path = os.path.join(folder, "stdout.txt")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen(
                [exe, *extra_args, "--debug-port", str(self.port), "--memcard-dir", "cards"],
                cwd=os.path.join(folder, "work"), env=env, stdout=out, stderr=err)
        self.wait_for(lambda: "LISTENING" in self.stdout(), 60, "the server to listen")

    def stdout(self):
        with open(self.out_path) as f:
            return f.read()

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def running(self):
        return self.proc.poll() is None

    def halted(self):
        return "emulation halted" in self.stderr()

    def wait_for(self, done, seconds, what):
        end = time.time() + seconds
        while time.time() < end:
            if done():
                return
            if not self.running():
                raise AssertionError(f"the program ended waiting for {what}: "
                                     f"{self.stdout()[-2000:]}\n{self.stderr()[-2000:]}")
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}")

    def guest_results(self):
        """What the guest computed: all of its RAM and its registers, read once it halted."""
        ram = ask(self.port, "read_ram", {"addr": "80000000", "len": 2097152}, 1)
        regs = ask(self.port, "get_registers", {}, 2)
        return hashlib.sha256(ram["hex"].encode()).hexdigest(), regs["gpr"], regs["pc"]

    def close(self):
        if self.running():
            self.proc.kill()
        self.proc.wait()


class MachineCommands(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="corvane-machine-commands-")
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, name, *args, env=None):
        run = Run(os.path.join(self.tmp, name), args, env)
        self.runs.append(run)
        return run

    def ask_all(self, run, ident=100):
        replies = {}
        for cmd, keys in SMOKE:
            replies[cmd] = ask(run.port, cmd, keys, ident)
            ident += 1
        # write_ram: the byte written is the one already there.
        byte = ask(run.port, "read_ram", {"addr": "801FFF00", "len": 1}, ident)["hex"]
        replies[WRITE] = ask(run.port, WRITE, {"addr": "801FFF00", "val": byte}, ident + 1)
        self.assertEqual(ask_raw(run.port, json.dumps({"id": ident + 2, "cmd": SILENT})), b"")
        return replies

    def test_every_command_answers_while_the_demo_runs_and_changes_none_of_its_results(self):
        # Every dispatch traced into a function-entry ring lowered to 64 entries.
        trace = {"PSX_FNTRACE_ARM": "all", "PSX_FNTRACE_RING": "64"}
        quiet = self.start("quiet", "--headless", env=trace)
        quiet.wait_for(quiet.halted, 300, "the demo to end")
        expected = quiet.guest_results()
        dump = ask(quiet.port, "fntrace_dump", {"count": 1000}, 3)
        self.assertGreater(dump["total"], 64)
        self.assertEqual((dump["available"], len(dump["entries"]), dump["entries"][0]["seq"]),
                         (64, 64, dump["total"] - 1))
        oldest = ask(quiet.port, "fntrace_dump", {"seq_lo": 0, "count": 1}, 4)
        self.assertEqual(oldest["entries"][0]["seq"], dump["total"] - 64)

        asked = self.start("asked", "--headless", env=trace)
        rounds = 0
        while not asked.halted():
            replies = self.ask_all(asked)
            rounds += 1
        asked.wait_for(asked.halted, 300, "the demo to end")
        replies = self.ask_all(asked)
        self.assertEqual(asked.guest_results(), expected)
        self.assertGreater(rounds, 0, "nothing was asked while the demo ran")
        for cmd, reply in replies.items():
            if cmd == "frame_perf" or cmd in GL_COMMANDS:
                self.assertFalse(reply["ok"], cmd)
            elif cmd in ("ws_aspect_cone_site", "ws_hud_mode", "ws_aspect", "ws_census"):
                self.assertFalse(reply["ok"], cmd)  # asked without what they need
            else:
                self.assertTrue(reply["ok"], f"{cmd}: {reply}")
        # The software renderer has no GL pipeline to peek at.
        self.assertEqual(replies["gl_fbo_peek"]["error"],
                         "GL pipeline inactive or rect out of range")
        self.assertEqual(replies["gl_vram_diff"]["error"], "GL pipeline inactive")
        self.assertEqual(replies["read_ram"]["len"], 16)
        self.assertEqual(len(replies["vram_peek"]["hex"]), 32)
        self.assertEqual(replies["bios_info"]["match"], 1)
        # The event queue as the clock serves it: every device once, in the order it falls due,
        # the vertical blank always ahead while the machine runs.
        queue = replies["cycles_to_next_event"]["queue"]
        self.assertEqual(sorted(e["name"] for e in queue),
                         ["cdrom", "dma", "sio", "timers", "vblank"])
        due = [e["cycle"] for e in queue if e["cycle"] is not None]
        self.assertEqual(due, sorted(due))
        self.assertIn("vblank", [e["name"] for e in queue if e["cycle"] is not None])
        self.assertEqual(replies["dirty_block_dump_file"]["file"], "blocks.json")
        diagnostics = os.path.join(asked.folder, "work/cards/diagnostics")
        with open(os.path.join(diagnostics, "dirty_insn_log.json")) as f:
            self.assertIsInstance(json.load(f), list)
        self.assertTrue(os.path.exists(os.path.join(diagnostics, "blocks.json")))

    @unittest.skipUnless(shutil.which("Xvfb"), "no Xvfb")
    def test_renderer_commands_read_the_gl_pipeline_under_a_virtual_display(self):
        read_fd, write_fd = os.pipe()
        # The server must not reset when a client leaves: one connecting then would be dropped.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            number = b""
            while not number.endswith(b"\n"):
                piece = os.read(read_fd, 1)
                if not piece:
                    break
                number += piece
            os.close(read_fd)
            self.assertTrue(number.strip(), "Xvfb did not start")
            # The display's client libraries keep allocations to the end (not ours to free).
            env = {"DISPLAY": ":" + number.decode().strip(), "SDL_VIDEODRIVER": "x11",
                   "LIBGL_ALWAYS_SOFTWARE": "1", "ASAN_OPTIONS": "detect_leaks=0"}
            run = self.start("gl", "--no-launcher", "--renderer", "opengl", env=env)
            rounds = 0
            while not run.halted():
                replies = {cmd: ask(run.port, cmd, keys, 4) for cmd, keys in SMOKE}
                for cmd in GL_COMMANDS:
                    self.assertTrue(replies[cmd]["ok"], replies[cmd])
                rounds += 1
            self.assertGreater(rounds, 0, "nothing was asked while the demo ran")
            rect = {"x": 96, "y": 96, "w": 16, "h": 4}
            peek = ask(run.port, "gl_fbo_peek", rect, 5)
            self.assertTrue(peek["ok"], peek)
            self.assertEqual(len(peek["hex"]), 16 * 4 * 4)
            soft = ask(run.port, "vram_peek", rect, 6)
            diff = ask(run.port, "gl_vram_diff", {}, 7)
            self.assertTrue(diff["ok"], diff)
            if diff["mismatches"] == 0:
                # Both copies agree: the GL peek shows the software VRAM's pixels.
                self.assertEqual(peek["hex"], soft["hex"])
                self.assertEqual(diff["bbox"], [1024, 512, -1, -1])
            self.assertLessEqual(len(diff["samples_xy_fbo_cpu"]), 8)
            refused = ask(run.port, "gl_fbo_peek", {"x": 1020}, 8)
            self.assertEqual(refused["error"], "GL pipeline inactive or rect out of range")
            self.assertEqual(ask(run.port, "gl_wide_fast", {"on": 5}, 9)["on"], 1)
            self.assertEqual(ask(run.port, "gl_ws_ablate", {"mode": 7}, 10)["mode"], 0)
            presents = ask(run.port, "gl_present_ring", {"n": 4}, 11)
            self.assertGreater(presents["total"], 0)
            self.assertTrue(all(e[2] in ("vram", "wide", "cpu", "blank", "interp")
                                for e in presents["events"]))
        finally:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    PROGRAM, BIOS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
