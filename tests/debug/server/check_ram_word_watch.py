#!/usr/bin/env python3
"""One game's RAM word watch on the real program: a guest program booted from a disc stores
around the watched word (tests/debug/guest/ram_word_watch.c), and the debug server's "d44_ring"
must list exactly its word stores to that word, in order, with the old and new values; with the
watch's switch off (from the environment or a settings file) the ring stays empty while every
store still lands.

Usage: check_ram_word_watch.py <corvane> <test BIOS image> <guest PS-X EXE>"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from smoke_debug_commands import ask as ask_text, free_port

PROGRAM = BIOS = EXE = None
DONE_ADDR, DONE = 0x801FFF00, 0xD0E


def ask(port, request):
    return json.loads(ask_text(port, request).split("\n")[0])


def ram_word(port, address):
    reply = ask(port, {"id": 2, "cmd": "read_ram", "addr": "%08X" % address, "len": 4})
    return int.from_bytes(bytes.fromhex(reply["hex"]), "little")


class RamWordWatch(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ram_word_watch_")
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

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    # Runs the program until the guest's marker shows, then returns the ring and the words the
    # stores left; the run ends through "quit".
    def run_guest(self, watch, settings=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("PSX_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        if watch is not None:
            env["PSX_D44_WATCH"] = watch
        if settings is not None:
            with open(os.path.join(self.root, "bin", "settings.toml"), "w") as f:
                f.write(settings)
        port = free_port()
        proc = subprocess.Popen([self.exe, "--headless", "--renderer", "software", "--disc",
                                 self.iso, "--memcard-dir", "cards", "--debug-port", str(port)],
                                cwd=os.path.join(self.root, "work"), env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            done = False
            for _ in range(6000):  # a bound on polls, not a speed the program must reach
                if proc.poll() is not None:
                    break
                try:
                    done = ram_word(port, DONE_ADDR) == DONE
                except (OSError, ValueError):  # not listening yet
                    pass
                if done:
                    break
                time.sleep(0.05)
            self.assertTrue(done, "the guest never reached its marker: " +
                            (proc.stderr.read() if proc.poll() is not None else "still running"))
            ring = ask(port, {"id": 1, "cmd": "d44_ring"})
            words = {a: ram_word(port, a) for a in (0x80079D40, 0x80079D44, 0x80079D48,
                                                     0x80078D44)}
            self.assertEqual(ask(port, {"id": 9, "cmd": "quit"}), {"id": 9, "ok": True})
            proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertTrue(ring["ok"], ring)
        # Every store landed, watched or not.
        self.assertEqual(words, {0x80079D40: 0x1111, 0x80079D44: 0xB0, 0x80079D48: 0x2222,
                                 0x80078D44: 0x3333})
        return ring

    def test_the_watch_records_each_word_store_to_its_word_and_no_other(self):
        for watch in (None, "1"):
            with self.subTest(switch=watch):
                ring = self.run_guest(watch)
                entries = ring["entries"]
                # Whatever the kernel stored there before the program ran comes first.
                tail = [(e["old"], e["new"]) for e in entries[-4:]]
                self.assertEqual(tail[1:], [("0x000000A1", "0x000000A2"),
                                            ("0x000000A2", "0x000000A3"),
                                            ("0x00005555", "0x000000B0")])
                self.assertEqual(tail[0][1], "0x000000A1")
                for e in entries[-4:]:
                    self.assertTrue(0x80010000 <= int(e["store_pc"], 16) < 0x80020000, e)
                    self.assertEqual((e["dma_depth"], e["dma_ch"]), (0, -1), e)
                # No neighbour's value, and no halfword store, reached the ring.
                for e in entries:
                    self.assertNotIn(e["new"], ("0x00001111", "0x00002222", "0x00003333",
                                                "0x00005555"), e)

    def test_switched_off_the_watch_records_nothing(self):
        ring = self.run_guest("0")
        self.assertEqual((ring["total"], ring["entries"]), (0, []))

    # The watch is a row of the per-game table, so a settings file may turn it off as it may any
    # game's fix.
    def test_a_settings_file_turns_the_watch_off(self):
        ring = self.run_guest(None, "[switches]\nPSX_D44_WATCH = false\n")
        self.assertEqual((ring["total"], ring["entries"]), (0, []))


if __name__ == "__main__":
    PROGRAM, BIOS, EXE = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
