#!/usr/bin/env python3
"""The debug server on loopback, seen by a client: the harness program stands in for the
emulation thread (it polls the server, captures frames and reads pad 1 through the I/O map,
printing what it read). Replies are read with Python's own JSON parser; the pad words come from
the harness's own output, not from the server."""
import json
import queue
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

HARNESS = None
RECEIVE_MS = 1000
BUSY_MS = 1000
PONG = b'{"id":0,"ok":true,"pong":true,"io_thread":true}\n'
BUSY = b'{"ok":false,"err":"emu busy or frozen"}\n'
TOO_LONG = b'{"id":0,"ok":false,"error":"request too long"}\n'
NONE_PRESSED = 0xFFFF


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Harness:
    def __init__(self):
        self.port = free_port()
        self.proc = subprocess.Popen(
            [HARNESS, str(self.port), str(RECEIVE_MS), str(BUSY_MS)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()
        while self.next_line(10) != "ready":
            pass

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def next_line(self, timeout):
        return self.lines.get(timeout=timeout)

    def pad_words(self, count):
        """The next `count` pad words the harness read, in frame order."""
        words = []
        while len(words) < count:
            line = self.next_line(10)
            if line and line.startswith("pad "):
                words.append(int(line.split()[2], 16))
        return words

    def settled_words(self, first, count):
        """`count` pad words from the first one equal to `first` on: lines still in the pipe
        from before the last request are passed over."""
        for _ in range(200):
            if self.pad_words(1)[0] == first:
                return [first] + self.pad_words(count - 1)
        raise AssertionError(f"the pad never read 0x{first:04X}")

    def drain(self):
        while True:
            try:
                self.lines.get_nowait()
            except queue.Empty:
                return

    def control(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.control("exit")
            self.proc.wait(10)


def exchange(port, data, timeout=10.0):
    """Sends raw bytes and reads until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk


def ask(port, request):
    raw = exchange(port, (json.dumps(request) + "\n").encode())
    return json.loads(raw)


class DebugServerWire(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.h = Harness()

    @classmethod
    def tearDownClass(cls):
        cls.h.close()

    def setUp(self):
        ask(self.h.port, {"cmd": "clear_input"})
        ask(self.h.port, {"cmd": "input_route_clear"})

    def test_listens_on_loopback_only(self):
        out = subprocess.run(["ss", "-ltnH", f"sport = :{self.h.port}"], capture_output=True,
                             text=True, check=True).stdout.split("\n")
        local = [line.split()[3] for line in out if line.strip()]
        self.assertEqual(local, [f"127.0.0.1:{self.h.port}"])

    def test_ping_forms(self):
        for request in (b'{"cmd":"ping"}\n', b'{"cmd":"ping","id":3}\r\n', b'x "ping" y\n'):
            with self.subTest(request=request):
                self.assertEqual(exchange(self.h.port, request), PONG)
        # A bare word holds no quotes: the emulation thread's own ping answers with its id.
        reply = json.loads(exchange(self.h.port, b"ping\n"))
        self.assertEqual((reply["id"], reply["ok"]), (0, True))
        self.assertIn("frame", reply)

    def test_unknown_and_malformed_requests(self):
        cases = [
            (b'{"cmd":"no_such_command","id":5}\n', {"id": 5, "ok": False, "error": "unknown command"}),
            (b'{"cmd":"frame","id":7\n', None),  # no closing brace: keys are still found
            (b'{"cmd":\n', {"id": 0, "ok": False, "error": "unknown command"}),
            (b'\xff{{{"\n', {"id": 0, "ok": False, "error": "unknown command"}),
            (b'no_such_word   \n', {"id": 0, "ok": False, "error": "unknown command"}),
            (b'{"cmd":"frame","id":"12"}\n', None),
            (b'{"cmd":"frame","id":0x10}\n', None),
        ]
        for request, expected in cases:
            with self.subTest(request=request):
                raw = exchange(self.h.port, request)
                self.assertTrue(raw.endswith(b"\n"))
                reply = json.loads(raw)
                if expected is not None:
                    self.assertEqual(reply, expected)
                else:
                    self.assertTrue(reply["ok"])
        self.assertEqual(json.loads(exchange(self.h.port, b'{"cmd":"frame","id":7\n'))["id"], 7)
        self.assertEqual(json.loads(exchange(self.h.port, b'{"cmd":"frame","id":0x10}\n'))["id"], 16)
        self.assertEqual(exchange(self.h.port, b"\n"), b"", "an empty line gets an empty reply")
        self.assertEqual(exchange(self.h.port, b"\x00frame\n"), b"", "text ends at a NUL")

    def test_over_long_request_is_refused_and_nothing_runs(self):
        self.h.drain()
        request = b'{"cmd":"press","buttons":0,"frames":100}' + b" " * 9000 + b"\n"
        self.assertEqual(exchange(self.h.port, request), TOO_LONG)
        self.assertEqual(self.h.settled_words(NONE_PRESSED, 8), [NONE_PRESSED] * 8,
                         "the press never ran")
        # Exactly the limit without a line feed is refused too; one byte less with it is served.
        self.assertEqual(exchange(self.h.port, b"x" * 8191), TOO_LONG)
        line = b'{"cmd":"frame","id":4}'
        self.assertEqual(ask(self.h.port, {"cmd": "frame", "id": 4})["id"], 4)
        reply = json.loads(exchange(self.h.port, line + b" " * (8190 - len(line)) + b"\n"))
        self.assertEqual(reply["id"], 4)

    def test_silent_and_half_sent_clients_are_closed_and_block_nobody(self):
        silent = socket.create_connection(("127.0.0.1", self.h.port))
        half = socket.create_connection(("127.0.0.1", self.h.port))
        half.sendall(b'{"cmd":"fra')
        start = time.monotonic()
        for i in range(5):
            self.assertEqual(ask(self.h.port, {"cmd": "frame", "id": i})["id"], i)
        self.assertLess(time.monotonic() - start, RECEIVE_MS / 1000.0, "others were served at once")
        for s in (silent, half):
            s.settimeout(5)
            self.assertEqual(s.recv(100), b"", "closed without a reply")
            s.close()
        self.assertGreaterEqual(time.monotonic() - start, RECEIVE_MS / 1000.0 * 0.9)

    def test_client_gone_before_its_reply(self):
        for _ in range(3):
            s = socket.create_connection(("127.0.0.1", self.h.port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.sendall(b'{"cmd":"phase_hot","top":64}\n')
            s.close()  # reset: the reply has nowhere to go
        time.sleep(0.2)
        self.assertEqual(exchange(self.h.port, b'{"cmd":"ping"}\n'), PONG)
        self.assertTrue(ask(self.h.port, {"cmd": "frame", "id": 1})["ok"])

    def test_a_client_that_does_not_read_holds_up_nobody(self):
        slow = socket.socket()
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.connect(("127.0.0.1", self.h.port))
        slow.sendall(b'{"cmd":"event_ring_tail","n":4000}\n')  # a long reply, never read yet
        # Every other client is answered, and the frames go on, while the slow one's reply waits
        # unread: a server that waited on it would leave these unanswered (or cut its reply).
        start = ask(self.h.port, {"cmd": "frame"})["frame"]
        frame = start
        for i in range(10):
            self.assertEqual(ask(self.h.port, {"cmd": "frame", "id": i})["id"], i)
        end = time.monotonic() + 60
        while frame <= start + 20 and time.monotonic() < end:
            time.sleep(0.05)
            frame = ask(self.h.port, {"cmd": "frame"})["frame"]
        self.assertGreater(frame, start + 20, "the emulation thread kept running")
        slow.settimeout(30)
        got = b""
        while True:
            chunk = slow.recv(65536)
            if not chunk:
                break
            got += chunk
        slow.close()
        self.assertTrue(got.startswith(b'{"id":0,"ok":true,"ring":{'), got[:80])
        self.assertTrue(json.loads(got)["ok"], "the slow client's reply came whole")

    def test_each_reply_goes_to_its_own_client(self):
        results = {}

        def client(i):
            results[i] = ask(self.h.port, {"cmd": "frame", "id": i})["id"]

        threads = [threading.Thread(target=client, args=(i,)) for i in range(1, 17)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(results, {i: i for i in range(1, 17)})

    def test_timed_out_request_is_withdrawn(self):
        self.h.drain()
        # The emulation thread is held until released, however long the machine takes.
        self.h.control("hold")
        while self.h.next_line(10) != "holding":
            pass
        start = time.monotonic()
        reply = exchange(self.h.port, b'{"cmd":"press","buttons":65534,"frames":1000,"id":9}\n')
        self.assertEqual(reply, BUSY)
        self.assertGreaterEqual(time.monotonic() - start, BUSY_MS / 1000.0 * 0.9)
        # The I/O thread still answers ping while the emulation thread is stuck.
        self.assertEqual(exchange(self.h.port, b'{"cmd":"ping"}\n'), PONG)
        self.h.control("release")
        while self.h.next_line(10) != "stalled":
            pass
        self.assertEqual(self.h.settled_words(NONE_PRESSED, 10), [NONE_PRESSED] * 10,
                         "busy was never followed by the press")
        self.assertEqual(ask(self.h.port, {"cmd": "pad_status"})["override"], -1)

    def test_press_reaches_what_the_game_reads(self):
        reply = ask(self.h.port, {"cmd": "press", "buttons": 0xBFFF, "frames": 3, "id": 2})
        self.assertEqual(reply, {"id": 2, "ok": True})
        words = self.h.pad_words(40)
        first = words.index(0xBFFF)
        self.assertEqual(words[first:first + 4], [0xBFFF] * 3 + [NONE_PRESSED])
        self.assertNotIn(0xBFFF, words[first + 3:])

    def test_held_input_until_cleared(self):
        ask(self.h.port, {"cmd": "set_input", "buttons": 0xFFEF})
        self.assertEqual(self.h.settled_words(0xFFEF, 5), [0xFFEF] * 5)
        self.assertEqual(ask(self.h.port, {"cmd": "pad_status"})["pad"], "0xFFEF")
        ask(self.h.port, {"cmd": "clear_input"})
        self.assertEqual(self.h.settled_words(NONE_PRESSED, 3), [NONE_PRESSED] * 3)

    def test_input_route_plays_its_steps_in_order(self):
        steps = [(3, 0xFFFE), (2, 0xFFFD), (4, 0xFFFB)]
        for frames, buttons in steps:
            ask(self.h.port, {"cmd": "input_route_append", "frames": frames, "buttons": buttons})
        self.assertEqual(ask(self.h.port, {"cmd": "input_route_status"})["steps"], 3)
        ask(self.h.port, {"cmd": "input_route_start"})
        words = self.h.pad_words(60)
        expected = [b for frames, b in steps for _ in range(frames)] + [NONE_PRESSED]
        first = words.index(0xFFFE)
        self.assertEqual(words[first:first + len(expected)], expected)
        self.assertFalse(ask(self.h.port, {"cmd": "input_route_status"})["active"])

    def test_input_command_errors(self):
        cases = [
            ({"cmd": "press", "id": 1}, "missing buttons"),
            ({"cmd": "press", "id": 1, "buttons": "FFFE"}, "missing buttons"),
            ({"cmd": "set_input", "id": 1}, "missing buttons"),
            ({"cmd": "input_route_append", "id": 1, "frames": 1, "buttons": 70000},
             "buttons must be a 16-bit pad word"),
            ({"cmd": "input_route_start", "id": 1}, "input route is empty"),
        ]
        for request, error in cases:
            with self.subTest(request=request):
                self.assertEqual(ask(self.h.port, request), {"id": 1, "ok": False, "error": error})

    def test_frame_counter_advances_with_captures(self):
        a = b = ask(self.h.port, {"cmd": "frame"})["frame"]
        end = time.monotonic() + 60
        while b <= a and time.monotonic() < end:
            time.sleep(0.05)
            b = ask(self.h.port, {"cmd": "frame"})["frame"]
        self.assertGreater(b, a)
        profile = ask(self.h.port, {"cmd": "phase_profile", "window": 100})
        self.assertEqual(profile["window_s"], 62)

    def test_z_quit_answers_then_stops(self):
        # Runs last (name order): the harness ends with the server.
        self.assertEqual(ask(self.h.port, {"cmd": "quit", "id": 8}), {"id": 8, "ok": True})
        self.assertEqual(self.h.proc.wait(10), 0)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.h.port), timeout=2)


if __name__ == "__main__":
    HARNESS = sys.argv.pop(1)
    unittest.main(verbosity=2)
