#!/usr/bin/env python3
"""Compile cost of the generated units of a build: each unit's compile command, as the build
runs it, rerun under /usr/bin/time -v; prints its compiler CPU seconds and peak memory.

    tools/unit_compile_cost.py [--flags OPTIONS] [--only REGEX] build/test [build/bench ...]

--flags appends options to every command, to measure a build's units at other flags (the last
-O wins: "-O2 -g0 -fno-sanitize=all" gives the test build's units the benchmarks' flags); --only
measures the units whose source path the regular expression finds. Pin it to one core, one
compile at a time, for numbers that compare (taskset -c 7 tools/unit_compile_cost.py ...).

Budget: at most 60 s of compiler CPU and 1.5 GiB a compile. Measured on one core, one compile at
a time, on a machine at load 21-25 from other builds (s CPU, MiB peak; the load alone moves a
compile's CPU by a third or more):

    test BIOS (bundled), sanitized -O1 -g   before: whole 234.8, 1,112
                                            after: 8 parts 15.8-51.0, 324-602; sum 253.1
    test BIOS (bundled), -O2 -g             before: whole 146.8, 699
                                            after: 8 parts 8.2-24.9, 152-334; sum 127.2
    large ROM, benchmark unit, -O2 -g0      before: 12 parts, the first 63.2, 350
                                            after: 24 parts 21.5-50.8, 318-332; sum 766.1
    large ROM, switch-table test unit       12 parts 12.5-21.8, 375-426; sum 188.5 (before and
      (pieces of 24), -O0 -g0               after the same sources)
    test BIOS's longest function alone      whole 40.0, 424; cut at 256: 28.7, 335;
      (402 instructions), -O2 -g            cut at 128: 26.0, 303
    cd_boot alone, -O2 -g                   whole (under 256) 14.2, 207; cut at 128: 11.5, 186

A part that holds no function costs 0.2-0.4 s, so parts add next to nothing to the sum.

A unit is a source in the build tree whose name ends in _unit.cpp, or _unit_part<n>.cpp for the
parts of a unit split over several (what tools/gen_bios_unit.py writes); a split unit's parts are
followed by their sum and their largest."""
import argparse
import os
import re
import shlex
import subprocess
import sys


UNIT = re.compile(r"_unit(?:_part\d+)?\.cpp$")
PART = re.compile(r"_part\d+\.cpp$")


def unit_commands(build):
    """(object, command) of every generated unit the build compiles."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "commands"], capture_output=True,
                             text=True, check=True).stdout
    seen = {}
    for line in listing.splitlines():
        if " -c " not in line or not UNIT.search(line):
            continue
        words = shlex.split(line.split("&&")[-1].strip())
        # Generated units lie in the build tree; sources named alike in the checkout are not.
        source = next((w for w in words if UNIT.search(w) and w.endswith(".cpp") and
                       not os.path.relpath(os.path.join(build, w), build).startswith("..")),
                      None)
        if source is not None and "-o" in words:
            seen[source] = words
    return sorted(seen.items())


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
    ap.add_argument("builds", nargs="+", help="build folders (Ninja)")
    args = ap.parse_args(argv)
    flags = shlex.split(args.flags)
    only = re.compile(args.only)
    for build in args.builds:
        units = {}  # a unit's name: [(cpu, kib)] of it and its parts
        for source, words in unit_commands(build):
            if not only.search(source):
                continue
            cpu, kib = measure(build, words, flags)
            name = os.path.relpath(source, build) if os.path.isabs(source) else source
            print("%-60s %8.1f s CPU %8.0f MiB peak" % (name, cpu, kib / 1024.0), flush=True)
            units.setdefault(PART.sub(".cpp", name), []).append((cpu, kib))
        for name, costs in sorted(units.items()):
            if len(costs) > 1:
                print("%-60s %8.1f s CPU in %d compiles, the largest %.1f s and %.0f MiB peak"
                      % (name, sum(c for c, _ in costs), len(costs), max(c for c, _ in costs),
                         max(k for _, k in costs) / 1024.0))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
