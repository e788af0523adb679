#!/usr/bin/env python3
"""Turns a raw 512 KiB MIPS BIOS image into one C++ unit of native functions for the runtime.

Input: the image and a JSON description of it:

    {
      "prefix": "TestBIOS",            names: <prefix>_func_XXXXXXXX, <prefix>_psx_dispatch, ...
      "image_id": "TESTBIOS",
      "bundled": 1,
      "kernel": {"rom_off": "0x10000", "ram_lo": "0x500", "ram_hi": "0x3000"},
      "shell": {"rom_off": "0x20000", "ram_lo": "0x30000", "size": "0x1000"},      optional
      "shell_entry_phys": 0, "deliver_event_ret": 0,                                 optional
      "seeds": ["0xBFC00000", "0x80000600"],                                         optional
      "call_tables": [{"address": "0x80000200", "count": 64}],                       optional
      "restore_escapes": ["0x80000900"]                                              optional
    }

The reset vector (0xBFC00000) and the ROM exception vector (0xBFC00180) are always seeds. From
the seeds the generator follows the code: jump-and-link targets and call-table entries become
functions; return points after calls and branch targets reached from another function become
labels with continuation stubs. Kernel routines, which the BIOS copies to RAM, are generated for
their RAM addresses (keys, fetches, interrupt checks, return addresses) and labelled by their
ROM address in KSEG1; the shell, copied to RAM as well, runs at its RAM addresses but is keyed
by its ROM address. Jumps through a register leave through `pc` for the dispatcher.
"""
import argparse
import hashlib
import json
import os
import struct
import sys
import zlib

IMAGE_SIZE = 0x80000
ROM_PHYS = 0x1FC00000
KSEG1 = 0xA0000000
KSEG0 = 0x80000000
RESET_VECTOR = 0xBFC00000
ROM_EXCEPTION_VECTOR = 0xBFC00180
PHYS = 0x1FFFFFFF
MAX_ROUNDS = 64


class GenError(Exception):
    pass


def number(value):
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        try:
            return int(value, 0)
        except ValueError:
            pass
    raise GenError("not a number: %r" % (value,))


class Window:
    """A stretch of code: where it runs, where its bytes lie in the image, how it is keyed."""

    def __init__(self, name, run_lo, size, image_off, run_segment, keyed_by_rom):
        self.name = name
        self.run_lo = run_lo  # physical run address of the first byte
        self.size = size
        self.image_off = image_off
        self.run_segment = run_segment
        self.keyed_by_rom = keyed_by_rom

    def contains(self, phys):
        return self.run_lo <= phys < self.run_lo + self.size

    def offset(self, phys):
        return self.image_off + (phys - self.run_lo)

    def key(self, phys):
        return ROM_PHYS + self.offset(phys) if self.keyed_by_rom else phys

    def label(self, phys):
        return KSEG1 | (ROM_PHYS + self.offset(phys))

    def run(self, phys):
        return self.run_segment | phys


class Description:
    def __init__(self, data, image):
        try:
            self.prefix = data["prefix"]
            self.image_id = data["image_id"]
        except KeyError as e:
            raise GenError("description lacks %s" % e)
        if not self.prefix.isidentifier():
            raise GenError("prefix %r is not an identifier" % self.prefix)
        self.bundled = number(data.get("bundled", 1))
        self.shell_entry_phys = number(data.get("shell_entry_phys", 0))
        self.deliver_event_ret = number(data.get("deliver_event_ret", 0))
        kernel = data.get("kernel", {})
        self.kernel_rom_off = number(kernel.get("rom_off", 0))
        self.kernel_ram_lo = number(kernel.get("ram_lo", 0))
        self.kernel_ram_hi = number(kernel.get("ram_hi", self.kernel_ram_lo))
        shell = data.get("shell", {})
        self.shell_rom_off = number(shell.get("rom_off", 0))
        self.shell_ram_lo = number(shell.get("ram_lo", 0))
        self.shell_size = number(shell.get("size", 0))
        for what, off, size in (("kernel", self.kernel_rom_off,
                                 self.kernel_ram_hi - self.kernel_ram_lo),
                                ("shell", self.shell_rom_off, self.shell_size)):
            if size < 0 or off + size > len(image):
                raise GenError("%s window [0x%X,+0x%X) lies outside the image" % (what, off, size))
        self.windows = [Window("rom", ROM_PHYS, len(image), 0, KSEG1, False)]
        if self.kernel_ram_hi > self.kernel_ram_lo:
            self.windows.append(Window("kernel", self.kernel_ram_lo,
                                       self.kernel_ram_hi - self.kernel_ram_lo,
                                       self.kernel_rom_off, KSEG0, False))
        if self.shell_size:
            self.windows.append(Window("shell", self.shell_ram_lo, self.shell_size,
                                       self.shell_rom_off, KSEG0, True))
        self.seeds = [RESET_VECTOR, ROM_EXCEPTION_VECTOR] + [number(s) for s in
                                                             data.get("seeds", [])]
        self.call_tables = [(number(t["address"]), number(t["count"]))
                            for t in data.get("call_tables", [])]
        self.restore_escapes = {number(a) & PHYS for a in data.get("restore_escapes", [])}

    def window_of(self, phys):
        # RAM windows first: the ROM window also holds their load images.
        for w in reversed(self.windows):
            if w.contains(phys):
                return w
        return None


# ---------------------------------------------------------------------------------------------
# Decoding


class Insn:
    __slots__ = ("word", "op", "rs", "rt", "rd", "sa", "funct", "imm", "simm", "kind")

    def __init__(self, word):
        self.word = word
        self.op = word >> 26
        self.rs = (word >> 21) & 31
        self.rt = (word >> 16) & 31
        self.rd = (word >> 11) & 31
        self.sa = (word >> 6) & 31
        self.funct = word & 63
        self.imm = word & 0xFFFF
        self.simm = self.imm - 0x10000 if self.imm & 0x8000 else self.imm
        self.kind = classify(self)


SPECIAL_ALU = {0, 2, 3, 4, 6, 7, 16, 17, 18, 19, 24, 25, 26, 27, 32, 33, 34, 35, 36, 37, 38, 39,
               42, 43}
IMM_ALU = {8, 9, 10, 11, 12, 13, 14, 15}
LOADS = {32, 33, 34, 35, 36, 37, 38}
STORES = {40, 41, 42, 43, 46}


def can_overflow(i):
    """ADD, SUB and ADDI raise the overflow exception."""
    return (i.op == 0 and i.funct in (32, 34)) or i.op == 8


def classify(i):
    """'op' plain, 'branch', 'call_branch' (BLTZAL/BGEZAL), 'j', 'jal', 'jr', 'jalr', 'syscall',
    'break', 'rfe', or None for what the generator cannot translate."""
    if i.op == 0:
        if i.funct in SPECIAL_ALU:
            return "op"
        return {8: "jr", 9: "jalr", 12: "syscall", 13: "break"}.get(i.funct)
    if i.op == 1:
        return {0: "branch", 1: "branch", 16: "call_branch", 17: "call_branch"}.get(i.rt)
    if i.op == 2:
        return "j"
    if i.op == 3:
        return "jal"
    if 4 <= i.op <= 7:
        return "branch"
    if i.op in IMM_ALU or i.op in LOADS or i.op in STORES:
        return "op"
    if i.op == 16:
        if i.rs in (0, 4):
            return "op"
        if i.rs == 16 and i.funct == 16:
            return "rfe"
    return None


def is_transfer(kind):
    return kind in ("branch", "call_branch", "j", "jal", "jr", "jalr")


def regs_of(i):
    """Registers the instruction reads or writes, as a mask (bit 0 ignored by the runtime)."""
    regs = set()
    if i.op == 0:
        f = i.funct
        if f in (0, 2, 3):
            regs |= {i.rt, i.rd}
        elif f in (4, 6, 7) or f >= 32:
            regs |= {i.rs, i.rt, i.rd}
        elif f == 8:
            regs |= {i.rs}
        elif f == 9:
            regs |= {i.rs, i.rd}
        elif f in (16, 18):
            regs |= {i.rd}
        elif f in (17, 19):
            regs |= {i.rs}
        elif f in (24, 25, 26, 27):
            regs |= {i.rs, i.rt}
    elif i.op == 1:
        regs |= {i.rs}
        if i.rt >= 16:
            regs |= {31}
    elif i.op == 3:
        regs |= {31}
    elif i.op in (4, 5):
        regs |= {i.rs, i.rt}
    elif i.op in (6, 7):
        regs |= {i.rs}
    elif i.op == 15:
        regs |= {i.rt}
    elif i.op in IMM_ALU or i.op in STORES:
        regs |= {i.rs, i.rt}
    elif i.op in LOADS:
        regs |= {i.rs}
        if i.op in (34, 38):
            regs |= {i.rt}
    elif i.op == 16 and i.rs in (0, 4):
        regs |= {i.rt}
    mask = 0
    for r in regs:
        mask |= 1 << r
    return mask & ~1


class Image:
    def __init__(self, data, desc):
        self.data = data
        self.desc = desc
        self.cache = {}

    def insn(self, phys):
        """The instruction at a run address, or None outside every window."""
        got = self.cache.get(phys)
        if got is None and phys not in self.cache:
            w = self.desc.window_of(phys)
            if w is None or phys & 3:
                got = None
            else:
                off = w.offset(phys)
                got = Insn(struct.unpack_from("<I", self.data, off)[0]) if off + 4 <= len(
                    self.data) else None
            self.cache[phys] = got
        return got

    def word_at_run(self, phys):
        w = self.desc.window_of(phys)
        if w is None:
            return None
        off = w.offset(phys)
        if off + 4 > len(self.data):
            return None
        return struct.unpack_from("<I", self.data, off)[0]


def branch_target(i, phys):
    return (phys + 4 + (i.simm << 2)) & PHYS


def jump_target(i, run):
    return ((run + 4) & 0xF0000000) | ((i.word & 0x03FFFFFF) << 2)


# ---------------------------------------------------------------------------------------------
# Discovery


class Function:
    def __init__(self, entry, window, end):
        self.entry = entry
        self.window = window
        self.end = end  # region end: the next function's entry or the window's end
        self.roots = {entry}
        self.body = []  # addresses emitted as standalone instructions, sorted
        self.calls = set()  # targets of calls and tail calls (jumps out of the region)
        self.outside = set()  # branch targets outside the region
        self.return_points = set()
        self.unsupported = False  # the entry itself cannot be translated

    def local(self, phys):
        return self.entry <= phys < self.end


def walk(func, image):
    """Follows the function's code from its roots inside its region."""
    seen = set()
    work = sorted(func.roots)
    while work:
        a = work.pop()
        while func.local(a) and a not in seen:
            i = image.insn(a)
            if i is None or i.kind is None:
                if a == func.entry:
                    func.unsupported = True
                break
            seen.add(a)
            k = i.kind
            if not is_transfer(k):
                if can_overflow(i):
                    # The overflow exception's handler resumes after the instruction.
                    func.return_points.add(a + 4)
                a += 4
                if k == "break":
                    break
                continue
            run = func.window.run(a)
            if k == "branch" or k == "call_branch":
                t = branch_target(i, a)
                if k == "call_branch":
                    func.calls.add(t)
                    func.return_points.add(a + 8)
                elif func.local(t):
                    work.append(t)
                else:
                    func.outside.add(t)
                a += 8
                continue
            if k == "j":
                t = jump_target(i, run) & PHYS
                if func.local(t):
                    work.append(t)
                else:
                    func.calls.add(t)  # a tail call: the target starts a function
            elif k == "jal":
                func.calls.add(jump_target(i, run) & PHYS)
                func.return_points.add(a + 8)
                work.append(a + 8)
            elif k == "jalr":
                func.return_points.add(a + 8)
                work.append(a + 8)
            break
    func.body = sorted(seen)


def discover(image, desc):
    entries = set()

    def add_entry(phys):
        phys &= PHYS
        if desc.window_of(phys) is not None and not phys & 3:
            entries.add(phys)

    for s in desc.seeds:
        add_entry(s)
    for address, count in desc.call_tables:
        for n in range(count):
            word = image.word_at_run((address & PHYS) + 4 * n)
            if word is not None and desc.window_of(word & PHYS) is not None:
                add_entry(word)
    labels = {}
    for _ in range(MAX_ROUNDS):
        funcs = build_functions(image, desc, entries, labels)
        # Targets reached from another function become labels of the function whose region
        # holds them, or new functions where no region does; return points become labels.
        new_entries = set(entries)
        new_labels = {}
        for f in funcs.values():
            for t in f.calls:
                if desc.window_of(t) is not None and not t & 3:
                    new_entries.add(t)
            for t in f.outside | f.return_points:
                owner = f if f.local(t) else owner_of(funcs, t)
                if owner is None:
                    if t not in f.return_points and desc.window_of(t) is not None and not t & 3:
                        new_entries.add(t)
                elif t != owner.entry:
                    new_labels.setdefault(owner.entry, set()).add(t)
        if new_entries == entries and new_labels == labels:
            break
        entries, labels = new_entries, new_labels
    else:
        raise GenError("function discovery did not settle")
    # A label whose code cannot be translated has nothing to resume at.
    final_labels = {}
    for entry, ls in labels.items():
        body = set(funcs[entry].body)
        keep = {l for l in ls if l in body}
        if keep:
            final_labels[entry] = keep
    return funcs, final_labels


def owner_of(funcs, phys):
    for f in funcs.values():
        if f.local(phys):
            return f
    return None


def build_functions(image, desc, entries, labels=None):
    funcs = {}
    by_window = {}
    for e in entries:
        w = desc.window_of(e)
        by_window.setdefault(w.name, (w, []))[1].append(e)
    for w, es in by_window.values():
        es.sort()
        for n, e in enumerate(es):
            end = es[n + 1] if n + 1 < len(es) else w.run_lo + w.size
            f = Function(e, w, end)
            if labels and e in labels:
                f.roots |= labels[e]
            walk(f, image)
            funcs[e] = f
    return funcs


# ---------------------------------------------------------------------------------------------
# Emission


def hx(v):
    return "0x%08X" % (v & 0xFFFFFFFF)


def gpr(r):
    return "cpu->gpr[%d]" % r


class Emitter:
    def __init__(self, desc, image, funcs, labels):
        self.desc = desc
        self.image = image
        self.funcs = funcs
        self.labels = labels
        self.p = desc.prefix

    def fname(self, f):
        return "%s_func_%08X" % (self.p, f.window.key(f.entry))

    def stub_name(self, f, label):
        return "%s_cont_%08X" % (self.fname(f), f.window.label(label))

    def function(self, f, out):
        w = f.window
        key = w.key(f.entry)
        name = self.fname(f)
        if f.unsupported:
            out.append("void %s(CPUState* cpu) {" % name)
            out.append("    psx_unknown_dispatch(cpu, %s, %s);" % (hx(w.label(f.entry)), hx(key)))
            out.append("}")
            out.append("")
            return
        resume = sorted(self.labels.get(f.entry, ()))
        body = f.body
        body_set = set(body)
        # Labels: resume points and every goto target.
        targets = set(resume)
        code = []
        for n, a in enumerate(body):
            nxt = body[n + 1] if n + 1 < len(body) else None
            self.insn(f, a, code, targets, body_set, nxt)
        out.append("void %s(CPUState* cpu) {" % name)
        out.append("    psx_gen_prologue(%s);" % hx(key))
        if resume:
            out.append("    switch (psx_gen_resume_label(cpu)) {")
            for l in resume:
                out.append("    case %s:" % hx(w.label(l)))
                out.append("        goto L_%08X;" % l)
            out.append("    default:")
            out.append("        break;")
            out.append("    }")
        for line in code:
            if isinstance(line, tuple):  # a label marker
                if line[1] in targets:
                    out.append("L_%08X:" % line[1])
                    out.append("    psx_icache_fetch(cpu, %s);" % hx(w.run(line[1])))
                elif line[1] % 16 == 0 or line[1] == f.entry:
                    out.append("    psx_icache_fetch(cpu, %s);" % hx(w.run(line[1])))
            else:
                out.append(line)
        out.append("}")
        out.append("")
        for l in resume:
            out.append("void %s(CPUState* cpu) {" % self.stub_name(f, l))
            out.append("    psx_gen_continue(cpu, %s, %s);" % (name, hx(w.label(l))))
            out.append("}")
            out.append("")

    def leave(self, code, target_expr, indent="    ", escape=False):
        code.append("%spsx_gen_leave(cpu, %s);" % (indent, target_expr))
        if escape:
            code.append("%spsx_restore_state_escape();" % indent)
        code.append("%spsx_gen_epilogue();" % indent)
        code.append("%sreturn;" % indent)

    def insn(self, f, a, code, targets, body_set, nxt):
        i = self.image.insn(a)
        code.append(("label", a))
        w = f.window
        k = i.kind
        if not is_transfer(k):
            self.plain(f, a, i, code, "    ")
            if k == "break":
                return
            succ = a + 4
        else:
            succ = self.transfer(f, a, i, code, targets, body_set)
        if succ is None:
            return
        if succ != nxt:
            if succ in body_set:
                targets.add(succ)
                code.append("    goto L_%08X;" % succ)
            else:
                # Falling off the function's end: on to whatever follows.
                self.leave(code, hx(w.run(succ)))

    def step(self, i, code, indent):
        code.append("%spsx_cyc_step(cpu, %s);" % (indent, hx(regs_of(i))))

    def delay(self, f, a, code, indent):
        d = self.image.insn(a + 4)
        if a + 4 & 15 == 0:
            code.append("%spsx_icache_fetch(cpu, %s);" % (indent, hx(f.window.run(a + 4))))
        if d is None or d.kind is None or is_transfer(d.kind):
            # Nothing sound to run in the slot: charge it and go on.
            code.append("%spsx_cyc_step(cpu, 0x00000000); /* %s */" %
                        (indent, "unsupported delay slot"))
            return
        self.plain(f, a + 4, d, code, indent, slot_of=f.window.run(a))

    def transfer(self, f, a, i, code, targets, body_set):
        w = f.window
        k = i.kind
        run = w.run(a)
        self.step(i, code, "    ")
        if k in ("branch", "call_branch"):
            t = branch_target(i, a)
            cond = self.condition(i)
            code.append("    {")
            code.append("        const int taken = %s;" % cond)
            if k == "call_branch":
                code.append("        %s = %s;" % (gpr(31), hx(run + 8)))
            self.delay(f, a, code, "        ")
            if k == "call_branch":
                code.append("        %s = %s;" % (gpr(31), hx(run + 8)))
                code.append("        if (taken) {")
                self.leave(code, hx(w.run(t)), "            ")
                code.append("        }")
            else:
                code.append("        if (taken) {")
                if t in body_set:
                    code.append("            psx_gen_branch_check(cpu, %s);" % hx(w.run(t)))
                    targets.add(t)
                    code.append("            goto L_%08X;" % t)
                else:
                    self.leave(code, hx(w.run(t)), "            ")
                code.append("        }")
            code.append("        psx_gen_branch_check(cpu, %s);" % hx(run + 8))
            code.append("    }")
            return a + 8
        if k == "j":
            t = jump_target(i, run)
            code.append("    {")
            self.delay(f, a, code, "        ")
            if f.local(t & PHYS) and (t & PHYS) in body_set:
                code.append("        psx_gen_branch_check(cpu, %s);" % hx(t))
                targets.add(t & PHYS)
                code.append("        goto L_%08X;" % (t & PHYS))
            else:
                self.leave(code, hx(t), "        ")
            code.append("    }")
            return None
        if k == "jal":
            t = jump_target(i, run)
            code.append("    %s = %s;" % (gpr(31), hx(run + 8)))
            code.append("    {")
            self.delay(f, a, code, "        ")
            code.append("        %s = %s;" % (gpr(31), hx(run + 8)))
            self.leave(code, hx(t), "        ")
            code.append("    }")
            return None
        # jr / jalr
        code.append("    {")
        code.append("        const uint32_t target = %s;" % gpr(i.rs))
        if k == "jalr" and i.rd:
            code.append("        %s = %s;" % (gpr(i.rd), hx(run + 8)))
        self.delay(f, a, code, "        ")
        if k == "jalr" and i.rd:
            code.append("        %s = %s;" % (gpr(i.rd), hx(run + 8)))
        escape = k == "jr" and i.rs == 31 and w.key(f.entry) in self.escape_keys()
        self.leave(code, "target", "        ", escape)
        code.append("    }")
        return None

    def escape_keys(self):
        keys = set()
        for phys in self.desc.restore_escapes:
            w = self.desc.window_of(phys)
            if w is not None:
                keys.add(w.key(phys))
        return keys

    def condition(self, i):
        s = "(int32_t)%s" % gpr(i.rs)
        if i.op == 4:
            return "%s == %s" % (gpr(i.rs), gpr(i.rt))
        if i.op == 5:
            return "%s != %s" % (gpr(i.rs), gpr(i.rt))
        if i.op == 6:
            return "%s <= 0" % s
        if i.op == 7:
            return "%s > 0" % s
        return "%s %s 0" % (s, "<" if i.rt & 1 == 0 else ">=")

    def overflow_exit(self, check, run, slot_of, code, ind):
        """ADD, ADDI and SUB: on overflow the guest's exception, then back to the dispatcher,
        which runs the vector; the handler resumes at the label after the instruction."""
        epc, bd = (run, 0) if slot_of is None else (slot_of, 1)
        code.append("%sif (%s) {" % (ind, check))
        code.append("%s    psx_gen_overflow(cpu, %s, %d);" % (ind, hx(epc), bd))
        code.append("%s    psx_gen_epilogue();" % ind)
        code.append("%s    return;" % ind)
        code.append("%s}" % ind)

    def plain(self, f, a, i, code, ind, slot_of=None):
        """One non-transfer instruction at run address of `a`, step included (loads time
        themselves); slot_of is the run address of the branch whose delay slot it is."""
        run = f.window.run(a)
        op = i.op
        if op in LOADS:
            self.load(i, run, code, ind)
            return
        self.step(i, code, ind)
        if i.kind == "syscall":
            code.append("%sif (psx_gen_syscall(cpu, %s)) {" % (ind, hx(run)))
            code.append("%s    psx_gen_epilogue();" % ind)
            code.append("%s    return;" % ind)
            code.append("%s}" % ind)
            return
        if i.kind == "break":
            code.append("%spsx_break(cpu, %s, %s);" % (ind, hx((i.word >> 6) & 0xFFFFF), hx(run)))
            return
        if i.kind == "rfe":
            code.append("%spsx_gen_rfe(cpu);" % ind)
            return
        if op in STORES:
            self.store(i, run, code, ind)
            return
        if op == 16:
            if i.rs == 0:
                code.append("%spsx_gen_mfc0(cpu, %d, %d);" % (ind, i.rt, i.rd))
            else:
                code.append("%scpu->cop0[%d] = %s;" % (ind, i.rd, gpr(i.rt)))
            return
        rs, rt = gpr(i.rs), gpr(i.rt)
        if op == 0:
            f_ = i.funct
            if f_ in (24, 25, 26, 27):
                fn = {24: "psx_gen_mult", 25: "%s_multu" % self.p, 26: "psx_gen_div",
                      27: "psx_gen_divu"}[f_]
                code.append("%s%s(cpu, %s, %s);" % (ind, fn, rs, rt))
                return
            if f_ == 17:
                code.append("%scpu->hi = %s;" % (ind, rs))
                return
            if f_ == 19:
                code.append("%scpu->lo = %s;" % (ind, rs))
                return
            if f_ in (32, 34):
                sign = "+" if f_ == 32 else "-"
                check = "psx_gen_%s_overflows(%s, %s)" % ("add" if f_ == 32 else "sub", rs, rt)
                self.overflow_exit(check, run, slot_of, code, ind)
                if i.rd:
                    code.append("%s%s = %s %s %s;" % (ind, gpr(i.rd), rs, sign, rt))
                return
            expr = {
                0: "%s << %d" % (rt, i.sa),
                2: "%s >> %d" % (rt, i.sa),
                3: "(uint32_t)((int32_t)%s >> %d)" % (rt, i.sa),
                4: "%s << (%s & 31)" % (rt, rs),
                6: "%s >> (%s & 31)" % (rt, rs),
                7: "(uint32_t)((int32_t)%s >> (%s & 31))" % (rt, rs),
                16: "psx_gen_mfhi(cpu)",
                18: "psx_gen_mflo(cpu)",
                33: "%s + %s" % (rs, rt),
                35: "%s - %s" % (rs, rt),
                36: "%s & %s" % (rs, rt),
                37: "%s | %s" % (rs, rt),
                38: "%s ^ %s" % (rs, rt),
                39: "~(%s | %s)" % (rs, rt),
                42: "(uint32_t)((int32_t)%s < (int32_t)%s)" % (rs, rt),
                43: "(uint32_t)(%s < %s)" % (rs, rt),
            }[f_]
            if i.rd:
                code.append("%s%s = %s;" % (ind, gpr(i.rd), expr))
            elif f_ in (16, 18):
                code.append("%s(void)%s;" % (ind, expr))
            return
        imm = hx(i.simm & 0xFFFFFFFF)
        if op == 8:
            self.overflow_exit("psx_gen_add_overflows(%s, %s)" % (rs, imm), run, slot_of, code,
                               ind)
        expr = {
            8: "%s + %s" % (rs, imm),
            9: "%s + %s" % (rs, imm),
            10: "(uint32_t)((int32_t)%s < (int32_t)%s)" % (rs, imm),
            11: "(uint32_t)(%s < %s)" % (rs, imm),
            12: "%s & 0x%X" % (rs, i.imm),
            13: "%s | 0x%X" % (rs, i.imm),
            14: "%s ^ 0x%X" % (rs, i.imm),
            15: hx(i.imm << 16),
        }[op]
        if i.rt:
            code.append("%s%s = %s;" % (ind, gpr(i.rt), expr))

    def load(self, i, run, code, ind):
        base = hx(1 << i.rs & ~1)
        addr = "%s + %s" % (gpr(i.rs), hx(i.simm & 0xFFFFFFFF))
        code.append("%s{" % ind)
        code.append("%s    const uint32_t address = %s;" % (ind, addr))
        op = i.op
        if op in (34, 38):
            merge = "psx_gen_lwl_merge" if op == 34 else "psx_gen_lwr_merge"
            mask = hx((1 << i.rs | 1 << i.rt) & ~1)
            code.append("%s    const uint32_t word = psx_cyc_load_word(cpu, address & ~3u, %d, %s);"
                        % (ind, i.rt, mask))
            if i.rt:
                code.append("%s    %s = %s(%s, word, address);" % (ind, gpr(i.rt), merge, gpr(i.rt)))
            else:
                code.append("%s    (void)word;" % ind)
            code.append("%s}" % ind)
            return
        fn, ext, checked = {
            32: ("psx_gen_load_byte", "(uint32_t)(int32_t)(int8_t)", False),
            33: ("psx_gen_load_half", "(uint32_t)(int32_t)(int16_t)", True),
            35: ("psx_gen_load_word", "", True),
            36: ("psx_gen_load_byte", "", False),
            37: ("psx_gen_load_half", "", True),
        }[op]
        # Halves and words carry the instruction's address for the misalignment report.
        value = "%s(cpu, address, %d, %s%s)" % (fn, i.rt, base, ", " + hx(run) if checked else "")
        if i.rt:
            code.append("%s    %s = %s%s;" % (ind, gpr(i.rt), ext, value))
        else:
            code.append("%s    (void)%s;" % (ind, value))
        code.append("%s}" % ind)

    def store(self, i, run, code, ind):
        addr = "%s + %s" % (gpr(i.rs), hx(i.simm & 0xFFFFFFFF))
        fn = {40: "psx_gen_store_byte", 41: "psx_gen_store_half", 43: "psx_gen_store_word",
              42: "%s_swl" % self.p, 46: "%s_swr" % self.p}[i.op]
        code.append("%s%s(cpu, %s, %s, %s);" % (ind, fn, addr, gpr(i.rt), hx(run)))


PREAMBLE = """\
// Generated from the %(image_id)s image (%(size)d bytes, CRC-32 %(crc)s) by tools/gen_bios_unit.py.
// Do not edit: regenerate from the image and its description.
#include "core/generated_contract.h"
#include "core/load_timing.h"
#include "overlay/overlay_loader.h"

#include <stdint.h>

extern "C" {

static inline void %(p)s_multu(CPUState* cpu, uint32_t rs, uint32_t rt) {
    const uint64_t product = (uint64_t)rs * rt;
    cpu->hi = (uint32_t)(product >> 32);
    cpu->lo = (uint32_t)product;
    psx_muldiv_set(cpu, psx_mult_latency_u(rs));
}

// SWL and SWR: the aligned word is read, its lanes merged with rt, and written back.
static inline void %(p)s_swl(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    const uint32_t shift = (address & 3) * 8;
    const uint32_t old = cpu->read_word(address & ~3u);
    const uint32_t keep = shift == 24 ? 0 : 0xFFFFFF00u << shift;
    psx_gen_store_word(cpu, address & ~3u, (old & keep) | (value >> (24 - shift)), insn_pc);
}
static inline void %(p)s_swr(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    const uint32_t shift = (address & 3) * 8;
    const uint32_t old = cpu->read_word(address & ~3u);
    const uint32_t keep = shift == 0 ? 0 : 0x00FFFFFFu >> (24 - shift);
    psx_gen_store_word(cpu, address & ~3u, (old & keep) | (value << shift), insn_pc);
}

"""


def checksums(image):
    wordsum = 0
    for (w,) in struct.iter_unpack("<I", image[:len(image) & ~3]):
        wordsum = (wordsum + w) & 0xFFFFFFFF
    return zlib.crc32(image) & 0xFFFFFFFF, wordsum, hashlib.sha256(image).hexdigest()


def generate(image, desc_data):
    """Returns (unit text, summary) for an image and its parsed JSON description."""
    if len(image) < IMAGE_SIZE:
        raise GenError("image holds %d bytes; a BIOS image holds %d" % (len(image), IMAGE_SIZE))
    image = bytes(image[:IMAGE_SIZE])
    desc = Description(desc_data, image)
    img = Image(image, desc)
    funcs, labels = discover(img, desc)
    em = Emitter(desc, img, funcs, labels)
    crc, wordsum, sha = checksums(image)
    p = desc.prefix
    out = [PREAMBLE % {"image_id": desc.image_id, "size": len(image), "crc": hx(crc), "p": p}]
    ordered = sorted(funcs.values(), key=lambda f: f.window.key(f.entry))
    for f in ordered:
        out.append("void %s(CPUState* cpu);" % em.fname(f))
    out.append("")
    rows = []  # (key, name, parent function or None)
    for f in ordered:
        em.function(f, out)
        rows.append((f.window.key(f.entry), em.fname(f), f))
        if not f.unsupported:
            for l in sorted(labels.get(f.entry, ())):
                rows.append((f.window.key(l), em.stub_name(f, l), f))
    rows.sort(key=lambda r: r[0])
    keys = [r[0] for r in rows]
    if len(set(keys)) != len(keys):
        raise GenError("two entries share a dispatch key")
    out.append("static const PsxDispatchEntry dispatch_table[] = {")
    for key, name, _ in rows:
        out.append("    {%s, %s}," % (hx(key), name))
    out.append("};")
    out.append("")
    kwin = desc.kernel_ram_hi - desc.kernel_ram_lo
    bodies = []
    for key, _, f in rows:
        if kwin and desc.kernel_ram_lo <= key < desc.kernel_ram_hi:
            lo = f.entry
            hi = (max(f.body) + 8 if f.body else f.entry + 4)
            hi = min(max(hi, lo + 4), desc.kernel_ram_hi)
            bodies.append((key, lo, hi))
    shell_rom = ROM_PHYS + desc.shell_rom_off
    out.append("static const PsxDispatchUnit s_unit = {")
    out.append("    dispatch_table, %d," % len(rows))
    out.append("    %s, %s, %s, // kernel window: ROM copy, size, ROM-to-RAM" %
               (hx(ROM_PHYS + desc.kernel_rom_off), hx(kwin),
                hx(ROM_PHYS + desc.kernel_rom_off - desc.kernel_ram_lo)))
    out.append("    %s, %s, %s, // shell window: RAM copy, size, RAM-to-ROM" %
               (hx(desc.shell_ram_lo), hx(desc.shell_size), hx(shell_rom - desc.shell_ram_lo)))
    if kwin:
        out.append("    %s, %s, // bless-gated keys" % (hx(desc.kernel_ram_lo),
                                                      hx(desc.kernel_ram_hi - 1)))
    else:
        out.append("    1, 0, // nothing gated")
    out.append("};")
    out.append("")
    out.append("PSX_DEFINE_DISPATCH_ENTRY_POINTS(%s, s_unit)" % p)
    out.append("")
    out.append("extern const PsxKernelBody %s_psx_bios_kernel_bodies[] = {" % p)
    for e, lo, hi in bodies:
        out.append("    {%s, %s, %s}," % (hx(e), hx(lo), hx(hi)))
    if not bodies:
        out.append("    {0, 0, 0},")
    out.append("};")
    out.append("")
    out.append("extern const PsxBiosImage %s_psx_bios_image = {" % p)
    for v, what in ((desc.kernel_ram_lo, "kbless_ram_lo"), (desc.kernel_ram_hi, "kbless_ram_hi"),
                    (desc.kernel_rom_off, "kbless_rom_off"),
                    (desc.shell_entry_phys, "shell_entry_phys"),
                    (desc.deliver_event_ret, "deliver_event_ret"), (len(image), "size"),
                    (crc, "crc32"), (wordsum, "image_wordsum")):
        out.append("    %s, // %s" % (hx(v), what))
    out.append("    \"%s\"," % sha)
    out.append("    \"%s\"," % desc.image_id.replace("\\", "\\\\").replace("\"", "\\\""))
    out.append("    %d, // bundled" % (1 if desc.bundled else 0))
    out.append("};")
    out.append("")
    out.append("extern const PsxBiosBackend %s_psx_bios_backend = {" % p)
    out.append("    &%s_psx_bios_image, %s_psx_dispatch, %s_psx_dispatch_call," % (p, p, p))
    out.append("    %s_psx_bios_kernel_bodies, %d," % (p, len(bodies)))
    out.append("    %s_psx_has_native_code," % p)
    out.append("};")
    out.append("")
    out.append("const PsxBiosBackend* const psx_bios_registry[1] = {&%s_psx_bios_backend};" % p)
    out.append("const uint32_t psx_bios_registry_count = 1;")
    out.append("")
    out.append("} // extern \"C\"")
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// Native code here resumes functions through continuation entries.")
    out.append("struct CpsMark {")
    out.append("    CpsMark() { g_psx_cps_mode = 1; }")
    out.append("} psx_cps_mark_bios_ctor;")
    out.append("")
    out.append("} // namespace")
    out.append("")
    summary = {
        "functions": len(funcs),
        "unknown": sum(1 for f in funcs.values() if f.unsupported),
        "rows": len(rows),
        "kernel_bodies": len(bodies),
        "crc32": crc,
        "wordsum": wordsum,
        "sha256": sha,
    }
    return "\n".join(out), summary


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("image", help="raw BIOS image (at least 512 KiB; the first 512 KiB are used)")
    ap.add_argument("description", help="JSON description of the image")
    ap.add_argument("output", help="C++ unit to write")
    args = ap.parse_args(argv)
    try:
        with open(args.image, "rb") as fh:
            image = fh.read()
        with open(args.description, "r", encoding="utf-8") as fh:
            try:
                desc = json.load(fh)
            except json.JSONDecodeError as e:
                raise GenError("%s: %s" % (args.description, e))
        text, summary = generate(image, desc)
    except (OSError, GenError) as e:
        print("gen_bios_unit: %s" % e, file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, args.output)
    print("gen_bios_unit: %(functions)d functions (%(unknown)d unknown), %(rows)d table rows, "
          "%(kernel_bodies)d kernel bodies" % summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
