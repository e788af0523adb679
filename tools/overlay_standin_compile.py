#!/usr/bin/env python3
"""The project's stand-in for the overlay compile command.

Reads a capture file, translates each captured function it can (plain register arithmetic,
branches inside the function and the return through ra) into C, compiles each window's functions
with the system C compiler into one shared library in the overlay cache, writes the library's
".ranges" manifest beside it, and speaks the compile command's protocol on standard output:

    PSX_SHARD_PUBLISHED <library path>
    PSX_SHARD_RESULT ok=<n> failed=<n> skipped=<n> functions=<n>

Each instruction is charged as generated code charges it: the instruction fetch through the
runtime's cache model (a miss costs its fill) and one issue cycle, the issue cycles kept in the
library until the function returns or the runtime asks for them (overlay_flush_cycles), so a
native call leaves the guest clock where the interpreter leaves it.

A function with anything else in it (loads, stores, calls, coprocessor work) is skipped: it
stays with the interpreter. The switches --fail, --fail-result and --hang stand for a compiler
that breaks, one that reports failed shards and one that never returns; --free-calls for code
that charges no guest cycles, which a guest can tell from the interpreter by its speed.
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import time
import zlib

KSEG0 = 0x80000000
ABI_VERSION = 21
# The runtime's callback table, read by position as generated code reads it.
SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODEGEN_TAG = "cg10_02d0cdcc_gc%08x_f0"
MAX_FUNCTION_WORDS = 4096

SPECIAL_ALU = {
    0x21: "r[{rs}] + r[{rt}]",  # addu
    0x23: "r[{rs}] - r[{rt}]",  # subu
    0x24: "r[{rs}] & r[{rt}]",  # and
    0x25: "r[{rs}] | r[{rt}]",  # or
    0x26: "r[{rs}] ^ r[{rt}]",  # xor
    0x27: "~(r[{rs}] | r[{rt}])",  # nor
    0x2A: "(uint32_t)((int32_t)r[{rs}] < (int32_t)r[{rt}])",  # slt
    0x2B: "(uint32_t)(r[{rs}] < r[{rt}])",  # sltu
    0x04: "r[{rt}] << (r[{rs}] & 31)",  # sllv
    0x06: "r[{rt}] >> (r[{rs}] & 31)",  # srlv
    0x07: "(uint32_t)((int32_t)r[{rt}] >> (r[{rs}] & 31))",  # srav
}
SHIFTS = {
    0x00: "r[{rt}] << {sa}",  # sll
    0x02: "r[{rt}] >> {sa}",  # srl
    0x03: "(uint32_t)((int32_t)r[{rt}] >> {sa})",  # sra
}
IMMEDIATE = {
    0x09: "r[{rs}] + {simm}u",  # addiu
    0x0A: "(uint32_t)((int32_t)r[{rs}] < (int32_t){simm}u)",  # slti
    0x0B: "(uint32_t)(r[{rs}] < {simm}u)",  # sltiu
    0x0C: "r[{rs}] & {imm}u",  # andi
    0x0D: "r[{rs}] | {imm}u",  # ori
    0x0E: "r[{rs}] ^ {imm}u",  # xori
    0x0F: "{lui}u",  # lui
}
BRANCHES = {
    0x04: "r[{rs}] == r[{rt}]",  # beq
    0x05: "r[{rs}] != r[{rt}]",  # bne
    0x06: "(int32_t)r[{rs}] <= 0",  # blez
    0x07: "(int32_t)r[{rs}] > 0",  # bgtz
}


class Unsupported(Exception):
    pass


def fields(word):
    return {
        "op": word >> 26,
        "rs": (word >> 21) & 31,
        "rt": (word >> 16) & 31,
        "rd": (word >> 11) & 31,
        "sa": (word >> 6) & 31,
        "fn": word & 63,
        "imm": word & 0xFFFF,
        "simm": (word & 0xFFFF) - 0x10000 if word & 0x8000 else word & 0xFFFF,
    }


def plain(word):
    """C for one instruction that is neither a branch nor a jump; Unsupported otherwise."""
    f = fields(word)
    if word == 0:
        return ""
    if f["op"] == 0 and f["fn"] in SHIFTS:
        dest, expr = f["rd"], SHIFTS[f["fn"]]
    elif f["op"] == 0 and f["fn"] in SPECIAL_ALU:
        dest, expr = f["rd"], SPECIAL_ALU[f["fn"]]
    elif f["op"] in IMMEDIATE:
        dest, expr = f["rt"], IMMEDIATE[f["op"]]
    else:
        raise Unsupported("0x%08X" % word)
    if dest == 0:
        return ""
    values = dict(f, simm="0x%08X" % (f["simm"] & 0xFFFFFFFF), lui="0x%08X" % (f["imm"] << 16))
    return "r[%d] = %s;" % (dest, expr.format(**values))


def is_control(word):
    f = fields(word)
    return (f["op"] == 0 and f["fn"] in (8, 9)) or 1 <= f["op"] <= 7 or 20 <= f["op"] <= 23 or \
        (16 <= f["op"] <= 19 and f["rs"] == 8)


def translate(words, base, entry):
    """C body of the function at `entry` (a KSEG0 address inside words at `base`) and its
    length in bytes; Unsupported when it holds anything the stand-in does not translate."""
    start = (entry - base) // 4
    lines, end, i = [], None, start
    targets = set()
    while end is None:
        if i >= len(words) or i - start >= MAX_FUNCTION_WORDS:
            raise Unsupported("runs off the window")
        word, addr = words[i], base + 4 * i
        f = fields(word)
        lines.append("L_%08X:;" % addr)
        if f["op"] == 0 and f["fn"] == 8:  # jr
            if f["rs"] != 31 or i + 1 >= len(words) or is_control(words[i + 1]):
                raise Unsupported("jump")
            lines.append("{ const uint32_t to = r[31]; STEP(0x%08Xu); STEP(0x%08Xu); %s "
                         "cpu->pc = to; FLUSH(); return; }" % (addr, addr + 4, plain(words[i + 1])))
            end = i + 2
        elif f["op"] in BRANCHES:
            if i + 1 >= len(words) or is_control(words[i + 1]):
                raise Unsupported("branch")
            target = addr + 4 + 4 * f["simm"]
            targets.add(target)
            lines.append("{ const int take = %s; STEP(0x%08Xu); STEP(0x%08Xu); %s "
                         "if (take) goto L_%08X; goto L_%08X; }" %
                         (BRANCHES[f["op"]].format(**f), addr, addr + 4, plain(words[i + 1]),
                          target, addr + 8))
            i += 1
        elif is_control(word):
            raise Unsupported("control 0x%08X" % word)
        else:
            lines.append("STEP(0x%08Xu); %s" % (addr, plain(word)))
            i += 1
    last = base + 4 * end
    for t in targets:
        if t < entry or t >= last - 4:
            raise Unsupported("branch leaves the function")
    # Labels that follow the end may be named by a branch's fall-through; they return.
    lines.append("L_%08X:; cpu->pc = 0x%08Xu; FLUSH(); return;" % (last, last))
    return lines, last - entry


def library_source(functions, free_calls):
    out = [
        "#include <stdint.h>",
        '#include "overlay/overlay_abi.h"',
        "struct CPUState { uint32_t gpr[32]; uint32_t pc; };",
        "static const OverlayRuntimeCallbacks* s_cb;",
        "static uint32_t s_pending;",
        "int overlay_abi(void) { return %d; }" % ABI_VERSION,
        "void overlay_init(OverlayRuntimeCallbacks* callbacks) { s_cb = callbacks; }",
        "void overlay_flush_cycles(void) {",
        "    if (s_pending) { const uint32_t n = s_pending; s_pending = 0; "
        "s_cb->advance_cycles(n); }",
        "}",
        "#define STEP(pc) do { s_cb->icache_fetch(cpu, (pc)); ++s_pending; } while (0)"
        if not free_calls else "#define STEP(pc) do { } while (0)",
        "#define FLUSH() overlay_flush_cycles()",
    ]
    for entry, lines in functions:
        out.append("void func_%08X(struct CPUState* cpu) {" % entry)
        out.append("    uint32_t* r = cpu->gpr;")
        out.extend("    " + line for line in lines if line)
        out.append("}")
    return "\n".join(out) + "\n"


def publish_window(window, tier_dir, cc, counts, free_calls):
    base = int(window["load_addr"], 16)
    data = base64.b64decode(window["bytes_b64"])
    words = [int.from_bytes(data[k:k + 4], "little") for k in range(0, len(data) - 3, 4)]
    functions, manifest = [], []
    for text in window.get("dispatch_entry_pcs", []):
        entry = int(text, 16)
        try:
            lines, size = translate(words, base, entry)
        except Unsupported:
            counts["skipped"] += 1
            continue
        code = data[entry - base:entry - base + size]
        functions.append((entry, lines))
        manifest.append("F %08X %08X\nR %08X %X\n" % (entry, zlib.crc32(code), entry, size))
    if not functions:
        return None
    region = base & 0x1FFFFFFF
    name = "%08X_%08X" % (region, zlib.crc32(data))
    library = os.path.join(tier_dir, name + ".so")
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, name + ".c")
        with open(source, "w") as f:
            f.write(library_source(functions, free_calls))
        built = os.path.join(work, name + ".so")
        result = subprocess.run([cc, "-shared", "-fPIC", "-O1", "-I", SOURCE_ROOT, "-o", built,
                                 source],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            sys.stdout.write(result.stdout)
            counts["failed"] += 1
            return None
        # The manifest first, then the library by rename: a scan never sees a library
        # without its manifest, nor half a library.
        with open(os.path.join(tier_dir, name + ".ranges.tmp"), "w") as f:
            f.write("".join(manifest))
        os.replace(os.path.join(tier_dir, name + ".ranges.tmp"),
                   os.path.join(tier_dir, name + ".ranges"))
        os.replace(built, library)
    counts["ok"] += 1
    counts["functions"] += len(functions)
    return library


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--captures", default=os.environ.get("PSX_OVERLAY_CAPTURES", ""))
    parser.add_argument("--out-dir", default=os.environ.get("PSX_OVERLAY_CACHE_DIR", ""))
    parser.add_argument("--game", required=True)
    # The runtime hands its configuration hash to the command it runs; a hash given here wins.
    given_hash = os.environ.get("PSX_OVERLAY_CONFIG_HASH", "")
    parser.add_argument("--config-hash", required=not given_hash, default=given_hash or None,
                        type=lambda t: int(t, 16))
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--fail", action="store_true")
    parser.add_argument("--fail-result", action="store_true")
    parser.add_argument("--hang", action="store_true")
    parser.add_argument("--free-calls", action="store_true")
    parser.add_argument("--pid-file", default="")
    args = parser.parse_args()

    if args.pid_file:
        with open(args.pid_file, "w") as f:
            f.write("%d\n" % os.getpid())

    if args.hang:
        print("stand-in: hanging", flush=True)
        # A child of its own, so that ending the command must end its whole group.
        sleeper = subprocess.Popen(["sleep", "600"])
        if args.pid_file:
            with open(args.pid_file, "a") as f:
                f.write("%d\n" % sleeper.pid)
        time.sleep(600)
        return 9
    if args.fail:
        print("stand-in: failing as asked", flush=True)
        return 3
    try:
        with open(args.captures) as f:
            windows = json.load(f)
    except (OSError, ValueError) as e:
        print("stand-in: cannot read captures %s: %s" % (args.captures, e))
        return 2
    tier_dir = os.path.join(args.out_dir, args.game, "gcc", "linux-x64",
                            CODEGEN_TAG % args.config_hash)
    os.makedirs(tier_dir, exist_ok=True)
    counts = {"ok": 0, "failed": 0, "skipped": 0, "functions": 0}
    for window in windows:
        library = publish_window(window, tier_dir, args.cc, counts, args.free_calls)
        if library:
            print("PSX_SHARD_PUBLISHED " + library, flush=True)
    if args.fail_result:
        counts["failed"] += 1
    print("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d functions=%d" %
          (counts["ok"], counts["failed"], counts["skipped"], counts["functions"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
