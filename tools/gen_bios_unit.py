#!/usr/bin/env python3
"""Turns a raw 512 KiB MIPS BIOS image into one C++ unit of native functions for the runtime.

Input: the image and a JSON description of it:

    {
      "prefix": "TestBIOS",            names: <prefix>_func_XXXXXXXX, <prefix>_psx_dispatch, ...
      "image_id": "TESTBIOS",
      "bundled": 1,                    the program's own image (default 0)
      "kernel": {"rom_off": "0x10000", "ram_lo": "0x500", "ram_hi": "0x3000"},
      "shell": {"rom_off": "0x20000", "ram_lo": "0x30000", "size": "0x1000"},      optional
      "shell_entry_phys": 0, "deliver_event_ret": 0,                                 optional
      "seeds": ["0xBFC00000", "0x80000600"],                                         optional
      "call_tables": [{"address": "0x80000200", "count": 64}],                       optional
      "restore_escapes": ["0x80000900"],                                             optional
      "pointer_exclude": ["0x80001234"],                                             optional
      "registry": 0                     no psx_bios_registry: linked beside another unit  optional
    }

The reset vector (0xBFC00000) is always a seed; the ROM exception vector (0xBFC00180) becomes
one only where the image has code there: a label when it lies inside a function the walk
reached, a function when it starts one (after padding or a function's last jump). From the
seeds the generator follows the code: jump-and-link targets and call-table entries become
functions; return points after calls and branch targets reached from another function become
labels with continuation stubs. An unconditional branch ends the straight-line walk: the words
after its delay slot are code only when something else reaches them.

Jumps through a register are resolved where the compiler's shapes allow: a switch's jump table
(bounds check, table address built by lui/addiu, index scaled by sll 2 and added, lw, jr) is
read from the image and every target becomes a label with a dispatch row. Code pointers are
found in the image's data (aligned words that hold a KSEG0/KSEG1 address of an instruction
start inside the code the walk reached) and in lui/addiu address constants of the code: a
target inside a walked function becomes a label, one in the gaps between them a function.
"pointer_exclude" lists target addresses that only look like code pointers. The summary counts
the register jumps by what resolved them; the command line writes the list beside the unit.

"bundled" is 1 only for the image the program is built around and ships beside itself (such a
program runs nothing else); by default a unit's image is one the user names with --bios.

Kernel routines, which the BIOS copies to RAM, are generated for their RAM addresses (keys,
fetches, interrupt checks, return addresses) and labelled by their ROM address in KSEG1. They
run in the segment "ram_lo" is written in (0x80000500: KSEG0); a physical "ram_lo" (0x500)
leaves it to the addresses of them the code builds: a kernel linked at KUSEG addresses keeps its
return addresses there, KSEG0 otherwise. The shell, copied to RAM as well, runs at its RAM addresses but is keyed by its ROM address. Jumps
through a register leave through `pc` for the dispatcher.
"""
import argparse
import bisect
import hashlib
import json
import os
import re
import struct
import sys
import zlib

import gen_pieces
import mips_insn_list as insn_list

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


DESCRIPTION_KEYS = {"prefix", "image_id", "bundled", "kernel", "shell", "shell_entry_phys",
                    "deliver_event_ret", "seeds", "call_tables", "restore_escapes",
                    "pointer_exclude", "registry"}


class Description:
    def __init__(self, data, image):
        try:
            self.prefix = data["prefix"]
            self.image_id = data["image_id"]
        except KeyError as e:
            raise GenError("description lacks %s" % e)
        if not self.prefix.isidentifier():
            raise GenError("prefix %r is not an identifier" % self.prefix)
        # 1 only for the image built into the program: the program then runs it alone and never
        # reads one named on its command line. A unit made from another image is one to choose.
        self.bundled = number(data.get("bundled", 0))
        # 0: the unit lists no registry, so that a program may link it beside another unit and
        # activate it by its record.
        self.registry = number(data.get("registry", 1))
        self.shell_entry_phys = number(data.get("shell_entry_phys", 0))
        self.deliver_event_ret = number(data.get("deliver_event_ret", 0))
        kernel = data.get("kernel", {})
        self.kernel_rom_off = number(kernel.get("rom_off", 0))
        ram_lo = number(kernel.get("ram_lo", 0))
        # A segment written with the window's start is the one its routines run in; a physical
        # start leaves it to the code that reaches them (kernel_segment).
        self.kernel_segment = (ram_lo & ~PHYS) or None
        self.kernel_ram_lo = ram_lo & PHYS
        self.kernel_ram_hi = number(kernel.get("ram_hi", self.kernel_ram_lo)) & PHYS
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
                                       self.kernel_rom_off, self.kernel_segment or KSEG0, False))
        if self.shell_size:
            self.windows.append(Window("shell", self.shell_ram_lo, self.shell_size,
                                       self.shell_rom_off, KSEG0, True))
        self.warnings = []
        sizes = {"kernel": self.kernel_ram_hi - self.kernel_ram_lo, "shell": self.shell_size}
        for what, size in sizes.items():
            if what in data and size == 0:
                self.warnings.append("%s window is empty: no code is read through it" % what)
        for key in sorted(set(data) - DESCRIPTION_KEYS):
            self.warnings.append("description entry %r is not one the generator reads; it was "
                                 "ignored" % key)
        self.seeds = [RESET_VECTOR]
        for s in data.get("seeds", []):
            self.seeds.append(self.code_address(number(s), "seed"))
        self.call_tables = []
        for t in data.get("call_tables", []):
            try:
                address, count = number(t["address"]), number(t["count"])
            except (KeyError, TypeError):
                raise GenError("call table %r needs an address and a count" % (t,))
            if count <= 0:
                raise GenError("call table at 0x%08X has no entries (count %d)" % (address, count))
            self.check_readable(address, 4 * count, "call table")
            self.call_tables.append((address, count))
        self.restore_escapes = {self.code_address(number(a), "restore escape") & PHYS
                                for a in data.get("restore_escapes", [])}
        # Target addresses that only look like code pointers, as the description wrote them.
        self.pointer_exclude = {number(a) & PHYS: number(a)
                                for a in data.get("pointer_exclude", [])}

    def window_names(self):
        return ", ".join("%s 0x%08X-0x%08X" % (w.name, w.run_lo, w.run_lo + w.size - 1)
                         for w in self.windows)

    def code_address(self, address, what):
        """A description entry naming code: it must lie in a window, on an instruction."""
        if self.window_of(address & PHYS) is None:
            raise GenError("%s 0x%08X lies outside every window (%s): there is no code to read "
                           "there" % (what, address, self.window_names()))
        if address & 3:
            raise GenError("%s 0x%08X is not on an instruction (not word-aligned)"
                           % (what, address))
        return address

    def check_readable(self, address, size, what):
        """The bytes [address, address + size) must come from one window of the image: a table
        the BIOS builds in RAM at run time cannot be read here."""
        phys = address & PHYS
        w = self.window_of(phys)
        if w is None or not w.contains(phys + size - 1) or address & 3:
            raise GenError("%s at 0x%08X (%d bytes) does not lie inside one window (%s): the "
                           "generator reads tables from the image, and these bytes are not in it"
                           % (what, address, size, self.window_names()))

    def kernel_window(self):
        return next((w for w in self.windows if w.name == "kernel"), None)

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


# Which instructions there are, their encodings and the arithmetic and branch conditions come
# from the runtime's instruction list; what the generator writes for the rest is by name below.
ROWS = insn_list.ROWS
_R = insn_list.code


def _named(*names):
    return {_R(n) for n in names}


def _in_format(field, *fmts):
    return {r.code for r in ROWS if r.field == field and r.fmt in fmts}


# SPECIAL functions that are plain ops: arithmetic, multiply and divide, hi/lo moves.
SPECIAL_ALU = _in_format("FN", "R", "SH", "SHV", "MD", "HL")
IMM_ALU = _in_format("OP", "IS", "IZ", "IU")
LOADS = {r.code for r in ROWS if r.fmt == "M" and r.name[0] == "L" and "C" not in r.name}
STORES = {r.code for r in ROWS if r.fmt == "M" and r.name[0] == "S" and "C" not in r.name}
SHIFTS_BY_SA = _in_format("FN", "SH")
SPECIAL_TWO_SOURCES = _in_format("FN", "R", "SHV", "MD")
MULDIV = _in_format("FN", "MD")
MOVES_TO_HILO = _named("MTHI", "MTLO")
MOVES_FROM_HILO = _named("MFHI", "MFLO")
BRANCHES_ON_TWO = {r.code for r in ROWS if r.field == "OP" and r.fmt == "B" and
                   "y" in re.findall(r"\w+", r.taken)}
BRANCHES_ON_ONE = {r.code for r in ROWS if r.field == "OP" and r.fmt == "B"} - BRANCHES_ON_TWO
MERGING_LOADS = _named("LWL", "LWR")
# A SPECIAL or REGIMM transfer, a system call or a breakpoint: its kind is its lowercase name.
SPECIAL_KINDS = {r.code: r.name.lower() for r in ROWS if r.field == "FN" and r.fmt in ("JR", "S")}
# Listed, and left to the executor: a function holding one runs there.
NOT_GENERATED = {"SYNC"}
for _name in NOT_GENERATED:
    del SPECIAL_KINDS[_R(_name)]
REGIMM_KINDS = {r.code: "branch" if r.group == "branch" else "call_branch"
                for r in ROWS if r.field == "RI"}
OP_J, OP_JAL = _R("J"), _R("JAL")
OP_COP0, OP_COP2, OP_LWC2, OP_SWC2 = _R("COP0"), _R("COP2"), _R("LWC2"), _R("SWC2")
OP_SPECIAL, OP_REGIMM = insn_list.ISA["OP_SPECIAL"], insn_list.ISA["OP_REGIMM"]
OP_BEQ, OP_BLEZ, OP_ADDIU, OP_SLTI, OP_SLTIU, OP_ORI, OP_LUI, OP_LW = (
    _R("BEQ"), _R("BLEZ"), _R("ADDIU"), _R("SLTI"), _R("SLTIU"), _R("ORI"), _R("LUI"), _R("LW"))
FN_SLL, FN_JR, FN_JALR, FN_ADDU, FN_OR, FN_SLTU = (
    _R("SLL"), _R("JR"), _R("JALR"), _R("ADDU"), _R("OR"), _R("SLTU"))
RI_BGEZ = _R("BGEZ")
# A coprocessor instruction's rs field.
COP_MF, COP_CF, COP_MT, COP_CT, COP_CO = (insn_list.ISA["COP_" + n] for n in ("MF", "CF", "MT",
                                                                              "CT", "CO"))
COP0_RFE, CP0_EPC = insn_list.ISA["COP0_RFE"], insn_list.ISA["CP0_EPC"]
COP2_MOVES = {COP_MF: "mfc2", COP_CF: "cfc2", COP_MT: "mtc2", COP_CT: "ctc2"}
TRAP_ROWS = {(r.field, r.code): r for r in ROWS if r.group == "alu_trap"}
ALU_ROWS = {(r.field, r.code): r for r in ROWS if r.group in ("alu", "alu_trap")}
# A linking REGIMM branch tests as its plain twin: bit 0 of rt chooses the condition.
BRANCH_ROWS = {(r.field, r.code): r for r in ROWS if r.group == "branch"}


def alu_row(i, key):
    row = ALU_ROWS.get(key)
    if row is None:
        raise GenError("0x%08X: the list's %s has no code here" % (i.word, insn_list.decode(
            i.op, i.funct, i.rt).name))
    return row


def can_overflow(i):
    """ADD, SUB and ADDI raise the overflow exception."""
    return (("FN", i.funct) if i.op == OP_SPECIAL else ("OP", i.op)) in TRAP_ROWS


def classify(i):
    """'op' plain, 'branch', 'call_branch' (BLTZAL/BGEZAL), 'j', 'jal', 'jr', 'jalr', 'syscall',
    'break', 'rfe', or None for what the generator cannot translate."""
    if i.op == OP_SPECIAL:
        if i.funct in SPECIAL_ALU:
            return "op"
        return SPECIAL_KINDS.get(i.funct)
    if i.op == OP_REGIMM:
        return REGIMM_KINDS.get(i.rt)
    if i.op == OP_J:
        return "j"
    if i.op == OP_JAL:
        return "jal"
    if i.op in BRANCHES_ON_TWO or i.op in BRANCHES_ON_ONE:
        return "branch"
    if i.op in IMM_ALU or i.op in LOADS or i.op in STORES:
        return "op"
    if i.op == OP_COP0:
        if i.rs in (COP_MF, COP_MT):
            return "op"
        if i.rs == COP_CO and i.funct == COP0_RFE:
            return "rfe"
    if i.op == OP_COP2 and (i.rs in COP2_MOVES or i.rs >= COP_CO):
        return "op"  # the GTE: its register moves and its commands
    if i.op in (OP_LWC2, OP_SWC2):
        return "op"
    return None


def is_transfer(kind):
    return kind in ("branch", "call_branch", "j", "jal", "jr", "jalr")


def regs_of(i):
    """Registers the instruction reads or writes, as a mask (bit 0 ignored by the runtime)."""
    regs = set()
    if i.op == OP_SPECIAL:
        f = i.funct
        if f in SHIFTS_BY_SA:
            regs |= {i.rt, i.rd}
        elif f in SPECIAL_TWO_SOURCES - MULDIV:
            regs |= {i.rs, i.rt, i.rd}
        elif f == FN_JR:
            regs |= {i.rs}
        elif f == FN_JALR:
            regs |= {i.rs, i.rd}
        elif f in MOVES_FROM_HILO:
            regs |= {i.rd}
        elif f in MOVES_TO_HILO:
            regs |= {i.rs}
        elif f in MULDIV:
            regs |= {i.rs, i.rt}
    elif i.op == OP_REGIMM:
        regs |= {i.rs}
        if REGIMM_KINDS.get(i.rt) == "call_branch":
            regs |= {31}
    elif i.op == OP_JAL:
        regs |= {31}
    elif i.op in BRANCHES_ON_TWO:
        regs |= {i.rs, i.rt}
    elif i.op in BRANCHES_ON_ONE:
        regs |= {i.rs}
    elif i.op == OP_LUI:
        regs |= {i.rt}
    elif i.op in IMM_ALU or i.op in STORES:
        regs |= {i.rs, i.rt}
    elif i.op in LOADS:
        regs |= {i.rs}
        if i.op in MERGING_LOADS:
            regs |= {i.rt}
    elif i.op == OP_COP0 and i.rs in (COP_MF, COP_MT):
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

R_ZERO, R_RA = 0, 31
# How far back from a register jump the shape of a switch is looked for, in instructions.
SHAPE_REACH = 24
SEGMENTS = (0x80000000, 0xA0000000)  # where compiled code keeps its code pointers

REGISTER_NAMES = ("zero at v0 v1 a0 a1 a2 a3 t0 t1 t2 t3 t4 t5 t6 t7 s0 s1 s2 s3 s4 s5 s6 s7 "
                  "t8 t9 k0 k1 gp sp fp ra").split()


def is_unconditional(i):
    """`b` in its forms: BEQ r,r, BGEZ $0 and BLEZ $0 are always taken."""
    return ((i.op == OP_BEQ and i.rs == i.rt) or (i.op == OP_REGIMM and i.rt == RI_BGEZ and
                                                   i.rs == R_ZERO) or
            (i.op == OP_BLEZ and i.rs == R_ZERO))


def is_move(i):
    """`move rd, rs`: OR or ADDU of a register with $0 (rs is the source)."""
    return (i.op == OP_SPECIAL and i.funct in (FN_ADDU, FN_OR) and i.rt == R_ZERO and
            i.rs != R_ZERO)


def written_reg(i):
    """The general register an instruction writes (0 for none)."""
    if i.kind is None:
        return 0
    if i.op == OP_SPECIAL:
        if i.funct in SPECIAL_ALU and i.funct not in MOVES_TO_HILO | MULDIV:
            return i.rd
        return i.rd if i.funct == FN_JALR else 0
    if i.op in IMM_ALU or i.op in LOADS or (i.op == OP_COP0 and i.rs == COP_MF) or (
            i.op == OP_COP2 and i.rs in (COP_MF, COP_CF)):
        return i.rt
    if i.op == OP_JAL or (i.op == OP_REGIMM and i.kind == "call_branch"):
        return R_RA
    return 0


def reads_of(i):
    """The general registers an instruction reads (an empty set for $0 alone)."""
    regs = set()
    if i.op == OP_SPECIAL:
        f = i.funct
        if f in SHIFTS_BY_SA:
            regs = {i.rt}
        elif f in (FN_JR, FN_JALR) or f in MOVES_TO_HILO:
            regs = {i.rs}
        elif f in SPECIAL_TWO_SOURCES:
            regs = {i.rs, i.rt}
    elif i.op == OP_REGIMM or i.op in BRANCHES_ON_ONE or i.op in IMM_ALU - {OP_LUI}:
        regs = {i.rs}
    elif i.op in BRANCHES_ON_TWO or i.op in STORES:
        regs = {i.rs, i.rt}
    elif i.op in LOADS:
        regs = {i.rs, i.rt} if i.op in MERGING_LOADS else {i.rs}
    elif (i.op == OP_COP0 and i.rs == COP_MT) or (i.op == OP_COP2 and i.rs in (COP_MT, COP_CT)):
        regs = {i.rt}
    elif i.op in (OP_LWC2, OP_SWC2):
        regs = {i.rs}
    return regs - {0}


class RegisterJump:
    """One JR or JALR and what the generator made of it."""

    def __init__(self, phys, window, insn, kind, detail="", targets=()):
        self.phys = phys
        self.window = window
        self.insn = insn
        self.kind = kind  # return, table, call, pointer, constant or unresolved
        self.detail = detail
        self.targets = tuple(targets)

    @property
    def resolved(self):
        return self.kind != "unresolved"

    def line(self):
        mnemonic = "%s %s" % ("jalr" if self.insn.funct == FN_JALR else "jr",
                              REGISTER_NAMES[self.insn.rs])
        text = "0x%08X %-8s %-10s %s" % (self.window.run(self.phys), mnemonic, self.kind,
                                         self.detail)
        return text.rstrip()


class Function:
    def __init__(self, entry, window, end):
        self.entry = entry
        self.window = window
        self.end = end  # region end: the next function's entry or the window's end
        self.roots = {entry}
        self.body = []  # addresses emitted as standalone instructions, sorted
        self.calls = set()  # targets of calls and tail calls (jumps out of the region)
        self.outside = set()  # branch and jump-table targets outside the region
        self.table_targets = set()  # jump-table targets inside the region
        self.return_points = set()
        self.landings = set()  # where a transfer in a delay slot leaves control, inside the region
        self.register_jumps = []
        self.unsupported = False  # the entry itself cannot be translated

    def local(self, phys):
        return self.entry <= phys < self.end



def backwards(image, func, before):
    """(address, insn) of the instructions before `before`, nearest first, in address order
    and inside the function, as far as a switch's shape reaches."""
    a = before - 4
    lowest = max(func.entry, before - 4 * SHAPE_REACH)
    while a >= lowest:
        i = image.insn(a)
        if i is None:
            return
        yield a, i
        a -= 4


def find_def(image, func, before, reg):
    """The nearest instruction before `before` that writes `reg`: (address, insn), or None."""
    for a, i in backwards(image, func, before):
        if written_reg(i) == reg:
            return a, i
    return None


def constant_of(image, func, at, reg):
    """The value a register holds at `at` when lui/addiu/ori built it, else None."""
    d = find_def(image, func, at, reg)
    if d is None:
        return None
    a, i = d
    if i.op == OP_LUI:
        return i.imm << 16
    if i.op in (OP_ADDIU, OP_ORI):
        if i.rs == R_ZERO:
            return i.simm & 0xFFFFFFFF if i.op == OP_ADDIU else i.imm
        hi = constant_of(image, func, a, i.rs)
        if hi is None:
            return None
        return (hi + i.simm) & 0xFFFFFFFF if i.op == OP_ADDIU else hi | i.imm
    return None


def table_load(image, func, at, reg):
    """When `reg` at `at` was loaded from base + index * 4 (lw after sll 2 and addu):
    (base or None, index register, address of the sll). Else None."""
    d = find_def(image, func, at, reg)
    if d is None or d[1].op != OP_LW:
        return None
    lw_at, lw = d
    d = find_def(image, func, lw_at, lw.rs)
    if d is None or d[1].op != OP_SPECIAL or d[1].funct != FN_ADDU:
        return None
    add_at, add = d
    for scaled, other in ((add.rs, add.rt), (add.rt, add.rs)):
        s = find_def(image, func, add_at, scaled)
        if s is None or s[1].op != OP_SPECIAL or s[1].funct != FN_SLL or s[1].sa != 2:
            continue
        base = constant_of(image, func, add_at, other)
        if base is not None:
            base = (base + lw.simm) & 0xFFFFFFFF
        return base, s[1].rt, s[0]
    return None


def table_bound(image, func, at, index):
    """The number of entries a bounds check allows the index before `at`: sltiu c, index, n
    (or sltu c, index, r with r a constant) ahead of the beqz/bnez on c. None when absent."""
    for a, i in backwards(image, func, at):
        if i.op == OP_SLTIU and i.rs == index:
            return i.simm & 0xFFFFFFFF
        if i.op == OP_SPECIAL and i.funct == FN_SLTU and i.rs == index:
            return constant_of(image, func, a, i.rt)
        if written_reg(i) == index:
            return None  # the index was computed here: its bound is not in sight
    return None


def classify_register_jump(image, desc, func, a, i):
    """Works out where a JR/JALR goes. Returns a RegisterJump; jump-table targets are in it."""
    w = func.window
    if i.rs == R_RA and i.funct == FN_JR:
        return RegisterJump(a, w, i, "return")
    value = 0 if i.rs == R_ZERO else constant_of(image, func, a, i.rs)
    if value is not None:
        # lui/addiu straight before the jump: a call or jump to a known place (0 ends a run).
        return RegisterJump(a, w, i, "constant", "to 0x%08X" % value,
                            [value & PHYS] if value else [])
    if i.funct == FN_JALR:
        return RegisterJump(a, w, i, "call", "callee found by dispatch (a code pointer)")
    slot = image.insn(a + 4)
    if slot is not None and slot.kind == "rfe":
        return RegisterJump(a, w, i, "return", "from an exception (RFE in the delay slot)")
    shape = table_load(image, func, a, i.rs)
    if shape is None:
        d = find_def(image, func, a, i.rs)
        while d is not None and is_move(d[1]):
            d = find_def(image, func, d[0], d[1].rs)
        if d is None or d[1].op == OP_LW:
            # Loaded from a structure or handed in by the caller: a tail call through a code
            # pointer, whose target the dispatcher finds among the entries.
            return RegisterJump(a, w, i, "pointer", "tail call through a code pointer")
        if d[1].op == OP_COP0 and d[1].rs == COP_MF and d[1].rd == CP0_EPC:
            return RegisterJump(a, w, i, "return", "from an exception, to EPC")
        return RegisterJump(a, w, i, "unresolved",
                            "value computed at 0x%08X in a shape the generator does not follow"
                            % w.run(d[0]))
    base, index, sll_at = shape
    if base is None:
        return RegisterJump(a, w, i, "unresolved", "table address not built by lui/addiu")
    count = table_bound(image, func, sll_at, index)
    first = image.word_at_run(base & PHYS)
    if count is None:
        # No bounds check: an array of code pointers (a tail call through one) when it starts
        # with a function's address outside this one; a switch whose size is unknown else.
        if first is not None and not func.local(first & PHYS) and first & 0xE0000000 in SEGMENTS:
            return RegisterJump(a, w, i, "pointer",
                                "tail call through the code pointers at 0x%08X" % base)
        return RegisterJump(a, w, i, "unresolved", "table at 0x%08X without a bounds check"
                            % base)
    if count == 0 or count > 0x4000:
        return RegisterJump(a, w, i, "unresolved", "table at 0x%08X bounded to %d entries"
                            % (base, count))
    targets = []
    for n in range(count):
        word = image.word_at_run((base & PHYS) + 4 * n)
        if word is None:
            return RegisterJump(a, w, i, "unresolved", "table at 0x%08X (%d entries) is not in "
                                "the image" % (base, count))
        t = word & PHYS
        if word & 3 or desc.window_of(t) is None:
            return RegisterJump(a, w, i, "unresolved", "table at 0x%08X entry %d (0x%08X) is "
                                "not code" % (base, n, word))
        targets.append(t)
    return RegisterJump(a, w, i, "table", "%d entries at 0x%08X, %d targets"
                        % (count, base, len(set(targets))), sorted(set(targets)))


def slot_landings(image, func, a, i):
    """Where control goes on after the transfer i at `a` when its delay slot holds a transfer
    too, as far as the code says: the second one's target, and the address after each place the
    first one can go (the second's delay slot). The dispatcher continues there."""
    d = image.insn(a + 4)
    if d is None or not is_transfer(d.kind) or d.kind in ("jal", "jalr"):
        return set()  # nothing, or a call in the slot: that gives up
    found = set()
    if d.kind in ("branch", "call_branch"):
        found.add(branch_target(d, a + 4))
    elif d.kind == "j":
        found.add(jump_target(d, func.window.run(a + 4)) & PHYS)
    if i.kind in ("branch", "call_branch"):
        found.add((branch_target(i, a) + 4) & PHYS)
        if not is_unconditional(i):
            found.add(a + 12)
    elif i.kind in ("j", "jal"):
        found.add((jump_target(i, func.window.run(a)) + 4) & PHYS)
    return found


def walk(func, image, desc):
    """Follows the function's code from its roots inside its region."""
    seen = set()
    work = sorted(func.roots)
    func.register_jumps = []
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
            for t in slot_landings(image, func, a, i):
                if func.local(t):
                    func.landings.add(t)
                    work.append(t)
                else:
                    func.outside.add(t)
            if k == "branch" or k == "call_branch":
                t = branch_target(i, a)
                if k == "call_branch":
                    func.calls.add(t)
                    func.return_points.add(a + 8)
                elif func.local(t):
                    work.append(t)
                else:
                    func.outside.add(t)
                if k == "branch" and is_unconditional(i):
                    break  # what follows the delay slot is reached, if at all, from elsewhere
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
            elif k in ("jr", "jalr"):
                rj = classify_register_jump(image, desc, func, a, i)
                func.register_jumps.append(rj)
                for t in rj.targets:
                    if rj.kind == "constant":
                        func.calls.add(t)
                    elif func.local(t):
                        func.table_targets.add(t)
                        work.append(t)
                    else:
                        func.outside.add(t)
                if k == "jalr":
                    func.return_points.add(a + 8)
                    work.append(a + 8)
            break
    func.body = sorted(seen)


def address_constants(func, image):
    """Addresses the function builds with lui followed by addiu/ori (a callback handed to a
    call), followed straight through its code and delay slots. An address the code then loads
    or stores through is data (a constant pool), not code."""
    found, data = set(), set()
    hi, built = {}, {}
    last = None
    for a in sorted(code_words(func, image)):
        if last is None or a != last + 4:
            hi, built = {}, {}
        last = a
        i = image.insn(a)
        if (i.op in LOADS or i.op in STORES) and i.rs in built:
            data.add(built[i.rs])
        r = written_reg(i)
        if i.op == OP_LUI:
            hi[i.rt] = i.imm << 16
            built.pop(i.rt, None)
            continue
        if i.op in (OP_ADDIU, OP_ORI) and i.rs in hi:
            value = (hi[i.rs] + i.simm) & 0xFFFFFFFF if i.op == OP_ADDIU else hi[i.rs] | i.imm
            found.add(value)
            hi.pop(r, None)
            built[r] = value
            continue
        if r:
            hi.pop(r, None)
            built.pop(r, None)
    return found - data


def code_words(func, image):
    """Every address the function's code occupies: its instructions and their delay slots."""
    words = set(func.body)
    for a in func.body:
        if is_transfer(image.insn(a).kind):
            words.add(a + 4)
    return words


class Owners:
    """Finds the function whose region holds an address (regions are per window and sorted)."""

    def __init__(self, funcs):
        self.by_window = {}
        for f in funcs.values():
            self.by_window.setdefault(f.window.name, []).append(f)
        for fs in self.by_window.values():
            fs.sort(key=lambda f: f.entry)
        self.starts = {n: [f.entry for f in fs] for n, fs in self.by_window.items()}

    def of(self, window, phys):
        fs = self.by_window.get(window.name)
        if not fs:
            return None
        n = bisect.bisect_right(self.starts[window.name], phys) - 1
        if n >= 0 and fs[n].local(phys):
            return fs[n]
        return None


def settle(image, desc, entries, extra_labels):
    """Walks functions from the entries until their targets and labels stop changing."""
    labels = {}
    for _ in range(MAX_ROUNDS):
        funcs = build_functions(image, desc, entries, labels)
        owners = Owners(funcs)
        # Targets reached from another function become labels of the function whose region
        # holds them, or new functions where no region does; return points become labels.
        new_entries = set(entries)
        new_labels = {}
        for f in funcs.values():
            for t in f.calls:
                if desc.window_of(t) is not None and not t & 3:
                    new_entries.add(t)
            for t in f.outside | f.return_points | f.table_targets | f.landings:
                w = desc.window_of(t)
                owner = f if f.local(t) else (owners.of(w, t) if w else None)
                if owner is None:
                    if t not in f.return_points and w is not None and not t & 3:
                        new_entries.add(t)
                elif t != owner.entry:
                    new_labels.setdefault(owner.entry, set()).add(t)
        for t in extra_labels:
            owner = owners.of(desc.window_of(t), t)
            if owner is not None and t != owner.entry and t in set(owner.body):
                new_labels.setdefault(owner.entry, set()).add(t)
        if new_entries == entries and new_labels == labels:
            return funcs, labels, entries
        entries, labels = new_entries, new_labels
    raise GenError("function discovery did not settle")


def pointer_candidates(image, desc, funcs):
    """Aligned data words holding a KSEG0/KSEG1 address (data: not a word of walked code), and
    the address constants the code builds. Returns {target phys: where it was found}."""
    code_offsets = set()
    for f in funcs.values():
        for a in code_words(f, image):
            code_offsets.add(f.window.offset(a))
    found = {}
    data = image.data
    for off in range(0, len(data) - 3, 4):
        if off in code_offsets:
            continue
        word = struct.unpack_from("<I", data, off)[0]
        if word & 0xE0000000 in SEGMENTS and not word & 3:
            found.setdefault(word & PHYS, "data at ROM offset 0x%X" % off)
    kernel = desc.kernel_window()
    for f in funcs.values():
        for value in address_constants(f, image):
            if value & 3:
                continue
            # A kernel that runs in KUSEG is reached through its KUSEG addresses.
            if value & 0xE0000000 in SEGMENTS or (kernel is not None and kernel.run_segment == 0
                                                  and kernel.contains(value)):
                found.setdefault(value & PHYS, "address built in 0x%08X" % f.window.run(f.entry))
    return found


def kernel_segment(image, desc, funcs):
    """The segment the kernel's RAM routines run in, from the addresses of them the code builds:
    a kernel linked at KUSEG addresses is entered through those, and its jumps and return
    addresses stay in KUSEG as they do on the console. KSEG0 unless KUSEG addresses are the
    more common (or the only) ones."""
    kernel = desc.kernel_window()
    counts = {0: 0, KSEG0: 0}
    for f in funcs.values():
        for value in address_constants(f, image):
            segment = value & 0xE0000000
            if segment in counts and not value & 3 and kernel.contains(value & PHYS):
                counts[segment] += 1
    return 0 if counts[0] > counts[KSEG0] else KSEG0


def code_pointers(image, desc, funcs, excluded_seen):
    """Splits the candidates into new entries (starting code in the gaps between the walked
    functions of a window) and labels (inside a walked function)."""
    extent = {}
    body_of = {}
    for f in funcs.values():
        if f.body:
            lo, hi = extent.get(f.window.name, (f.body[0], f.body[-1]))
            extent[f.window.name] = (min(lo, f.body[0]), max(hi, f.body[-1]))
        for a in f.body:
            body_of[a] = f
    entries, labels = set(), set()
    for t, where in pointer_candidates(image, desc, funcs).items():
        w = desc.window_of(t)
        if w is None or w.name not in extent:
            continue
        lo, hi = extent[w.name]
        if not lo <= t <= hi:
            continue
        if t in desc.pointer_exclude:
            excluded_seen.add(t)
            continue
        owner = body_of.get(t)
        if owner is not None:
            if t != owner.entry:
                labels.add(t)
            continue
        if starts_function(image, t):
            entries.add(t)
    return entries, labels


def starts_function(image, t):
    """Code can start a function at t: an instruction that is not padding, after zero padding
    or after the last jump of a function (J, JR or an unconditional branch back into its loop,
    and its delay slot)."""
    i = image.insn(t)
    if i is None or i.kind is None or i.word == 0:
        return False
    before = image.insn(t - 8)
    return image.word_at_run(t - 4) == 0 or (before is not None and (
        before.kind in ("j", "jr") or (before.kind == "branch" and is_unconditional(before))))


def exception_vector_role(image, desc, funcs):
    """'label' when the ROM exception vector lies inside a walked function, 'entry' when code
    starts there (after zero padding or a function's last jump and its delay slot), else None."""
    vec = ROM_EXCEPTION_VECTOR & PHYS
    for f in funcs.values():
        if f.entry == vec:
            return "entry"
        if f.local(vec) and vec in set(f.body):
            return "label"
    return "entry" if starts_function(image, vec) else None


def discover(image, desc):
    entries = set()

    def add_entry(phys):
        phys &= PHYS
        if desc.window_of(phys) is not None and not phys & 3:
            entries.add(phys)

    for s in desc.seeds:
        add_entry(s)
    for address, count in desc.call_tables:
        read = 0
        for n in range(count):
            word = image.word_at_run((address & PHYS) + 4 * n)
            if word is not None and desc.window_of(word & PHYS) is not None and not word & 3:
                add_entry(word)
                read += 1
        if not read:
            desc.warnings.append("call table at 0x%08X: none of its %d words is the address of "
                                 "code in a window; it added nothing" % (address, count))
    extra_labels = set()
    excluded_seen = set()
    vec = ROM_EXCEPTION_VECTOR & PHYS
    kernel = desc.kernel_window()
    for _ in range(MAX_ROUNDS):
        funcs, labels, entries = settle(image, desc, entries, extra_labels)
        if kernel is not None and desc.kernel_segment is None:
            kernel.run_segment = kernel_segment(image, desc, funcs)
        new_entries, new_labels = code_pointers(image, desc, funcs, excluded_seen)
        role = exception_vector_role(image, desc, funcs) if desc.window_of(vec) else "absent"
        if role == "entry":
            new_entries.add(vec)
        elif role == "label":
            new_labels.add(vec)
        if new_entries <= entries and new_labels <= extra_labels:
            if role is None:  # "absent": a unit of RAM code only, without the ROM
                desc.warnings.append("no code at the ROM exception vector 0x%08X: it gets no "
                                     "dispatch row" % ROM_EXCEPTION_VECTOR)
            break
        entries = entries | new_entries
        extra_labels = extra_labels | new_labels
    else:
        raise GenError("code-pointer discovery did not settle")
    for t in sorted(set(desc.pointer_exclude) - excluded_seen):
        desc.warnings.append("pointer_exclude 0x%08X matched no code pointer candidate; it "
                             "excluded nothing" % desc.pointer_exclude[t])
    # A label whose code cannot be translated has nothing to resume at.
    final_labels = {}
    for entry, ls in labels.items():
        body = set(funcs[entry].body)
        keep = {l for l in ls if l in body}
        if keep:
            final_labels[entry] = keep
    return funcs, final_labels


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
            walk(f, image, desc)
            funcs[e] = f
    return funcs

# ---------------------------------------------------------------------------------------------
# Emission


def hx(v):
    return "0x%08X" % (v & 0xFFFFFFFF)


# Lines that neither read nor change the clock, the load-delay record or memory: register
# arithmetic, a branch's condition or a jump's target, a plain block opening.
PURE_LINE = re.compile(r"^\s*(?:\{|(?:const int )?taken = [^;]*;|const uint32_t target = [^;]*;|"
                       r"(?:cpu->gpr\[\d+\]|cpu->hi|cpu->lo) = [^;]*;)$")


def is_pure(line):
    return bool(PURE_LINE.match(line)) and "psx_" not in line and "(cpu," not in line


def merged_steps(masks, indent, reg):
    """The steps of a run of instructions with only pure lines between them, made at the first:
    psx_cyc_steps makes three or more when it can, else the rest follow one by one (two plain
    steps cost less than its entry tests)."""
    if len(masks) <= 2:
        return "\n".join("%spsx_cyc_step(cpu, %s);" % (indent, hx(m)) for m in masks)
    rest = [m & ~1 for m in masks[1:]]
    lead = 0
    for m in rest[:-1]:
        lead |= m
    union = lead | rest[-1]
    # How many of steps 2..k absorb into reg's credit: up to the first that reads reg.
    span = len(rest)
    if reg is not None:
        for n, m in enumerate(rest):
            if m >> reg & 1:
                span = n + 1
                break
    return ("%sif (!psx_cyc_steps(cpu, %d, %s, %s, %s, %s, %d))\n%s    psx_cyc_steps_each(cpu, %d, %s);"
            % (indent, len(masks), hx(masks[0]), hx(lead), hx(union),
               "0x100" if reg is None else str(reg), span, indent, len(rest),
               ", ".join(hx(m) for m in masks[1:])))


def merge_steps(code, label_emits):
    """Each run of steps that only pure lines separate becomes one merged step at the place of
    the first: the steps read no register and the pure lines no timing, so the order between
    them is free. A run ends at anything else, and at a label that emits code (a goto target or
    a fetch). Right after a load, the load's destination is the register the run's credits are
    expected in."""
    out = []
    run = None  # [index in out, masks, indent, reg]
    after_load = None

    def close():
        if run is not None:
            out[run[0]] = merged_steps(run[1], run[2], run[3])

    for line in code:
        if isinstance(line, tuple) and line[0] == "step":
            if run is None:
                run = [len(out), [], line[2], after_load]
                out.append(None)
            run[1].append(line[1])
            continue
        if isinstance(line, tuple) and line[0] == "loaded":
            close()
            run = None
            after_load = line[1]
            continue
        if isinstance(line, tuple) and not label_emits(line[1]):
            out.append(line)
            continue
        if not isinstance(line, tuple) and is_pure(line):
            out.append(line)
            continue
        close()
        run = None
        after_load = None
        out.append(line)
    close()
    return out


BRANCH_OPEN = re.compile(r"^        const int taken = ([^;]*);$")


def flatten_branches(code):
    """A conditional branch's block opens with its condition and runs its delay slot before the
    test of the condition: the condition goes to the function's `taken` and the slot to the top
    level, so that a timed run may take in the branch and its slot. The block opens again at the
    test. Returns the lines and whether any branch was flattened."""
    out, n, any_ = [], 0, False
    while n < len(code):
        line = code[n]
        m = BRANCH_OPEN.match(code[n + 1]) if line == "    {" and n + 1 < len(code) \
            and isinstance(code[n + 1], str) else None
        if not m:
            out.append(line)
            n += 1
            continue
        any_ = True
        out.append("    taken = %s;" % m.group(1))
        n += 2
        while code[n] != "        if (taken) {":
            line = code[n]
            if isinstance(line, tuple):
                out.append(line[:2] + (line[2][4:],) if len(line) > 2 else line)
            else:
                out.append(line[4:] if line.startswith("        ") else line)
            n += 1
        out.append("    {")
    return out, any_


# A timed run's instructions, as plain() and load() write them at a function's top level.
RUN_LOAD = re.compile(r"^        (cpu->gpr\[\d+\] = (?:\(uint32_t\)\(int32_t\)\(int(?:8|16)_t\))?"
                      r"|\(void\))psx_gen_load_(word|half|byte)\(cpu, address, \d+, 0x[0-9A-F]+"
                      r"(?:, 0x[0-9A-F]+)?\);$")
RUN_STORE = re.compile(r"^    psx_gen_store_(word|half|byte)\(cpu, (.+), (cpu->gpr\[\d+\]), "
                       r"(0x[0-9A-F]+)\);$")
RUN_MULT = re.compile(r"^    (?:psx_gen_mult|\w+_multu)\(cpu, cpu->gpr\[\d+\], cpu->gpr\[\d+\]\);$")
RUN_WIDTH = {"word": 4, "half": 2, "byte": 1}
RUN_FETCH = re.compile(r"^    psx_icache_fetch\(cpu, 0x[0-9A-F]+\);$")
RUN_MF = re.compile(r"^    (cpu->gpr\[\d+\] = |\(void\))psx_gen_mf(hi|lo)\(cpu\);$")


def run_item(code, n):
    """What code[n] is inside a timed run, and how many entries it spans: ("step"), ("label"),
    ("loaded"), ("pure"), ("fetch"), ("load", width), ("store", match), ("mult"), ("mf", match),
    or None where a run ends."""
    line = code[n]
    if isinstance(line, tuple):
        return (line[0],), 1
    if line == "    {" and n + 4 < len(code) and isinstance(code[n + 4], tuple) \
            and code[n + 4][0] == "loaded" and code[n + 3] == "    }" \
            and code[n + 1].startswith("        const uint32_t address = "):
        m = RUN_LOAD.match(code[n + 2])
        if m:
            return ("load", RUN_WIDTH[m.group(2)]), 4
        return None, 0
    m = RUN_STORE.match(line)
    if m:
        return ("store", m), 1
    if RUN_MULT.match(line):
        return ("mult",), 1
    m = RUN_MF.match(line)
    if m:
        return ("mf", m), 1
    if RUN_FETCH.match(line):
        return ("fetch",), 1
    if line.strip() != "{" and is_pure(line):
        return ("pure",), 1
    return None, 0


def run_extent(code, start, label_emits):
    """The entries of the timed run that may start at code[start] (a label that emits code only
    as its first entry), and how many steps they make."""
    n, steps = start, 0
    while n < len(code):
        kind, span = run_item(code, n)
        if kind is None:
            break
        if kind[0] == "label" and n > start and label_emits(code[n][1]):
            break
        if kind[0] == "step" or kind[0] == "load":
            steps += 1
        n += span
    return n, steps


def timed_run(code, start, end, label_emits, tag, around=None):
    """Both copies of one timed run (see core/cpu/generated_runs.h): the replay, which leaves at a
    load, store or multiply/divide read it cannot make as the timed pass did, and the exact steps
    with the snapshots a replay leaves by. A run that starts at a label and ends in the slot of
    a branch back to it replays again from the branch when it may; `around` (see held_arounds)
    the stretches its passes may go on held through when the loop falls out. Returns the lines
    and the number of snapshots."""
    run, snaps = "s_run%d" % tag, "s_snaps%d" % tag
    fast = ["    if (!psx_gen_run_replay(cpu, &%s)) goto R%d_slow;" % (run, tag)]
    slow = ["R%d_slow:" % tag, "    psx_gen_run_open(cpu, &%s, &rec);" % run]
    n = start
    lead = []
    if isinstance(code[n], tuple) and code[n][0] == "label" and label_emits(code[n][1]):
        lead = [code[n]]  # the label and its fetch stay in front of both copies
        n += 1
    loops = bool(lead) and code[end:end + 2] == ["    {", "        if (taken) {"] \
        and end + 3 < len(code) and code[end + 3] == "            goto L_%08X;" % lead[0][1]
    # The branch's check point when not taken, for a held pass to make on its own clock.
    out = loops and end + 6 < len(code) and code[end + 4] == "        }" \
        and isinstance(code[end + 5], str) and bool(NOT_TAKEN_CHECK.match(code[end + 5])) \
        and code[end + 6] == "    }"
    held = "0"
    take = None
    # A held pass's multiply/divide reads: each may stall it.
    reads = sum(1 for line in code[n:end] if isinstance(line, str) and RUN_MF.match(line))
    # Whether a pass folds the clock before its check point: at those reads or a byte load.
    folds = int(reads > 0 or any(run_item(code, m)[0] == ("load", 1) for m in range(n, end)))
    # Whether it uses the multiply/divide unit, whose state a held pass then keeps in its clock.
    unit = int(any(isinstance(line, str) and (RUN_MULT.match(line) or "cpu->hi" in line
                                              or "cpu->lo" in line) for line in code[n:end]))
    if loops:
        held = "&held%d" % tag
        # The hold is taken at the entry when it may be, so that the first pass runs held.
        take = ("    if (psx_gen_hold_take(cpu, &%s, %s) && "
                "psx_gen_held_enter(&clk%d, %s, cpu, &%s, %s, %d, %d)) goto R%d_in;"
                % (run, held, tag, held, run, STALLS, folds, unit, tag))
        # Whether a pass stores: only then does the hold test the stores' switches.
        stores = int(any(isinstance(line, str) and RUN_STORE.match(line) for line in code[n:end]))
        fast += ["    psx_gen_hold_open(%s, %d);" % (held, stores), take, "R%d_fast:" % tag]
    k = 0
    charged = "0"  # the cycles a replay has charged so far, at its multiply/divide reads

    def leave(ind):
        close = ["%s    psx_gen_hold_close(%s);" % (ind, held)] if loops else []
        return (["%sif (!%%s) {" % ind,
                 "%s    psx_gen_run_bail(cpu, &%s[%d], %s, &rec);" % (ind, snaps, k, charged)]
                + close + ["%s    goto R%d_p%d;" % (ind, tag, k), "%s}" % ind])

    def point():
        slow.append("R%d_p%d:" % (tag, k))
        slow.append("    psx_gen_run_snap(cpu, &rec, &%s[%d]);" % (snaps, k))

    while n < end:
        kind, span = run_item(code, n)
        after = run_item(code, n + 1)[0] if kind[0] == "step" and n + 1 < end else None
        if after is not None and after[0] == "store":
            m = after[1]
            width = RUN_WIDTH[m.group(1)]
            point()
            slow += [code[n], code[n + 1]]
            test = "psx_gen_run_store(cpu, %s, %s, %d, %s, %s)" % (m.group(2), m.group(3), width,
                                                                    m.group(4), held)
            body = leave("    ")
            body[0] = body[0] % test
            fast += body
            k += 1
            n += 2
            continue
        if after is not None and after[0] == "mult":
            slow.append(code[n])
            slow.append("    psx_gen_run_snap(cpu, &rec, &%s[%d]);" % (snaps, k))
            slow.append(code[n + 1])
            fast.append(code[n + 1])
            owed = "%s[%d].cycles" % (snaps, k)
            if charged != "0":
                owed = "(%s - %s)" % (owed, charged)
            fast.append("    cpu->muldiv_ready_cycle += %s;" % owed)
            k += 1
            n += 2
            continue
        if after is not None and after[0] == "mf":
            m = after[1]
            read = "%scpu->%s;" % (m.group(1), m.group(2))
            if m.group(1) == "(void)":
                read = None  # the stall is all that the read makes
            slow.append(code[n])
            point()
            slow.append("    psx_gen_run_stall_timed(cpu, &rec, &%s[%d]);" % (snaps, k))
            body = leave("    ")
            body[0] = body[0] % ("psx_gen_run_stall(cpu, &%s[%d], %s)" % (snaps, k, charged))
            fast += body
            if read:
                slow.append("    " + read)
                fast.append("    " + read)
            charged = "%s[%d].cycles" % (snaps, k)
            k += 1
            n += 2
            continue
        if kind[0] == "load" and kind[1] == 1:
            # A byte load folds the clock as it reads: the replay folds what it owes with the
            # load's own cycles, which the timed pass noted at its point.
            point()
            address, load = code[n + 1], code[n + 2]
            note = "        psx_gen_run_note_byte(cpu, &rec, &%s[%d], address);" % (snaps, k)
            slow += [code[n], address, note, load,
                     "        psx_gen_run_byte_timed(&rec, &%s[%d]);" % (snaps, k), code[n + 3],
                     code[n + 4]]
            body = leave("        ")
            body[0] = body[0] % ("psx_gen_run_load_byte(address, &%s[%d], %s)"
                                 % (snaps, k, charged))
            fast += ["    {", address] + body
            m = RUN_LOAD.match(load)
            if m.group(1) != "(void)":
                fast.append("        %spsx_gen_run_read_byte(address);" % m.group(1))
            fast.append("    }")
            charged = "(%s[%d].cycles + %s[%d].load)" % (snaps, k, snaps, k)
            k += 1
            n += span
            continue
        if kind[0] == "load":
            width = kind[1]
            point()
            address, load = code[n + 1], code[n + 2]
            slow += [code[n], address, "        psx_gen_run_note_load(&rec, address, %d);" % width,
                     load, code[n + 3], code[n + 4]]
            body = leave("        ")
            body[0] = body[0] % ("psx_gen_run_ram(address, %d, %s)" % (width, held))
            fast += ["    {", address] + body
            m = RUN_LOAD.match(load)
            if m.group(1) != "(void)":
                fast.append("        %spsx_gen_run_read_%s(address);" % (m.group(1), m.group(2)))
            fast.append("    }")
            k += 1
            n += span
            continue
        slow.append(code[n])
        if kind[0] in ("pure", "mult"):
            fast.append(code[n])
        n += span
    if loops:
        body = fast[fast.index("R%d_fast:" % tag) + 1:]
        fast.append("    psx_gen_run_done(cpu, &%s, %s);" % (run, charged))
        clock = "&clk%d" % tag
        fast += ["    if (taken && psx_gen_run_again(cpu, &%s, %s)) {" % (run, held),
                 "        if (psx_gen_held_enter(%s, %s, cpu, &%s, %s, %d, %d)) goto R%d_in;"
                 % (clock, held, run, STALLS, folds, unit, tag),
                 "        goto R%d_fast;" % tag, "    }",
                 "    psx_gen_hold_close(%s);" % held, "    goto R%d_end;" % tag]
        # What a hold works out once, at its entry, for its passes.
        passes, setup = held_pass(body, tag, unit)
        # The most a pass's reads stall: a read of a multiply in the pass waits at most the
        # multiply's latency, any other the division's.
        timed = sum(1 for line in setup if "psx_gen_held_waits_kept(" in line)
        stalls = " + ".join(["PSX_MULT_LATENCY_MOST"] * timed
                            + ["PSX_GEN_STALL_MOST"] * (reads - timed)) or "0"
        take = take.replace(STALLS, stalls)
        fast = [line.replace(STALLS, stalls) for line in fast]
        setup.append("    psx_gen_held_rest(%s, &%s, %s);" % (held, run, charged))
        fast += ["R%d_in:" % tag] + setup + ["R%d_held:" % tag] + passes
        # Only a pass that folds nothing before its check point may be entered with no test.
        around = around if out and not folds else None
        if out:
            # Not taken, the branch's check point is the same quiet check on the same clock.
            fast += ["    if (psx_gen_held_again_rest(%s, %s, %d)) {" % (clock, held, folds),
                     "        if (taken) goto R%d_held;" % tag]
            if around:
                fast.append(held_around_test(tag, around))
            fast += ["        psx_gen_held_leave(cpu, %s, %s, %d);" % (clock, held, unit),
                     "        psx_gen_hold_close(%s);" % held, "        goto R%d_out;" % tag, "    }"]
        else:
            fast += ["    psx_gen_held_done_rest(%s, %s);" % (clock, held),
                     "    if (taken && psx_gen_held_again(%s, %s, %d)) goto R%d_held;"
                     % (clock, held, folds, tag)]
        fast += ["    psx_gen_held_leave(cpu, %s, %s, %d);" % (clock, held, unit),
                 "    psx_gen_hold_close(%s);" % held, "    goto R%d_end;" % tag]
        if around:
            # A pass with no way out before its check point folds the batch the stretches
            # around leave it at once when that check point is a sure one.
            fold = not any("psx_gen_held_leave(" in line for line in passes)
            fast += held_around(tag, around, unit, fold)
        fast = registers_in_locals(fast, take, "R%d_" % tag)
    else:
        fast.append("    psx_gen_run_done(cpu, &%s, %s);" % (run, charged))
        fast.append("    goto R%d_end;" % tag)
    slow.append("    psx_gen_run_close(cpu, &%s, &rec);" % run)
    slow.append("R%d_end:;" % tag)
    return lead + fast + slow_steps(slow), k, "held%d" % tag if loops else None, out


HELD_MULT = re.compile(r"^    (psx_gen_mult|\w+_multu)\(cpu, (cpu->gpr\[\d+\]), "
                       r"(cpu->gpr\[\d+\])\);$")


HELD_RAM = re.compile(r"psx_gen_run_ram\((address, \d+), &held\d+\)")
HELD_STORE = re.compile(r"psx_gen_run_store\(cpu, (.+, &held\d+)\)")
HELD_UNIT_WRITE = re.compile(r"^(\s*)cpu->(hi|lo) = (.*);$")
HELD_UNIT_READ = re.compile(r"cpu->(hi|lo)\b")


# Where a held loop's entries name the most its reads stall, until its passes are known.
STALLS = "@stalls@"


def held_pass(body, tag, unit):
    """The passes of a looping replay after its hold came on: the same lines on the local clock,
    with the multiply/divide unit's results and ready time in it too (see psx_gen_held_enter),
    which is written back before a leave; its loads and stores know the hold is on."""
    clock = "&clk%d" % tag
    local = "clk%d." % tag
    out = []
    for line in body:
        m = HELD_MULT.match(line)
        if m:
            out.append("    psx_gen_held_mult(%s, %s, %s, %d);"
                       % (clock, m.group(2), m.group(3), 1 if m.group(1) == "psx_gen_mult" else 0))
            continue
        if "psx_gen_run_bail(" in line:
            out.append(line[:len(line) - len(line.lstrip())]
                       + "psx_gen_held_leave(cpu, %s, &held%d, %d);" % (clock, tag, unit))
            out.append(line)
            continue
        line = line.replace("psx_gen_run_stall(cpu, ", "psx_gen_held_stall(%s, " % clock) \
            .replace("psx_gen_run_load_byte(", "psx_gen_held_load_byte(%s, " % clock) \
            .replace("cpu->muldiv_ready_cycle", local + "ready")
        # HI and LO share one local (see PsxGenClock).
        line = HELD_UNIT_WRITE.sub(r"\1psx_gen_held_set_\2(%s, \3);" % clock, line)
        line = HELD_UNIT_READ.sub(r"psx_gen_held_\1(%s)" % clock, line)
        line = HELD_RAM.sub(r"psx_gen_held_ram(\1)", line)
        out.append(HELD_STORE.sub(r"psx_gen_held_store(%s, \1)" % clock, line))
    out, setup = waits_folded(out, tag)
    return taken_past_stores(out), setup


HELD_MULT_AT = re.compile(r"^    psx_gen_held_mult\((&clk\d+, .+)\);$")
HELD_READY_ADD = re.compile(r"^    clk\d+\.ready \+= (.+);$")
HELD_STALL = re.compile(r"^    if \(!psx_gen_held_stall\((&clk\d+, .+)\)\) \{$")
# What moves a held clock, or where another path joins a pass.
HELD_CLOCK_MOVES = re.compile(r"psx_gen_held_(?:load_byte|mult|done|again)\(|^\w+:")


def waits_folded(lines, tag):
    """A multiply whose read follows with nothing between that moves the clock hands the read its
    operand's top bit: the hold works out at its entry, for every top bit, the read's wait (the
    latency and the charges between them) and whether the stall that wait makes against what the
    read owes goes as timed, so that a pass's read tests one bit. Returns the pass's lines and
    the hold's entry lines."""
    out, setup = list(lines), []
    for n, line in enumerate(out):
        mult = HELD_MULT_AT.match(line) if line is not None else None
        charges = HELD_READY_ADD.match(out[n + 1]) if mult and n + 1 < len(out) else None
        if not charges:
            continue
        for m in range(n + 2, len(out)):
            stall = HELD_STALL.match(out[m])
            if stall:
                top, waits = "top%d_%d" % (tag, n), "&waits%d_%d" % (tag, n)
                clock, operands = mult.group(1).split(", ", 1)
                read = stall.group(1).split(", ", 1)[1]
                setup.append("    psx_gen_held_waits_kept(%s, &s_%s, %s, %s);"
                             % (waits, waits[1:], read, charges.group(1)))
                out[n] = "    %s = psx_gen_held_mult_top(%s, %s, %s);" % (top, clock, waits,
                                                                          operands)
                out[n + 1] = None
                out[m] = "    if (!psx_gen_held_stall_top(%s, %s, %s, %s)) {" % (clock, waits, read,
                                                                                  top)
                break
            if HELD_CLOCK_MOVES.search(out[m]):
                break
    return [line for line in out if line is not None], setup


def taken_past_stores(lines):
    """A branch's condition worked out just before a store is worked out again after it, and in
    the store's way out: a store changes no register, and held across the store the condition
    was one more value for the compiler to keep on the stack every pass."""
    out, n = [], 0
    while n < len(lines):
        line = lines[n]
        if line.startswith("    taken = ") and n + 1 < len(lines) \
                and lines[n + 1].startswith("    if (!psx_gen_held_store("):
            end = lines.index("    }", n + 1)
            out += [lines[n + 1], "    " + line] + lines[n + 2:end + 1] + [line]
            n = end + 1
            continue
        out.append(line)
        n += 1
    return out


HELD_OUT_LINK = re.compile(r"^        if \(psx_gen_run_linked\(&s_run(\d+), &s_run(\d+), (\w+)\)\) "
                           r"goto R\d+_linked;$")
RUN_DONE = re.compile(r"^    psx_gen_run_done\(cpu, &s_run(\d+), (.+)\);$")
RUN_NEXT = re.compile(r"^    if \((taken && )?psx_gen_run_(?:check_)?linked\((?:cpu, )?&s_run(\d+), "
                      r"&s_run(\d+), (\w+)\)\) goto R\d+_linked;$")
# A linked replay's lines that a held clock can make: its loads from RAM and what is pure.
AROUND_LINE = re.compile(
    r"^    \{$|^    \}$|^        \}$|^        const uint32_t address = [^;]*;$|"
    r"^        if \(!psx_gen_run_(?:load_byte\(address, &s_snaps\d+\[\d+\], [^{]+|"
    r"ram\(address, \d, 0)\)\) \{$|"
    r"^            psx_gen_run_bail\(cpu, &s_snaps\d+\[\d+\], [^;]+, &rec\);$|"
    r"^            goto R\d+_p\d+;$|"
    r"^        cpu->gpr\[\d+\] = [^;]*psx_gen_run_read_(?:byte|half|word)\(address\);$")
AROUND_RAM = re.compile(r"psx_gen_run_ram\((address, \d), 0\)")
AROUND_MOST = 8  # stretches a held loop goes on through


def around_line(line):
    if not isinstance(line, str):
        return False
    if AROUND_LINE.match(line):
        return True
    return is_pure(line) and "cpu->" not in GPR_REF.sub("", line)


def held_arounds(out):
    """The held loops whose way out links, through replays that each either link straight on or
    branch back with a check point, to the loop's own top, every line of those replays one a
    held clock can make: {loop's tag: (the link's fetch address, [(tag, lines, charged, whether
    it ends in a check point, the fetch address of its link on)])}."""
    found = {}
    linked = {}
    for n, line in enumerate(out):
        if isinstance(line, str) and re.match(r"^R\d+_linked:$", line):
            linked[int(line[1:line.index("_")])] = n
    for line in out:
        m = HELD_OUT_LINK.match(line) if isinstance(line, str) else None
        if not m or "R%s_held:" % m.group(1) not in out:
            continue
        top, pc, at, chain = int(m.group(1)), m.group(3), int(m.group(2)), []
        while at != top and len(chain) < AROUND_MOST and at in linked \
                and "R%d_held:" % at not in out and all(t != at for t, *_ in chain):
            n = linked[at] + 1
            while n < len(out) and not (isinstance(out[n], str) and RUN_DONE.match(out[n])):
                n += 1
            done = RUN_DONE.match(out[n]) if n < len(out) else None
            step = RUN_NEXT.match(out[n + 1]) if done and n + 1 < len(out) else None
            body = out[linked[at] + 1:n]
            if not step or int(done.group(1)) != at or int(step.group(2)) != at \
                    or not all(around_line(line) for line in body):
                break
            chain.append((at, body, done.group(2), bool(step.group(1)), step.group(4)))
            at = int(step.group(3))
        if at == top and chain:
            found[top] = (pc, chain)
    return found


def held_around_test(tag, around):
    """Whether a held loop falling out goes on held: every stretch on the way steady, so that the
    record it leaves is the record it found, and each linked to the next as its replay would
    find it; once found, for as long as the hold lasts."""
    pc, chain = around
    tests = ["s_run%d.steady" % t for t, *_ in chain]
    prev, at = tag, pc
    for t, _, _, _, on in chain:
        tests.append("psx_gen_run_linked(&s_run%d, &s_run%d, %s)" % (prev, t, at))
        prev, at = t, on
    tests.append("psx_gen_run_linked(&s_run%d, &s_run%d, %s)" % (prev, tag, at))
    worst = " + ".join(["(uint64_t)s_run%d.cycles" % tag] + ["s_run%d.cycles" % t
                                                             for t, *_ in chain])
    tests.append("psx_gen_held_around(&clk%d, &held%d, %s)" % (tag, tag, worst))
    return "        if (held%d.around || (%s)) goto R%d_around;" % (tag, " && ".join(tests), tag)


def held_around(tag, around, unit, fold=False):
    """The stretches a held loop goes on through back to its top, on its clock: each leaves,
    where its replay would, with the clock and the hold given back. With `fold`, the loop's
    pass is entered with the batch folded (psx_gen_held_fold_sure), or else left for its replay
    to take the hold again, so that no pass starts with a batch."""
    clock, held = "&clk%d" % tag, "&held%d" % tag
    leave = ["psx_gen_held_leave(cpu, %s, %s, %d);" % (clock, held, unit),
             "psx_gen_hold_close(%s);" % held]
    lines = ["R%d_around:" % tag]
    for t, body, charged, check, _ in around[1]:
        for line in body:
            if "psx_gen_run_bail(" in line:
                ind = line[:len(line) - len(line.lstrip())]
                lines += [ind + leave[0], line, ind + leave[1]]
                continue
            line = line.replace("psx_gen_run_load_byte(", "psx_gen_held_load_byte_short(%s, %s, "
                                % (clock, held))
            lines.append(AROUND_RAM.sub(r"psx_gen_held_ram(\1)", line))
        lines.append("    psx_gen_held_done(%s, &s_run%d, %s);" % (clock, t, charged))
        if check:
            lines += ["    if (!taken || !psx_gen_held_again(%s, %s, 0)) {" % (clock, held),
                      "        " + leave[0], "        " + leave[1], "        goto R%d_end;" % t,
                      "    }"]
    if fold:
        lines += ["    if (!psx_gen_held_fold_sure(%s)) {" % clock, "        " + leave[0],
                  "        " + leave[1], "        goto R%d_linked;" % tag, "    }"]
    lines.append("    goto R%d_held;" % tag)
    return lines


GPR_REF = re.compile(r"cpu->gpr\[(\d+)\]")
GPR_WRITE = re.compile(r"^\s*cpu->gpr\[(\d+)\] = ")
RUN_EXIT = re.compile(r"^(\s*)goto (R\d+_(?:p\d+|end|out|linked));$")
BRANCH_TO = re.compile(r"^            goto L_([0-9A-F]{8});$")
LINKED_GOTO = re.compile(r"goto R(\d+)_linked;$")
NOT_TAKEN_CHECK = re.compile(r"^        psx_gen_branch_check\(cpu, 0x[0-9A-F]+\);$")
LOCAL_GPR = re.compile(r"\brg(\d+)\b")
LOCAL_GPR_WRITE = re.compile(r"^\s*rg(\d+) = ")
LOCAL_GPR_LOAD = re.compile(r"^\s*rg(\d+) = cpu->gpr\[\1\];$")
HELD_LABEL = re.compile(r"^R(\d+)_held:$")
LINE_LABEL = re.compile(r"^(\w+):;?$")
LINE_GOTO = re.compile(r"\bgoto (\w+);")
HELD_TOP = re.compile(r"\b(top\d+_\d+) = ")
HELD_WAITS = re.compile(r"\bpsx_gen_held_waits_kept\(&(waits\d+_\d+), ")
# The lines that open and close a held loop's own function (see held_outlined).
HELD_FN_OPEN = re.compile(r"^    const int way\d+ = \[\]\(")
HELD_FN_CLOSE = re.compile(r"^    \}\(cpu, taken, clk\d+")


def local_gpr(r):
    return "rg%d" % r


HELD_STORE_AT = re.compile(r"^    if \(!psx_gen_held_store\(&clk\d+, .*, (0x[0-9A-F]{8}), "
                           r"&held\d+\)\) \{$")
HELD_AGAIN_REST = re.compile(r"^    if \(psx_gen_held_again_rest\(")


def held_stores_counted(section, tag):
    """A held loop counts its stores at its ways out, from the check points it passed (see
    psx_gen_held_stores_made): each way out names the stores its pass made before it. Stretches
    it goes on through around (which make none) count theirs first."""
    pcs = [m.group(1) for m in map(HELD_STORE_AT.match, section) if m]
    if not pcs:
        return section
    clock, held = "&clk%d" % tag, "&held%d" % tag
    out, made, block, again, around = [], 0, None, False, False
    for line in section:
        if line == "R%d_around:" % tag:
            around = True
            out += [line, "    psx_gen_held_stores_made(%s, %s, %d, 0, %s);"
                    % (clock, held, len(pcs), pcs[-1])]
            continue
        if around:
            if line == "    goto R%d_held;" % tag:
                out.append("    psx_gen_held_mark(%s, %s);" % (clock, held))
            out.append(line)
            continue
        if HELD_STORE_AT.match(line):
            block = made
        elif HELD_AGAIN_REST.match(line):
            again = True
        elif line == "    }":
            made += block is not None
            block, again = None, False
        if "psx_gen_held_leave(" in line:
            # Past the check point, its pass is counted with the check points.
            n = 0 if again else made
            last = pcs[n - 1] if n else pcs[-1]  # none of this pass: the passes' last
            ind = line[:len(line) - len(line.lstrip())]
            out.append("%spsx_gen_held_stores_made(%s, %s, %d, %d, %s);"
                       % (ind, clock, held, len(pcs), n, last))
        out.append(line)
    assert made == len(pcs)  # a pass is one straight stretch
    return out


def held_outlined(out, tag):
    """A held loop runs in a function of its own, entered at its hold's entry and left with the
    number of the way out, where the replay goes on. GCC allocates registers over a whole
    function: in the replay's function every value the loop keeps lived across the calls of its
    other paths, and so on the stack. The function has its own copy of the clock (a hold's entry
    leaves its batch folded), takes the registers the replay writes as arguments and reads those
    it only reads from the record, memory operands that take no register. A way out writes the
    written registers back, as in line; the exact copy's bail is made by the caller, so that the
    loop keeps nothing for it. A way out to a point of the exact copy that works out the branch
    again does not carry the branch's outcome, so that no pass keeps it for such a way out."""
    start = out.index("    if (!psx_gen_run_replay(cpu, &s_run%d)) goto R%d_slow;" % (tag, tag))
    at, end = out.index("R%d_in:" % tag, start), out.index("R%d_slow:" % tag, start)
    section = held_stores_counted(out[at + 1:end], tag)
    labels = {LINE_LABEL.match(line).group(1) for line in section if LINE_LABEL.match(line)}
    written = {int(m.group(1)) for line in out[start:end]
               for m in [LOCAL_GPR_WRITE.match(line)] if m and not LOCAL_GPR_LOAD.match(line)}
    used = {int(r) for line in section for r in LOCAL_GPR.findall(line)}
    passed = sorted(used & written)
    exits, body, tops, waits, bail = [], [], [], [], None
    for line in section:
        if "psx_gen_run_bail(" in line:
            bail = line.strip()
            continue
        m = LINE_GOTO.search(line)
        if m and m.group(1) not in labels:
            way = (m.group(1), bail)
            bail = None
            if way not in exits:
                exits.append(way)
            carried = "(taken != 0) | " if branch_carried(out, m.group(1)) else ""
            line = "%sreturn %s%d;%s" % (line[:m.start()], carried, 2 * exits.index(way),
                                         line[m.end():])
        line = LOCAL_GPR.sub(lambda g: g.group(0) if int(g.group(1)) in written
                             else gpr(int(g.group(1))), line)
        tops += [t for t in HELD_TOP.findall(line) if t not in tops]
        waits += [w for w in HELD_WAITS.findall(line) if w not in waits]
        body.append(line if LINE_LABEL.match(line) else "    " + line)
    assert bail is None  # every bail leaves
    params = "".join(", uint32_t %s" % local_gpr(r) for r in passed)
    args = "".join(", %s" % local_gpr(r) for r in passed)
    way = "way%d" % tag
    # A register only the loop reads needs no load at the replay's entry any more.
    head = out[:at + 1]
    for r in sorted(used - written):
        ref = re.compile(r"\b%s\b" % local_gpr(r))
        if not any(ref.search(line) for line in head[start:] if not LOCAL_GPR_LOAD.match(line)):
            head = head[:start] + [line for line in head[start:]
                                   if line.strip() != "%s = %s;" % (local_gpr(r), gpr(r))]
    # Without RTL GCSE, whose hoisting raised the loop's register pressure into spills.
    lines = head + ["    {",
                    "    const int %s = [](CPUState* cpu, int taken, PsxGenClock clk%d%s) "
                    "__attribute__((noinline, optimize(\"no-gcse\"))) -> int {"
                    % (way, tag, params),
                    "        clk%d.batch = 0;" % tag]
    if any("psx_gen_held_load_byte" in line for line in body):
        lines.append("        clk%d.bytes_direct = psx_gen_held_bytes_direct();" % tag)
    if any("psx_gen_held_stores_made(" in line for line in body):
        lines.append("        psx_gen_held_mark(&clk%d, &held%d);" % (tag, tag))
    lines += ["        uint64_t %s;" % t for t in tops]
    for w in waits:
        lines += ["        static PsxGenWaitsKept s_%s;" % w, "        PsxGenWaits %s;" % w]
    lines += body + ["    }(cpu, taken, clk%d%s);" % (tag, args),
                     "    taken = %s & 1;" % way,
                     "    switch (%s >> 1) {" % way]
    for n, (label, bail) in enumerate(exits):
        case = "default" if n == len(exits) - 1 else "case %d" % n
        lines.append("    %s:" % case)
        if bail:
            lines.append("        " + bail)
        lines.append("        goto %s;" % label)
    return lines + ["    }", "    }"] + out[end:]


def branch_carried(out, label):
    """Whether a held loop's way out to `label` carries the branch's outcome: not to a point of
    the exact copy that works the branch out again before its end."""
    m = re.match(r"^R(\d+)_p\d+$", label)
    if not m:
        return True
    n = out.index(label + ":") + 1
    while out[n] != "R%s_end:;" % m.group(1):
        if isinstance(out[n], str) and out[n].startswith("    taken = "):
            return False
        n += 1
    return True


def registers_in_locals(fast, top, prefix):
    """A replay that loops keeps the guest registers it uses in locals from its entry to its
    leaving: loaded before the loop's top, written back before each goto that leaves the replay
    (a leave point of the exact copy, or the end). Nothing between reads the registers through
    the record: the replay's helpers take values. Register 0 is the constant it always holds,
    so that no local stands for it."""
    at = fast.index(top)
    used, written = set(), set()
    for line in fast[at:]:
        used.update(int(r) for r in GPR_REF.findall(line))
        m = GPR_WRITE.match(line)
        if m:
            written.add(int(m.group(1)))
    if not used:
        return fast
    written.discard(0)  # the generator writes no instruction's result to register 0
    used.discard(0)
    out = fast[:at]
    out += ["    %s = %s;" % (local_gpr(r), gpr(r)) for r in sorted(used)]
    for line in fast[at:]:
        m = RUN_EXIT.match(line)
        if m:
            out += ["%s%s = %s;" % (m.group(1), gpr(r), local_gpr(r)) for r in sorted(written)]
            out.append(line)
            continue
        out.append(GPR_REF.sub(lambda g: "0u" if g.group(1) == "0" else local_gpr(int(g.group(1))),
                               line))
    return out


def run_locals(lines):
    """The declarations of the register locals that replays of a function use (a held loop's
    function declares its own top bits and waits)."""
    regs = set()
    held_fn = False
    for line in lines:
        if isinstance(line, str) and HELD_FN_OPEN.match(line):
            held_fn = True
        elif isinstance(line, str) and HELD_FN_CLOSE.match(line):
            held_fn = False
        if held_fn:
            continue
        if isinstance(line, str):
            regs.update(int(r) for r in LOCAL_GPR.findall(line))
    return ["    uint32_t %s;" % local_gpr(r) for r in sorted(regs)]


def slow_steps(lines):
    """A slow copy's steps, out of line: it runs once per change of the record, so each group of
    steps only pure lines separate is one call that makes them in order (inside a run only a
    line's first word fetches)."""
    out, group = [], None
    for line in lines:
        if isinstance(line, tuple) and line[0] == "step":
            if group is None:
                group = [len(out), []]
                out.append(None)
            group[1].append(line[1])
            continue
        if isinstance(line, tuple) and line[0] == "loaded":
            continue
        if isinstance(line, tuple) and line[1] % 16 != 0:  # a label without a fetch
            out.append(line)
            continue
        if group is not None and not (isinstance(line, str) and is_pure(line)
                                      and line.strip() != "{"):
            out[group[0]] = "    psx_cyc_steps_each(cpu, %d, %s);" % (
                len(group[1]), ", ".join(hx(m) for m in group[1]))
            group = None
        out.append(line)
    assert group is None  # a slow copy ends in its close
    return out


RUN_SLOW = re.compile(r"^R\d+_slow:$")
RUN_END = re.compile(r"^R\d+_end:;$")
# Helpers whose calls go out of line wherever they run cold (see core/cpu/generated_cold.h):
# in an exact copy, and a replay's leave.
COLD_IN_EXACT = re.compile(r"\bpsx_(icache_fetch|cyc_step|gen_load_word|gen_load_half|"
                           r"gen_load_byte|gen_store_word|gen_store_half|gen_store_byte|"
                           r"gen_run_open|gen_run_snap|gen_run_close|gen_run_note_load|"
                           r"gen_run_note_byte|gen_run_byte_timed|gen_run_stall_timed)\(")
COLD_ANYWHERE = re.compile(r"\bpsx_gen_run_bail\(")


def cold_calls(lines):
    """The exact copies' helpers called out of line: inlined at each site they were most of a
    unit's compile time, and an exact copy runs only when its record changed."""
    out, exact = [], False
    for line in lines:
        if RUN_SLOW.match(line):
            exact = True
        elif RUN_END.match(line):
            exact = False
        elif exact:
            line = COLD_IN_EXACT.sub(lambda m: "psx_gen_cold_%s(" % m.group(1).replace(
                "gen_", "", 1), line)
        out.append(COLD_ANYWHERE.sub("psx_gen_cold_run_bail(", line))
    return out


def timed_runs(code, label_emits, fetch_pc=None):
    """Every straight stretch of three or more steps becomes a timed run. Returns the lines and
    the declarations the runs need at the top of their function. A replay that ends where the
    next run starts, with nothing between but that run's label (`fetch_pc`: the address its
    fetch names), goes on to it through psx_gen_run_linked. A held loop whose way out links
    back to its top goes on held around (held_arounds): its links are found first."""
    out, decls = timed_runs_with(code, label_emits, fetch_pc, {})
    arounds = held_arounds(out) if fetch_pc is not None else {}
    if arounds:
        out, decls = timed_runs_with(code, label_emits, fetch_pc, arounds)
    for line in list(out):
        m = HELD_LABEL.match(line) if isinstance(line, str) else None
        if m:
            out = held_outlined(out, int(m.group(1)))
    return out, decls + run_locals(out)


def timed_runs_with(code, label_emits, fetch_pc, arounds):
    out, decls, tag = [], [], 0
    n = 0
    link = None  # (where in out the test goes, the run before, where the next run must start)
    starts = {}  # a run's label -> its tag
    branches = []  # (a run without a hold, the label its branch goes back or on to)
    while n < len(code):
        end, steps = run_extent(code, n, label_emits)
        if steps < 3:
            out.append(code[n])
            n += 1
            continue
        lines, k, held, check_out = timed_run(code, n, end, label_emits, tag, arounds.get(tag))
        lead = isinstance(code[n], tuple) and code[n][0] == "label" and label_emits(code[n][1])
        if lead:
            starts[code[n][1]] = tag
        if link is not None and link[2] == n and fetch_pc is not None:
            out.insert(link[0], "%sif (psx_gen_run_linked(&s_run%d, &s_run%d, %s)) goto R%d_linked;"
                       % (link[3], link[1], tag, fetch_pc(code[n][1]) if lead else "0", tag))
        link = None
        branch = BRANCH_TO.match(code[end + 3]) if end + 3 < len(code) and \
            code[end:end + 2] == ["    {", "        if (taken) {"] and \
            isinstance(code[end + 2], str) and isinstance(code[end + 3], str) and \
            code[end + 2].startswith("            psx_gen_branch_check(cpu, ") else None
        if branch and not held:
            branches.append((tag, int(branch.group(1), 16)))
        at = len(out)
        out += lines
        if check_out:
            # Past the branch's check point when not taken: where a held pass that made that
            # check goes on.
            out += code[end:end + 6] + ["R%d_out:;" % tag]
            # Only the held pass's way out knows the record is the run's exit record.
            link = (at + lines.index("        goto R%d_out;" % tag), tag, end + 7, "        ")
            end += 6
        elif not held:
            link = (at + lines.index("    goto R%d_end;" % tag), tag, end, "    ")
        if held:
            # Static, so that a held loop's function reaches it with no register: a hold lasts
            # from its replay's entry to its leaving, and no guest code runs between (the
            # replay calls none, and a check point it makes is a quiet one), so no other call of
            # the function can open the same hold meanwhile.
            decls.append("    static PsxGenHold %s;" % held)
            decls.append("    PsxGenClock clk%d;" % tag)
        decls.append("    static PsxGenRun s_run%d;" % tag)
        if k:
            decls.append("    static PsxGenSnap s_snaps%d[%d];" % (tag, k))
        tag += 1
        n = end
    if fetch_pc is not None:
        # A taken branch to the label of a run: its check point, when quiet, and that run's
        # replay follow at once.
        for before, label in branches:
            if label in starts:
                at = out.index("    goto R%d_end;" % before)
                out.insert(at, "    if (taken && psx_gen_run_check_linked(cpu, &s_run%d, &s_run%d, "
                           "%s)) goto R%d_linked;" % (before, starts[label], fetch_pc(label),
                                                     starts[label]))
        for t in sorted({int(m.group(1)) for line in out if isinstance(line, str)
                         for m in [LINKED_GOTO.search(line)] if m}):
            replay = out.index("    if (!psx_gen_run_replay(cpu, &s_run%d)) goto R%d_slow;" % (t, t))
            out.insert(replay + 1, "R%d_linked:" % t)
    if decls:
        decls.append("    PsxGenRec rec = {0, 0, 0, 0, 0};")
    return out, decls


def gpr(r):
    return "cpu->gpr[%d]" % r


class Emitter:
    def __init__(self, desc, image, funcs, labels, piece_limit):
        self.desc = desc
        self.piece_limit = piece_limit  # guest instructions in one C function (0: no cut)
        self.image = image
        self.funcs = funcs
        self.labels = labels
        self.p = desc.prefix
        # Load delay: addresses entered from elsewhere (no load is pending there), the load
        # whose value waits for the next instruction, and the landing that instruction owes.
        self.jump_in = set()
        self.pending = None
        self.landing = None
        self.delayed = []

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
        # A first pass finds every goto target; the second delays loads that no label splits
        # from the instruction after them.
        self.jump_in = None
        for _ in range(2):
            targets = set(resume)
            code = []
            self.pending = self.landing = None
            self.delayed = []
            for n, a in enumerate(body):
                nxt = body[n + 1] if n + 1 < len(body) else None
                self.insn(f, a, code, targets, body_set, nxt)
            self.jump_in = targets
        pieces = gen_pieces.pieces_of(code, targets, f.entry, self.piece_limit)
        if len(pieces) > 1:
            gen_pieces.emit_pieces(self, f, pieces, targets, resume, out)
        else:
            self.whole(f, code, targets, resume, out)
        for l in resume:
            out.append("void %s(CPUState* cpu) {" % self.stub_name(f, l))
            out.append("    psx_gen_continue(cpu, %s, %s);" % (name, hx(w.label(l))))
            out.append("}")
            out.append("")

    def whole(self, f, code, targets, resume, out):
        """The function as one C function."""
        w = f.window
        key = w.key(f.entry)
        decls, lines = self.body(f, code, targets)
        out.append("void %s(CPUState* cpu) {" % self.fname(f))
        out.append("    psx_gen_prologue(%s);" % hx(key))
        if self.delayed:
            out.append("    uint32_t %s;" % ", ".join("%s = 0" % v for v in self.delayed))
        out.extend(decls)
        if resume:
            out.append("    switch (psx_gen_resume_label(cpu)) {")
            for l in resume:
                out.append("    case %s:" % hx(w.label(l)))
                out.append("        goto L_%08X;" % l)
            out.append("    default:")
            out.append("        break;")
            out.append("    }")
        out.extend(lines)
        out.append("}")
        out.append("")

    def body(self, f, code, targets):
        """A stretch of the function's code as C: (declarations, lines)."""
        w = f.window
        code, flattened = flatten_branches(code)
        code, decls = timed_runs(code, lambda a: a in targets or a == f.entry,
                                 lambda a: hx(w.run(a)))
        if flattened:
            decls.insert(0, "    int taken = 0;")
        lines = []
        for line in merge_steps(code, lambda a: a in targets or a % 16 == 0 or a == f.entry):
            if isinstance(line, tuple):  # a label marker
                if line[1] in targets:
                    lines.append("L_%08X:" % line[1])
                    lines.append("    psx_icache_fetch(cpu, %s);" % hx(w.run(line[1])))
                elif line[1] % 16 == 0 or line[1] == f.entry:
                    lines.append("    psx_icache_fetch(cpu, %s);" % hx(w.run(line[1])))
            else:
                lines.append(line)
        return decls, cold_calls(lines)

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
        self.landing, self.pending = self.pending, None
        if not is_transfer(k):
            held = i.op in LOADS and self.delays(a, i, nxt)
            if held == "dropped":
                self.load(i, w.run(a), code, "    ", into="")
            elif held:
                self.load(i, w.run(a), code, "    ", into=self.delay_var(a))
                self.pending = (i.rt, self.delay_var(a))
            else:
                self.plain(f, a, i, code, "    ")
            self.land(i, code, "    ")
            if k == "break":
                return
            succ = a + 4
        else:
            succ = self.transfer(f, a, i, code, targets, body_set)
            self.land(i, code, "    ")
        if succ is None:
            return
        if succ != nxt:
            if succ in body_set:
                targets.add(succ)
                code.append("    goto L_%08X;" % succ)
            else:
                # Falling off the function's end: on to whatever follows.
                self.leave(code, hx(w.run(succ)))

    def delays(self, a, i, nxt):
        """A load's value lands after the next instruction, as on the console: it is held back
        when that instruction reads the register or loads it again, unless it is an LWL or LWR
        into it (which merges with the value just loaded) or code elsewhere jumps to it."""
        if i.rt == 0 or self.jump_in is None or nxt != a + 4 or nxt in self.jump_in:
            return False
        n = self.image.insn(a + 4)
        if n is None or n.kind is None:
            return False
        if n.op in MERGING_LOADS and n.rt == i.rt:
            return False
        if i.rt in reads_of(n):
            return True
        # A second load into the register drops this one (its access still happens).
        return "dropped" if n.op in LOADS and n.rt == i.rt else False

    def delay_var(self, a):
        name = "delayed_%08X" % a
        if name not in self.delayed:
            self.delayed.append(name)
        return name

    def land(self, i, code, indent):
        """The held-back load, written after the instruction that followed it had its operands;
        a write of the same register by that instruction wins."""
        if self.landing is None:
            return
        reg, var = self.landing
        self.landing = None
        if written_reg(i) != reg:
            code.append("%s%s = %s;" % (indent, gpr(reg), var))

    def step(self, i, code, indent):
        code.append(("step", regs_of(i), indent))

    def delay(self, f, a, code, indent, dest):
        """The delay slot of the transfer at `a`; dest is the C expression of where that transfer
        goes (taken or not)."""
        d = self.image.insn(a + 4)
        if d is not None and is_transfer(d.kind):
            # The second transfer takes the first's destination, wherever that lies, as its own
            # delay slot: the executor runs the pair (fetching the slot's line itself) and the
            # dispatcher goes on where it ends.
            code.append("%spsx_gen_slot_branch(cpu, %s, %s);" % (indent, hx(f.window.run(a)),
                                                                  dest))
            code.append("%spsx_gen_epilogue();" % indent)
            code.append("%sreturn;" % indent)
            return
        if a + 4 & 15 == 0:
            code.append("%spsx_icache_fetch(cpu, %s);" % (indent, hx(f.window.run(a + 4))))
        if d is None or d.kind is None:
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
        if k == "branch" and is_unconditional(i):
            code.append("    {")
            self.land(i, code, "        ")
            self.delay(f, a, code, "        ", hx(w.run(branch_target(i, a))))
            self.branch_taken(f, branch_target(i, a), code, targets, body_set, "        ")
            code.append("    }")
            return None
        if k in ("branch", "call_branch"):
            t = branch_target(i, a)
            cond = self.condition(i)
            code.append("    {")
            code.append("        const int taken = %s;" % cond)
            self.land(i, code, "        ")
            if k == "call_branch":
                code.append("        %s = %s;" % (gpr(31), hx(run + 8)))
            self.delay(f, a, code, "        ", "taken ? %s : %s" % (hx(w.run(t)), hx(run + 8)))
            if k == "call_branch":
                code.append("        %s = %s;" % (gpr(31), hx(run + 8)))
                code.append("        if (taken) {")
                self.leave(code, hx(w.run(t)), "            ")
                code.append("        }")
            else:
                code.append("        if (taken) {")
                self.branch_taken(f, t, code, targets, body_set, "            ")
                code.append("        }")
            code.append("        psx_gen_branch_check(cpu, %s);" % hx(run + 8))
            code.append("    }")
            return a + 8
        if k == "j":
            t = jump_target(i, run)
            code.append("    {")
            self.land(i, code, "        ")
            self.delay(f, a, code, "        ", hx(t))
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
            self.land(i, code, "    ")
            code.append("    %s = %s;" % (gpr(31), hx(run + 8)))
            code.append("    {")
            self.delay(f, a, code, "        ", hx(t))
            code.append("        %s = %s;" % (gpr(31), hx(run + 8)))
            self.leave(code, hx(t), "        ")
            code.append("    }")
            return None
        # jr / jalr
        code.append("    {")
        code.append("        const uint32_t target = %s;" % gpr(i.rs))
        self.land(i, code, "        ")
        if k == "jalr" and i.rd:
            code.append("        %s = %s;" % (gpr(i.rd), hx(run + 8)))
        self.delay(f, a, code, "        ", "target")
        if k == "jalr" and i.rd:
            code.append("        %s = %s;" % (gpr(i.rd), hx(run + 8)))
        # A switch's cases in this function are reached here without a trip through the
        # dispatcher; anything else the table holds leaves through `pc`.
        cases = sorted(t for rj in f.register_jumps if rj.phys == a and rj.kind == "table"
                       for t in rj.targets if t in body_set)
        if cases:
            code.append("        switch (target & 0x1FFFFFFFu) {")
            for t in cases:
                code.append("        case %s:" % hx(t))
                code.append("            psx_gen_branch_check(cpu, target);")
                targets.add(t)
                code.append("            goto L_%08X;" % t)
            code.append("        default:")
            code.append("            break;")
            code.append("        }")
        escape = k == "jr" and i.rs == 31 and w.key(f.entry) in self.escape_keys()
        self.leave(code, "target", "        ", escape)
        code.append("    }")
        return None

    def branch_taken(self, f, t, code, targets, body_set, ind):
        """A taken branch: on inside the function after the interrupt check, else out."""
        if t in body_set:
            code.append("%spsx_gen_branch_check(cpu, %s);" % (ind, hx(f.window.run(t))))
            targets.add(t)
            code.append("%sgoto L_%08X;" % (ind, t))
        else:
            self.leave(code, hx(f.window.run(t)), ind)

    def escape_keys(self):
        keys = set()
        for phys in self.desc.restore_escapes:
            w = self.desc.window_of(phys)
            if w is not None:
                keys.add(w.key(phys))
        return keys

    def condition(self, i):
        row = BRANCH_ROWS[("RI", i.rt & 1) if i.op == OP_REGIMM else ("OP", i.op)]
        return insn_list.render(row.taken, {"x": gpr(i.rs), "y": gpr(i.rt)})

    def overflow_exit(self, check, run, slot_of, code, ind):
        """ADD, ADDI and SUB: on overflow the guest's exception, then back to the dispatcher,
        which runs the vector; the handler resumes at the label after the instruction."""
        epc, bd = (run, 0) if slot_of is None else (slot_of, 1)
        code.append("%sif (%s) {" % (ind, check))
        if self.landing is not None:
            # The load before the faulting instruction still completes.
            code.append("%s    %s = %s;" % (ind, gpr(self.landing[0]), self.landing[1]))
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
        if op == OP_COP2:
            code.append("%spsx_gen_cop2(cpu, %s, %s);" % (ind, hx(run), hx(i.word)))
            return
        if op in (OP_LWC2, OP_SWC2):
            code.append("%spsx_gen_gte_memory(cpu, %s, %s);" % (ind, hx(run), hx(i.word)))
            return
        if op == OP_COP0:
            if i.rs == COP_MF:
                code.append("%spsx_gen_mfc0(cpu, %d, %d);" % (ind, i.rt, i.rd))
            else:
                code.append("%scpu->cop0[%d] = %s;" % (ind, i.rd, gpr(i.rt)))
            return
        rs, rt = gpr(i.rs), gpr(i.rt)
        if op == OP_SPECIAL:
            f_ = i.funct
            if f_ in MULDIV:
                fn = {"MULT": "psx_gen_mult", "MULTU": "%s_multu" % self.p, "DIV": "psx_gen_div",
                      "DIVU": "psx_gen_divu"}[insn_list.decode(op, f_, 0).name]
                code.append("%s%s(cpu, %s, %s);" % (ind, fn, rs, rt))
                return
            if f_ in MOVES_TO_HILO:
                code.append("%scpu->%s = %s;" % (ind, "hi" if f_ == _R("MTHI") else "lo", rs))
                return
            if f_ in MOVES_FROM_HILO:
                expr = "psx_gen_mf%s(cpu)" % ("hi" if f_ == _R("MFHI") else "lo")
                code.append("%s%s;" % (ind, "%s = %s" % (gpr(i.rd), expr) if i.rd else
                                       "(void)" + expr))
                return
            row, dest = alu_row(i, ("FN", f_)), i.rd
        else:
            row, dest = alu_row(i, ("OP", op)), i.rt
        # The immediate as the format extends it, in the unit's spelling.
        k = {"IS": hx(i.simm & 0xFFFFFFFF), "IZ": "0x%X" % i.imm, "IU": hx(i.imm << 16)}.get(
            row.fmt, "")
        operands = {"x": rs, "y": rt, "k": k, "sa": "%d" % i.sa}
        if row.overflows is not None:
            self.overflow_exit(insn_list.render(row.overflows, operands), run, slot_of, code, ind)
        if dest:
            code.append("%s%s = %s;" % (ind, gpr(dest), insn_list.render(row.value, operands)))

    def load(self, i, run, code, ind, into=None):
        """into: where the value goes in place of the register (a load held back), "" for
        nowhere (a load dropped)."""
        dest = gpr(i.rt) if into is None else into
        base = hx(1 << i.rs & ~1)
        addr = "%s + %s" % (gpr(i.rs), hx(i.simm & 0xFFFFFFFF))
        code.append("%s{" % ind)
        code.append("%s    const uint32_t address = %s;" % (ind, addr))
        op = i.op
        if op in MERGING_LOADS:
            merge = "psx_gen_lwl_merge" if op == _R("LWL") else "psx_gen_lwr_merge"
            mask = hx((1 << i.rs | 1 << i.rt) & ~1)
            code.append("%s    const uint32_t word = psx_cyc_load_word(cpu, address & ~3u, %d, %s);"
                        % (ind, i.rt, mask))
            if i.rt and dest:
                code.append("%s    %s = %s(%s, word, address);" % (ind, dest, merge, gpr(i.rt)))
            else:
                code.append("%s    (void)word;" % ind)
            code.append("%s}" % ind)
            code.append(("loaded", i.rt))
            return
        fn, ext, checked = {
            "LB": ("psx_gen_load_byte", "(uint32_t)(int32_t)(int8_t)", False),
            "LH": ("psx_gen_load_half", "(uint32_t)(int32_t)(int16_t)", True),
            "LW": ("psx_gen_load_word", "", True),
            "LBU": ("psx_gen_load_byte", "", False),
            "LHU": ("psx_gen_load_half", "", True),
        }[insn_list.decode(op, 0, 0).name]
        # Halves and words carry the instruction's address for the misalignment report.
        value = "%s(cpu, address, %d, %s%s)" % (fn, i.rt, base, ", " + hx(run) if checked else "")
        if i.rt and dest:
            code.append("%s    %s = %s%s;" % (ind, dest, ext, value))
        else:
            code.append("%s    (void)%s;" % (ind, value))
        code.append("%s}" % ind)
        code.append(("loaded", i.rt))

    def store(self, i, run, code, ind):
        addr = "%s + %s" % (gpr(i.rs), hx(i.simm & 0xFFFFFFFF))
        fn = {"SB": "psx_gen_store_byte", "SH": "psx_gen_store_half", "SW": "psx_gen_store_word",
              "SWL": "%s_swl" % self.p, "SWR": "%s_swr" % self.p}[insn_list.decode(i.op, 0, 0).name]
        code.append("%s%s(cpu, %s, %s, %s);" % (ind, fn, addr, gpr(i.rt), hx(run)))


PREAMBLE = """\
// Generated from %(source)s by tools/gen_bios_unit.py.
// Do not edit: regenerate from %(regenerate)s.
#include "core/cpu/generated_cold.h"
#include "core/cpu/generated_contract.h"
#include "core/cpu/generated_runs.h"
#include "core/cpu/load_timing.h"
#include "overlay/overlay_loader.h"

#include <stdint.h>

extern "C" {

static inline void %(p)s_multu(CPUState* cpu, uint32_t rs, uint32_t rt) {
    const uint64_t product = (uint64_t)rs * rt;
    cpu->hi = (uint32_t)(product >> 32);
    cpu->lo = (uint32_t)product;
    psx_muldiv_set_inline(cpu, psx_mult_latency_u_inline(rs));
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


def unit_functions(em, funcs, labels, parts, preamble):
    """The unit's functions and continuation stubs after its preamble: (lines of the unit,
    dispatch rows (key, name, parent function), texts of the parts). With parts above 1 the
    functions go to the parts and the unit keeps their declarations."""
    out = [preamble]
    ordered = sorted(funcs.values(), key=lambda f: f.window.key(f.entry))
    for f in ordered:
        out.append("void %s(CPUState* cpu);" % em.fname(f))
    if parts > 1:
        # The tables and the other units name the stubs, which lie in a unit of their own.
        for f in ordered:
            if not f.unsupported:
                for l in sorted(labels.get(f.entry, ())):
                    out.append("void %s(CPUState* cpu);" % em.stub_name(f, l))
    out.append("")
    head = list(out)
    if parts > 1:
        # What links the unit (a build naming only this file) learns from here which files
        # hold its functions.
        out.insert(1, gen_pieces.parts_line(parts))
    chunks = []
    rows = []  # (key, name, parent function)
    for f in ordered:
        chunks.append([])
        em.function(f, chunks[-1])
        rows.append((f.window.key(f.entry), em.fname(f), f))
        if not f.unsupported:
            for l in sorted(labels.get(f.entry, ())):
                rows.append((f.window.key(l), em.stub_name(f, l), f))
    part_texts = []
    if parts > 1:
        for group in gen_pieces.spread(chunks, parts):
            part_texts.append("\n".join(head + [line for chunk in group for line in chunk] +
                                         ["} // extern \"C\"", ""]))
    else:
        out += [line for chunk in chunks for line in chunk]
    rows.sort(key=lambda r: r[0])
    return out, rows, part_texts


def generate(image, desc_data, piece_limit=gen_pieces.PIECE_LIMIT, parts=1):
    """Returns (unit text, summary) for an image and its parsed JSON description. A function of
    more than piece_limit instructions is cut into pieces where its labels allow (0: never).
    With parts above 1 the functions go to that many further units, summary["parts"], and the
    unit keeps the tables and entry points."""
    if len(image) < IMAGE_SIZE:
        raise GenError("image holds %d bytes; a BIOS image holds %d" % (len(image), IMAGE_SIZE))
    image = bytes(image[:IMAGE_SIZE])
    desc = Description(desc_data, image)
    img = Image(image, desc)
    funcs, labels = discover(img, desc)
    em = Emitter(desc, img, funcs, labels, piece_limit)
    crc, wordsum, sha = checksums(image)
    p = desc.prefix
    out, rows, part_texts = unit_functions(em, funcs, labels, parts, PREAMBLE % {
        "source": "the %s image (%d bytes, CRC-32 %s)" % (desc.image_id, len(image), hx(crc)),
        "regenerate": "the image and its description", "p": p})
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
    if desc.registry:
        out.append("const PsxBiosBackend* const psx_bios_registry[1] = {&%s_psx_bios_backend};"
                   % p)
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
    jumps = sorted((rj for f in funcs.values() if not f.unsupported for rj in f.register_jumps),
                   key=lambda rj: rj.window.run(rj.phys))
    summary = {
        "register_jumps": jumps,
        "unresolved": sum(1 for rj in jumps if not rj.resolved),
        "warnings": list(desc.warnings),
        "functions": len(funcs),
        "unknown": sum(1 for f in funcs.values() if f.unsupported),
        "rows": len(rows),
        "kernel_bodies": len(bodies),
        "crc32": crc,
        "wordsum": wordsum,
        "sha256": sha,
        "parts": part_texts,
    }
    return "\n".join(out), summary


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("image", help="raw BIOS image (at least 512 KiB; the first 512 KiB are used)")
    ap.add_argument("description", help="JSON description of the image")
    ap.add_argument("output", help="C++ unit to write")
    ap.add_argument("--piece-limit", type=int, default=gen_pieces.PIECE_LIMIT, metavar="N",
                    help="guest instructions in one C function at most, where labels allow a "
                    "cut (0: never cut; default %(default)s)")
    ap.add_argument("--parts", type=int, default=1, metavar="N",
                    help="with N above 1 the functions go to N further units beside the output, "
                    "<output>_part1.cpp to _partN.cpp, for compiles of bounded size (default 1)")
    args = ap.parse_args(argv)
    if args.piece_limit < 0 or args.parts < 1:
        print("gen_bios_unit: --piece-limit must be 0 or more and --parts 1 or more",
              file=sys.stderr)
        return 2
    try:
        with open(args.image, "rb") as fh:
            image = fh.read()
        with open(args.description, "r", encoding="utf-8") as fh:
            try:
                desc = json.load(fh)
            except json.JSONDecodeError as e:
                raise GenError("%s: %s" % (args.description, e))
        text, summary = generate(image, desc, args.piece_limit, args.parts)
    except (OSError, GenError) as e:
        print("gen_bios_unit: %s" % e, file=sys.stderr)
        return 1
    for warning in summary["warnings"]:
        print("gen_bios_unit: warning: %s" % warning, file=sys.stderr)
    for n, part in enumerate(summary["parts"]):
        write_atomic(part_path(args.output, n + 1), part)
    write_atomic(args.output, text)
    listing = jumps_path(args.output)
    write_atomic(listing, jump_listing(summary))
    print("gen_bios_unit: %(functions)d functions (%(unknown)d unknown), %(rows)d table rows, "
          "%(kernel_bodies)d kernel bodies" % summary)
    print("gen_bios_unit: %s; list in %s" % (jump_counts(summary), listing))
    for rj in summary["register_jumps"]:
        if not rj.resolved:
            print("gen_bios_unit: unresolved: %s" % rj.line(), file=sys.stderr)
    return 0


def write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, path)


def write_atomic_bytes(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as fh:
        fh.write(data)
    os.replace(tmp, path)


def part_path(unit_path, n):
    """Part n (from 1) of a unit split over several: unit.cpp gives unit_part<n>.cpp."""
    stem, ext = os.path.splitext(unit_path)
    return "%s_part%d%s" % (stem, n, ext)


def jumps_path(unit_path):
    """The register-jump list lies beside the unit: unit.cpp gives unit.register_jumps.txt."""
    return os.path.splitext(unit_path)[0] + ".register_jumps.txt"


JUMP_KINDS = ("return", "table", "call", "pointer", "constant", "unresolved")


def jump_counts(summary):
    jumps = summary["register_jumps"]
    counts = {k: 0 for k in JUMP_KINDS}
    for rj in jumps:
        counts[rj.kind] += 1
    targets = sum(len(rj.targets) for rj in jumps if rj.kind == "table")
    return ("%d register jumps: %d returns, %d jump tables (%d targets), %d calls through a "
            "register, %d tail calls through a code pointer, %d to a constant, %d unresolved"
            % (len(jumps), counts["return"], counts["table"], targets, counts["call"],
               counts["pointer"], counts["constant"], counts["unresolved"]))


def jump_listing(summary):
    """One line per jump through a register: address, instruction, what resolved it."""
    lines = ["# Jumps through a register in the generated unit, by address.",
             "# " + jump_counts(summary)]
    for kind in ("unresolved",) + JUMP_KINDS[:-1]:
        for rj in summary["register_jumps"]:
            if rj.kind == kind:
                lines.append(rj.line())
                if rj.targets and kind == "table":
                    lines.append("    targets: " + " ".join(
                        "0x%08X" % rj.window.run(t) for t in rj.targets))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(main())
