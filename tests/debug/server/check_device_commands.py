"""The device diagnostic commands of the debug server, asked of the real program.

Runs the bundled demo twice from a private copy of the program: once alone, once with the debug
server on a loopback port while a client sends every device command again and again until the
program ends. Every reply must be one JSON text (Python's json reads the joined lines) with the
request's id; the WAV dump must open with Python's wave module as its reply says; and the
demo's guest results (final RAM and VRAM checksums, frames run) must be those of the quiet run.

usage: check_device_commands.py CORVANE BIOS
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import wave

# Every command of the family with the keys that make it answer "ok"; a few requests that must
# be refused come after.
COMMANDS = [
    ("cdrom_state", {}), ("cdrom_sector_dump", {"len": 64}),
    ("cdrom_sector_history", {"count": 4}), ("cdrom_command_history", {"count": 8}),
    ("cdrom_trace_dump", {"count": 16}),
    ("dma_state", {}), ("dma_trace_dump", {"count": 16}), ("dma_cdrom_history", {"count": 4}),
    ("sio_state", {}), ("mc_status", {}), ("card_buffer_dump", {"len": 16}),
    ("sio_arm_audit", {}), ("sio_burst_stats", {}), ("pace_state", {}),
    ("chain_trace", {}), ("sio_trace", {"count": 8}), ("sio_trace_window", {"seq": 1}),
    ("sio_pc_trace", {}), ("sio_pc_window", {"byte_seq": 1}), ("sio_ctrl_reg_trace", {}),
    ("sio_ctrl_reg_window", {"byte_seq": 1}),
    ("spu_status", {}), ("spu_voices", {}), ("spu_ram", {"addr": 4096, "len": 32}),
    ("spu_events", {"count": 16}), ("audio_stats", {}), ("audio_events", {"count": 16}),
    ("audio_wav", {"path": "smoke.wav", "count": 4096}),
    ("restore_trace", {}), ("restore_trace_window", {"byte_seq": 3}), ("thread_trace", {}),
    ("thread_ctx_ring", {"count": 8}), ("sreg_trace_dump", {}), ("sreg_trace_find", {}),
    ("sreg_trace_stats", {}), ("probe_trace", {}),
    ("card_trace_dump", {}), ("card_txn_dump", {"count": 4}), ("card_read_summary", {}),
    ("card_data_writes", {"count": 8}), ("card_handoff", {"count": 8}),
    ("sio_irq_dump", {"count": 8}), ("sio_irq_window", {"byte_seq": 10}),
    ("evcb_snapshot", {}), ("evcb_walk_dump", {}), ("evcb_walk_stats", {}),
    ("imask_trace", {"count": 8}),
    # The clears and resets last, so the windows above see what the demo recorded.
    ("cdrom_sector_history_clear", {}), ("cdrom_command_history_clear", {}),
    ("cdrom_trace_clear", {}), ("dma_trace_clear", {}), ("spu_events_reset", {}),
    ("sio_ctrl_reg_clear", {}), ("restore_trace_clear", {}), ("thread_trace_clear", {}),
    ("sreg_trace_clear", {}), ("probe_clear", {}), ("card_read_summary_reset", {}),
    ("card_data_writes_reset", {}),
]
REFUSED = [
    ("audio_wav", {"path": "../outside.wav"}, "err"),
    ("audio_wav", {"path": "/tmp/outside.wav"}, "err"),
    ("card_buffer_dump", {"slot": 2}, "error"),
    ("sio_irq_window", {}, "error"),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ask(port, request):
    """One request per connection; the reply is everything up to the close."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data.decode("utf-8").replace("\n", ""))


def run_demo(folder, exe, extra_args, client=None, extra_env=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                        "PSX_DEBUG_PORT", "PSX_DEBUG_RING_SHIFT")}
    env.update(extra_env or {})
    work = os.path.join(folder, "work")
    os.makedirs(work)
    out = open(os.path.join(folder, "stdout.txt"), "w")
    proc = subprocess.Popen([exe, "--headless", "--memcard-dir", "cards"] + extra_args,
                            cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    result = client(proc) if client else None
    proc.wait(timeout=300)
    out.close()
    text = open(os.path.join(folder, "stdout.txt")).read()
    # The guest's results: what RAM and VRAM hold at the end, how many instructions the
    # interpreter ran and how many frames the demo lasted.
    crc = re.search(r"final ram_crc=\w+ vram_crc=\w+", text)
    insns = re.search(r"dirty_insns=\d+", text)
    ends = " ".join(m.group(0) for m in (crc, insns) if m) if crc and insns else text[-2000:]
    report = json.load(open(os.path.join(work, "cards/diagnostics/psx_last_run_report.json")))
    return proc.returncode, ends, report.get("frame"), result


def main():
    exe_source, bios = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as top:
        def private_copy(name):
            folder = os.path.join(top, name)
            os.makedirs(os.path.join(folder, "bin/bios"))
            exe = os.path.join(folder, "bin/corvane")
            shutil.copy(exe_source, exe)
            shutil.copy(bios, os.path.join(folder, "bin/bios/corvane_bios.bin"))
            return folder, exe

        quiet_dir, quiet_exe = private_copy("quiet")
        quiet = run_demo(quiet_dir, quiet_exe, [])

        def client(proc):
            replies, errors, rounds = {}, [], 0
            while proc.poll() is None:
                try:
                    ask(port, {"id": 1, "cmd": "ping"})
                    break
                except OSError:
                    time.sleep(0.01)
            while proc.poll() is None:
                requests = COMMANDS + [(c, k, None) for c, k, _ in REFUSED]
                for n, item in enumerate(requests):
                    cmd, keys = item[0], item[1]
                    request = dict(keys, id=100 + n, cmd=cmd)
                    try:
                        reply = ask(port, request)
                    except OSError:
                        break  # the demo ended
                    except ValueError as e:
                        # A request cut by the program's end gets no reply; any other must parse.
                        try:
                            # An ending run may take seconds to exit under the sanitizers.
                            proc.wait(timeout=30)
                        except subprocess.TimeoutExpired:
                            errors.append("%s: not JSON (%s)" % (cmd, e))
                        continue
                    if reply.get("id") != 100 + n:
                        errors.append("%s: id %r" % (cmd, reply.get("id")))
                    replies[(cmd, json.dumps(keys))] = reply  # the newest, as the files are
                else:
                    rounds += 1
            return replies, errors, rounds

        # The server's rings made 16 times smaller, as tests may ask. Nothing holds the demo,
        # which runs unpaced to its end, so a loaded machine may let it end before the client
        # got through one whole round: that run's results still count, and it is repeated.
        for attempt in range(4):
            port = free_port()
            asked_dir, asked_exe = private_copy("asked%d" % attempt)
            diagnostics = os.path.join(asked_dir, "work/cards/diagnostics")
            asked = run_demo(asked_dir, asked_exe, ["--debug-port", str(port)], client,
                             {"PSX_DEBUG_RING_SHIFT": "4"})
            replies, errors, rounds = asked[3]
            failures += errors
            if asked[:3] != quiet[:3]:
                failures.append("guest results differ: %r vs %r" % (asked[:3], quiet[:3]))
            if rounds:
                break
        for cmd, keys in COMMANDS:
            reply = replies.get((cmd, json.dumps(keys)))
            if reply is None:
                failures.append("%s: no reply before the demo ended" % cmd)
            elif reply.get("ok") is not True:
                failures.append("%s: %r" % (cmd, reply))
        for cmd, keys, key in REFUSED:
            reply = replies.get((cmd, json.dumps(keys)))
            if reply is None or reply.get("ok") is not False or key not in reply:
                failures.append("%s %r: not refused: %r" % (cmd, keys, reply))
        wav_reply = replies.get(("audio_wav", json.dumps({"path": "smoke.wav", "count": 4096})))
        if wav_reply and wav_reply.get("ok"):
            with wave.open(os.path.join(diagnostics, "smoke.wav")) as w:
                got = (w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())
            want = (wav_reply["rate"], 2, 2, wav_reply["frames"])
            if got != want or wav_reply["frames"] != 4096:
                failures.append("smoke.wav: %r, reply says %r" % (got, want))
        stats = replies.get(("evcb_walk_stats", json.dumps({})))
        if stats and stats.get("ring_cap") != 256:
            failures.append("evcb_walk_stats: ring not lowered: %r" % stats)
        stray = [f for f in os.listdir(diagnostics) if "outside" in f or f.startswith(".")]
        if stray or os.path.exists(os.path.join(asked_dir, "work/cards/outside.wav")):
            failures.append("refused paths left files: %r" % stray)
        print("%d whole rounds of %d commands; guest results %r" % (rounds, len(COMMANDS), quiet[1:3]))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
