"""The setup wizard's "Generate & rebuild" on the real program, on a private virtual display
(Xvfb, Mesa), with our guest game as the project.

The project folder holds the game's game.toml and the SDK (this source tree) as its "corvane"
folder, and nothing generated. The setup host (the test build's program, from a folder of its
own) opens its wizard; a scripted click on "Generate & rebuild" runs the SDK's generator on the
game's disc, schedules the deferred rebuild and exits; the rebuild script waits for it to be
gone, builds the product in an existing build folder (make_product_tree.py) and starts it in
launcher mode; the same script presses PLAY there, and the product's window, found by the id it
reports, shows the game.

Checked against what the program does not decide itself: the rebuild compiled the generated unit
and nothing else (ninja's own lines), the product is a new file, and the window's picture holds
the game's colours (its background fill has red alone, its cells are grey, its corner squares
pure green), read by ImageMagick from the X server.

`wrong-disc`: a project that already holds another executable than the disc's: the generator
exits 3 and the wizard shows "Disc verification failed (wrong dump)." in its warning colour
(compared with the wizard's picture before), the same words on standard error; nothing is
rebuilt and the setup host stays until closed.

usage: check_setup_rebuild.py rebuild|wrong-disc PROGRAM BIOS_IMAGE GAME_EXE OVERLAY PROJECT_IN
                              SOURCE_DIR PRODUCT_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# A click is taken a frame or two after the script gives it, so frames pass before the script
# looks at the screen again (a job has started by then) or ends (which closes the launcher).
#
# The wizard's steps are taller than the launcher's 1100 x 880 window (a player scrolls): the
# setup host's window is made taller first. Where its "Generate & rebuild" button then lies, with
# a disc and the bundled BIOS chosen, and where PLAY lies in the product's window.
SETUP_SIZE = "size:1100x1500"
GENERATE_BUTTON = (372, 1127)
PLAY_BUTTON = (970, 818)
WARN = (245, 178, 60)  # the launcher theme's warning colour
DEADLINE = 1500  # seconds; only stops a broken run

SERIAL = "CGG-00001"  # the guest game's id in its game.toml


def make_disc(folder, exe_bytes, overlay):
    """The game's disc: SYSTEM.CNF naming GAME.EXE, the game, its overlay and its data file; the
    game's id as the volume's name, where the launcher's check looks for it."""
    root = os.path.join(folder, "disc-root")
    os.makedirs(root)
    with open(os.path.join(root, "SYSTEM.CNF"), "wb") as fh:
        fh.write(b"BOOT = cdrom:\\GAME.EXE;1\r\n")
    with open(os.path.join(root, "GAME.EXE"), "wb") as fh:
        fh.write(exe_bytes)
    shutil.copy(overlay, os.path.join(root, "OVL.BIN"))
    with open(os.path.join(root, "DATA.BIN"), "wb") as fh:
        fh.write(bytes((n * 37 + (n >> 3)) & 0xFF for n in range(2048)))
    iso = os.path.join(folder, "game.iso")
    subprocess.run(["genisoimage", "-quiet", "-o", iso, "-V", SERIAL, root], check=True,
                   stderr=subprocess.DEVNULL)
    return iso


def read_text(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as fh:
            return fh.read()
    except OSError:
        return ""


def ppm_pixels(data):
    """(width, height, bytes) of a binary PPM (P6, 8-bit)."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit P6 picture")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at + 1:at + 1 + w * h * 3]


def png_pixels(path):
    return ppm_pixels(subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                                     capture_output=True).stdout)


def window_picture(display, window):
    r = subprocess.run(["import", "-display", display, "-window", window, "-depth", "8", "ppm:-"],
                       capture_output=True, timeout=120)
    return ppm_pixels(r.stdout) if r.returncode == 0 and r.stdout else None


def game_colours(picture):
    """What the game's picture (tests/guest/game/game.c) holds: the shares of pixels that are red
    alone (its background fill, a red ramp, black included), grey (its cells) and pure green (the
    squares at the cube's corners while no pad button is held)."""
    w, h, px = picture
    red_only = grey = green = 0
    for i in range(0, w * h * 3, 3):
        r, g, b = px[i], px[i + 1], px[i + 2]
        if g < 24 and b < 24:
            red_only += 1
        elif r > 40 and abs(r - g) < 24 and abs(g - b) < 24:
            grey += 1
        elif g > 200 and r < 80 and b < 80:
            green += 1
    n = w * h
    return red_only / n, grey / n, green / n


def warn_pixels(picture, box):
    w, _, px = picture
    x0, y0, x1, y1 = box
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            i = (y * w + x) * 3
            n += all(abs(px[i + k] - WARN[k]) < 40 for k in range(3))
    return n


class Display:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                      "1280x1600x24", "-nolisten", "tcp"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as fh:
            number = fh.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def our_processes(marker):
    """Every process whose environment carries this run's marker (the setup host's children)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as fh:
                if marker.encode() in fh.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def end_our_processes(marker):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = our_processes(marker)
        for pid in pids:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.monotonic() + 30
        while our_processes(marker) and time.monotonic() < deadline:
            time.sleep(0.1)


def wait_for(what, predicate, proc=None, deadline=None):
    """Polls until predicate() gives something true; reaps `proc` meanwhile (the rebuild script
    waits for the setup host's process to be gone, a zombie included)."""
    end = time.monotonic() + (deadline or DEADLINE)
    while time.monotonic() < end:
        if proc is not None:
            proc.poll()
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Run:
    def __init__(self, args, folder):
        (self.mode, self.program, self.bios, self.game_exe, self.overlay, self.project_in,
         self.source, self.product) = args
        self.folder = folder
        self.faults = []
        with open(self.game_exe, "rb") as fh:
            self.exe_bytes = fh.read()
        self.out = os.path.join(folder, "stdout.txt")
        self.err = os.path.join(folder, "stderr.txt")
        self.marker = "CORVANE_SETUP_REBUILD_RUN=" + folder

    def fault(self, text):
        self.faults.append(text)

    def make_project(self, exe_bytes=None):
        project = os.path.join(self.folder, "project")
        os.makedirs(project)
        for name in ("game.toml", "seeds.toml", "game_options.toml"):
            shutil.copy(os.path.join(self.project_in, name), project)
        os.symlink(self.source, os.path.join(project, "corvane"))
        if exe_bytes is not None:
            with open(os.path.join(project, "GAME.EXE"), "wb") as fh:
                fh.write(exe_bytes)
        return project

    def make_setup_host(self):
        folder = os.path.join(self.folder, "bin")
        os.makedirs(os.path.join(folder, "bios"))
        exe = os.path.join(folder, "corvane")
        try:
            os.link(self.program, exe)
        except OSError:
            shutil.copy2(self.program, exe)
        shutil.copy(self.bios, os.path.join(folder, "bios", "corvane_bios.bin"))
        return exe

    def start(self, display, exe, project, disc, script, build_dir):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PSX_", "ZOR_", "CORVANE_", "TESSIKRECOMP_", "MIRDANE_"))
               and k not in ("WAYLAND_DISPLAY", "PYTHON", "CMAKE")}
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        env.update({"DISPLAY": display, "SDL_VIDEODRIVER": "x11", "SDL_AUDIODRIVER": "dummy",
                    "LIBGL_ALWAYS_SOFTWARE": "1", "ASAN_OPTIONS": "detect_leaks=0",
                    "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_DATA_HOME": os.path.join(home, "data"), "ZOR_SCRIPT": script,
                    "TESSIKRECOMP_PROJECT_ROOT": project, "TESSIKRECOMP_BUILD_DIR": build_dir,
                    "CORVANE_JOBS": os.environ.get("CORVANE_JOBS", "2"),
                    "PYTHON": sys.executable})
        name, value = self.marker.split("=", 1)
        env[name] = value
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            return subprocess.Popen([exe, "--launcher", "--disc", disc], cwd=project, env=env,
                                    stdout=out, stderr=err, stdin=subprocess.DEVNULL)

    def report(self):
        for f in self.faults:
            print("FAULT: " + f, file=sys.stderr)
        if self.faults:
            print("--- stdout\n%s\n--- stderr\n%s" % (read_text(self.out)[-30000:],
                                                    read_text(self.err)[-30000:]),
                  file=sys.stderr)
        return 1 if self.faults else 0


def rebuild(run, display):
    project = run.make_project()
    disc = make_disc(run.folder, run.exe_bytes, run.overlay)
    exe = run.make_setup_host()
    product = os.path.join(run.product, "corvane")
    before = os.stat(product).st_mtime_ns
    wizard = os.path.join(run.folder, "wizard.png")
    launcher = os.path.join(run.folder, "product_launcher.png")
    script = ("screen:setup;%s;wait:5;shot:%s;click:%d,%d;wait:5;screen:main;wait:5;shot:%s;"
              "click:%d,%d;wait:30"
              % ((SETUP_SIZE, wizard) + GENERATE_BUTTON + (launcher,) + PLAY_BUTTON))
    started = time.monotonic()
    proc = run.start(display.name, exe, project, disc, script, run.product)
    code = wait_for("the setup host to exit", lambda: proc.poll() is not None and [proc.poll()],
                    proc)[0]
    host_exit = time.monotonic()
    err = read_text(run.err)
    if code != 0 or "corvane-codegen: starting deferred rebuild helper" not in err:
        run.fault("the setup host did not hand over to the rebuild (exit %d)" % code)
        return
    if "corvane-codegen: generate disc=" not in err:
        run.fault("the generator was not run")
    def product_window():
        out = read_text(run.out)
        if "Build failed" in out or "Toolchain missing" in out:
            return "the deferred rebuild failed"
        if "corvane: launcher closed; exiting." in out:
            return "the product's launcher closed without starting the game"
        return next((ln.split()[-1] for ln in out.splitlines()
                     if ln.startswith("corvane: window 0x")), None)
    window = wait_for("the product's window", product_window)
    shown = time.monotonic()
    if not window.startswith("0x"):
        run.fault(window)
        return
    out = read_text(run.out)
    built = [ln for ln in out.splitlines() if ln.startswith("rebuild: built ")]
    compiled = [ln for ln in out.splitlines() if "Building CXX object" in ln]
    print("setup host: %.1f s to generate and hand over; deferred rebuild to the product's "
          "window: %.1f s; %s; %d objects compiled"
          % (host_exit - started, shown - host_exit, built[-1] if built else "(no line)",
             len(compiled)))
    if not built:
        run.fault("the rebuild did not say it built the product")
    if not compiled or any("guest_game_unit" not in ln for ln in compiled):
        run.fault("the rebuild compiled more than the generated unit: %r" % compiled)
    if os.stat(product).st_mtime_ns <= before:
        run.fault("the product executable was not linked again")
    if not os.path.isfile(os.path.join(project, "generated", "guest_game_unit.cpp")):
        run.fault("no generated unit in the project")

    # The game's picture: a new frame every vertical blank, so the check is repeated until the
    # game has booted and drawn.
    last = [None]

    def game_shown():
        picture = window_picture(display.name, window)
        if picture is None:
            return None
        last[0] = game_colours(picture)
        red_only, grey, green = last[0]
        return red_only > 0.8 and grey > 0.001 and green > 0.001
    try:
        wait_for("the game's picture in the product's window", game_shown, deadline=600)
    except AssertionError:
        run.fault("the product's window never showed the game (last shares %r)" % (last[0],))
    pid = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True,
                         env=dict(os.environ, DISPLAY=display.name)).stdout.strip()
    if pid.isdigit():
        os.kill(int(pid), signal.SIGTERM)
        wait_for("the product to end", lambda: not os.path.exists("/proc/%s" % pid), deadline=120)


def wrong_disc(run, display):
    other = bytearray(run.exe_bytes)
    other[0x900] ^= 0xFF
    project = run.make_project(bytes(other))
    disc = make_disc(run.folder, run.exe_bytes, run.overlay)
    exe = run.make_setup_host()
    before, after = os.path.join(run.folder, "before.png"), os.path.join(run.folder, "after.png")
    script = ("screen:setup;%s;wait:5;shot:%s;click:%d,%d;wait:5;screen:setup;wait:5;shot:%s;quit"
              % ((SETUP_SIZE, before) + GENERATE_BUTTON + (after,)))
    proc = run.start(display.name, exe, project, disc, script,
                     os.path.join(run.folder, "no-build"))
    code = wait_for("the setup host to exit", lambda: proc.poll() is not None and [proc.poll()],
                    proc)[0]
    err = read_text(run.err)
    if code != 0:
        run.fault("the setup host ended with %d" % code)
    expected = "corvane: setup step failed: Disc verification failed (wrong dump).\n"
    if expected not in err:
        run.fault("no %r on standard error" % expected)
    if "starting deferred rebuild helper" in err or os.path.exists(
            os.path.join(run.folder, "no-build")):
        run.fault("a rebuild was scheduled after the generator refused the disc")
    if not (os.path.isfile(before) and os.path.isfile(after)):
        run.fault("the script took no pictures")
        return
    # The wizard's lines under the prepare button, where the job's error shows.
    box = (230, GENERATE_BUTTON[1] + 20, 870, GENERATE_BUTTON[1] + 150)
    shown, was = warn_pixels(png_pixels(after), box), warn_pixels(png_pixels(before), box)
    print("warning-coloured pixels under the button: %d before, %d after" % (was, shown))
    if shown < was + 150:
        run.fault("the failure's reason is not on screen (%d warning pixels, %d before)"
                  % (shown, was))


def main(argv):
    if len(argv) != 9 or argv[1] not in ("rebuild", "wrong-disc"):
        print(__doc__, file=sys.stderr)
        return 2
    # A test run's time-out ends it with SIGTERM: the display and the programs go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    folder = tempfile.mkdtemp(prefix="setup_rebuild_")
    run = Run(argv[1:], folder)
    display = Display()
    try:
        (rebuild if run.mode == "rebuild" else wrong_disc)(run, display)
    except AssertionError as e:
        run.fault(str(e))
    finally:
        end_our_processes(run.marker)
        display.stop()
    code = run.report()
    if code == 0:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        print("kept %s" % folder, file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
