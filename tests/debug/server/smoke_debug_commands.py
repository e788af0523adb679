"""The real corvane program runs the bundled demo headless with its debug server on loopback,
while a client asks every dispatch, function-trace, probe, watchpoint, write-trace and
freeze-diagnosis command once. Each reply must be one JSON object (read by Python's own json
module) answering the request's id, and the demo's results (its final RAM and VRAM checksums and
the frames it counted) must equal those of a run nobody queried. A last run ends through "quit":
status 0, and the last-run report names the quit as the exit's origin.

Arguments: the corvane program, the bundled BIOS image."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = BIOS = None

# One request per command, with keys that leave the guest alone; "ok" false is expected only
# where listed.
SMOKE = [
    ("dispatch_stats", {}),
    ("dispatch_check", {"addr": "0x80010000"}),
    ("dispatch_tail", {"count": 8}),
    ("card_mgr_trace", {"count": 4}),
    ("card_mgr_clear", {}),
    ("fn_filter", {"lo": "0x80010000", "hi": "0x80020000"}),
    ("fn_disable", {}),
    ("fn_clear", {}),
    ("fn_stats", {}),
    ("fn_entry_dump", {"count": 16}),
    ("fn_entry_tail", {"count": 16}),
    ("fn_exit_dump", {"count": 16}),
    ("dirty_insn_gate", {"lo": "0x80300000", "hi": "0x80300100"}),
    ("insn_freeze", {"addr": "0x80300000", "nth": 2}),
    ("insn_freeze_status", {}),
    ("insn_freeze_target", {"target": "0x80300000"}),
    ("insn_freeze_snapshot", {}),
    ("s3_smear_watch", {"lo": "0x80300000", "hi": "0x80300100"}),
    ("ra_load_watch", {"value": "0x80300000"}),
    ("callret_watch", {"lo": "0x80300000", "hi": "0x80300100"}),
    ("callret_watch", {}),
    ("callret_watch", {"disarm": 1}),
    ("watch", {"addr": "0x80010000"}),
    ("unwatch", {"addr": "0x80010000"}),
    ("wtrace_arm", {"lo": "0x80300000", "hi": "0x80300010"}),
    ("wtrace_add", {"lo": "0x80300010", "hi": "0x80300020"}),
    ("wtrace_disarm", {"slot": 23}),
    ("wtrace_del", {"slot": 22}),
    ("wtrace_ranges", {}),
    ("wtrace_range", {"lo": "0x80300000", "hi": "0x80300010"}),
    ("wtrace_disarm_all", {}),
    ("wtrace_stats", {}),
    ("wtrace_reset", {}),
    ("wtrace_clear", {}),
    ("wtrace_dump", {"count": 16}),
    ("wtrace_boot_dump", {"count": 16}),
    ("wtrace_boot_summary", {}),
    ("wtrace_boot_stats", {}),
    ("wtrace_boot_reset", {}),
    ("wtrace_all_dump", {"count": 16}),
    ("wtrace_all_stats", {}),
    ("wtrace_all_reset", {}),
    ("wtrace_trans_dump", {"count": 16}),
    ("wtrace_trans_stats", {}),
    ("wtrace_trans_reset", {}),
    ("call_focus_dump", {"count": 16}),
    ("call_focus_stats", {}),
    ("call_focus_reset", {}),
    ("cdrom_timing_dump", {"tail": 16}),
    ("freeze_check", {"window": 100000}),
    ("d44_ring", {}),
    ("irqctx_ring", {"count": 16}),
    ("sp_ring", {"count": 16}),
    ("disp_ring", {"count": 16}),
    ("cyc_watch", {"pc": "0x80300000"}),
    ("cyc_watch_dump", {}),
    ("cyc_watch_clear", {}),
    ("pc_probe_arm", {"pcs": "0x80300000,0x80300010"}),
    ("pc_probe_dump", {}),
    ("pc_probe_clear", {}),
    ("mmio_dump", {"count": 16}),
    ("mmio_clear", {}),
    ("capture_freeze", {"frame": 0}),
    ("rtrace_dump", {"count": 16}),
    ("rtrace_clear", {}),
    ("rtrace_arm", {"lo": "0x1F801810", "hi": "0x1F801818"}),
    ("rtrace_ranges", {}),
    ("rtrace_stats", {}),
]


def ask(port, request, timeout=30):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall((json.dumps(request) + "\n").encode())
        chunks = []
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            chunks.append(piece)
    return b"".join(chunks).decode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, limit=60):
    end = time.time() + limit
    while time.time() < end and proc.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.005)
    return False


class DemoEnded(Exception):
    """A request found the server gone: the demo's run was over before the client was done."""


def ask_running(port, request, proc):
    """Asks the running demo. Every command but "ping" runs on the emulation thread, which serves
    nothing once the guest's run is over, so any reply proves the demo was still running when it
    was answered. No reply, with the program then ending, means the client came too late."""
    try:
        text = ask(port, request)
    except OSError:
        text = ""
    if text:
        return text
    proc.wait(timeout=300)
    raise DemoEnded(request.get("cmd"))


def ask_recorded(port, request, proc, failures):
    """The reply to one request of the running demo, parsed, and its text; a reply that is not
    JSON is recorded in failures and parsed as None."""
    text = ask_running(port, request, proc)
    try:
        return json.loads(text.replace("\n", "")), text
    except ValueError:
        failures.append("%s: not JSON: %r" % (request["cmd"], text[:200]))
        return None, text


def served_runs(start, client, results, attempts=4):
    """Runs the demo with its server on a free port (start(port) gives the process) while
    client(port, proc) asks it, until a run where the client was done before the demo ended.
    Nothing holds the demo, which runs unpaced to its end, so a loaded machine can leave a slow
    client behind; that run's results still count, and it is tried again. Returns results(stdout)
    of every run, the completed one last; each run must end with status 0."""
    runs, late = [], []
    for _ in range(attempts):
        port = free_port()
        proc = start(port)
        if not wait_listening(port, proc):
            proc.kill()
            proc.communicate()
            raise AssertionError("the server never listened")
        try:
            client(port, proc)
            done = True
        except DemoEnded as e:
            done = False
            late.append(str(e))
        except BaseException:
            proc.kill()
            proc.communicate()
            raise
        out, err = proc.communicate(timeout=300)
        if proc.returncode != 0:
            raise AssertionError("status %d: %s" % (proc.returncode, err))
        runs.append(results(out))
        if done:
            return runs
    raise AssertionError("the demo ended before the client was done in each of %d runs (no "
                         "reply to %s)" % (attempts, ", ".join(late)))


class DebugCommandsOnTheRealProgram(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dbg_smoke_")
        os.makedirs(os.path.join(self.root, "bin", "bios"))
        os.makedirs(os.path.join(self.root, "work"))
        self.exe = os.path.join(self.root, "bin", "corvane")
        shutil.copy(PROGRAM, self.exe)
        shutil.copy(BIOS, os.path.join(self.root, "bin", "bios", "corvane_bios.bin"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, *args):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PSX_DEBUG_PORT")}
        env["PSX_DEBUG_RING_SHIFT"] = "4"  # smaller trace rings: the replies are the same shape
        return subprocess.Popen([self.exe, "--headless", "--memcard-dir", "cards", *args],
                                cwd=os.path.join(self.root, "work"), env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def start_served(self, port):
        return self.start("--debug-port", str(port))

    def report(self):
        path = os.path.join(self.root, "work", "cards", "diagnostics", "psx_last_run_report.json")
        with open(path) as f:
            return json.load(f)

    def results(self, out):
        return re.findall(r"final ram_crc=\w+ vram_crc=\w+", out), self.report()["frame"]

    def test_every_command_answers_and_the_demo_is_unchanged(self):
        plain = self.start()
        out, err = plain.communicate(timeout=300)
        self.assertEqual(plain.returncode, 0, err)
        reference = self.results(out)
        self.assertEqual(len(reference[0]), 1, out)

        failures = []

        def client(port, proc):
            failures.clear()
            for n, (command, keys) in enumerate(SMOKE, start=100):
                reply, text = ask_recorded(port, dict(keys, cmd=command, id=n), proc, failures)
                if reply is None:
                    continue
                if reply.get("id") != n or reply.get("ok") is not True:
                    failures.append("%s: %r" % (command, text[:200]))

        runs = served_runs(self.start_served, client, self.results)
        self.assertEqual(failures, [])
        self.assertEqual(runs, [reference] * len(runs))
        self.assertEqual(self.report()["exit_origin"], "scheduler_return")

    def test_io_trace_is_armed_and_read_while_the_demo_touches_its_devices(self):
        # The I/O trace points record nothing in this build, so the bus makes no call for them;
        # a client arming the read trace and reading both traces must still get the server's
        # whole answers, at the size it asks, while the demo runs to its normal end.
        def client(port, proc):
            def one(n, command, **keys):
                text = ask_running(port, dict(keys, cmd=command, id=n), proc)
                return json.loads(text.replace("\n", ""))

            armed = one(1, "rtrace_arm", lo="0xBF801000", hi="0x1F803000")
            self.assertEqual(armed, {"id": 1, "ok": True, "slot": 2, "lo": "0x1F801000",
                                     "hi": "0x1F803000"})
            ranges = one(2, "rtrace_ranges")
            self.assertEqual(ranges["count"], 3)
            self.assertEqual(ranges["ranges"][2],
                             {"slot": 2, "lo": "0x1F801000", "hi": "0x1F803000"})
            empty = {"ok": True, "total": 0, "available": 0, "entries": [], "emitted": 0}
            for n, command in enumerate(("mmio_dump", "rtrace_dump"), start=3):
                self.assertEqual(one(n, command, count=262144), dict(empty, id=n))
            stats = one(5, "rtrace_stats")
            self.assertEqual((stats["total"], stats["ranges"], stats["oldest_seq"]), (0, 3, 0))
            self.assertEqual(stats["capacity"], 262144 >> 4)  # PSX_DEBUG_RING_SHIFT=4
            self.assertEqual(one(6, "mmio_clear"), {"id": 6, "ok": True})
            self.assertEqual(one(7, "rtrace_clear"), {"id": 7, "ok": True})

        def finals(out):
            return re.findall(r"final ram_crc=\w+ vram_crc=\w+", out)

        for run in served_runs(self.start_served, client, finals):
            self.assertEqual(len(run), 1, run)

    def test_quit_ends_the_run_through_its_normal_shutdown(self):
        port = free_port()
        proc = self.start("--debug-port", str(port))
        self.assertTrue(wait_listening(port, proc), "the server never listened")
        self.assertEqual(json.loads(ask(port, {"cmd": "quit", "id": 9})), {"id": 9, "ok": True})
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("execution completed", out)
        self.assertEqual(self.report()["exit_origin"], "tcp_quit")
        self.assertTrue(os.path.exists(os.path.join(
            self.root, "work", "cards", "diagnostics", "psx_cps_exit_trace.json")))


if __name__ == "__main__":
    PROGRAM, BIOS = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
