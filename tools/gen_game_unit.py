#!/usr/bin/env python3
"""Turns a game's boot executable into a C++ unit of native functions, as its game.toml says.

    gen_game_unit.py <game.toml> [--exe PATH] [--out-dir DIR] [--parts N] [--piece-limit N]
    gen_game_unit.py generate --project-root DIR --config GAME_TOML --disc IMAGE [--bios IMAGE]
                     [--json-progress]

The second form is the SDK command line the setup host runs: it takes the boot executable from
the disc (the project's own `exe` when the project has one must be the same, else the disc is
not the expected dump: exit code 3), keeps it as the project's `exe`, and generates the unit
into the project's out_dir, reporting each step as one JSON object a line with --json-progress
({"event": "phase", "phase": ..., "pct": ..., "message": ...}, "error" and "result" events).
Exit codes: 0 generated, 3 not the expected disc, 1 any other failure. The same command line's
`ensure-toolchain` and `rebuild`, which the setup host's deferred rebuild runs, are in
sdk_build.py.

Reads the project's [game] table (the executable `exe`, its `load_address`, `text_size` and
`entry_pc`) and its [recompiler] table:

    seeds = "seeds.toml"          a TOML file with `functions = ["0x80010000", ...]`: more entries
    out_dir = "generated"         where the unit goes (beside the project file)
    out_stem = "GAME"             the unit's file name; else the executable's, without .exe/.bin
    discovery = "whole-image"     also every function start between the walked ones, or
                "reachable"       only what the entry, the seeds and code pointers reach
    [[recompiler.patch]]          id, address, expected, replacement: the word at address must
                                  be `expected`; the unit is generated from `replacement`

The code is walked, emitted and spread over parts as the BIOS generator (gen_bios_unit.py) does
it, for one window: the executable's text at its load address, keyed by physical address. The
unit carries its dispatch table, the end of each entry's function (what the runtime compares
with RAM before running native code), the text's size and CRC-32, and offers itself to the
runtime when the program starts (core/cpu/game_unit.h).

The generated code calls the game hooks the project configures at the functions it lists:
mod_function_entry_funcs (mod function entry), data_shards.funcs (data-shard entry and return),
load_charge_batch_funcs (load-charge batches), and the sites of [widescreen] and
[load_accel] (see game_hooks.py)."""
import argparse
import json
import os
import struct
import sys
import tomllib
import zlib

import disc_boot_exe
import game_hooks
import gen_bios_unit as bios
import gen_pieces
import sdk_build

EXE_HEADER = 0x800
RAM_SIZE = 0x200000


class ProjectError(bios.GenError):
    pass


def hex_value(value, label):
    """A hex string as the project file writes addresses ("0x80010000"), or an integer."""
    if isinstance(value, int) and not isinstance(value, bool):
        return value
    if isinstance(value, str):
        try:
            return int(value, 16)
        except ValueError:
            pass
    raise ProjectError("config field '%s': expected hex string, got '%s'" % (label, value))


def hex_list(table, key, label):
    got = table.get(key, [])
    if not isinstance(got, list):
        raise ProjectError("config field '%s': expected an array of hex strings" % label)
    return [hex_value(v, label) for v in got]


def derive_out_stem(exe_text):
    name = exe_text.replace("\\", "/").rsplit("/", 1)[-1]
    if name.lower().endswith((".exe", ".bin")):
        name = name[:-4]
    return name


class Project:
    """What the generator takes from game.toml."""

    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.root = os.path.dirname(self.path)
        try:
            with open(self.path, "rb") as fh:
                data = tomllib.load(fh)
        except tomllib.TOMLDecodeError as e:
            raise ProjectError("%s: %s" % (self.path, e))
        game = data.get("game") or data.get("program")
        if not isinstance(game, dict):
            raise ProjectError("%s: missing [game] block" % self.path)
        exe_text = game.get("exe") or game.get("rom")
        if not isinstance(exe_text, str) or not exe_text:
            raise ProjectError("%s: [game] missing 'exe' field" % self.path)
        self.exe = os.path.join(self.root, exe_text)
        self.load_address = hex_value(game.get("load_address", "0"), "game.load_address")
        self.text_size = hex_value(game.get("text_size", "0"), "game.text_size")
        self.entry_pc = hex_value(game.get("entry_pc", "0"), "game.entry_pc")
        rec = data.get("recompiler")
        if not isinstance(rec, dict):
            raise ProjectError("%s: missing [recompiler] block" % self.path)
        if "seeds" not in rec:
            raise ProjectError("%s: [recompiler] missing 'seeds' field" % self.path)
        self.seeds_path = os.path.join(self.root, rec["seeds"])
        self.out_dir = os.path.join(self.root, rec.get("out_dir", "generated"))
        self.discovery = rec.get("discovery", "whole-image")
        if self.discovery not in ("whole-image", "reachable"):
            raise ProjectError("%s: [recompiler].discovery must be 'whole-image' or 'reachable'"
                               % self.path)
        self.out_stem = rec.get("out_stem") or derive_out_stem(exe_text)
        self.patches = []
        ids, sites = set(), set()
        for p in rec.get("patch", []):
            if not isinstance(p, dict):
                raise ProjectError("%s: [[recompiler.patch]] entries must be tables" % self.path)
            try:
                pid = p["id"]
                address = hex_value(p["address"], "recompiler.patch.address")
                expected = hex_value(p["expected"], "recompiler.patch.expected")
                replacement = hex_value(p["replacement"], "recompiler.patch.replacement")
            except KeyError as e:
                raise ProjectError("%s: [[recompiler.patch]] lacks %s" % (self.path, e))
            if not pid:
                raise ProjectError("recompiler.patch.id must not be empty")
            if address & 3:
                raise ProjectError("%s: recompiler patch '%s' address 0x%08X is not "
                                   "instruction-aligned" % (self.path, pid, address))
            if pid in ids:
                raise ProjectError("%s: duplicate [[recompiler.patch]] id '%s'" % (self.path, pid))
            if address & bios.PHYS in sites:
                raise ProjectError("%s: duplicate [[recompiler.patch]] physical address 0x%08X "
                                   "(KUSEG/KSEG aliases are one site)"
                                   % (self.path, address & bios.PHYS))
            ids.add(pid)
            sites.add(address & bios.PHYS)
            self.patches.append((pid, address, expected, replacement))
        shards = data.get("data_shards")
        self.data_shard_funcs = hex_list(shards, "funcs", "data_shards.funcs") \
            if isinstance(shards, dict) else []
        self.mod_function_entry_funcs = hex_list(rec, "mod_function_entry_funcs",
                                                 "recompiler.mod_function_entry_funcs")
        self.hot_funcs = hex_list(rec, "hot_funcs", "recompiler.hot_funcs")
        self.load_charge_batch = bool(rec.get("load_charge_batch", False))
        self.load_charge_batch_funcs = hex_list(rec, "load_charge_batch_funcs",
                                                "recompiler.load_charge_batch_funcs")
        if self.load_charge_batch and not self.load_charge_batch_funcs:
            self.load_charge_batch_funcs = list(self.hot_funcs)
        self.hooks = game_hooks.HookSites(data, self.path)

    def seeds(self):
        """The seed file's functions; a seed file that does not exist adds none."""
        if not os.path.exists(self.seeds_path):
            return []
        try:
            with open(self.seeds_path, "rb") as fh:
                data = tomllib.load(fh)
        except tomllib.TOMLDecodeError as e:
            raise ProjectError("%s: %s" % (self.seeds_path, e))
        return hex_list(data, "functions", "seeds.functions")


def read_exe(path):
    """(entry pc, text address, text bytes) of a PS-X EXE."""
    try:
        with open(path, "rb") as fh:
            data = fh.read()
    except OSError as e:
        raise ProjectError("boot executable %s: %s" % (path, e.strerror))
    if len(data) < EXE_HEADER or data[:8] != b"PS-X EXE":
        raise ProjectError("boot executable %s is not a PS-X EXE" % path)
    pc0, _, t_addr, t_size = struct.unpack_from("<IIII", data, 0x10)
    text = data[EXE_HEADER:EXE_HEADER + t_size]
    if len(text) != t_size or t_size == 0 or (t_addr & bios.PHYS) + t_size > RAM_SIZE:
        raise ProjectError("boot executable %s: its text (0x%X bytes at 0x%08X) does not fit "
                           "the file or RAM" % (path, t_size, t_addr))
    return pc0, t_addr, text


class GameWindow(bios.Window):
    """The executable's text: labelled by the address it runs at, as its code writes it."""

    def label(self, phys):
        return self.run(phys)


class GameDescription(bios.Description):
    """The description discovery and the emitter read, for one RAM window."""

    def __init__(self, prefix, t_addr, size, seeds):  # pylint: disable=super-init-not-called
        self.prefix = prefix
        self.image_id = prefix
        self.kernel_segment = None
        self.windows = [GameWindow("text", t_addr & bios.PHYS, size, 0,
                                   (t_addr & 0xE0000000) or bios.KSEG0, False)]
        self.warnings = []
        self.seeds = []
        for s in seeds:
            self.seeds.append(self.code_address(s, "seed"))
        self.call_tables = []
        self.restore_escapes = set()
        self.pointer_exclude = {}


def identifier(stem):
    name = "".join(c if c.isalnum() else "_" for c in stem)
    return "Game_" + name


def apply_patches(text, t_addr, patches):
    data = bytearray(text)
    for pid, address, expected, replacement in patches:
        off = (address & bios.PHYS) - (t_addr & bios.PHYS)
        if off < 0 or off + 4 > len(data):
            raise ProjectError("recompiler patch '%s' address 0x%08X lies outside the executable's "
                               "text" % (pid, address))
        (word,) = struct.unpack_from("<I", data, off)
        if word != expected:
            raise ProjectError("recompiler patch '%s' at 0x%08X expects 0x%08X, the executable holds "
                               "0x%08X: it was made for another executable" % (pid, address,
                                                                               expected, word))
        struct.pack_into("<I", data, off, replacement)
    return bytes(data)


def code_limit(img, funcs):
    """The end of the code the walk reached: data follows the code in an executable."""
    return max((a + 4 for f in funcs.values() for a in bios.code_words(f, img)), default=0)


def whole_image_entries(img, desc, funcs, limit):
    """Function starts between the walked functions, below `limit`: code nothing the walk
    followed reaches (called through tables the generator cannot read)."""
    covered = set()
    for f in funcs.values():
        covered |= bios.code_words(f, img)
    found = set()
    for a in range(desc.windows[0].run_lo, limit, 4):
        if a not in covered and bios.starts_function(img, a):
            found.add(a)
    return found


def discover(img, desc, whole_image):
    funcs, labels = bios.discover(img, desc)
    if not whole_image:
        return funcs, labels
    limit = code_limit(img, funcs)
    for _ in range(bios.MAX_ROUNDS):
        more = whole_image_entries(img, desc, funcs, limit) - set(funcs)
        if not more:
            return funcs, labels
        desc.seeds += sorted(desc.windows[0].run(a) for a in more)
        funcs, labels = bios.discover(img, desc)
    raise bios.GenError("whole-image discovery did not settle")


def hot_leaders(img, funcs, labels, hot):
    """Every block leader of a hot function becomes a label with a dispatch row: a precise slice
    that ran a block in the interpreter ends where the block's transfer goes, and the function
    goes on natively from there."""
    for entry in sorted(hot & set(funcs)):
        f = funcs[entry]
        body = set(f.body)
        found = set()
        for a in f.body:
            i = img.insn(a)
            if i.kind in ("branch", "call_branch"):
                found |= {bios.branch_target(i, a), a + 8}
            elif i.kind in ("j", "jal", "jr", "jalr"):
                found.add(a + 8)
        found &= body
        found.discard(entry)
        if found:
            labels[entry] = labels.get(entry, set()) | found


def generate(project, exe_path=None, piece_limit=gen_pieces.PIECE_LIMIT, parts=1):
    """(unit text, summary) for a project."""
    pc0, t_addr, text = read_exe(exe_path or project.exe)
    if project.load_address and (project.load_address & bios.PHYS) != (t_addr & bios.PHYS):
        raise ProjectError("%s: [game] load_address 0x%08X is not the executable's (0x%08X)"
                           % (project.path, project.load_address, t_addr))
    if project.text_size and len(text) > project.text_size:
        raise ProjectError("%s: the executable's text (0x%X bytes) outgrew [game] text_size 0x%X: "
                           "code past it would count as overlay code" % (project.path, len(text),
                                                                          project.text_size))
    crc = zlib.crc32(text) & 0xFFFFFFFF
    code = apply_patches(text, t_addr, project.patches)
    prefix = identifier(project.out_stem)
    entry = project.entry_pc or pc0
    desc = GameDescription(prefix, t_addr, len(code), [entry] + project.seeds())
    img = bios.Image(code, desc)
    funcs, labels = discover(img, desc, project.discovery == "whole-image")
    hot_leaders(img, funcs, labels, {a & bios.PHYS for a in project.hot_funcs})
    em = game_hooks.HookedEmitter(desc, img, funcs, labels, piece_limit, project)
    out, rows, part_texts = bios.unit_functions(em, funcs, labels, parts, bios.PREAMBLE % {
        "source": "the boot executable %s (0x%X bytes of text at 0x%08X, CRC-32 0x%08X)"
                  % (os.path.basename(exe_path or project.exe), len(text), t_addr, crc),
        "regenerate": "the project's game.toml with tools/gen_game_unit.py", "p": prefix})
    # The preamble names the game's generator and brings the game unit's and the hooks' headers.
    def own(text):
        return text.replace("by tools/gen_bios_unit.py", "by tools/gen_game_unit.py").replace(
            "#include <stdint.h>", '#include "core/cpu/game_unit.h"\n' + game_hooks.INCLUDES +
            "#include <stdint.h>", 1)

    out[0] = own(out[0])
    part_texts = [own(t) for t in part_texts]
    keys = [r[0] for r in rows]
    if len(set(keys)) != len(keys):
        raise bios.GenError("two entries share a dispatch key")
    out.append("static const PsxDispatchEntry dispatch_table[] = {")
    for key, name, _ in rows:
        out.append("    {%s, %s}," % (bios.hx(key), name))
    out.append("};")
    out.append("")
    out.append("// Per row: the end of the code of the function it enters.")
    out.append("static const uint32_t row_ends[] = {")
    for _, _, f in rows:
        out.append("    %s," % bios.hx(function_end(f, img)))
    out.append("};")
    out.append("")
    out.append("static const PsxGameUnit s_game_unit = {")
    out.append("    dispatch_table, row_ends, %d," % len(rows))
    out.append("    %s, %s, %s, // text: address, size, CRC-32" % (
        bios.hx(t_addr & bios.PHYS), bios.hx(len(text)), bios.hx(crc)))
    out.append("    \"%s\"," % project.out_stem.replace("\\", "\\\\").replace("\"", "\\\""))
    out.append("};")
    out.append("")
    out.append("} // extern \"C\"")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// Offered when the program starts; taken when the game's executable is this one.")
    out.append("struct GameUnitOffer {")
    out.append("    GameUnitOffer() {")
    out.append("        g_psx_cps_mode = 1;")
    out.append("        psx_game_unit_offer(&s_game_unit);")
    out.append("    }")
    out.append("} psx_game_unit_offer_ctor;")
    out.append("")
    out.append("} // namespace")
    out.append("")
    summary = {
        "functions": len(funcs),
        "unknown": sum(1 for f in funcs.values() if f.unsupported),
        "rows": len(rows),
        "crc32": crc,
        "warnings": list(desc.warnings) + em.warnings(),
        "parts": part_texts,
        "register_jumps": sorted((rj for f in funcs.values() if not f.unsupported
                                  for rj in f.register_jumps), key=lambda rj: rj.phys),
    }
    return "\n".join(out), summary


def function_end(f, img):
    """The end of the function's code in the image, its last delay slot included."""
    if not f.body:
        return f.entry + 4
    return max(bios.code_words(f, img)) + 4


EXIT_GENERATED, EXIT_FAILED, EXIT_WRONG_DISC = 0, 1, 3


def write_unit(project, text, summary, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    unit = os.path.join(out_dir, project.out_stem + ".cpp")
    for n, part in enumerate(summary["parts"]):
        bios.write_atomic(bios.part_path(unit, n + 1), part)
    bios.write_atomic(unit, text)
    listing = bios.jumps_path(unit)
    bios.write_atomic(listing, bios.jump_listing(summary))
    return unit, listing


def generate_command(argv):
    """The SDK's `generate`: the disc's boot executable to the project's generated unit."""
    ap = argparse.ArgumentParser(prog="gen_game_unit.py generate")
    ap.add_argument("--project-root", required=True)
    ap.add_argument("--config", required=True)
    ap.add_argument("--disc", required=True)
    ap.add_argument("--bios")
    ap.add_argument("--json-progress", action="store_true")
    ap.add_argument("--parts", type=int, default=4)
    args = ap.parse_args(argv)

    def say(event, **fields):
        if args.json_progress:
            print(json.dumps(dict(event=event, **fields)), flush=True)
        elif fields.get("message"):
            print("gen_game_unit: %s" % fields["message"], flush=True)

    def phase(name, pct, message):
        say("phase", phase=name, pct=pct, message=message)

    try:
        config = args.config if os.path.isabs(args.config) else os.path.join(args.project_root,
                                                                             args.config)
        phase("config", 0.05, "Reading %s" % os.path.basename(config))
        project = Project(config)
        phase("disc", 0.15, "Reading the boot executable from the disc")
        name, exe = disc_boot_exe.boot_executable(args.disc)
        if os.path.exists(project.exe):
            with open(project.exe, "rb") as fh:
                if fh.read() != exe:
                    say("error", message="The disc is not the expected dump: its %s is not the "
                        "project's %s" % (name, os.path.basename(project.exe)))
                    return EXIT_WRONG_DISC
        else:
            bios.write_atomic_bytes(project.exe, exe)
        if args.bios:
            say("log", message="The BIOS image stays the one the program is built with")
        phase("generate", 0.3, "Generating the game's code from %s" % name)
        text, summary = generate(project, None, gen_pieces.PIECE_LIMIT, max(args.parts, 1))
        phase("write", 0.9, "Writing %d functions" % summary["functions"])
        unit, _ = write_unit(project, text, summary, project.out_dir)
        phase("done", 1.0, "Generated %s" % unit)
        say("result", unit=unit)
        return EXIT_GENERATED
    except (OSError, bios.GenError, disc_boot_exe.DiscError) as e:
        say("error", message=str(e))
        if not args.json_progress:
            print("gen_game_unit: %s" % e, file=sys.stderr)
        return EXIT_FAILED


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "generate":
        return generate_command(argv[1:])
    if argv and argv[0] == "ensure-toolchain":
        return sdk_build.ensure_toolchain_command(argv[1:])
    if argv and argv[0] == "rebuild":
        return sdk_build.rebuild_command(argv[1:], Project, bios.GenError)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("project", help="the project's game.toml")
    ap.add_argument("--exe", help="the boot executable (default: [game] exe of the project)")
    ap.add_argument("--out-dir", help="where the unit goes (default: [recompiler] out_dir)")
    ap.add_argument("--piece-limit", type=int, default=gen_pieces.PIECE_LIMIT, metavar="N",
                    help="guest instructions in one C function at most, where labels allow a "
                    "cut (0: never cut; default %(default)s)")
    ap.add_argument("--parts", type=int, default=1, metavar="N",
                    help="with N above 1 the functions go to N further units beside the unit")
    args = ap.parse_args(argv)
    if args.piece_limit < 0 or args.parts < 1:
        print("gen_game_unit: --piece-limit must be 0 or more and --parts 1 or more",
              file=sys.stderr)
        return 2
    try:
        project = Project(args.project)
        text, summary = generate(project, args.exe, args.piece_limit, args.parts)
    except (OSError, bios.GenError) as e:
        print("gen_game_unit: %s" % e, file=sys.stderr)
        return 1
    for warning in summary["warnings"]:
        print("gen_game_unit: warning: %s" % warning, file=sys.stderr)
    unit, listing = write_unit(project, text, summary, args.out_dir or project.out_dir)
    print("gen_game_unit: %(functions)d functions (%(unknown)d unknown), %(rows)d table rows"
          % summary)
    print("gen_game_unit: %s; list in %s" % (bios.jump_counts(summary), listing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
