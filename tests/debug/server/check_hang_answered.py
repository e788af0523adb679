#!/usr/bin/env python3
"""A guest that no longer advances frames is still answered, on the real program: a guest booted
from a disc hangs for good inside its own interrupt handler (tests/debug/guest/hang_in_handler.c),
where no vertical blank is taken any more. The hang is named once on standard error with the
path of its freeze dump, the run writes a bounded number of dumps, and the debug server's "quit"
ends the process within the stop's bound.

Usage: check_hang_answered.py <corvane> <test BIOS image> <guest PS-X EXE>"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from smoke_debug_commands import ask as ask_text, free_port

PROGRAM = BIOS = EXE = None
MARKS = 0x801FFF00
STARTED, HUNG = 0x57A27, 0x4A96
NAMED = re.compile(r"corvane: the guest makes no more frames \(hard_freeze\); "
                   r"freeze dump: (\S+)\n")


def ask(port, request):
    return json.loads(ask_text(port, request).split("\n")[0])


def ram_word(port, address):
    reply = ask(port, {"id": 2, "cmd": "read_ram", "addr": "%08X" % address, "len": 4})
    return int.from_bytes(bytes.fromhex(reply["hex"]), "little")


class HangAnswered(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="hang_answered_")
        for d in ("bin/bios", "work", "disc"):
            os.makedirs(os.path.join(self.root, d))
        self.exe = os.path.join(self.root, "bin", "corvane")
        shutil.copy(PROGRAM, self.exe)
        shutil.copy(BIOS, os.path.join(self.root, "bin", "bios", "corvane_bios.bin"))
        shutil.copy(EXE, os.path.join(self.root, "disc", "GAME.EXE"))
        with open(os.path.join(self.root, "disc", "SYSTEM.CNF"), "w") as f:
            f.write("BOOT = cdrom:\\GAME.EXE;1\r\n")
        self.iso = os.path.join(self.root, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", self.iso, "-V", "GAME",
                        os.path.join(self.root, "disc")], check=True)
        self.err_path = os.path.join(self.root, "stderr.txt")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def test_a_hung_guest_is_named_once_and_quit_ends_the_run(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("PSX_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        port = free_port()
        cards = os.path.join(self.root, "cards")
        with open(self.err_path, "w") as err:
            proc = subprocess.Popen([self.exe, "--headless", "--renderer", "software", "--disc",
                                     self.iso, "--memcard-dir", cards, "--debug-port", str(port)],
                                    cwd=os.path.join(self.root, "work"), env=env,
                                    stdout=subprocess.DEVNULL, stderr=err)
        try:
            # Bounds on polls only stop a broken run; no speed is asked of the program.
            hung = False
            for _ in range(6000):
                if proc.poll() is not None:
                    break
                try:
                    hung = ram_word(port, MARKS + 4) == HUNG
                except (OSError, ValueError, KeyError):  # not listening yet
                    pass
                if hung:
                    break
                time.sleep(0.05)
            self.assertTrue(hung, "the guest never hung in its handler: " + self.stderr())
            self.assertEqual(ram_word(port, MARKS), STARTED)
            # The handler still runs, and the server answers while it does.
            first = ram_word(port, MARKS + 8)
            for _ in range(6000):
                if ram_word(port, MARKS + 8) != first:
                    break
                time.sleep(0.05)
            self.assertNotEqual(ram_word(port, MARKS + 8), first)
            frame = ask(port, {"id": 3, "cmd": "frame"})["frame"]

            # A machine too busy to give the program its time delays the watchdog's verdict
            # (a run that still advances its clock there counts as slow), so this bound is wide.
            named = None
            for _ in range(16000):
                named = NAMED.search(self.stderr())
                if named or proc.poll() is not None:
                    break
                time.sleep(0.05)
            self.assertIsNotNone(named, "the hang was not named: " + self.stderr())
            self.assertEqual(ask(port, {"id": 4, "cmd": "frame"})["frame"], frame,
                             "no frame since the hang")
            dump = named.group(1)
            self.assertTrue(os.path.isfile(dump), dump)
            with open(dump) as f:
                self.assertEqual(json.load(f)["wedge_kind_name"], "hard_freeze")
            self.assertEqual(len(NAMED.findall(self.stderr())), 1, "named once")
            dumps = [n for n in os.listdir(os.path.dirname(dump))
                     if n.startswith("psx_freeze_dump_")]
            self.assertLessEqual(len(dumps), 8, dumps)

            self.assertEqual(ask(port, {"id": 9, "cmd": "quit"}), {"id": 9, "ok": True})
            # The stop's bound is 10 s (30 s in a sanitized build), and as long again for the
            # last saves: this wait only stops a run that never ends.
            status = proc.wait(timeout=300)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 1, self.stderr())
        self.assertIn("the run did not end within its bound after the debug server's quit",
                      self.stderr())
        with open(os.path.join(cards, "diagnostics", "psx_last_run_report.json")) as f:
            report = json.load(f)
        self.assertEqual((report["reason"], report["exit_origin"]), ("stop_timeout", "tcp_quit"))


if __name__ == "__main__":
    PROGRAM, BIOS, EXE = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1])
