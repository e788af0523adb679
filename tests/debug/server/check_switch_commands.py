#!/usr/bin/env python3
"""The switch commands of the real program running the bundled demo, asked by a client on
loopback: switch_get answers where each switch's value comes from (the player's settings.toml,
read here with Python's own TOML reader, the environment, the default), and switch_set writes
one, refusing unknown names and values of the wrong type with the debug server's error reply.

Usage: check_switch_commands.py <corvane> <bundled BIOS image>"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tomllib
import unittest

PROGRAM = None
BIOS = None

SETTINGS = """[switches]
PSX_LANG = "fr"
PSX_REWIND_INTERVAL = 8
PSX_IDLE_SKIP = false
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask_line(port, line, timeout=60):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(line.encode() + b"\n")
        data = b""
        while True:
            piece = s.recv(1 << 16)
            if not piece:
                break
            data += piece
    lines = [text for text in data.decode("utf-8").split("\n") if text]
    if len(lines) != 1:
        raise AssertionError(f"{line}: {len(lines)} reply lines: {data[:300]!r}")
    return json.loads(lines[0])


class Switches(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="corvane-switch-commands-")
        os.makedirs(os.path.join(self.folder, "bin/bios"))
        os.makedirs(os.path.join(self.folder, "work"))
        exe = os.path.join(self.folder, "bin/corvane")
        shutil.copy(PROGRAM, exe)
        shutil.copy(BIOS, os.path.join(self.folder, "bin/bios/openbios.bin"))
        self.settings = os.path.join(self.folder, "bin/settings.toml")
        with open(self.settings, "w") as f:
            f.write(SETTINGS)
        self.port = free_port()
        env = dict(os.environ)
        for name in ("PSX_DEBUG_PORT", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "PSX_LANG",
                     "PSX_IDLE_SKIP", "PSX_REWIND_INTERVAL", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({"PSX_EXIT_HALT": "1", "SDL_AUDIODRIVER": "dummy", "PSX_REWIND_DEPTH": "100"})
        self.out_path = os.path.join(self.folder, "stdout.txt")
        self.err_path = os.path.join(self.folder, "stderr.txt")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen(
                [exe, "--headless", "--debug-port", str(self.port), "--memcard-dir", "cards"],
                cwd=os.path.join(self.folder, "work"), env=env, stdout=out, stderr=err)
        self.ident = 0

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def text(self, path):
        with open(path) as f:
            return f.read()

    def wait_for(self, marker, path, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if marker in self.text(path):
                return
            if self.proc.poll() is not None:
                raise AssertionError(f"the program ended waiting for {marker!r}: "
                                     f"{self.text(self.out_path)[-2000:]}"
                                     f"{self.text(self.err_path)[-2000:]}")
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {marker!r}")

    def ask(self, cmd, **keys):
        self.ident += 1
        reply = ask_line(self.port, json.dumps(dict(keys, id=self.ident, cmd=cmd)))
        self.assertEqual(reply["id"], self.ident, reply)
        return reply

    def test_switches_are_read_and_written_through_the_debug_server(self):
        self.wait_for("LISTENING", self.out_path, 60)
        self.wait_for("emulation halted", self.err_path, 300)
        with open(self.settings, "rb") as f:
            from_file = tomllib.load(f)["switches"]

        lang = self.ask("switch_get", name="PSX_LANG")
        self.assertEqual(lang, {"id": lang["id"], "ok": True, "name": "PSX_LANG",
                                "value": from_file["PSX_LANG"], "type": "text", "scope": "user",
                                "source": "user_file", "default": "game.toml",
                                "read": lang["read"]})
        interval = self.ask("switch_get", name="PSX_REWIND_INTERVAL")
        self.assertEqual((interval["value"], interval["source"], interval["type"]),
                         (str(from_file["PSX_REWIND_INTERVAL"]), "user_file", "number"))
        idle = self.ask("switch_get", name="PSX_IDLE_SKIP")
        self.assertEqual((idle["value"], idle["source"], idle["scope"], idle["read"]),
                         ("0", "user_file", "game", True))
        depth = self.ask("switch_get", name="PSX_REWIND_DEPTH")
        self.assertEqual((depth["value"], depth["source"]), ("100", "environment"))
        halt = self.ask("switch_get", name="PSX_EXIT_HALT")
        self.assertEqual((halt["value"], halt["source"], halt["scope"], halt["read"]),
                         ("1", "environment", "debug", True))
        unset = self.ask("switch_get", name="PSX_NET_PEER")
        self.assertEqual((unset["value"], unset["source"], unset["default"]),
                         (None, "default", "unset"))

        # Read at start-up: the run keeps what it read, and says so.
        headless = self.ask("switch_set", name="PSX_HEADLESS", value=False)
        self.assertTrue(headless["ok"], headless)
        self.assertEqual((headless["value"], headless["source"], headless["applies"]),
                         ("0", "debug_server", "next_run"))
        self.assertEqual(self.ask("switch_get", name="PSX_HEADLESS")["value"], "0")

        # Every type, with a string that needs escaping both ways.
        awkward = 'caf\u00e9 "quoted" back\\slash'
        for name, value, seen in (("PSX_LANG", awkward, awkward),
                                  ("PSX_REWIND_INTERVAL", 12, "12"),
                                  ("PSX_REWIND_INTERVAL", "0x10", "0x10"),
                                  ("PSX_IDLE_SKIP", True, "1")):
            reply = self.ask("switch_set", name=name, value=value)
            self.assertTrue(reply["ok"], reply)
            got = self.ask("switch_get", name=name)
            self.assertEqual((got["value"], got["source"]), (seen, "debug_server"), name)

        # A switch this run never read takes the value at its first read.
        fresh = [name for name in ("PSX_XPROBE_WARMUP", "PSX_RECORD_FRAME", "PSX_OVERLAY_DIFF_ADDR")
                 if not self.ask("switch_get", name=name)["read"]]
        self.assertTrue(fresh, "every candidate was read")
        now = self.ask("switch_set", name=fresh[0], value=0)
        self.assertEqual((now["ok"], now["applies"]), (True, "now"))

        refusals = (
            ({"name": "PSX_NOPE", "value": True}, "unknown switch: PSX_NOPE"),
            ({"value": True}, "missing name"),
            ({"name": "PSX_LANG"}, "missing value"),
            ({"name": "PSX_LANG", "value": 3}, "PSX_LANG is a text switch: expected a string"),
            ({"name": "PSX_HEADLESS", "value": "yes"},
             "PSX_HEADLESS is a flag switch: expected a boolean (true or false)"),
            ({"name": "PSX_REWIND_INTERVAL", "value": 1.5},
             "PSX_REWIND_INTERVAL is a number switch: expected an integer (or a string holding "
             "one)"),
            ({"name": "PSX_REWIND_INTERVAL", "value": None},
             "PSX_REWIND_INTERVAL is a number switch: expected an integer (or a string holding "
             "one)"),
        )
        for keys, error in refusals:
            reply = self.ask("switch_set", **keys)
            self.assertEqual((reply["ok"], reply["error"]), (False, error), keys)
        self.assertEqual(self.ask("switch_get", name="PSX_NOPE")["error"], "unknown switch: PSX_NOPE")
        # The refused writes changed nothing.
        self.assertEqual(self.ask("switch_get", name="PSX_LANG")["value"], awkward)


if __name__ == "__main__":
    PROGRAM, BIOS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
