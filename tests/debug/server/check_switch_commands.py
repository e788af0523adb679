#!/usr/bin/env python3
"""The switch commands of the real program running the bundled demo, asked by a client on
loopback: switch_get answers where each switch's value comes from (the player's settings.toml,
read here with Python's own TOML reader, the environment, the default), and switch_set writes
one, refusing unknown names and values of the wrong type with the debug server's error reply.

Usage: check_switch_commands.py <corvane> <bundled BIOS image>"""
import os
import shutil
import sys
import tempfile
import tomllib
import unittest

import check_machine_commands as machine

SETTINGS = """[switches]
PSX_LANG = "fr"
PSX_REWIND_INTERVAL = 8
PSX_IDLE_SKIP = false
"""


class Switches(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="corvane-switch-commands-")
        folder = os.path.join(self.tmp, "run")
        os.makedirs(os.path.join(folder, "bin"))
        self.settings = os.path.join(folder, "bin/settings.toml")
        with open(self.settings, "w") as f:
            f.write(SETTINGS)
        # The caller's own switches would hide where the file's come from.
        for name in ("PSX_LANG", "PSX_IDLE_SKIP", "PSX_REWIND_INTERVAL"):
            os.environ.pop(name, None)
        self.run_ = machine.Run(folder, ("--headless",), {"PSX_REWIND_DEPTH": "100"})
        self.ident = 0

    def tearDown(self):
        self.run_.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def ask(self, cmd, **keys):
        self.ident += 1
        return machine.ask(self.run_.port, cmd, keys, self.ident)

    def test_switches_are_read_and_written_through_the_debug_server(self):
        self.run_.wait_for(self.run_.halted, 300, "the demo to end")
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
    machine.PROGRAM, machine.BIOS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
