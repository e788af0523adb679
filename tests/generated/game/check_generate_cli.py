"""The game generator's SDK command line (`generate`), as the setup host runs it.

A project folder holding our guest game's game.toml without its executable and a disc of the
game: `generate --json-progress` takes the executable from the disc, keeps it in the project and
writes the unit; every line of its output is one JSON object (Python's json reads each), the
phases' fractions grow and end at 1, and it exits 0. The same project then meets a disc whose
executable is another (one byte changed): exit 3 with an "error" event. A file that is no disc
ends with exit 1 and an "error" event.

usage: check_generate_cli.py GENERATOR GAME_EXE PROJECT_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def make_disc(folder, name, exe_bytes):
    root = os.path.join(folder, name + "-root")
    os.makedirs(root)
    with open(os.path.join(root, "SYSTEM.CNF"), "wb") as fh:
        fh.write(b"BOOT = cdrom:\\GAME.EXE;1\r\n")
    with open(os.path.join(root, "GAME.EXE"), "wb") as fh:
        fh.write(exe_bytes)
    iso = os.path.join(folder, name + ".iso")
    subprocess.run(["genisoimage", "-quiet", "-o", iso, "-V", "GAME", root], check=True)
    return iso


def generate(generator, project, disc):
    r = subprocess.run([sys.executable, generator, "generate", "--project-root", project,
                        "--config", "game.toml", "--disc", disc, "--json-progress"],
                       capture_output=True, text=True, timeout=600)
    events = [json.loads(line) for line in r.stdout.splitlines()]
    return r.returncode, events, r.stderr


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    generator, exe, project_in = argv[1:]
    faults = []
    with open(exe, "rb") as fh:
        exe_bytes = fh.read()
    with tempfile.TemporaryDirectory(prefix="generate_cli_") as folder:
        project = os.path.join(folder, "project")
        os.makedirs(project)
        for name in ("game.toml", "seeds.toml", "game_options.toml"):
            shutil.copy(os.path.join(project_in, name), project)
        good = make_disc(folder, "good", exe_bytes)
        code, events, err = generate(generator, project, good)
        pcts = [e["pct"] for e in events if e.get("event") == "phase"]
        if code != 0 or not events or events[-1].get("event") != "result":
            faults.append("the game's own disc: exit %d, events %r %s" % (code, events, err))
        if pcts != sorted(pcts) or not pcts or pcts[-1] != 1.0:
            faults.append("the phases' fractions %r do not grow to 1" % pcts)
        unit = os.path.join(project, "generated", "guest_game_unit.cpp")
        if not os.path.exists(unit) or "psx_game_unit_offer" not in open(unit).read():
            faults.append("no unit at %s" % unit)
        with open(os.path.join(project, "GAME.EXE"), "rb") as fh:
            if fh.read() != exe_bytes:
                faults.append("the project did not keep the disc's executable")
        other = bytearray(exe_bytes)
        other[0x900] ^= 0xFF
        code, events, err = generate(generator, project, make_disc(folder, "other", bytes(other)))
        if code != 3 or not any(e.get("event") == "error" for e in events):
            faults.append("another game's disc: exit %d, events %r %s" % (code, events, err))
        junk = os.path.join(folder, "junk.iso")
        with open(junk, "wb") as fh:
            fh.write(b"\0" * 100000)
        code, events, err = generate(generator, project, junk)
        if code != 1 or not any(e.get("event") == "error" for e in events):
            faults.append("a file that is no disc: exit %d, events %r %s" % (code, events, err))
    for fault in faults:
        print("FAULT: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
