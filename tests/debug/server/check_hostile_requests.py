#!/usr/bin/env python3
"""Requests a client should not send, asked of the real program running the bundled demo: values
that are no number of the right size are refused by name and change nothing, a file name longer
than a command takes is refused rather than cut, and a client that stops reading a large reply
gets all of it or a reset connection, never a shorter answer that ends like a whole one.

Usage: check_hostile_requests.py <corvane> <bundled BIOS image>"""
import json
import os
import shutil
import socket
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_machine_commands as machine  # noqa: E402

ADDR = "801FFF00"


def ask(port, request):
    raw = machine.ask_raw(port, json.dumps(request, separators=(",", ":")))
    lines = [line for line in raw.decode("utf-8").split("\n") if line]
    return [json.loads(line) for line in lines]


class HostileRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="corvane-hostile-")
        cls.demo = machine.Run(os.path.join(cls.tmp, "demo"), ("--headless",))
        cls.demo.wait_for(cls.demo.halted, 300, "the demo to end")

    @classmethod
    def tearDownClass(cls):
        cls.demo.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def byte_at(self, addr):
        return ask(self.demo.port, {"id": 1, "cmd": "read_ram", "addr": addr, "len": 1})[0]["hex"]

    def test_values_that_are_no_number_of_the_right_size_are_refused(self):
        port = self.demo.port
        ask(port, {"id": 2, "cmd": "write_ram", "addr": ADDR, "val": "5A"})
        self.assertEqual(self.byte_at(ADDR), "5a")
        cases = [
            ({"cmd": "write_ram", "addr": ADDR, "val": "qq"}, "bad val"),
            ({"cmd": "write_ram", "addr": ADDR, "val": "-1"}, "bad val"),
            ({"cmd": "write_ram", "addr": ADDR, "val": "1 2"}, "bad val"),
            ({"cmd": "write_ram", "addr": ADDR, "val": "100000000"}, "bad val"),
            ({"cmd": "write_ram", "addr": "123456789ABCDEF0", "val": "00"}, "bad addr"),
            ({"cmd": "write_ram", "addr": "1FFF00zz", "val": "00"}, "bad addr"),
            ({"cmd": "write_ram", "addr": 4294967296, "val": "00"}, "bad addr"),
            ({"cmd": "read_ram", "addr": "zzz", "len": 4}, "bad addr"),
            ({"cmd": "mem_words", "addr": "", "count": 1}, "bad addr"),
            ({"cmd": "set_input", "buttons": "qq"}, "bad buttons"),
            ({"cmd": "watch", "addr": "x1"}, "bad addr"),
        ]
        for ident, (request, error) in enumerate(cases, 10):
            with self.subTest(request=request):
                self.assertEqual(ask(port, dict(request, id=ident)),
                                 [{"id": ident, "ok": False, "error": error}])
        # Nothing of the refused writes reached RAM.
        self.assertEqual(self.byte_at(ADDR), "5a")
        # What was always taken still is: a quoted hexadecimal, an unquoted decimal, a value of
        # more than a byte of which the low byte is written.
        self.assertEqual(ask(port, {"id": 30, "cmd": "write_ram", "addr": 0x801FFF00, "val": "1A7"}),
                         [{"id": 30, "ok": True}])
        self.assertEqual(self.byte_at(ADDR), "a7")

    def test_a_file_name_longer_than_the_command_takes_is_refused(self):
        diagnostics = os.path.join(self.demo.folder, "work/cards/diagnostics")
        before = set(os.listdir(diagnostics)) if os.path.isdir(diagnostics) else set()
        reply = ask(self.demo.port, {"id": 40, "cmd": "event_ring_dump", "path": "e" * 300})
        self.assertEqual(reply, [{"id": 40, "ok": False,
                                  "error": "path too long (at most 255 characters)"}])
        after = set(os.listdir(diagnostics)) if os.path.isdir(diagnostics) else set()
        self.assertEqual(after, before)
        name = "e" * 255
        reply = ask(self.demo.port, {"id": 41, "cmd": "event_ring_dump", "path": name})
        self.assertTrue(reply[0]["ok"], reply)
        self.assertEqual(reply[0]["file"], name)
        self.assertIn(name, os.listdir(diagnostics))

    def test_a_client_that_stops_reading_gets_the_whole_reply_or_a_reset(self):
        # A small receive buffer, so the reply cannot all wait in the buffers meanwhile.
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(60)
            s.connect(("127.0.0.1", self.demo.port))
            s.sendall(b'{"id":50,"cmd":"read_ram","addr":"80000000","len":2097152}\n')
            first = s.recv(4096)  # the reply has begun
            time.sleep(4)  # longer than the server waits for a reader
            data, reset = first, False
            try:
                while True:
                    piece = s.recv(1 << 20)
                    if not piece:
                        break
                    data += piece
            except ConnectionResetError:
                reset = True
        if not reset:
            reply = json.loads(data)
            self.assertEqual(len(reply["hex"]), 2 * 2097152)
        else:
            self.assertLess(len(data), 2 * 2097152)
        # The server goes on serving.
        self.assertEqual(ask(self.demo.port, {"id": 51, "cmd": "frame"})[0]["id"], 51)


if __name__ == "__main__":
    machine.PROGRAM, machine.BIOS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
