#!/usr/bin/env python3
"""One-off move: the CPU's files from core/ into core/cpu/, the GTE's from gpu/gte/ into
core/cpu/gte/ (coprocessor 2 beside the CPU), and every mention of their paths after them.

  move_cpu_files.py [--root DIR] [--commit] [--dry-run]

Step 1 renames with `git mv`: each file of CPU_FILES from core/ to core/cpu/, and every tracked
file of gpu/gte/ whose name starts with "gte" to core/cpu/gte/ (precise vertices are an
enhancement and stay with the GPU, wherever they are). A file already at its new place is
skipped; one at neither place, or at both, stops the run before anything is renamed.

Step 2 rewrites text in every tracked text file (sources, .inc, cmake, Python, shell,
markdown, TOML), by pattern, so that includes and mentions other branches added are caught
too: "core/<stem>" of a moved CPU file (followed by anything but a name character, so
"core/interp_exec.h", "core/interp_exec*" and "core/interp_exec.*" all follow) becomes
"core/cpu/<stem>", and the same path built from its parts ("core", "<file>") gains "cpu";
"gpu/gte/gte<...>" becomes "core/cpu/gte/gte<...>", and a bare "gpu/gte/"
the same once no file is left there; core/CMakeLists.txt's bare file names gain "cpu/".
Golden data (tests/*/golden/) is never touched. Files clang-format left unchanged before the
edit are formatted again after it (a longer path can push a comment past the column limit).
Then no old path may be left: any that is stops the run with its places.

Running it again changes nothing. --commit makes two commits: the renames alone (so
`git log --follow` sees pure renames), then the text; it refuses a tree with other changes.
--dry-run prints what would be renamed and which files would change, and changes nothing.
"""
import argparse
import os
import re
import subprocess
import sys
import textwrap

# The CPU: its record, instruction list, executor, decoded blocks and the interpreter that runs
# them, exception entry and traps, dispatcher, scheduler with its fibers, the clock with the
# timing of loads, the multiply/divide unit and the instruction cache, the contract generated
# code runs under, and the precise slice that steps native blocks through the executor.
CPU_FILES = [
    "cpu_state.h",
    "cpu_state.cpp",
    "mips_isa.h",
    "mips_insn_list.h",
    "interp_exec.h",
    "interp_exec.cpp",
    "interp_exec_internal.h",
    "interp_blocks.h",
    "interp_blocks.cpp",
    "interp_blocks_build.cpp",
    "interp_blocks_replay.cpp",
    "interp_blocks_internal.h",
    "interp_blocks_loop_links.inc",
    "interp_blocks_loop_ops.inc",
    "interp_blocks_loop_replay.inc",
    "interp_blocks_loop_steps.inc",
    "interp_layers.h",
    "interp_maps.h",
    "interp_maps.cpp",
    "interp_probes.h",
    "interp_probes.cpp",
    "interp_debugger.h",
    "interp_debugger.cpp",
    "dirty_ram_interp.h",
    "dirty_ram_interp.cpp",
    "exception_entry.h",
    "exception_entry.cpp",
    "traps.h",
    "traps.cpp",
    "dispatcher.h",
    "dispatcher.cpp",
    "scheduler.h",
    "scheduler.cpp",
    "host_fibers.h",
    "host_fibers.cpp",
    "cycle_clock.h",
    "cycle_clock.cpp",
    "load_delay.h",
    "load_timing.h",
    "load_timing.cpp",
    "unit_latency.h",
    "unit_latency.cpp",
    "icache.h",
    "icache.cpp",
    "timing_switches.h",
    "timing_switches.cpp",
    "generated_contract.h",
    "generated_contract.cpp",
    "generated_runs.h",
    "generated_runs.cpp",
    "generated_slot_branch.cpp",
    "precise_slice.h",
    "precise_slice.cpp",
]
CPU_FROM, CPU_TO = "core", "core/cpu"
GTE_FROM, GTE_TO = "gpu/gte", "core/cpu/gte"
# The GTE's own files that must be found, at one place or the other.
GTE_REQUIRED = ["gte.h", "gte_state.h", "gte_ops.cpp", "gte_registers.cpp", "gte_execute.cpp"]

TEXT_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".S", ".s", ".py", ".cmake", ".txt",
                 ".md", ".sh", ".toml", ".yml", ".yaml", ".ld")
FORMATTED_SUFFIXES = (".c", ".cpp", ".h")
COLUMNS = 100
GOLDEN = re.compile(r"(^|/)golden/")
# This script names the old paths on purpose.
SELF = "tools/move_cpu_files.py"
# A path starts here: not inside a longer name or another folder named core (tests/core/...).
LEAD = r"(?<![\w.\-])(?<!tests/)(?<!guest/)"


def fail(message):
    sys.exit(f"move_cpu_files: {message}")


def git(root, *args, capture=True):
    result = subprocess.run(["git", "-C", root, *args], capture_output=capture, text=True)
    if result.returncode != 0:
        fail(f"git {' '.join(args)} failed:\n{result.stderr}")
    return result.stdout


def tracked(root):
    return git(root, "ls-files", "-z").split("\0")[:-1]


def plan_renames(root, files):
    """[(old, new)] still to make; stops on a file at neither place or at both."""
    present = set(files)
    renames, problems = [], []
    for name in CPU_FILES:
        old, new = f"{CPU_FROM}/{name}", f"{CPU_TO}/{name}"
        at_old, at_new = old in present, new in present
        if at_old and at_new:
            problems.append(f"{name} is both in {CPU_FROM}/ and {CPU_TO}/")
        elif not at_old and not at_new:
            problems.append(f"{name} is in neither {CPU_FROM}/ nor {CPU_TO}/")
        elif at_old:
            renames.append((old, new))
    gte_old = sorted(f for f in files if os.path.dirname(f) == GTE_FROM
                     and os.path.basename(f).startswith("gte"))
    for old in gte_old:
        new = f"{GTE_TO}/{os.path.basename(old)}"
        if new in present:
            problems.append(f"{os.path.basename(old)} is both in {GTE_FROM}/ and {GTE_TO}/")
        else:
            renames.append((old, new))
    for name in GTE_REQUIRED:
        if f"{GTE_FROM}/{name}" not in present and f"{GTE_TO}/{name}" not in present:
            problems.append(f"{name} is in neither {GTE_FROM}/ nor {GTE_TO}/")
    if problems:
        fail("the tree is not the one this move was written for:\n  " + "\n  ".join(problems))
    return renames


def stems():
    """Module stems of the moved CPU files, longest first so that no stem hides a longer one."""
    return sorted({os.path.splitext(name)[0] for name in CPU_FILES}, key=len, reverse=True)


def make_rewrites(gte_folder_empty):
    cpu = "|".join(re.escape(s) for s in stems())
    rules = [
        (re.compile(LEAD + r"core/(" + cpu + r")(?![\w])"), r"core/cpu/\1"),
        (re.compile(LEAD + r"gpu/gte/(gte\w*)"), r"core/cpu/gte/\1"),
    ]
    if gte_folder_empty:
        rules.append((re.compile(LEAD + r"gpu/gte(?![\w])"), "core/cpu/gte"))
    # A path built from its parts: os.path.join(root, "core", "x.h"), fs::path(root) / "core" / ...
    names = "|".join(re.escape(n) for n in sorted(CPU_FILES, key=len, reverse=True))
    part = r"(?P<q>[\"'])"
    sep = r"(?P<sep>\s*[,/]\s*)"
    rules += [
        (re.compile(part + r"core(?P=q)" + sep + r"(?P=q)(?P<name>" + names + r")(?P=q)"),
         r"\g<q>core\g<q>\g<sep>\g<q>cpu\g<q>\g<sep>\g<q>\g<name>\g<q>"),
        (re.compile(part + r"gpu(?P=q)" + sep + r"(?P=q)gte(?P=q)" + r"(?=\s*[,/]\s*[\"']gte)"),
         r"\g<q>core\g<q>\g<sep>\g<q>cpu\g<q>\g<sep>\g<q>gte\g<q>"),
    ]
    return rules


def cmake_bare_names():
    """core/CMakeLists.txt names its own sources without the folder."""
    names = "|".join(re.escape(n) for n in sorted(CPU_FILES, key=len, reverse=True))
    return re.compile(r"(?<![\w./\-])(" + names + r")(?![\w.])")


def is_text_candidate(path):
    if GOLDEN.search(path) or path == SELF:
        return False
    base = os.path.basename(path)
    return base == "CMakeLists.txt" or base.endswith(TEXT_SUFFIXES)


def formatted(path, text):
    result = subprocess.run(["clang-format", f"--assume-filename={path}"], input=text,
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stdout == text


def read_text(full):
    """The file's text, or None for one that is not UTF-8 text."""
    try:
        with open(full, encoding="utf-8", newline="") as f:
            return f.read()
    except (UnicodeDecodeError, FileNotFoundError):
        return None


def transform(path, text, rules, bare):
    """text of the file that will be at path, with the old paths replaced."""
    for pattern, replacement in rules:
        text = pattern.sub(replacement, text)
    if path == f"{CPU_FROM}/CMakeLists.txt":
        text = bare.sub(r"cpu/\1", text)
    return text


def wrap_grown_lines(path, old, new):
    """new with each comment line that a longer path pushed past the column limit broken before
    it, and in markdown each such paragraph filled again, for the files clang-format does not
    keep (the replacements keep lines one for one)."""
    old_lines, new_lines = old.split("\n"), new.split("\n")
    grown = [len(line) > COLUMNS >= len(before) for before, line in zip(old_lines, new_lines)]
    if path.endswith(".md"):
        return "\n".join(refill_markdown(new_lines, grown))
    out = []
    for line, long in zip(new_lines, grown):
        body = line.lstrip()
        indent = line[: len(line) - len(body)]
        if body.startswith("//"):
            lead = indent + "//" + " " * (len(body[2:]) - len(body[2:].lstrip()))
        elif body.startswith("# "):
            lead = indent + "# "
        else:
            lead = None
        while long and lead is not None and len(line) > COLUMNS:
            cut = line.rfind(" ", len(lead) + 1, COLUMNS + 1)
            if cut <= len(lead):
                break
            out.append(line[:cut])
            line = lead + line[cut + 1:]
        out.append(line)
    return "\n".join(out)


def refill_markdown(lines, grown):
    """Paragraphs and list items (not tables, headings or fenced blocks) that hold a grown line,
    filled again to the column limit."""
    out, i, fenced = [], 0, False
    while i < len(lines):
        body = lines[i].lstrip()
        if body.startswith("```"):
            fenced = not fenced
        if fenced or not body or body.startswith(("|", "#", "```")):
            out.append(lines[i])
            i += 1
            continue
        indent = lines[i][: len(lines[i]) - len(body)]
        follow = indent + "  " if body.startswith("- ") else indent
        end = i + 1
        while end < len(lines):
            nxt = lines[end].lstrip()
            if (not nxt or nxt.startswith(("|", "#", "```", "- "))
                    or not lines[end].startswith(follow)):
                break
            end += 1
        if any(grown[i:end]):
            words = " ".join(line.strip() for line in lines[i:end])
            out.extend(textwrap.wrap(words, COLUMNS, initial_indent=indent,
                                     subsequent_indent=follow, break_long_words=False,
                                     break_on_hyphens=False))
        else:
            out.extend(lines[i:end])
        i = end
    return out


def rewrites(root, places):
    """(path, full, old text, new text) of each text file that changes; places pairs where the
    file will be with where it is read now."""
    gte_left = [path for path, _ in places if os.path.dirname(path) == GTE_FROM]
    rules, bare = make_rewrites(not gte_left), cmake_bare_names()
    for path, now in places:
        if not is_text_candidate(path):
            continue
        full = os.path.join(root, now)
        text = read_text(full)
        if text is None:
            continue
        new = transform(path, text, rules, bare)
        if new != text:
            yield path, full, text, new


def rewrite(root, files):
    changed = []
    for path, full, text, new in rewrites(root, [(f, f) for f in files]):
        changed.append(path)
        was_formatted = path.endswith(FORMATTED_SUFFIXES) and formatted(path, text)
        if not was_formatted:
            new = wrap_grown_lines(path, text, new)
        with open(full, "w", encoding="utf-8", newline="") as f:
            f.write(new)
        if was_formatted:
            subprocess.run(["clang-format", "-i", full], check=True)
    return changed


def leftovers(root, files):
    """Places that still name an old path."""
    rules = make_rewrites(False)
    found = []
    for path in files:
        if not is_text_candidate(path):
            continue
        text = read_text(os.path.join(root, path))
        if text is None:
            continue
        for number, line in enumerate(text.split("\n"), 1):
            if any(pattern.search(line) for pattern, _ in rules):
                found.append(f"{path}:{number}: {line.strip()}")
    return found


def commit(root, message):
    if git(root, "diff", "--cached", "--name-only").strip():
        git(root, "commit", "-q", "-m", message)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    parser.add_argument("--commit", action="store_true")
    parser.add_argument("--dry-run", action="store_true")
    args = parser.parse_args()
    root = args.root
    if args.commit:
        dirty = git(root, "status", "--porcelain", "--untracked-files=no").splitlines()
        if dirty:
            fail("--commit wants a clean tree; first commit or stash:\n  " + "\n  ".join(dirty))

    files = tracked(root)
    renames = plan_renames(root, files)
    if args.dry_run:
        for old, new in renames:
            print(f"rename {old} -> {new}")
        moved = {old: new for old, new in renames}
        # Text is read from the old places, as the renames have not been made.
        for path, *_ in rewrites(root, [(moved.get(f, f), f) for f in files]):
            print(f"rewrite {path}")
        return

    for old, new in renames:
        os.makedirs(os.path.join(root, os.path.dirname(new)), exist_ok=True)
        git(root, "mv", old, new)
    if args.commit:
        commit(root,
            "The CPU's files move into core/cpu/ and the GTE's beside them into core/cpu/gte/ "
            "(renames only; the include lines follow in the next commit)")

    files = tracked(root)
    changed = rewrite(root, files)
    left = leftovers(root, files)
    if left:
        fail("old paths are still named:\n  " + "\n  ".join(left))
    if args.commit and changed:
        git(root, "add", "--", *changed)
        commit(root, "Include lines and path mentions follow the CPU's files into core/cpu/ and "
                     "the GTE's into core/cpu/gte/")
    print(f"move_cpu_files: {len(renames)} files renamed, {len(changed)} files rewritten")


if __name__ == "__main__":
    main()
