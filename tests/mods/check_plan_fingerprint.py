#!/usr/bin/env python3
"""The resolver's plan for the fixture store, checked with hashlib and tomllib.

check_plan_fingerprint.py STORE_DIR MOD_CHECK_TOOL

STORE_DIR holds a mods root (packages and state.toml), game.exe, disc.bin and
expected_fingerprint.txt: the plan's fingerprint text written out by hand, with the hashes of
the fixture files as {placeholders}. The tool's plan must carry the SHA-256 of that text (with
the placeholders filled from hashlib and from tomllib's reading of the manifests), its items
must agree with the manifests and payload files, and a game the packages do not target must
give an empty plan with the resolver's errors.
"""
import hashlib
import json
import pathlib
import subprocess
import sys
import tomllib


def sha(data):
    return hashlib.sha256(data).hexdigest()


def write_line(w):
    """A JSON write in the form the fingerprint text gives it."""
    owner = f':{w["package"]}:{w["feature"]}'
    if not w["fields"]:
        return f'{w["target"]}@{w["offset"]:x}:{w["expected"]}>{w["replace"]}{owner}'
    owned = "".join(f'{f["offset"]:x}={f["bytes"]},' for f in w["fields"])
    return f'sparse_{w["target"]}@{w["offset"]:x}:guard={w["expected"]}:owned={owned}{owner}'


def run(tool, store, game, exe="game.exe", disc="disc.bin"):
    done = subprocess.run([tool, "--plan", str(store / "mods"), game,
                           str(store / exe) if exe != "-" else "-",
                           str(store / disc) if disc != "-" else "-"],
                          capture_output=True, check=False)
    return done.returncode, json.loads(done.stdout)


def main():
    store, tool = pathlib.Path(sys.argv[1]), sys.argv[2]
    packages = store / "mods" / "packages"
    base_dir = packages / "base.lib" / "1.0.0"
    wide_dir = packages / "psx.widescreen" / "1.2.0"
    base = tomllib.loads((base_dir / "manifest.toml").read_text())
    wide = tomllib.loads((wide_dir / "manifest.toml").read_text())
    overlays = {o["file"]: o for o in wide["overlay"]}
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: tool gives {got!r}, expected {want!r}")

    # The fixture's own hashes are what hashlib says of its files.
    disc_sha = sha((store / "disc.bin").read_bytes())
    expect("exe target", base["target"][0]["exe_sha256"], sha((store / "game.exe").read_bytes()))
    expect("disc target", wide["target"][0]["disc_sha256"], disc_sha)
    for name, overlay in overlays.items():
        expect(f"{name} hash", overlay["sha256"], sha((wide_dir / name).read_bytes()))
    derived = base["derived_disc"][0]
    expect("patch hash", derived["patch_sha256"], sha((base_dir / derived["patch"]).read_bytes()))

    text = (store / "expected_fingerprint.txt").read_text().format(
        disc_sha256=disc_sha,
        hud_sha256=overlays["hud.bin"]["sha256"],
        wide_sha256=overlays["wide.bin"]["sha256"],
        wide_expected_sha256=overlays["wide.bin"]["expected_sha256"],
        patch_sha256=derived["patch_sha256"],
        output_sha256=derived["output_sha256"])

    code, plan = run(tool, store, "SCUS-94900")
    expect("exit code", code, 0)
    expect("ok", plan["ok"], True)
    expect("errors", plan["errors"], [])
    expect("fingerprint", plan["fingerprint"], sha(text.encode()))
    expect("packages", [f'{p["id"]}@{p["version"]}' for p in plan["packages"]],
           [line for line in text.splitlines() if "@" in line and ":" not in line])
    expect("overlays", [(o["offset"], o["payload_size"], o["sha256"]) for o in plan["overlays"]],
           [(o["offset"], len((wide_dir / o["file"]).read_bytes()), o["sha256"])
            for o in wide["overlay"]])
    expect("derived disc", [(d["patch"], d["output_size"]) for d in plan["derived_discs"]],
           [(str(base_dir / derived["patch"]), derived["output_size"])])
    expect("writes", [write_line(w) for w in plan["writes"]],
           [line for line in text.splitlines()
            if line.split("@")[0] in ("main_exe", "disc_raw", "disc_user")
            or line.startswith("sparse_")])
    expect("resources", [f'resource:{r["package"]}:{r["feature"]}:{r["id"]}={r["path"]}'
                         for r in plan["resources"]],
           [line for line in text.splitlines() if line.startswith("resource:")])
    expect("diagnostics", plan["diagnostics"], [])

    # The same store without a disc identity, and for a game no package targets.
    code, plan = run(tool, store, "SCUS-94900", disc="-")
    expect("no disc: exit code", code, 1)
    expect("no disc: errors", plan["errors"],
           ["package does not target this game/image: psx.widescreen"])
    code, plan = run(tool, store, "SLUS-00000")
    expect("other game: errors", plan["errors"],
           ["package does not target this game/image: base.lib",
            "package does not target this game/image: psx.widescreen"])
    expect("other game: empty plan", (plan["ok"], plan["fingerprint"], plan["packages"],
                                      plan["writes"], plan["overlays"]), (False, "", [], [], []))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
