"""Bounded C functions for the BIOS unit generator (tools/gen_bios_unit.py).

A compiler's time and memory for one C function grow faster than its length (points-to
analysis, register allocation and the data-flow passes walk the whole body, often more than
once), so a guest function of thousands of instructions, or one whose switch reaches hundreds of
labels, makes a unit that takes minutes to build. Such a function is cut into pieces of at most
`limit` guest instructions, each a static C function, with the function itself a small driver.

Cuts fall only at labels the code already jumps to: between two of them the emitted code is the
same, line for line, as one C function would hold, and a held-back load, a branch and its delay
slot or a timed run never straddle a cut (none of them reaches past such a label). A long stretch
without a label stays whole, however long.

    static uint32_t F_p1(CPUState* cpu, uint32_t at) {    a piece
        switch (at) { case <label>: goto L_x; ... }       where it is entered from elsewhere
        ...                                               the code between its labels
        return <label>;                                   on in another piece (after the same
                                                          interrupt check a goto had)
        return 0;                                         leaving the function
    }
    void F(CPUState* cpu) {                               the driver: prologue, resume label,
        ...while (at != 0) the piece that holds `at`...   the pieces in turn, epilogue
    }

Labels are named by their KSEG1 address, as continuation stubs resume them, and no label is 0.
An address that names no label starts the function from its entry, as it always did."""
import re

# Guest instructions a piece holds at most, where labels allow the cut. Measured at -O2 on the
# test BIOS's longest function (402 instructions, alone in a unit: tools/unit_compile_cost.py):
# whole 40.0 s of compiler CPU and 424 MiB, cut at 256 28.7 s and 335 MiB, at 128 26.0 s and
# 303 MiB. A piece's exits cost a return and a switch in the driver only where control passes
# between pieces, which long straight code seldom does.
PIECE_LIMIT = 128

GOTO_LABEL = re.compile(r"^(\s*)goto L_([0-9A-F]{8});$")
EPILOGUE = re.compile(r"^(\s*)psx_gen_epilogue\(\);$")


def cut_points(code, targets, entry, limit):
    """Indices into `code` (the function's lines and ("label", address) markers, in order) where
    a piece begins: 0, then at the first label the code jumps to once the piece holds `limit`
    instructions."""
    starts, held = [0], 0
    for n, line in enumerate(code):
        if not (isinstance(line, tuple) and line[0] == "label"):
            continue
        if held >= limit and line[1] in targets and line[1] != entry:
            starts.append(n)
            held = 0
        held += 1
    return starts


def pieces_of(code, targets, entry, limit):
    """The function's code cut into pieces: a list of code slices (one when nothing is cut)."""
    if not limit:
        return [code]
    starts = cut_points(code, targets, entry, limit)
    return [code[s:e] for s, e in zip(starts, starts[1:] + [len(code)])]


def labels_in(piece, targets):
    return [line[1] for line in piece if isinstance(line, tuple) and line[0] == "label"
            and line[1] in targets]


def to_piece_exits(lines, owner, here, label):
    """A piece's lines with its ways out of the function rewritten: a goto to a label another
    piece holds returns that label, the epilogue and return return 0 (the driver's epilogue
    follows). Returns the lines and the labels of other pieces it goes to."""
    out, leaves = [], set()
    n = 0
    while n < len(lines):
        line = lines[n]
        m = GOTO_LABEL.match(line)
        if m and owner[int(m.group(2), 16)] != here:
            address = int(m.group(2), 16)
            leaves.add(address)
            out.append("%sreturn %s;" % (m.group(1), label(address)))
            n += 1
            continue
        m = EPILOGUE.match(line)
        if m:
            if n + 1 >= len(lines) or lines[n + 1].strip() != "return;":
                raise AssertionError("an epilogue without its return: %r" % lines[n:n + 2])
            out.append("%sreturn 0;" % m.group(1))
            n += 2
            continue
        if line.strip() == "return;":
            raise AssertionError("a return without the epilogue in a piece")
        out.append(line)
        n += 1
    return out, leaves


def emit_pieces(em, f, pieces, targets, resume, out):
    """Writes the pieces of `f` and its driver into `out`. em.body(f, code, targets) renders one
    stretch of code into (declarations, lines); em.delayed names the held-load locals."""
    w = f.window
    name = em.fname(f)
    key = w.key(f.entry)

    def label(phys):
        return "0x%08X" % w.label(phys)

    owner = {}
    for k, piece in enumerate(pieces):
        for a in labels_in(piece, targets):
            owner[a] = k
    rendered, entered = [], [set() for _ in pieces]
    for a in resume:
        entered[owner[a]].add(a)
    for k, piece in enumerate(pieces):
        decls, lines = em.body(f, piece, targets)
        lines, leaves = to_piece_exits(lines, owner, k, label)
        for a in leaves:
            entered[owner[a]].add(a)
        if k > 0:
            entered[k].add(piece[0][1])  # the one before falls through into it
        rendered.append((decls, lines))
    pname = ["%s_p%d" % (name, k) for k in range(len(pieces))]
    for p in pname:
        out.append("static uint32_t %s(CPUState* cpu, uint32_t at);" % p)
    out.append("")
    for k, (decls, lines) in enumerate(rendered):
        out.append("static uint32_t %s(CPUState* cpu, uint32_t at) {" % pname[k])
        text = "\n".join(lines)
        used = [v for v in em.delayed if re.search(r"\b%s\b" % v, text)]
        if used:
            out.append("    uint32_t %s;" % ", ".join("%s = 0" % v for v in used))
        out.extend(decls)
        if entered[k]:
            out.append("    switch (at) {")
            for a in sorted(entered[k]):
                out.append("    case %s:" % label(a))
                out.append("        goto L_%08X;" % a)
            out.append("    default:")
            out.append("        break;")
            out.append("    }")
        else:
            out.append("    (void)at;")
        out.extend(lines)
        if k + 1 < len(pieces):
            out.append("    return %s;" % label(pieces[k + 1][0][1]))
        else:
            out.append("    return 0;")
        out.append("}")
        out.append("")
    out.append("void %s(CPUState* cpu) {" % name)
    out.append("    psx_gen_prologue(0x%08X);" % key)
    out.append("    uint32_t at = %s;" % ("psx_gen_resume_label(cpu)" if resume else "0"))
    out.append("    do {")
    out.append("        switch (at) {")
    for k in range(1, len(pieces)):
        for a in sorted(entered[k]):
            out.append("        case %s:" % label(a))
        out.append("            at = %s(cpu, at);" % pname[k])
        out.append("            break;")
    out.append("        default:")
    out.append("            at = %s(cpu, at);" % pname[0])
    out.append("            break;")
    out.append("        }")
    out.append("    } while (at != 0);")
    out.append("    psx_gen_epilogue();")
    out.append("}")
    out.append("")


# The line a unit split over parts declares them by: a build given only the unit reads it
# (cmake/rom_unit.cmake) and must compile exactly those parts beside it, no stale one.
PARTS_LINE = "// Functions in %d parts beside this unit: its name with _part1 to _part%d."


def parts_line(parts):
    return PARTS_LINE % (parts, parts)


def groups_needed(sizes, cap):
    """How many groups of neighbours, none over `cap` lines, the sizes fill when each group takes
    all it can."""
    count, held = 0, cap
    for size in sizes:
        if held + size > cap:
            count, held = count + 1, 0
        held += size
    return count


def spread(chunks, parts):
    """The functions' text (one list of lines per function, in key order) in `parts` groups of
    neighbouring functions: each group is a unit of its own, so that no one compile holds the
    whole image's code. A compile's cost grows with its size, so the largest group is as small
    as neighbouring groups allow (a large function lies nearly alone); within that bound each
    group takes about an even share of what is left."""
    sizes = [len(c) for c in chunks]
    groups = []
    if sizes:
        low, high = max(sizes), sum(sizes)
        while low < high:
            middle = (low + high) // 2
            if groups_needed(sizes, middle) <= parts:
                high = middle
            else:
                low = middle + 1
        cap = low
        group, held, left_at_start = [], 0, sum(sizes)
        for n, chunk in enumerate(chunks):
            if group and held + sizes[n] > cap:
                groups.append(group)
                group, held, left_at_start = [], 0, sum(sizes[n:])
            group.append(chunk)
            held += sizes[n]
            after = parts - len(groups) - 1  # groups still to fill after this one
            # Close early at an even share only while the rest still fits the groups after it.
            if (after > 0 and n + 1 < len(chunks) and held * (after + 1) >= left_at_start
                    and groups_needed(sizes[n + 1:], cap) <= after):
                groups.append(group)
                group, held, left_at_start = [], 0, sum(sizes[n + 1:])
        groups.append(group)
    while len(groups) < parts:
        groups.append([])
    return groups
