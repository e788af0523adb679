#!/usr/bin/env python3
"""The game generator's overlay compile command: code a game loads at run time, generated as the
game's own code is (tools/gen_game_unit.py) and built into a library of the overlay cache.

    gen_overlay_library.py --game-toml GAME_TOML --out-dir CACHE [--captures FILE]
                           [--game ID] [--config-hash HEX] [--cxx C++] [--keep-source DIR]

The code comes from the captures the program writes (a JSON array of windows of RAM: where
each lies, its bytes in Base64 and the addresses dispatched into it), or, without --captures,
from the overlays the project names, each a file of the game's disc kept beside game.toml:

    [[recompiler.overlay]]
    file = "OVL.BIN"              the overlay's bytes as the game loads them
    load_address = "0x80100000"   where the game loads it
    entries = ["0x80100000"]      functions the game calls in it (default: its first word)

Each window becomes one library, "<region>_<CRC-32 of its bytes>.so" in the cache folder of
the project's game id and configuration hash, with its ".ranges" manifest beside it: every
function generated, its entry, the CRC-32 of its code and the range that code occupies. The
program runs a function natively only while RAM holds exactly those bytes; a dispatch into the
function's range (a return from a call it made) resumes at its continuation label.

The command speaks the compile command's protocol on standard output:

    PSX_SHARD_PUBLISHED <library path>
    PSX_SHARD_RESULT ok=<n> failed=<n> skipped=<n> functions=<n>

The runtime hands the configuration hash in PSX_OVERLAY_CONFIG_HASH; --config-hash wins."""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import tomllib
import zlib

import gen_bios_unit as bios
import gen_game_unit as game
import gen_pieces

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The loader's interface version and the code generator's tag in the cache's folder names.
ABI_VERSION = 21
CODEGEN_TAG = "cg10_02d0cdcc_gc%08x_f0"
RAM_SIZE = 0x200000


class OverlayError(bios.GenError):
    pass


def project_overlays(project):
    """(base, bytes, entries) of each overlay the project names."""
    with open(project.path, "rb") as fh:
        data = tomllib.load(fh)
    named = (data.get("recompiler") or {}).get("overlay", [])
    if not isinstance(named, list):
        raise OverlayError("%s: [[recompiler.overlay]] must be an array of tables" % project.path)
    out = []
    for n, o in enumerate(named):
        if not isinstance(o, dict) or not isinstance(o.get("file"), str) or not o["file"]:
            raise OverlayError("%s: [[recompiler.overlay]] entry %d names no file"
                               % (project.path, n + 1))
        base = game.hex_value(o.get("load_address"), "recompiler.overlay.load_address")
        path = os.path.join(project.root, o["file"])
        try:
            with open(path, "rb") as fh:
                code = fh.read()
        except OSError as e:
            raise OverlayError("overlay %s: %s" % (path, e.strerror))
        entries = game.hex_list(o, "entries", "recompiler.overlay.entries") or [base]
        out.append((base, code, entries))
    return out


def capture_windows(path):
    """(base, bytes, entries) of each captured window with dispatched addresses."""
    try:
        with open(path, "rb") as fh:
            windows = json.load(fh)
    except (OSError, ValueError) as e:
        raise OverlayError("cannot read captures %s: %s" % (path, e))
    out = []
    for w in windows if isinstance(windows, list) else []:
        try:
            base = int(w["load_addr"], 16)
            code = base64.b64decode(w["bytes_b64"])
            entries = [int(t, 16) for t in w.get("dispatch_entry_pcs", [])]
        except (KeyError, TypeError, ValueError) as e:
            raise OverlayError("captures %s: a window is malformed (%s)" % (path, e))
        if entries:
            out.append((base, code, entries))
    return out


def window_unit(project, base, code, entries, piece_limit=gen_pieces.PIECE_LIMIT):
    """(library source, manifest text, function count, skipped count) of one window; the source
    is None when no function could be generated."""
    phys = base & bios.PHYS
    size = len(code) & ~3
    if phys & 3 or size == 0 or phys + size > RAM_SIZE:
        raise OverlayError("window 0x%08X (0x%X bytes) is not word-aligned code in RAM"
                           % (base, len(code)))
    code = code[:size]
    crc = zlib.crc32(code) & 0xFFFFFFFF
    prefix = "Ovl_%08X_%08X" % (phys, crc)
    seeds = sorted({(bios.KSEG0 | (e & bios.PHYS)) for e in entries
                    if phys <= (e & bios.PHYS) < phys + size and not e & 3})
    if not seeds:
        return None, "", 0, len(entries)
    desc = game.GameDescription(prefix, bios.KSEG0 | phys, size, seeds)
    img = bios.Image(code, desc)
    funcs, labels = game.discover(img, desc, False)
    em = game.game_hooks.HookedEmitter(desc, img, funcs, labels, piece_limit, project)
    out, _, _ = bios.unit_functions(em, funcs, labels, 1, bios.PREAMBLE % {
        "source": "the overlay at 0x%08X (0x%X bytes, CRC-32 0x%08X)" % (bios.KSEG0 | phys,
                                                                        size, crc),
        "regenerate": "the overlay with tools/gen_overlay_library.py", "p": prefix})
    out[0] = out[0].replace("by tools/gen_bios_unit.py", "by tools/gen_overlay_library.py").replace(
        "#include <stdint.h>", game.game_hooks.INCLUDES + "#include <stdint.h>", 1)
    manifest = []
    exported = 0
    out.append("// The loader's interface: the library's version, the runtime's table (generated")
    out.append("// code calls the runtime itself), the cycle fold (generated code folds its own")
    out.append("// cycles at its epilogue) and one entry per function.")
    out.append("__attribute__((visibility(\"default\"))) int overlay_abi(void) { return %d; }"
               % ABI_VERSION)
    out.append("__attribute__((visibility(\"default\"))) void overlay_init(const void*) {}")
    out.append("__attribute__((visibility(\"default\"))) void overlay_flush_cycles(void) {}")
    for f in sorted(funcs.values(), key=lambda f: f.entry):
        if f.unsupported:
            continue
        end = game.function_end(f, img)
        body = code[f.entry - phys:end - phys]
        entry = bios.KSEG0 | f.entry
        out.append("__attribute__((visibility(\"default\"))) void func_%08X(CPUState* cpu) {"
                   " %s(cpu); }" % (entry, em.fname(f)))
        manifest.append("F %08X %08X\nR %08X %X\n" % (entry, zlib.crc32(body) & 0xFFFFFFFF,
                                                       entry, end - f.entry))
        exported += 1
    out.append("")
    out.append("} // extern \"C\"")
    out.append("")
    skipped = len(funcs) - exported
    if not exported:
        return None, "", 0, skipped
    return "\n".join(out), "".join(manifest), exported, skipped


def build_library(source, manifest, tier_dir, name, cxx):
    """Compiles the source into tier_dir/name.so beside its manifest; the compiler's output, or
    None when it built."""
    os.makedirs(tier_dir, exist_ok=True)
    library = os.path.join(tier_dir, name + ".so")
    with tempfile.TemporaryDirectory(prefix="overlay_") as work:
        unit = os.path.join(work, name + ".cpp")
        with open(unit, "w", encoding="utf-8") as fh:
            fh.write(source)
        built = os.path.join(work, name + ".so")
        # The library calls the program's own functions, which the program exports; generated
        # code needs no warnings and no debug information.
        result = subprocess.run([cxx, "-std=c++20", "-shared", "-fPIC", "-O1", "-g0", "-w",
                                 "-fvisibility=hidden", "-I", SOURCE_ROOT, "-o", built, unit],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                check=False)
        if result.returncode != 0:
            return result.stdout or "the compiler failed"
        # The manifest first, then the library by rename: a scan never sees a library without
        # its manifest, nor half a library.
        ranges = os.path.join(tier_dir, name + ".ranges")
        with open(ranges + ".tmp", "w", encoding="utf-8") as fh:
            fh.write(manifest)
        os.replace(ranges + ".tmp", ranges)
        os.replace(built, library)
    return None


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("--captures", default=os.environ.get("PSX_OVERLAY_CAPTURES", ""))
    ap.add_argument("--out-dir", default=os.environ.get("PSX_OVERLAY_CACHE_DIR", ""))
    ap.add_argument("--game", default="", help="the game id (default: [game] id of the project)")
    given_hash = os.environ.get("PSX_OVERLAY_CONFIG_HASH", "")
    ap.add_argument("--config-hash", required=not given_hash, default=given_hash or None,
                    type=lambda t: int(t, 16))
    ap.add_argument("--cxx", default=os.environ.get("CXX", "c++"))
    ap.add_argument("--keep-source", default="", metavar="DIR",
                    help="also write each library's generated source into DIR")
    args = ap.parse_args(argv)
    counts = {"ok": 0, "failed": 0, "skipped": 0, "functions": 0}
    try:
        project = game.Project(args.game_toml)
        with open(project.path, "rb") as fh:
            game_id = args.game or (tomllib.load(fh).get("game") or {}).get("id", "")
        if not game_id or not args.out_dir:
            raise OverlayError("the cache folder and the game id are needed (--out-dir, --game "
                               "or [game] id)")
        windows = capture_windows(args.captures) if args.captures else project_overlays(project)
    except (OSError, bios.GenError) as e:
        print("gen_overlay_library: %s" % e, flush=True)
        return 2
    tier_dir = os.path.join(args.out_dir, game_id, "gcc", "linux-x64",
                            CODEGEN_TAG % args.config_hash)
    for base, code, entries in windows:
        name = "%08X_%08X" % (base & bios.PHYS, zlib.crc32(code[:len(code) & ~3]) & 0xFFFFFFFF)
        try:
            source, manifest, functions, skipped = window_unit(project, base, code, entries)
        except bios.GenError as e:
            print("gen_overlay_library: %s" % e, flush=True)
            counts["failed"] += 1
            continue
        counts["skipped"] += skipped
        if source is None:
            continue
        if args.keep_source:
            os.makedirs(args.keep_source, exist_ok=True)
            bios.write_atomic(os.path.join(args.keep_source, name + ".cpp"), source)
        if os.path.exists(os.path.join(tier_dir, name + ".so")):
            counts["ok"] += 1  # the same bytes under the same configuration: built before
            counts["functions"] += functions
            continue
        failure = build_library(source, manifest, tier_dir, name, args.cxx)
        if failure:
            sys.stdout.write(failure)
            counts["failed"] += 1
            continue
        counts["ok"] += 1
        counts["functions"] += functions
        print("PSX_SHARD_PUBLISHED " + os.path.join(tier_dir, name + ".so"), flush=True)
    print("PSX_SHARD_RESULT ok=%(ok)d failed=%(failed)d skipped=%(skipped)d functions=%(functions)d"
          % counts, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
