"""The real corvane program runs the bundled demo headless with its debug server on loopback
while a client asks every screenshot, capture, savestate, input, run-control, frame-history,
media/GTE state, disc-load and overlay command once. Each reply must be one JSON object (read by
Python's own json module) answering the request's id, and the demo's results (its final RAM and
VRAM checksums and the frames it counted) must equal those of a run nobody queried. Further runs
show what the commands do to the machine: a screenshot at internal scale 3, files named by CRC-32,
input injected through the real pad exchange, and a savestate saved and loaded over the server.

Arguments: the corvane program, the bundled BIOS image."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoke_debug_commands import ask_recorded, ask_running, served_runs  # noqa: E402

PROGRAM = BIOS = None
CROSS = 0xBFFF  # active low: Cross held pauses the demo's turn
# The software renderer keeps a surface at the internal scale also without a window.
SCALED = '[video]\nrenderer = "software"\nsupersampling = 3\n'

# One request per command, with keys that leave the guest's results alone; "ok" false is
# expected only where the reply names why (the software renderer has no wide surfaces, nothing
# started native-wide, the display ring may not hold frame 0).
SMOKE = [
    ("screenshot", {"path": "shot.png"}, None),
    ("screenshot_file", {"path": "shot_file.png"}, None),
    ("screenshot_hires", {"path": "shot_hires.png"}, None),
    ("display_ring_stats", {}, None),
    ("display_ring_get", {"frame": 0, "path": "ring.png"}, "frame not in display ring"),
    ("display_ring_aux", {"frame": 0, "path": "ring.raw"}, "frame not in display ring"),
    ("dump_buffer", {"y": 256, "path": "buffer.png"}, None),
    ("wide_full", {"path": "wide_full.png"}, "no wide surface (SW backend? native-wide engaged?)"),
    ("wide_shot", {"path": "wide.png"}, "native-wide not engaged (extra=0; need a wide game frame)"),
    ("gpu_opcodes", {}, None),
    ("gpu_ring_stats", {}, None),
    ("gpu_frame_dump", {"frame": 1, "count": 16}, None),
    ("a0_history", {}, None),
    ("c0_history", {}, None),
    ("capture_quads", {}, None),
    ("get_quads", {}, None),
    ("pad_status", {}, None),
    ("set_input", {"buttons": "FFFF"}, None),
    ("press", {"buttons": 0xFFFF, "frames": 1}, None),
    ("clear_input", {}, None),
    ("input_route_clear", {}, None),
    ("input_route_append", {"frames": 1, "buttons": 0xFFFF}, None),
    ("input_route_start", {}, None),
    ("input_route_status", {}, None),
    ("input_route_stop", {}, None),
    ("savestate_status", {}, None),
    ("savestate", {"slot": 1, "op": "save"}, None),
    ("turbo", {"enabled": 0}, None),
    ("turbo_state", {}, None),
    ("pause", {}, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
                  "gpu_frame_dump, etc.) instead of synthesizing a snapshot"),
    ("continue", {}, "continue is removed (pause is removed; nothing to resume)"),
    ("step", {}, "step is removed; query a ring buffer over the window of interest instead of "
                 "advancing N frames synchronously"),
    ("run_to_frame", {}, "run_to_frame is removed; use frame_range / read_frame_ram against the "
                         "live frame ring buffer instead"),
    ("dirty_break_range", {"lo": "0x80300000", "hi": "0x80300100"}, None),
    ("dirty_break_state", {}, None),
    ("dirty_break_clear", {}, None),
    ("history", {}, None),
    ("get_frame", {"frame": 2}, None),
    ("frame_range", {"start": 0, "end": 20}, None),
    ("frame_timeseries", {"start": 0, "end": 20}, None),
    ("first_failure", {}, None),
    ("set_snapshot", {"slot": 0, "addr": "0x80100100"}, None),
    ("get_snapshots", {}, None),
    # Frame 2 was recorded before the snapshot address was set.
    ("read_frame_ram", {"frame": 2, "addr": "0x80100100"},
     "address not in any snapshot region for this frame"),
    ("gp1_dump", {"count": 16}, None),
    ("mdec_state", {}, None),
    ("mdec_trace", {}, None),
    ("mdec_trace_clear", {}, None),
    ("fmv_state", {}, None),
    ("gte_state", {}, None),
    ("gte_ring_dump", {}, None),
    ("gte_intpl_dump", {"offset": -5}, None),
    ("gte_frame_stats", {}, None),
    ("gte_latch_dump", {}, None),
    ("cd_read_log", {"tail": 16}, None),
    ("cdrom_instant_rate", {}, None),
    ("cd_overwrite", {}, None),
    ("cdrom_bursts", {"count": 4}, None),
    ("cdrom_timing", {}, None),
    ("turbo_loads", {}, None),
    ("turbo_audio_sink", {}, None),
    ("load_transitions", {"count": 8}, None),
    ("overlay_dump", {"lo": 0}, None),
    ("overlay_rescan", {}, None),
    ("overlay_loader_status", {}, None),
    ("overlay_native_block", {"addr": "0x80300000"}, None),
    ("overlay_native_block", {"clear": 1}, None),
    ("overlay_irq_ratelimit", {"n": 1}, None),
    ("overlay_irq_suppress_on", {}, None),
    ("overlay_irq_suppress_off", {}, None),
    ("overlay_native_event_granularity", {"mode": "normal"}, None),
    ("overlay_diff_on", {}, None),
    ("overlay_diff_off", {}, None),
    ("overlay_native_off", {}, None),
    ("overlay_native_on", {}, None),
    ("overlay_shadow_dump", {}, None),
    ("overlay_shadow_detail", {}, None),
    ("overlay_native_ring", {}, None),
    ("overlay_candidates", {"pc": "0x80100000", "lazy": 1}, None),
    ("overlay_fp_dump", {"path": "fp map.json"}, None),
    ("overlay_cps_probe", {"addr": "0x80100000"}, None),
    ("overlay_capture_dump", {}, None),
]


def ask_json(port, request, proc):
    return json.loads(ask_running(port, request, proc))


def wait_display(port, proc, limit=60):
    """Waits until the guest has turned its display on and a shown frame reached the display
    ring: on a busy host the BIOS may still be booting when a fixed pause ends, and a screenshot
    then finds no picture and the ring is not started."""
    end = time.time() + limit
    while time.time() < end:
        state = ask_json(port, {"cmd": "gpu_state"}, proc)
        ring = ask_json(port, {"cmd": "display_ring_stats"}, proc)
        if (not state["disabled"] and state["width"] > 0 and state["height"] > 0
                and ring["valid"] > 0):
            return
        time.sleep(0.02)
    raise AssertionError("the display never came on")


def wait_for_frame(port, proc, frame):
    while ask_json(port, {"cmd": "frame"}, proc)["frame"] < frame:
        time.sleep(0.005)


def png_info(path):
    """Width, height and RGB rows of one of our PNGs, decoded with Python's zlib."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, size = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    w, h = size
    rows = [raw[y * (w * 3 + 1) + 1:(y + 1) * (w * 3 + 1)] for y in range(h)]
    return w, h, rows


def with_resume_pc(data, pc):
    """The savestate image `data` with its CPU section's resume address set to `pc`, the CPU
    section stored raw and the closing whole-image check computed again, as a writer would."""
    count = struct.unpack_from("<I", data, 28)[0]
    out, offset = bytearray(data[:36]), 36
    for _ in range(count):
        sid, encoding, length = struct.unpack_from("<IIQ", data, offset)
        payload = data[offset + 16:offset + 16 + length]
        offset += 16 + length
        if sid == 1:
            if encoding & 0xFFFF == 1:
                payload = zlib.decompress(payload[4:])
            payload = bytearray(payload)
            struct.pack_into("<I", payload, 32 * 4, pc)
            encoding &= ~0xFFFF
        if sid == 17:
            payload = struct.pack("<I", zlib.crc32(bytes(out[36:]), zlib.crc32(bytes(out[:32]))))
        out += struct.pack("<IIQ", sid, encoding, len(payload)) + bytes(payload)
    return bytes(out)


def ram_word(port, proc, address):
    reply = ask_json(port, {"cmd": "read_ram", "addr": "%08X" % address, "len": 4}, proc)
    return struct.unpack("<I", bytes.fromhex(reply["hex"]))[0]


def write_ram_word(port, proc, address, value):
    for i in range(4):
        reply = ask_json(port, {"cmd": "write_ram", "addr": "%08X" % (address + i),
                                "val": "%02X" % ((value >> (8 * i)) & 0xFF)}, proc)
        assert reply["ok"], reply


class CaptureAndRunCommandsOnTheRealProgram(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dbg_smoke4_")
        os.makedirs(os.path.join(self.root, "bin", "bios"))
        os.makedirs(os.path.join(self.root, "work"))
        self.exe = os.path.join(self.root, "bin", "corvane")
        shutil.copy(PROGRAM, self.exe)
        shutil.copy(BIOS, os.path.join(self.root, "bin", "bios", "corvane_bios.bin"))
        self.diag = os.path.join(self.root, "work", "cards", "diagnostics")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, *args):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "PSX_DEBUG_PORT")}
        env["PSX_DEBUG_RING_SHIFT"] = "4"
        return subprocess.Popen([self.exe, "--headless", "--memcard-dir", "cards", *args],
                                cwd=os.path.join(self.root, "work"), env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def report(self):
        with open(os.path.join(self.diag, "psx_last_run_report.json")) as f:
            return json.load(f)

    def results(self, out):
        return re.findall(r"final ram_crc=\w+ vram_crc=\w+", out), self.report()["frame"]

    # The results of a run nobody queried, by the settings file it ran with: the demo is
    # deterministic, so one run serves every test that compares against it.
    plain_results = {}

    def plain_run(self):
        settings = os.path.join(self.root, "bin", "settings.toml")
        key = None
        if os.path.exists(settings):
            with open(settings) as f:
                key = f.read()
        if key not in self.plain_results:
            plain = self.start()
            out, err = plain.communicate(timeout=300)
            self.assertEqual(plain.returncode, 0, err)
            reference = self.results(out)
            self.assertEqual(len(reference[0]), 1, out)
            type(self).plain_results[key] = reference
        return self.plain_results[key]

    def served_runs(self, client):
        """The demo's results of each run with the server, client(port, proc) talking to it
        while it runs, until the client was done before the demo ended (that run last)."""
        return served_runs(lambda port: self.start("--debug-port", str(port)), client,
                           self.results)

    def served_run(self, client):
        return self.served_runs(client)[-1]

    def test_every_command_answers_and_the_demo_is_unchanged(self):
        with open(os.path.join(self.root, "bin", "settings.toml"), "w") as f:
            f.write(SCALED)
        reference = self.plain_run()
        failures, replies = [], {}

        def client(port, proc):
            failures.clear()
            replies.clear()
            # The history commands ask for frames 0 to 20: the demo has drawn them first.
            wait_display(port, proc)
            wait_for_frame(port, proc, 24)
            for n, (command, keys, expected_error) in enumerate(SMOKE, start=100):
                reply, text = ask_recorded(port, dict(keys, cmd=command, id=n), proc, failures)
                if reply is None:
                    continue
                replies[command] = reply
                ok = reply.get("id") == n and (
                    reply.get("ok") is True or reply.get("error") == expected_error)
                if not ok:
                    failures.append("%s: %r" % (command, text[:300]))

        # A run the demo ended before the client was done must still have the same results.
        runs = self.served_runs(client)
        self.assertEqual(runs, [reference] * len(runs))
        self.assertEqual(failures, [])
        # The hi-res picture is the 320 x 240 display at scale 3, as ImageMagick reads it.
        hires = os.path.join(self.diag, "shot_hires.png")
        self.assertEqual(replies["screenshot_hires"]["scale"], 3)
        identify = subprocess.run(["identify", "-format", "%w %h", hires],
                                  capture_output=True, text=True, check=True).stdout
        self.assertEqual(identify, "960 720")
        native = os.path.join(self.diag, "shot_file.png")
        self.assertEqual(subprocess.run(["identify", "-format", "%w %h", native],
                                        capture_output=True, text=True,
                                        check=True).stdout, "320 240")
        # overlay_dump names each file by the CRC-32 of its bytes.
        regions = replies["overlay_dump"]["regions"]
        for r in regions:
            body = open(os.path.join(self.diag, "overlays", r["file"]), "rb").read()
            self.assertEqual(len(body), r["size"])
            self.assertEqual("%08X.bin" % zlib.crc32(body), r["file"])
            self.assertEqual(int(r["crc32"], 16), zlib.crc32(body))
        # The continuation probe is armed at the physical address; the shadow dump is one object;
        # the fingerprint map lands under its plain name with as many records as the reply says.
        self.assertEqual(replies["overlay_cps_probe"]["probe_pc"], "0x00100000")
        self.assertIsInstance(replies["overlay_shadow_dump"]["shadow"]["records"], list)
        # The detail, ring and lazy candidate dumps come under their own members.
        self.assertIsInstance(replies["overlay_shadow_detail"]["detail"]["regs"], list)
        self.assertIsInstance(replies["overlay_native_ring"]["ring"]["recent"], list)
        lazy = replies["overlay_candidates"]["candidates"]
        self.assertRegex(lazy["recovered_region"], "^0x00[01][0-9A-F]{5}$")
        self.assertEqual(int(lazy["recovered_region"], 16) & 0xFFF, 0)
        self.assertIsInstance(lazy["entries"], list)
        with open(os.path.join(self.diag, "fp map.json")) as f:
            self.assertEqual(len(json.load(f)), replies["overlay_fp_dump"]["entries"])
        self.assertEqual(replies["overlay_fp_dump"]["file"], "fp map.json")
        # No temporaries remain, the heartbeat's included: exit waits for a tick that is writing.
        self.assertEqual([f for f in os.listdir(self.diag) if f.endswith(".tmp")], [])

    def test_hires_screenshot_is_the_presented_frames_source_scaled(self):
        with open(os.path.join(self.root, "bin", "settings.toml"), "w") as f:
            f.write(SCALED)

        def client(port, proc):
            wait_display(port, proc)
            a = ask_json(port, {"cmd": "screenshot_hires", "id": 1, "path": "h.png"}, proc)
            self.assertEqual((a["ok"], a["width"], a["height"], a["scale"]), (True, 960, 720, 3))

        self.served_run(client)
        w, h, rows = png_info(os.path.join(self.diag, "h.png"))
        self.assertEqual((w, h), (960, 720))
        self.assertGreater(len(set(rows)), 1, "the picture holds the drawn cube")

    def test_client_paths_are_plain_names_in_the_diagnostics_folder(self):
        bad = ["../x.png", "/tmp/x.png", "a/b.png", "..", "C:x.png", "a\\\\b.png", ""]

        def client(port, proc):
            for n, path in enumerate(bad):
                for cmd in ("screenshot_file", "dump_buffer", "overlay_fp_dump"):
                    reply = ask_json(port, {"cmd": cmd, "id": n, "path": path}, proc)
                    self.assertEqual(reply, {"id": n, "ok": False,
                                             "error": "path must be a plain file name"}, path)
            reply = ask_json(port, {"cmd": "overlay_dump", "id": 9, "dir": "../up"}, proc)
            self.assertFalse(reply["ok"])

        self.served_run(client)
        self.assertFalse(os.path.exists(os.path.join(self.root, "work", "x.png")))
        self.assertFalse(os.path.exists(os.path.join(self.root, "up")))

    def test_injected_input_reaches_the_guest_through_the_pad(self):
        """Cross held pauses the cube: five frames of it, given as a press or as a route, leave
        the demo's last picture the same, another than without it and another than with six
        frames (the guest reads the pad once a frame through the real exchange)."""
        reference = self.plain_run()
        middle = reference[1] - 90  # inside the demo's 180 frames, which end the run

        def vram(results):
            return re.sub(r"ram_crc=\w+ ", "", results[0][0])

        def with_route(steps):
            def client(port, proc):
                wait_for_frame(port, proc, middle)
                for frames, buttons in steps:
                    reply = ask_json(port, {"cmd": "input_route_append", "id": 1,
                                            "frames": frames, "buttons": buttons}, proc)
                    self.assertTrue(reply["ok"], reply)
                self.assertTrue(ask_json(port, {"cmd": "input_route_start"}, proc)["ok"])
            return client

        def pressed(frames):
            def client(port, proc):
                wait_for_frame(port, proc, middle)
                reply = ask_json(port, {"cmd": "press", "id": 2, "buttons": CROSS,
                                        "frames": frames}, proc)
                self.assertEqual(reply, {"id": 2, "ok": True})
            return client

        press5 = vram(self.served_run(pressed(5)))
        self.assertNotEqual(press5, vram(reference))
        self.assertEqual(vram(self.served_run(with_route([(4, 0xFFFF), (3, CROSS),
                                                          (2, CROSS)]))), press5)
        self.assertNotEqual(vram(self.served_run(pressed(6))), press5)

    def test_savestate_saved_and_loaded_over_the_server_gives_the_uninterrupted_result(self):
        reference = self.plain_run()

        def client(port, proc):
            wait_display(port, proc)  # the demo's frames have begun
            self.assertEqual(ask_json(port, {"cmd": "savestate", "id": 3, "slot": 2,
                                             "op": "save"}, proc),
                             {"id": 3, "ok": True, "op": "save", "slot": 2})
            for _ in range(6000):  # up to a minute: a loaded machine writes slowly
                status = ask_json(port, {"cmd": "savestate_status", "id": 4}, proc)
                if status["generation"] >= 1 and not status["pending"]:
                    break
                time.sleep(0.01)
            self.assertEqual((status["last_ok"], status["last_op"], status["last_slot"]),
                             (1, "save", 2), status)
            # The machine moves on past the saved moment, which the load must then undo.
            wait_for_frame(port, proc, ask_json(port, {"cmd": "frame"}, proc)["frame"] + 10)
            self.assertTrue(ask_json(port, {"cmd": "savestate", "slot": 2, "op": "load"},
                                     proc)["ok"])
            for _ in range(6000):  # up to a minute: a loaded machine writes slowly
                status = ask_json(port, {"cmd": "savestate_status", "id": 4}, proc)
                if status["generation"] >= 2 and not status["pending"]:
                    break
                time.sleep(0.01)
            self.assertEqual((status["last_ok"], status["last_op"]), (1, "load"), status)

        self.assertEqual(self.served_run(client)[0], reference[0])


    def test_a_load_refused_for_its_resume_address_leaves_the_running_game_alone(self):
        """A slot whose resume address is null or the exception sentinel is refused before
        anything is applied: a RAM word written after the save still reads the same."""
        word_at, word = 0x801E0000, 0xC0FFEE11
        slots = os.path.join(self.root, "work", "cards")

        def wait_generation(port, proc, generation):
            for _ in range(6000):  # up to a minute: a loaded machine writes slowly
                status = ask_json(port, {"cmd": "savestate_status"}, proc)
                if status["generation"] >= generation and not status["pending"]:
                    return status
                time.sleep(0.01)
            raise AssertionError("the savestate request never finished: %r" % status)

        def client(port, proc):
            wait_display(port, proc)
            self.assertTrue(ask_json(port, {"cmd": "savestate", "slot": 2, "op": "save"},
                                     proc)["ok"])
            self.assertEqual(wait_generation(port, proc, 1)["last_ok"], 1)
            found = [os.path.join(d, f) for d, _, files in os.walk(slots) for f in files
                     if f.endswith("_slot02.pst")]
            self.assertEqual(len(found), 1, found)
            with open(found[0], "rb") as f:
                good = f.read()
            for n, pc in enumerate((0, 0x80000048), start=1):
                with open(found[0] + ".tmp", "wb") as f:
                    f.write(with_resume_pc(good, pc))
                os.replace(found[0] + ".tmp", found[0])
                write_ram_word(port, proc, word_at, word + n)
                self.assertTrue(ask_json(port, {"cmd": "savestate", "slot": 2, "op": "load"},
                                         proc)["ok"])
                status = wait_generation(port, proc, 1 + n)
                self.assertEqual((status["last_ok"], status["last_op"]), (0, "load"), status)
                self.assertEqual(ram_word(port, proc, word_at), word + n, hex(pc))
            # The same image with its own resume address still loads and replaces RAM.
            with open(found[0], "wb") as f:
                f.write(good)
            self.assertTrue(ask_json(port, {"cmd": "savestate", "slot": 2, "op": "load"},
                                     proc)["ok"])
            status = wait_generation(port, proc, 4)
            self.assertEqual((status["last_ok"], status["last_op"]), (1, "load"), status)
            self.assertNotEqual(ram_word(port, proc, word_at), word + 2)

        self.served_run(client)

    def test_precise_vertices_and_loader_figures_are_reached_in_the_running_program(self):
        """Precise-vertex tracking switched on over the server counts the demo's projected
        vertices as they are produced and stops counting when switched off; the CD-ROM state's
        read-hold figures read 0, and the loader's block list and reload figures are its own."""

        def produced(port, proc):
            return ask_json(port, {"cmd": "geom_correction"}, proc)["pgxp"]["produced"]

        def client(port, proc):
            wait_display(port, proc)
            start = produced(port, proc)
            on = ask_json(port, {"cmd": "pgxp", "texture": 1}, proc)
            self.assertEqual((on["enabled"], on["active"]), (1, 1), on)
            frame = ask_json(port, {"cmd": "frame"}, proc)["frame"]
            wait_for_frame(port, proc, frame + 10)
            counted = produced(port, proc)
            self.assertGreater(counted, start)
            off = ask_json(port, {"cmd": "pgxp", "texture": 0}, proc)
            self.assertEqual(off["active"], 0, off)
            stopped = produced(port, proc)
            wait_for_frame(port, proc, ask_json(port, {"cmd": "frame"}, proc)["frame"] + 10)
            self.assertEqual(produced(port, proc), stopped)

            cd = ask_json(port, {"cmd": "cdrom_state"}, proc)
            self.assertEqual((cd["read_hold_cycles"], cd["read_hold_events"]), (0, 0), cd)

            blocked = ask_json(port, {"cmd": "overlay_native_block", "addr": "0x80030000"}, proc)
            self.assertEqual((blocked["count"], blocked["hits"], blocked["blocked"]),
                             (1, 0, ["0x00030000"]), blocked)
            status = ask_json(port, {"cmd": "overlay_loader_status"}, proc)
            for key in ("r0_valid", "r0_writes_since_invalid", "r0_fn_lo", "r0_fn_hi",
                        "reval_attempts", "reval_crc_miss", "gen_fastpath", "lazy_manifests",
                        "lazy_manifest_overflow", "pair_aliases"):
                self.assertIsInstance(status[key], int, key)
            self.assertEqual(status["r0_fn_hi"], status["loads"])
            self.assertEqual(status["r0_valid"], status["registered"])
            self.assertEqual(status["r0_crc_live"], status["last_crc"])

        self.served_run(client)

if __name__ == "__main__":
    PROGRAM, BIOS = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
