#!/usr/bin/env python3
"""Compile cost of the generated units of a build: each unit's compile command, as the build
runs it, rerun under /usr/bin/time -v; prints its compiler CPU seconds and peak memory.

    tools/unit_compile_cost.py [--flags OPTIONS] [--only REGEX] build/test [build/bench ...]

--flags appends options to every command, to measure a build's units at other flags (the last
-O wins: "-O2 -g0 -fno-sanitize=all" gives the test build's units the benchmarks' flags); --only
measures the units whose source path the regular expression finds. Pin it to one core, one
compile at a time, for numbers that compare (taskset -c 7 tools/unit_compile_cost.py ...).

Budget: at most 60 s of compiler CPU and 1.5 GiB a compile. Measured on one core, one compile at
a time (s CPU, MiB peak). "loaded": a machine at load 21-25 from other builds, which alone moves
a compile's CPU by a third or more; "quiet": load 3-6.

    test BIOS (bundled), sanitized -O1 -g   whole, loaded: 234.8, 1,112
                                            8 parts, quiet: sum 283.5, largest 66.4, 620
                                            10 parts cut for the least largest, quiet:
                                              sum 232.9, largest 39.6, 609
    test BIOS (bundled), -O2 -g             whole, loaded: 146.8, 699
                                            10 parts, quiet: sum 77.2, largest 14.5, 315
    test BIOS (bundled), -O2 -g0 (bench)    8 parts, quiet: sum 89.5, largest 25.5, 374
                                            10 parts, quiet: sum 82.6, largest 16.1, 316
    large ROM, benchmark unit, -O2 -g0      12 parts, loaded: the first 63.2, 350
                                            24 parts, quiet: sum 592.9, largest 35.1, 341
    large ROM, switch-table test unit       12 parts, quiet: sum 120.0, largest 11.5, 541
      (pieces of 24), -O0 -g0
    test BIOS's longest function alone      whole 40.0, 424; cut at 256: 28.7, 335;
      (402 instructions), -O2 -g, loaded    cut at 128: 26.0, 303
    cd_boot alone, -O2 -g, loaded           whole (under 256) 14.2, 207; cut at 128: 11.5, 186

With the exact copies' helpers out of line (core/cpu/generated_cold.h), the same units before
and after in one run, one core, load 25-36:

    test BIOS (bundled), sanitized -O1 -g   10 parts: sum 169.9 -> 105.1, largest 31.5 -> 20.8,
                                              peak 294 -> 226
    large ROM, switch-table test unit       12 parts: sum 290.8 -> 220.4, largest 27.4 -> 21.3,
      (pieces of 24), -O0 -g0                 peak 554 -> 366
    test BIOS (bundled), -O2 -g             10 parts: sum 202.1 -> 114.3, largest 35.0 -> 24.7,
                                              peak 316 -> 234

A part that holds no function costs 0.2-0.4 s, so parts add next to nothing to the sum.

A unit is a source the build compiles whose name ends in _unit.cpp, or _unit_part<n>.cpp for the
parts of a unit split over several (what tools/gen_bios_unit.py writes), in the build tree or
anywhere outside this checkout (a unit generated into /tmp/obios, as the README builds one);
sources named alike in the checkout are not units. A source --unit names is one whatever its
name (the game generator names a unit after its executable, MYGAME.cpp, with MYGAME_part<n>.cpp
beside it). A split unit's parts are followed by their sum and their largest. --unit PATH measures that unit (its parts too, when PATH names the unit a
split one was generated as). A build that compiles no unit, or none that --only or --unit
asks for, is named on standard error with what it does compile, and the status is 1."""
import argparse
import os
import re
import shlex
import subprocess
import sys


UNIT = re.compile(r"_unit(?:_part\d+)?\.cpp$")
PART = re.compile(r"_part\d+\.cpp$")


CHECKOUT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def is_generated(build, word):
    """A unit's source: in the build tree, or outside the checkout (the build tree may itself lie
    in the checkout, as build/test does)."""
    path = os.path.realpath(os.path.join(build, word))
    return inside(path, os.path.realpath(build)) or not inside(path, CHECKOUT)


def is_asked(build, source, units):
    path = os.path.realpath(os.path.join(build, source))
    return any(u in (path, PART.sub(".cpp", path)) for u in units)


def unit_commands(build, units=()):
    """(source, command, generated) of every unit-named source the build compiles, and of the
    sources --unit names whatever their names (a game unit is named after its executable)."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "commands"], capture_output=True,
                             text=True, check=True).stdout
    seen = {}
    for line in listing.splitlines():
        if " -c " not in line:
            continue
        words = shlex.split(line.split("&&")[-1].strip())
        source = next((w for w in words if w.endswith(".cpp") and
                       (UNIT.search(w) or is_asked(build, w, units))), None)
        if source is not None and "-o" in words:
            seen[source] = words
    return [(s, w, is_generated(build, s)) for s, w in sorted(seen.items())]


def wanted(build, source, only, units):
    """Whether --only and --unit let this source be measured."""
    if not only.search(source):
        return False
    if not units:
        return True
    return is_asked(build, source, units)


def measure(build, words, flags=()):
    words = [w for w in words if not w.startswith("ccache") and os.path.basename(w) != "ccache"]
    words += list(flags)
    out = words.index("-o") + 1
    words[out] = os.devnull
    # Dependency output would land in the build tree: none is wanted here.
    words = [w for n, w in enumerate(words)
             if w not in ("-MD", "-MMD") and not (w in ("-MF", "-MT") or
                                                  (n > 0 and words[n - 1] in ("-MF", "-MT")))]
    run = subprocess.run(["/usr/bin/time", "-v"] + words, cwd=build, capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise SystemExit("compile failed:\n" + run.stderr[-2000:])

    def field(name):
        return re.search(r"%s: ([0-9.:]+)" % re.escape(name), run.stderr).group(1)

    cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
    return cpu, int(field("Maximum resident set size (kbytes)"))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--flags", default="", help="options appended to every compile command")
    ap.add_argument("--only", default="", help="regular expression a unit's source must match")
    ap.add_argument("--unit", action="append", default=[],
                    help="a unit's source file to measure (repeatable)")
    ap.add_argument("builds", nargs="+", help="build folders (Ninja)")
    args = ap.parse_args(argv)
    flags = shlex.split(args.flags)
    only = re.compile(args.only)
    asked = [os.path.realpath(u) for u in args.unit]
    status = 0
    for build in args.builds:
        if not os.path.isfile(os.path.join(build, "build.ninja")):
            print("%s: not a Ninja build folder (no build.ninja)" % build, file=sys.stderr)
            status = 1
            continue
        commands = unit_commands(build, asked)
        # A unit asked for by its path is measured wherever it lies.
        chosen = [(s, w) for s, w, generated in commands
                  if (generated or asked) and wanted(build, s, only, asked)]
        if not chosen:
            why = ("compiles no generated unit" if not any(g for _, _, g in commands) else
                   "compiles no unit that --only %r and --unit ask for" % args.only)
            named = ", ".join(s for s, _, _ in commands) or "none"
            print("%s: nothing measured: the build %s; the unit-named sources it compiles: %s"
                  % (build, why, named), file=sys.stderr)
            status = 1
            continue
        units = {}  # a unit's name: [(cpu, kib)] of it and its parts
        for source, words in chosen:
            cpu, kib = measure(build, words, flags)
            name = os.path.relpath(source, build) if os.path.isabs(source) else source
            print("%-60s %8.1f s CPU %8.0f MiB peak" % (name, cpu, kib / 1024.0), flush=True)
            units.setdefault(PART.sub(".cpp", name), []).append((cpu, kib))
        for name, costs in sorted(units.items()):
            if len(costs) > 1:
                print("%-60s %8.1f s CPU in %d compiles, the largest %.1f s and %.0f MiB peak"
                      % (name, sum(c for c, _ in costs), len(costs), max(c for c, _ in costs),
                         max(k for _, k in costs) / 1024.0))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
