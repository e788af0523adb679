"""Checks of the BIOS unit generator on small hand-assembled images."""
import hashlib
import itertools
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANE_SOURCE_DIR", os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

import gen_bios_unit as gen  # noqa: E402

ZERO, V0, A0, T0, T1, SP, RA = 0, 2, 4, 8, 9, 29, 31
NOP = 0


def r_type(funct, rs=0, rt=0, rd=0, sa=0):
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct


def i_type(op, rs, rt, imm):
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF)


def addiu(rt, rs, imm):
    return i_type(9, rs, rt, imm)


def beq(rs, rt, words):
    return i_type(4, rs, rt, words)


def bne(rs, rt, words):
    return i_type(5, rs, rt, words)


def jal(target):
    return 3 << 26 | (target >> 2) & 0x03FFFFFF


def j(target):
    return 2 << 26 | (target >> 2) & 0x03FFFFFF


def jr(rs):
    return r_type(8, rs=rs)


def lw(rt, base, off):
    return i_type(35, base, rt, off)


def sw(rt, base, off):
    return i_type(43, base, rt, off)


def lbu(rt, base, off):
    return i_type(36, base, rt, off)


def lb(rt, base, off):
    return i_type(32, base, rt, off)


def sll(rd, rt, sa):
    return r_type(0, rt=rt, rd=rd, sa=sa)


def addu(rd, rs, rt):
    return r_type(33, rs=rs, rt=rt, rd=rd)


def sltiu(rt, rs, imm):
    return i_type(11, rs, rt, imm)


def lui(rt, imm):
    return i_type(15, 0, rt, imm)


def jalr(rs, rd=RA):
    return r_type(9, rs=rs, rd=rd)


def rom(address):
    return (address - 0xBFC00000) & 0xFFFFFFFF


COP3 = 0x4C000000  # a coprocessor the console does not have: nothing the generator translates
V1 = 3

KERNEL_ROM_OFF = 0x10000
KERNEL_RAM_LO = 0x500
KERNEL_RAM_HI = 0x900


def place(image, offset, words):
    for n, w in enumerate(words):
        struct.pack_into("<I", image, offset + 4 * n, w)


def small_image():
    """Reset code that calls a ROM helper and a kernel routine; the helper branches inside itself
    and into the middle of the kernel routine's ROM neighbour; a call table in the kernel copy."""
    image = bytearray(gen.IMAGE_SIZE)
    image[0x7FF00:0x7FF10] = b"checksum-varies!"
    place(image, 0x0, [
        jal(0xBFC00100),        # 0xBFC00000
        addiu(A0, ZERO, 3),
        jal(0x80000500),        # 0xBFC00008: kernel routine in RAM
        NOP,
        jal(0xBFC00300),        # 0xBFC00010: a target the generator cannot build
        NOP,
        jr(ZERO),               # 0xBFC00018
        NOP,
    ])
    place(image, 0x180, [j(0x80000600), NOP])  # ROM exception vector
    place(image, 0x100, [
        addiu(V0, ZERO, 0),     # 0xBFC00100
        addiu(V0, V0, 1),       # 0xBFC00104 loop
        bne(V0, A0, -2),        # 0xBFC00108 -> 0x104
        NOP,
        sw(V0, SP, 0),          # 0xBFC00110
        beq(ZERO, ZERO, 0x3B),  # 0xBFC00114 -> 0xBFC00204 (inside the next function)
        NOP,
    ])
    place(image, 0x200, [
        lw(V0, SP, 0),          # 0xBFC00200: reached by jal from the table below
        addiu(V0, V0, 2),       # 0xBFC00204: branch target from outside
        jr(RA),
        NOP,
    ])
    place(image, 0x300, [COP3, NOP, jr(RA), NOP])
    # Kernel routines, copied to RAM 0x500 from ROM offset 0x10000.
    k = KERNEL_ROM_OFF
    place(image, k, [
        addiu(SP, SP, -8),      # 0x500
        sw(RA, SP, 4),
        jal(0x80000600),        # 0x508
        NOP,
        lw(RA, SP, 4),          # 0x510: return point
        addiu(SP, SP, 8),
        jr(RA),
        NOP,
    ])
    place(image, k + 0x100, [jr(T0), NOP])  # 0x600: exception handler stand-in
    place(image, k + 0x200, [0x80000500, 0x80000600, 0xBFC00200, 0])  # call table at 0x700
    return bytes(image)


def small_description(**extra):
    d = {
        "prefix": "TinyBIOS",
        "image_id": "TINY",
        "bundled": 1,
        "kernel": {"rom_off": hex(KERNEL_ROM_OFF), "ram_lo": hex(KERNEL_RAM_LO),
                   "ram_hi": hex(KERNEL_RAM_HI)},
        "call_tables": [{"address": "0x80000700", "count": 4}],
    }
    d.update(extra)
    return d


def table_rows(text):
    block = text[text.index("dispatch_table[] = {"):]
    block = block[:block.index("};")]
    return [(int(k, 16), name) for k, name in re.findall(r"\{(0x[0-9A-F]+), (\w+)\}", block)]


class GeneratedUnitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = small_image()
        cls.text, cls.summary = gen.generate(cls.image, small_description())
        cls.rows = table_rows(cls.text)

    def test_table_is_sorted_and_unique(self):
        keys = [k for k, _ in self.rows]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(len(keys), len(set(keys)))
        self.assertIn("dispatch_table, %d," % len(self.rows), self.text)

    def test_functions_are_found_from_seeds_calls_and_tables(self):
        names = {name for _, name in self.rows}
        for key in (0x1FC00000, 0x1FC00180, 0x1FC00100, 0x1FC00200, 0x500, 0x600):
            self.assertIn("TinyBIOS_func_%08X" % key, names)

    def test_every_stub_names_its_parent_and_resumes_it(self):
        stubs = [(k, n) for k, n in self.rows if "_cont_" in n]
        self.assertTrue(stubs)
        for key, name in stubs:
            parent, label = re.fullmatch(r"(TinyBIOS_func_[0-9A-F]{8})_cont_([0-9A-F]{8})",
                                         name).groups()
            self.assertIn(parent, {n for _, n in self.rows})
            self.assertIn("void %s(CPUState* cpu) {\n    psx_gen_continue(cpu, %s, 0x%s);"
                          % (name, parent, label), self.text)
            # The parent resumes there.
            body = self.text[self.text.index("void %s(CPUState* cpu) {" % parent):]
            self.assertIn("case 0x%s:" % label, body[:body.index("\n}\n")])

    def test_return_points_and_outside_branch_targets_get_stubs(self):
        names = {n for _, n in self.rows}
        # Return point after the kernel routine's call: keyed by RAM, labelled by ROM (KSEG1).
        self.assertIn("TinyBIOS_func_00000500_cont_BFC10010", names)
        self.assertIn((0x510, "TinyBIOS_func_00000500_cont_BFC10010"), self.rows)
        self.assertIn("TinyBIOS_func_1FC00000_cont_BFC00008", names)
        # A branch into the middle of another function.
        self.assertIn((0x1FC00204, "TinyBIOS_func_1FC00200_cont_BFC00204"), self.rows)

    def test_kernel_routines_run_at_ram_addresses(self):
        body = self.text[self.text.index("void TinyBIOS_func_00000500(CPUState* cpu) {"):]
        body = body[:body.index("\n}\n")]
        self.assertIn("psx_gen_prologue(0x00000500);", body)
        self.assertIn("psx_icache_fetch(cpu, 0x80000500);", body)
        self.assertIn("cpu->gpr[31] = 0x80000510;", body)

    def test_branches_check_interrupts_inside_and_leave_outside(self):
        body = self.text[self.text.index("void TinyBIOS_func_1FC00100(CPUState* cpu) {"):]
        body = body[:body.index("\n}\n")]
        # The loop stays in the function, after an interrupt check at its target.
        self.assertIn("psx_gen_branch_check(cpu, 0xBFC00104);\n            goto L_1FC00104;", body)
        # The branch into the next function leaves for it through pc.
        self.assertIn("psx_gen_leave(cpu, 0xBFC00204);", body)
        self.assertNotIn("psx_gen_branch_check(cpu, 0xBFC00204)", body)

    def test_target_it_cannot_build_gets_the_unknown_dispatch_stub(self):
        self.assertIn("void TinyBIOS_func_1FC00300(CPUState* cpu) {\n"
                      "    psx_unknown_dispatch(cpu, 0xBFC00300, 0x1FC00300);\n}", self.text)

    def test_checksums_match_the_image(self):
        self.assertEqual(self.summary["crc32"], zlib.crc32(self.image))
        self.assertEqual(self.summary["sha256"], hashlib.sha256(self.image).hexdigest())
        words = struct.unpack("<%dI" % (len(self.image) // 4), self.image)
        self.assertEqual(self.summary["wordsum"], sum(words) & 0xFFFFFFFF)
        self.assertIn("0x%08X, // crc32" % zlib.crc32(self.image), self.text)
        self.assertIn('"%s",' % hashlib.sha256(self.image).hexdigest(), self.text)

    def test_kernel_bodies_cover_every_kernel_key(self):
        block = self.text[self.text.index("TinyBIOS_psx_bios_kernel_bodies[] = {"):]
        block = block[:block.index("};")]
        bodies = [tuple(int(v, 16) for v in row)
                  for row in re.findall(r"\{(0x[0-9A-F]+), (0x[0-9A-F]+), (0x[0-9A-F]+)\}",
                                        block)]
        kernel_keys = [k for k, _ in self.rows if KERNEL_RAM_LO <= k < KERNEL_RAM_HI]
        self.assertEqual([b[0] for b in bodies], kernel_keys)
        self.assertIn((0x510, 0x500, 0x520), bodies)
        for entry, lo, hi in bodies:
            self.assertTrue(lo <= entry < hi)

    def test_unit_carries_registry_and_cps_mark(self):
        self.assertIn("psx_bios_registry[1] = {&TinyBIOS_psx_bios_backend};", self.text)
        self.assertIn("g_psx_cps_mode = 1;", self.text)

    def test_unit_without_registry_keeps_its_record(self):
        # Linked beside another unit: its record stays, the registry symbols go.
        text, summary = gen.generate(rom_image({0xBFC00000: [jr(ZERO), NOP]}),
                                     rom_description(registry=0))
        self.assertNotIn("psx_bios_registry", text)
        self.assertIn("extern const PsxBiosBackend RomOnly_psx_bios_backend = {", text)
        self.assertEqual([w for w in summary["warnings"] if "registry" in w], [])
        compile_unit(self, text)

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.text)


def rom_image(pieces):
    """A ROM image from {KSEG1 address: words}."""
    image = bytearray(gen.IMAGE_SIZE)
    for address, words in pieces.items():
        place(image, rom(address), words)
    return bytes(image)


def rom_description(**extra):
    d = {"prefix": "RomOnly", "image_id": "ROMONLY", "bundled": 0}
    d.update(extra)
    return d


def resumes(rows, parent, label):
    """The row for `label` resumes `parent` (both KSEG1 addresses of ROM code)."""
    return (label & PHYS, "RomOnly_func_%08X_cont_%08X" % (parent & PHYS, label)) in rows


PHYS = 0x1FFFFFFF


def switch_image():
    """Three switches: lui/addiu table address, lui with the low half in the lw, and a table
    without a bounds check whose first entry lies inside the function."""
    return rom_image({
        0xBFC00000: [jal(0xBFC00100), NOP, jal(0xBFC00200), NOP, jal(0xBFC00300), NOP,
                     jr(ZERO), NOP],
        0xBFC00100: [
            sltiu(V0, A0, 3),
            beq(V0, ZERO, 14),        # -> 0x140, the default
            sll(A0, A0, 2),
            lui(V0, 0xBFC0),
            addiu(V0, V0, 0x400),
            addu(V0, V0, A0),
            lw(V0, V0, 0),
            NOP,
            jr(V0),                   # 0x120
            NOP,
            jr(RA), addiu(V0, ZERO, 10),  # 0x128 case 0
            jr(RA), addiu(V0, ZERO, 11),  # 0x130 case 1
            jr(RA), addiu(V0, ZERO, 12),  # 0x138 case 2
            jr(RA), addiu(V0, ZERO, 0),   # 0x140 default
        ],
        0xBFC00200: [
            sltiu(V1, A0, 2),
            beq(V1, ZERO, 12),        # -> 0x238
            lui(V1, 0xBFC0),
            sll(V0, A0, 2),
            addu(V0, V0, V1),
            lw(V0, V0, 0x410),        # the table's low half in the load
            NOP,
            jr(V0),                   # 0x21C
            NOP,
            jr(RA), addiu(V0, ZERO, 20),  # 0x224
            jr(RA), addiu(V0, ZERO, 21),  # 0x22C
            NOP,
            jr(RA), addiu(V0, ZERO, 0),   # 0x238
        ],
        0xBFC00300: [
            sll(V0, A0, 2),
            lui(V1, 0xBFC0),
            addiu(V1, V1, 0x420),
            addu(V0, V0, V1),
            lw(V0, V0, 0),
            NOP,
            jr(V0),                   # 0x318: no bounds check
            NOP,
            jr(RA), NOP,              # 0x320
        ],
        0xBFC00400: [0xBFC00128, 0xBFC00130, 0xBFC00138, 0, 0xBFC00224, 0xBFC0022C, 0, 0,
                     0xBFC00320],
    })


class GteTest(unittest.TestCase):
    """The GTE's instructions run through the executor's own cases, after their step, and a
    load whose register the next MTC2 or CTC2 moves to the GTE lands after it, as on the
    console."""

    def test_moves_commands_and_memory_transfers(self):
        image = bytearray(gen.IMAGE_SIZE)
        mtc2 = 0x48800000 | T0 << 16 | 0 << 11    # mtc2 t0, $0
        mfc2 = 0x48000000 | V0 << 16 | 14 << 11   # mfc2 v0, $14
        rtps = 0x4A180001
        lwc2 = 0xC8000000 | SP << 21 | 1 << 16 | 4  # lwc2 $1, 4(sp)
        swc2 = 0xE8000000 | SP << 21 | 19 << 16     # swc2 $19, 0(sp)
        place(image, 0, [lw(T0, SP, 0), mtc2, lwc2, rtps, mfc2, swc2, jr(RA), NOP])
        text, _ = gen.generate(bytes(image), small_description())
        body = text[text.index("void TinyBIOS_func_1FC00000(CPUState* cpu) {"):]
        for at, word in ((0x04, mtc2), (0x0C, rtps), (0x10, mfc2)):
            self.assertIn("psx_gen_cop2(cpu, 0x%08X, 0x%08X);" % (0xBFC00000 + at, word), body)
        self.assertIn("psx_gen_gte_memory(cpu, 0xBFC00008, 0x%08X);" % lwc2, body)
        self.assertIn("psx_gen_gte_memory(cpu, 0xBFC00014, 0x%08X);" % swc2, body)
        # t0's load is held back past the MTC2 that reads it.
        held = body.index("delayed_1FC00000 = ")
        move = body.index("psx_gen_cop2(cpu, 0xBFC00004")
        lands = body.index("cpu->gpr[%d] = delayed_1FC00000;" % T0)
        self.assertLess(held, move)
        self.assertLess(move, lands)


class RegisterJumpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text, cls.summary = gen.generate(switch_image(), rom_description())
        cls.rows = table_rows(cls.text)
        cls.jumps = {rj.window.run(rj.phys): rj for rj in cls.summary["register_jumps"]}

    def test_switch_targets_become_labels_with_dispatch_rows(self):
        for parent, labels in ((0xBFC00100, (0xBFC00128, 0xBFC00130, 0xBFC00138)),
                               (0xBFC00200, (0xBFC00224, 0xBFC0022C))):
            for label in labels:
                self.assertTrue(resumes(self.rows, parent, label), hex(label))
            body = self.text[self.text.index("void RomOnly_func_%08X(CPUState* cpu) {"
                                             % (parent & PHYS)):]
            body = body[:body.index("\n}\n")]
            for label in labels:
                self.assertIn("L_%08X:" % (label & PHYS), body)
                # The jump itself goes straight to the case, after the interrupt check.
                self.assertIn("        case 0x%08X:\n            psx_gen_branch_check(cpu, target);"
                              "\n            goto L_%08X;" % (label & PHYS, label & PHYS), body)
        self.assertEqual(self.jumps[0xBFC00120].kind, "table")
        self.assertEqual(self.jumps[0xBFC00120].targets,
                         (0x1FC00128, 0x1FC00130, 0x1FC00138))
        self.assertEqual(self.jumps[0xBFC0021C].kind, "table")
        self.assertIn("2 entries at 0xBFC00410", self.jumps[0xBFC0021C].detail)

    def test_table_without_bounds_is_listed_unresolved(self):
        rj = self.jumps[0xBFC00318]
        self.assertEqual(rj.kind, "unresolved")
        self.assertIn("without a bounds check", rj.detail)
        self.assertEqual(self.summary["unresolved"], 1)
        self.assertNotIn(0x1FC00320, [k for k, _ in self.rows])
        listing = gen.jump_listing(self.summary)
        self.assertIn("1 unresolved", listing)
        first = listing.splitlines()[2]
        self.assertTrue(first.startswith("0xBFC00318 jr v0    unresolved"), first)
        self.assertEqual(self.jumps[0xBFC00018].kind, "constant")

    def test_other_register_jumps_are_classified_by_where_the_value_comes_from(self):
        mfc0_k0_epc = 0x401A7000
        cases = [
            ("handed in by the caller", [jr(A0), NOP], "pointer"),
            ("a copy of an argument", [addu(T0, A0, ZERO), jr(T0), NOP], "pointer"),
            ("loaded from a structure", [lw(T1, A0, 8), NOP, jr(T1), NOP], "pointer"),
            ("the exception's return address", [mfc0_k0_epc, NOP, jr(26), NOP], "return"),
            ("a return with RFE", [lw(26, ZERO, 0x100), NOP, jr(26), 0x42000010], "return"),
            ("arithmetic", [addiu(T0, A0, 8), jr(T0), NOP], "unresolved"),
            ("built from constants", [lui(T0, 0xBFC0), addiu(T0, T0, 0x200), jr(T0), NOP],
             "constant"),
        ]
        for name, words, kind in cases:
            with self.subTest(name):
                image = rom_image({0xBFC00000: [jal(0xBFC00100), NOP, jr(ZERO), NOP],
                                   0xBFC00100: words, 0xBFC00200: [jr(RA), NOP]})
                _, summary = gen.generate(image, rom_description())
                jumps = [rj for rj in summary["register_jumps"] if rj.phys >= 0x1FC00100]
                self.assertEqual([rj.kind for rj in jumps][:1], [kind])

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.text)


def pointer_image():
    """A function reached only through a word in data, a callback whose address the caller
    builds in its delay slot, a false pointer into the middle of a function, and a constant pool
    the code reads through an address it builds."""
    return rom_image({
        0xBFC00000: [jal(0xBFC00100), NOP,
                     lui(A0, 0xBFC0), jal(0xBFC00200), addiu(A0, A0, 0x300),
                     jal(0xBFC00340), NOP, jal(0xBFC00380), NOP, jal(0xBFC00390), NOP,
                     lui(T0, 0xBFC0), addiu(T0, T0, 0x388), lw(T1, T0, 0),
                     jr(ZERO), NOP],
        0xBFC00100: [jr(RA), NOP,
                     jr(RA), addiu(V0, ZERO, 1)],   # 0x108: only data points here
        0xBFC00200: [addiu(SP, SP, -8), sw(RA, SP, 4), jalr(A0), NOP, lw(RA, SP, 4),
                     addiu(SP, SP, 8), jr(RA), NOP],
        0xBFC00300: [jr(RA), addiu(V0, A0, 1)],      # the callback
        0xBFC00340: [addiu(V0, ZERO, 1), addiu(V0, V0, 2), jr(RA), NOP],
        0xBFC00380: [jr(RA), NOP,
                     addiu(V0, ZERO, 5), 0],          # 0x388: a constant, read as data
        0xBFC00390: [jr(RA), NOP],
        0xBFC00500: [0xBFC00108, 0xBFC00344],         # a code pointer and a false one
    })


class CodePointerTest(unittest.TestCase):
    def generate(self, **extra):
        text, summary = gen.generate(pointer_image(), rom_description(**extra))
        return text, summary, table_rows(text)

    def test_data_words_and_address_constants_find_functions(self):
        _, summary, rows = self.generate()
        names = {n for _, n in rows}
        self.assertIn("RomOnly_func_1FC00108", names)   # a word in data
        self.assertIn("RomOnly_func_1FC00300", names)   # built by lui/addiu for a call
        self.assertNotIn(0x1FC00388, [k for k, _ in rows])  # loaded through: data
        self.assertEqual(summary["unresolved"], 0)
        kinds = sorted(rj.kind for rj in summary["register_jumps"])
        self.assertEqual(kinds.count("call"), 1)         # jalr a0 in the routine given it

    def test_false_pointer_gives_a_label_unless_the_description_excludes_it(self):
        _, summary, rows = self.generate()
        self.assertTrue(resumes(rows, 0xBFC00340, 0xBFC00344))
        _, summary, rows = self.generate(pointer_exclude=["0xBFC00344", "0xBFC00999"])
        self.assertFalse(resumes(rows, 0xBFC00340, 0xBFC00344))
        self.assertIn("RomOnly_func_1FC00108", {n for _, n in rows})
        warnings = [w for w in summary["warnings"] if "pointer_exclude" in w]
        self.assertEqual(len(warnings), 1)
        self.assertIn("pointer_exclude 0xBFC00999 matched no", warnings[0])


def kuseg_kernel_image():
    """Reset code that reaches a kernel routine through its KUSEG address (lui 0 / addiu, as a
    kernel linked at 0x500 is reached); the routine calls its neighbour with jal."""
    image = bytearray(gen.IMAGE_SIZE)
    place(image, 0x0, [
        lui(T0, 0),             # 0xBFC00000
        addiu(T0, T0, 0x500),
        jalr(T0),               # 0xBFC00008
        NOP,
        jr(ZERO),
        NOP,
    ])
    place(image, KERNEL_ROM_OFF, [
        addiu(SP, SP, -8),      # 0x500
        sw(RA, SP, 4),
        jal(0x600),             # 0x508
        NOP,
        lw(RA, SP, 4),          # 0x510: return point
        addiu(SP, SP, 8),
        jr(RA),
        NOP,
    ])
    place(image, KERNEL_ROM_OFF + 0x100, [jr(RA), NOP])  # 0x600
    return bytes(image)


class KernelSegmentTest(unittest.TestCase):
    """Kernel routines write the return addresses the console would: in the segment the
    kernel runs in, KUSEG for one entered through its KUSEG addresses."""

    def body(self, ram_lo):
        desc = rom_description(kernel={"rom_off": hex(KERNEL_ROM_OFF), "ram_lo": ram_lo,
                                       "ram_hi": hex(KERNEL_RAM_HI)})
        text, _ = gen.generate(kuseg_kernel_image(), desc)
        body = text[text.index("void RomOnly_func_00000500(CPUState* cpu) {"):]
        return text, body[:body.index("\n}\n")]

    def test_the_segment_comes_from_the_window_or_from_the_addresses_the_code_builds(self):
        cases = [
            ("0x500", 0x00000000),       # found from lui 0 / addiu: KUSEG
            ("0x00000500", 0x00000000),
            ("0x80000500", 0x80000000),  # written with the window
        ]
        for ram_lo, segment in cases:
            with self.subTest(ram_lo=ram_lo):
                text, body = self.body(ram_lo)
                self.assertIn("cpu->gpr[31] = 0x%08X;" % (segment | 0x510), body)
                self.assertIn("psx_icache_fetch(cpu, 0x%08X);" % (segment | 0x500), body)
                # The table keys and the kernel window stay physical.
                self.assertIn((0x600, "RomOnly_func_00000600"), table_rows(text))
                self.assertIn("0x00000500, // kbless_ram_lo", text)

    def test_a_kernel_reached_only_through_kseg0_stays_there(self):
        text = gen.generate(small_image(), small_description())[0]
        self.assertIn("cpu->gpr[31] = 0x80000510;", text)

    def test_an_image_is_one_to_choose_unless_the_description_bundles_it(self):
        for extra, flag in (({}, 0), ({"bundled": 1}, 1), ({"bundled": 0}, 0)):
            with self.subTest(extra=extra):
                d = {"prefix": "RomOnly", "image_id": "ROMONLY"}
                d.update(extra)
                text, _ = gen.generate(rom_image({0xBFC00000: [jr(ZERO), NOP]}), d)
                self.assertIn("    %d, // bundled" % flag, text)

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.body("0x500")[0])


class WalkTest(unittest.TestCase):
    def test_unconditional_branch_ends_the_walk_before_its_data(self):
        # Every form of `b` to 0x118: BEQ of a register with itself, BGEZ $0, BLEZ $0.
        forms = {"beq zero,zero": beq(ZERO, ZERO, 5), "beq t0,t0": beq(T0, T0, 5),
                 "bgez zero": i_type(1, ZERO, 1, 5), "blez zero": i_type(6, ZERO, 0, 5)}
        for name, branch in forms.items():
            with self.subTest(name):
                image = rom_image({
                    0xBFC00000: [jal(0xBFC00100), NOP, jr(ZERO), NOP],
                    0xBFC00100: [branch,                      # b 0x118
                                 addiu(V0, ZERO, 1),
                                 jal(0xBFC00600),             # 0x108: data that looks like a call
                                 beq(ZERO, ZERO, -1),
                                 0x12345678, 0,
                                 jr(RA), addiu(V0, V0, 1)],   # 0x118
                    0xBFC00600: [jr(RA), NOP],
                })
                text, summary = gen.generate(image, rom_description())
                names = {n for _, n in table_rows(text)}
                self.assertNotIn("RomOnly_func_1FC00600", names)
                body = text[text.index("void RomOnly_func_1FC00100(CPUState* cpu) {"):]
                body = body[:body.index("\n}\n")]
                self.assertNotIn("0xBFC00110", body)
                self.assertNotIn("0xBFC00108", body)
                self.assertIn("goto L_1FC00118;", body)
                self.assertNotIn("taken = ", body.split("goto L_1FC00118;")[0])
        # A conditional branch still falls through into what follows its delay slot.
        image = rom_image({
            0xBFC00000: [jal(0xBFC00100), NOP, jr(ZERO), NOP],
            0xBFC00100: [bne(A0, ZERO, 5), NOP, addiu(V0, ZERO, 2), NOP, NOP, NOP,
                         jr(RA), NOP],
        })
        text, _ = gen.generate(image, rom_description())
        body = text[text.index("void RomOnly_func_1FC00100(CPUState* cpu) {"):]
        self.assertIn("cpu->gpr[2] = cpu->gpr[0] + 0x00000002;", body[:body.index("\n}\n")])

    def test_exception_vector_is_seeded_only_where_code_is(self):
        # Straight-line code through 0x180: a label of the function, not a function of its own.
        image = rom_image({
            0xBFC00000: [jal(0xBFC00160), NOP, jr(ZERO), NOP],
            0xBFC00160: [addiu(V0, ZERO, n) for n in range(16)] + [jr(RA), NOP],
        })
        text, summary = gen.generate(image, rom_description())
        rows = table_rows(text)
        self.assertTrue(resumes(rows, 0xBFC00160, 0xBFC00180))
        self.assertNotIn("RomOnly_func_1FC00180", {n for _, n in rows})
        self.assertEqual(summary["warnings"], [])
        # Nothing there: no row, and the generator says so.
        image = rom_image({0xBFC00000: [jr(ZERO), NOP]})
        text, summary = gen.generate(image, rom_description())
        self.assertNotIn(0x1FC00180, [k for k, _ in table_rows(text)])
        self.assertEqual(len(summary["warnings"]), 1)
        self.assertIn("no code at the ROM exception vector", summary["warnings"][0])


def mflo(rd):
    return r_type(18, rd=rd)


def multu(rs, rt):
    return r_type(25, rs=rs, rt=rt)


class TimedRunTest(unittest.TestCase):
    """Straight stretches of three or more steps: a replay without steps, the exact copy with a
    snapshot where the replay may leave, a multiply/divide read inside, and a branch with its
    slot that closes a loop."""

    @classmethod
    def setUpClass(cls):
        loop = [lw(T0, A0, 0), addiu(A0, A0, 4), addu(V0, V0, T0), multu(V0, T0),
                sw(V0, SP, 0), addiu(T1, T1, 1), mflo(V1), addu(V0, V0, V1), addiu(T1, T1, 2),
                bne(T1, ZERO, -10), NOP, jr(RA), NOP]
        cls.text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
        body = cls.text[cls.text.index("void RomOnly_func_1FC00000(CPUState* cpu) {"):]
        cls.body = body[:body.index("\n}\n")]

    def test_replay_makes_no_steps_and_leaves_where_the_slow_copy_snapshots(self):
        first = self.body[self.body.index("psx_gen_run_replay(cpu, &s_run0)"):
                          self.body.index("R0_slow:")]
        self.assertNotIn("psx_cyc_step", first)
        self.assertNotIn("psx_icache_fetch", first)
        self.assertIn("psx_gen_run_ram(address, 4, &held0)", first)
        self.assertIn("psx_gen_run_store(cpu, rg29 + 0x00000000, rg2, 4, 0xBFC00010, &held0)",
                      first)
        self.assertIn("cpu->muldiv_ready_cycle += s_snaps0[1].cycles;", first)
        leaves = re.findall(r"psx_gen_cold_run_bail\(cpu, &s_snaps0\[(\d)\], 0, &rec\);\s+"
                            r"psx_gen_hold_close\(&held0\);\s+(?:cpu->gpr\[\d+\] = rg\d+;\s+)*"
                            r"goto (R0_p\d);", first)
        self.assertEqual(leaves, [("0", "R0_p0"), ("2", "R0_p2"), ("3", "R0_p3")])
        held = first[first.index("R0_held:"):]
        # The held passes write their clock back, close the hold and give their registers back
        # in their own function; the way out they return to makes the bail.
        self.assertEqual(len(re.findall(r"psx_gen_held_leave\(cpu, &clk0, &held0, 1\);\n\s+"
                                        r"psx_gen_hold_close\(&held0\);\n(?:\s+cpu->gpr\[\d+\] = "
                                        r"rg\d+;\n)+\s+return \d+;", held)), 3)
        bails = re.findall(r"    case \d+:\n        psx_gen_cold_run_bail\(cpu, "
                           r"&s_snaps0\[(\d)\], 0, &rec\);\n        goto (R0_p\d);\n", held)
        self.assertEqual(bails, [("0", "R0_p0"), ("2", "R0_p2"), ("3", "R0_p3")])
        # A held pass knows the hold is on: RAM is read directly and its line's stores are quiet.
        self.assertIn("psx_gen_held_ram(address, 4)", held)
        self.assertIn("psx_gen_held_store(&clk0, cpu->gpr[29] + 0x00000000, rg2, 4, 0xBFC00010, "
                      "&held0)", held)
        self.assertNotIn("psx_gen_run_ram(", held)
        self.assertNotIn("psx_gen_run_store(", held)
        slow = self.body[self.body.index("R0_slow:"):self.body.index("R0_end:")]
        for k in (0, 1, 2, 3):
            self.assertIn("psx_gen_cold_run_snap(cpu, &rec, &s_snaps0[%d]);" % k, slow)
        self.assertIn("R0_p0:\n    psx_gen_cold_run_snap", slow)
        self.assertIn("psx_gen_cold_load_word(cpu, address, 8,", slow)
        self.assertIn("psx_gen_cold_store_word(", slow)

    def test_exact_copy_and_leaves_call_their_helpers_out_of_line(self):
        # Inlined at every site, the exact copies' helpers were most of a unit's compile time;
        # the replay and its held passes keep theirs inline.
        replay = self.body[self.body.index("psx_gen_run_replay(cpu, &s_run0)"):
                           self.body.index("R0_slow:")]
        slow = self.body[self.body.index("R0_slow:"):self.body.index("R0_end:")]
        inline_in_exact = re.findall(r"(?<!cold_)\bpsx_(?:icache_fetch|cyc_step|gen_load_\w+|"
                                     r"gen_store_\w+|gen_run_\w+)\(", slow)
        self.assertEqual(inline_in_exact, [])
        for helper in ("run_open", "run_close", "run_stall_timed", "load_word", "store_word"):
            self.assertIn("psx_gen_cold_%s(" % helper, slow)
        self.assertEqual(len(re.findall(r"\bpsx_gen_run_bail\(", self.body)), 0)
        self.assertEqual(len(re.findall(r"\bpsx_gen_cold_run_bail\(", replay)), 6)
        self.assertNotIn("psx_gen_cold_", replay.replace("psx_gen_cold_run_bail(", ""))
        compile_unit(self, self.text)

    def test_multiply_read_stays_in_the_stretch_with_its_stall_worked_out(self):
        first = self.body[self.body.index("R0_fast:"):self.body.index("R0_slow:")]
        slow = self.body[self.body.index("R0_slow:"):self.body.index("R0_end:")]
        self.assertNotIn("psx_gen_mflo", self.body)
        # The replay charges what it owes up to the read and leaves where the stall would not
        # leave the record as timed; after it, what is left to charge counts from there.
        stall = first.index("if (!psx_gen_run_stall(cpu, &s_snaps0[3], 0)) {")
        self.assertLess(stall, first.index("rg3 = cpu->lo;"))
        self.assertIn("psx_gen_run_done(cpu, &s_run0, s_snaps0[3].cycles);", first)
        timed = slow.index("R0_p3:\n    psx_gen_cold_run_snap(cpu, &rec, &s_snaps0[3]);\n"
                           "    psx_gen_cold_run_stall_timed(cpu, &rec, &s_snaps0[3]);\n"
                           "    cpu->gpr[3] = cpu->lo;")
        self.assertLess(slow.index("psx_cyc_steps_each(cpu, 2, 0x00000200, 0x00000008);"), timed)

    def test_a_branch_back_to_the_stretch_replays_it_again(self):
        first = self.body[self.body.index("psx_gen_run_replay(cpu, &s_run0)"):
                          self.body.index("R0_slow:")]
        # The branch's condition and its slot are in both copies; the test follows the stretch.
        self.assertIn("taken = rg9 != 0u;", first)
        # The pass stores: its hold tests the stores' switches.
        self.assertIn("    psx_gen_hold_open(&held0, 1);\n", first)
        # The replay that loops keeps the registers it uses in locals, loaded before its top and
        # written back wherever it leaves: the points of the exact copy and its end.
        # Register 0 is the constant it always holds, with no local.
        self.assertNotIn("rg0", first)
        self.assertNotIn("cpu->gpr[", first[first.index("R0_fast:"):first.index("R0_in:")].replace(
            "cpu->gpr[2] = rg2;", "").replace("cpu->gpr[3] = rg3;", "").replace(
            "cpu->gpr[4] = rg4;", "").replace("cpu->gpr[8] = rg8;", "").replace(
            "cpu->gpr[9] = rg9;", ""))
        writes = "    cpu->gpr[2] = rg2;\n    cpu->gpr[3] = rg3;\n    cpu->gpr[4] = rg4;\n" \
                 "    cpu->gpr[8] = rg8;\n    cpu->gpr[9] = rg9;\n"
        # The first pass turns the hold on; the passes after it run on the local clock.
        self.assertIn(
            "    if (taken && psx_gen_run_again(cpu, &s_run0, &held0)) {\n"
            "        if (psx_gen_held_enter(&clk0, &held0, cpu, &s_run0, PSX_MULT_LATENCY_MOST, 1, "
            "1)) goto R0_in;\n"
            "        goto R0_fast;\n    }\n"
            "    psx_gen_hold_close(&held0);\n" + writes + "    goto R0_end;\nR0_in:\n", first)
        # The held passes run in a function of their own: the registers the replay writes are
        # its arguments, the one it only reads (the store's base) it reads from the record, and
        # a way out returns the branch's outcome with the way's number.
        self.assertIn("R0_in:\n    {\n    const int way0 = [](CPUState* cpu, int taken, "
                      "PsxGenClock clk0, uint32_t rg2, uint32_t rg3, uint32_t rg4, uint32_t rg8, "
                      "uint32_t rg9) "
                      "__attribute__((noinline, optimize(\"no-gcse\"))) -> int {\n"
                      "        clk0.batch = 0;\n", first)
        self.assertIn("    }(cpu, taken, clk0, rg2, rg3, rg4, rg8, rg9);\n    taken = way0 & 1;\n"
                      "    switch (way0 >> 1) {\n", first)
        self.assertNotIn("rg29", first[first.index("R0_in:"):])
        # A held pass makes the branch's check point on its own clock, taken or not; not taken,
        # it goes on past the exact check.
        writes_held = writes.replace("    cpu", "        cpu")
        # Each way out counts the pass's store: past the check point, with the check points
        # passed; where the check point stops the loop, as one more.
        self.assertIn(
            "        if (psx_gen_held_again_rest(&clk0, &held0, 1)) {\n"
            "            if (taken) goto R0_held;\n"
            "            psx_gen_held_stores_made(&clk0, &held0, 1, 0, 0xBFC00010);\n"
            "            psx_gen_held_leave(cpu, &clk0, &held0, 1);\n"
            "            psx_gen_hold_close(&held0);\n"
            + writes_held.replace("        cpu", "            cpu")
            + "            return (taken != 0) | 6;\n        }\n"
            "        psx_gen_held_stores_made(&clk0, &held0, 1, 1, 0xBFC00010);\n"
            "        psx_gen_held_leave(cpu, &clk0, &held0, 1);\n"
            "        psx_gen_hold_close(&held0);\n" + writes_held
            + "        return (taken != 0) | 8;\n", first)
        # Ways out before the store count none of the pass, the store's own included; those
        # after it count it. The passes before are counted from the mark the entry makes.
        self.assertIn("        clk0.batch = 0;\n        psx_gen_held_mark(&clk0, &held0);\n", first)
        made = re.findall(r"psx_gen_held_stores_made\(&clk0, &held0, 1, (\d), 0xBFC00010\);\n"
                          r"\s+psx_gen_held_leave\(cpu, &clk0, &held0, 1\);\n"
                          r"(?:\s+.*\n){6}\s+return ([^;]+);", first)
        self.assertEqual(made, [("0", "0"), ("0", "2"), ("1", "4"), ("0", "(taken != 0) | 6"),
                                ("1", "(taken != 0) | 8")])
        self.assertNotIn("psx_gen_held_store_quiet", first)
        self.assertTrue(first.rstrip().endswith(
            "    case 3:\n        goto R0_out;\n    default:\n        goto R0_end;\n    }\n    }"))
        # A way out to a point of the exact copy that works the branch out again carries no
        # outcome: no pass keeps it for such a way.
        self.assertEqual(re.findall(r"return (\d+);", first), ["0", "2", "4"])
        held = first[first.index("R0_held:"):]
        # The unit's results and ready time are the held clock's: the multiply sets them, the
        # read stalls on them and takes its value from them. Only a store lies between the two,
        # which moves no clock: the multiply hands the read its operand's top bit, by which the
        # hold's entry worked out the waits (latency and charges) once.
        mult = re.search(r"        (top0_(\d+)) = psx_gen_held_mult_top\(&clk0, &(waits0_\2), rg2, "
                         r"rg8, 0\);\n", held)
        self.assertIsNotNone(mult)
        # Declared in the held function, where they are used.
        self.assertIn("        uint64_t %s;\n" % mult.group(1), first)
        self.assertIn("        PsxGenWaits %s;\n" % mult.group(3), first)
        self.assertNotIn("\n    uint64_t %s;\n" % mult.group(1), self.body)
        self.assertIn("psx_gen_held_stall_top(&clk0, &%s, &s_snaps0[3], 0, %s)"
                      % (mult.group(3), mult.group(1)), held)
        entry = first[first.index("R0_in:"):first.index("R0_held:")]
        self.assertTrue(entry.endswith(
            "        psx_gen_held_waits_kept(&%s, &s_%s, &s_snaps0[3], 0, s_snaps0[1].cycles);\n"
            "        psx_gen_held_rest(&held0, &s_run0, s_snaps0[3].cycles);\n"
            % (mult.group(3), mult.group(3))))
        # An entry that finds the read as the last one did takes the waits it kept.
        self.assertIn("        static PsxGenWaitsKept s_%s;\n" % mult.group(3), first)
        self.assertNotIn("psx_gen_held_waits_kept(", held)
        # Only a pass goes on to the next without the entry: every other way in works them out.
        self.assertEqual(first.count("goto R0_held;"), first.count("if (taken) goto R0_held;"))
        self.assertEqual(first.count("goto R0_in;"), 2)
        self.assertLess(held.index(mult.group(0)), held.index("psx_gen_held_store("))
        self.assertNotIn("psx_gen_held_mult(", held)
        self.assertNotIn("psx_gen_held_stall(", held)
        self.assertNotIn("clk0.ready", held)
        self.assertIn("rg3 = psx_gen_held_lo(&clk0);", held)
        self.assertNotIn("cpu->lo", held)
        self.assertNotIn("cpu->muldiv_ready_cycle", held)
        # Its closing charge goes in at its check point.
        self.assertNotIn("psx_gen_held_done_rest(", held)
        self.assertNotIn("psx_gen_run_stall(", held)
        self.assertNotIn("psx_gen_run_done(", held)
        self.assertEqual(first.count("goto R0_p"), first.count("psx_gen_cold_run_bail("))
        # Every leave closes the hold: the points, the two ends and the held check's way out.
        self.assertEqual(first.count("goto R0_p"), first.count("psx_gen_hold_close(&held0);") - 3)
        self.assertEqual(first.count("cpu->gpr[9] = rg9;"), first.count("psx_gen_hold_close("))
        tail = self.body[self.body.index("R0_end:;"):]
        self.assertIn("if (taken) {\n            psx_gen_branch_check(cpu, 0xBFC00000);\n"
                      "            goto L_1FC00000;\n        }\n"
                      "        psx_gen_branch_check(cpu, 0xBFC0002C);\nR0_out:;\n    }\n", tail)
        # A branch elsewhere replays once.
        text, _ = gen.generate(rom_image({0xBFC00000: [
            addiu(T1, ZERO, 3), addiu(T0, T0, 1), addiu(V1, V1, 1), addiu(T1, T1, -1),
            bne(T1, ZERO, 2), sw(T0, SP, 0), addiu(V0, ZERO, 1), jr(RA), NOP]}),
            rom_description())
        self.assertIn("taken = cpu->gpr[9] != cpu->gpr[0];", text)
        self.assertNotIn("_fast:", text)
        self.assertNotIn("psx_gen_run_again", text)
        compile_unit(self, text)

    def test_a_byte_load_between_multiply_and_read_keeps_the_stall_on_the_clock(self):
        # A byte load folds the held clock between the multiply and its read: the wait the
        # multiply knew no longer tells the read its stall, which compares the clock with the
        # unit's ready time as it did.
        loop = [lw(T0, A0, 0), addiu(A0, A0, 4), multu(V0, T0), lbu(SP, A0, 0),
                addiu(T1, T1, 1), mflo(V1), addu(V0, V0, V1), addiu(T1, T1, 2),
                bne(T1, ZERO, -9), NOP, jr(RA), NOP]
        text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
        held = text[text.index("R0_held:"):text.index("R0_slow:")]
        self.assertIn("psx_gen_held_load_byte(&clk0, ", held)
        self.assertIn("psx_gen_held_mult(&clk0, rg2, rg8, 0);\n"
                      "        clk0.ready += s_snaps0[1].cycles;", held)
        self.assertRegex(held, r"if \(!psx_gen_held_stall\(&clk0, &s_snaps0\[3\], ")
        self.assertNotIn("_wait", held)
        # Its read's stall is then bounded only by a division's latency, where the pass's
        # entry counts one.
        self.assertIn("psx_gen_held_enter(&clk0, &held0, cpu, &s_run0, PSX_GEN_STALL_MOST, 1, 1)",
                      text)
        compile_unit(self, text)

    def test_held_pass_works_out_a_slot_stores_branch_after_the_store(self):
        # An xor pass over a buffer whose store sits in the branch's slot: a held pass works out
        # the condition once the store is made, and in the store's way out, whose exact copy
        # goes on from a point past the condition.
        loop = [lw(T0, A0, 0), addiu(A0, A0, 4), addu(T0, T0, V0), bne(A0, T1, -4),
                sw(T0, A0, -4), jr(RA), NOP]
        text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
        held = text[text.index("R0_held:"):text.index("R0_slow:")]
        # (the loop only reads the buffer's end: the held function reads it from the record)
        condition = "taken = rg4 != cpu->gpr[9];"
        store = held.index("        if (!psx_gen_held_store(&clk0, rg4 + 0xFFFFFFFC, rg8, 4, ")
        way_out = held[store:held.index("        }\n", store)]
        self.assertNotIn(condition, held[:store])
        self.assertIn("            %s\n" % condition, way_out)
        self.assertLess(way_out.index(condition), way_out.index("return (taken != 0) | "))
        self.assertTrue(held[store + len(way_out):].startswith("        }\n        %s\n"
                                                                % condition))
        # The first pass keeps the order the instructions have.
        condition = "taken = rg4 != rg9;"
        fast = text[text.index("R0_fast:"):text.index("R0_held:")]
        self.assertLess(fast.index(condition), fast.index("psx_gen_run_store("))
        compile_unit(self, text)

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.text)


class LinkedRunTest(unittest.TestCase):
    """Runs that follow one another: an inner loop inside an outer one, as a byte-wise checksum
    makes it. A replay that ends where the next run starts goes on to that run's replay through
    psx_gen_run_linked; a held inner loop makes its not-taken check point on its own clock; an
    outer loop's taken branch makes its check point, when quiet, and goes on to the run at its
    label."""

    @classmethod
    def setUpClass(cls):
        loop = [lbu(T0, A0, 0), addiu(T1, ZERO, 8), addu(V0, V0, T0),  # outer: run 0
                addiu(V1, V1, 1), addu(V0, V0, V1), addiu(T1, T1, -1),  # inner: run 1
                bne(T1, ZERO, -4), addu(V0, V0, T0),
                addiu(A0, A0, 1), bne(A0, SP, -10), addiu(V1, V1, 2),  # run 2
                jr(RA), NOP]
        cls.text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
        body = cls.text[cls.text.index("void RomOnly_func_1FC00000(CPUState* cpu) {"):]
        cls.body = body[:body.index("\n}\n")]

    def section(self, start, end):
        return self.body[self.body.index(start):self.body.index(end)]

    def test_each_link_lands_after_the_next_replays_entry_test(self):
        for tag in (0, 1, 2):
            self.assertIn("    if (!psx_gen_run_replay(cpu, &s_run%d)) goto R%d_slow;\nR%d_linked:\n"
                          % (tag, tag, tag), self.body)
        # Run 0 ends at the inner loop's label, whose fetch must hit.
        fast0 = self.section("R0_linked:", "R0_slow:")
        self.assertTrue(fast0.rstrip().endswith(
            "psx_gen_run_done(cpu, &s_run0, (s_snaps0[0].cycles + s_snaps0[0].load));\n"
            "    if (psx_gen_run_linked(&s_run0, &s_run1, 0xBFC0000C)) goto R1_linked;\n"
            "    goto R0_end;"))

    def test_a_held_loop_goes_on_past_its_not_taken_check(self):
        held = self.section("R1_held:", "R1_slow:")
        # Its passes neither fold nor stall inside and do not use the multiply/divide unit; it
        # leaves when it may not go on held around the outer loop.
        self.assertRegex(held, r"        if \(psx_gen_held_again_rest\(&clk1, &held1, 0\)\) \{\n"
                               r"            if \(taken\) goto R1_held;\n"
                               r"(?:            if \([^\n]*\) goto R1_around;\n)?"
                               r"            psx_gen_held_leave\(cpu, &clk1, &held1, 0\);\n"
                               r"            psx_gen_hold_close\(&held1\);\n")
        # Registers back, then straight on to the run after the branch.
        self.assertRegex(held, r"psx_gen_hold_close\(&held1\);\n(?:            cpu->gpr\[\d+\] = "
                               r"rg\d+;\n)+            if \(psx_gen_run_linked\(&s_run1, &s_run2, "
                               r"0\)\) return \(taken != 0\) \| 0;\n"
                               r"            return \(taken != 0\) \| 2;\n        \}")
        self.assertIn("    switch (way1 >> 1) {\n    case 0:\n        goto R2_linked;\n"
                      "    case 1:\n        goto R1_out;\n", held)
        # The exact check stays for every other way out, and the label is past it only.
        tail = self.section("R1_end:;", "R2_linked:")
        self.assertIn("        psx_gen_branch_check(cpu, 0xBFC00020);\nR1_out:;\n    }\n", tail)
        self.assertNotIn("psx_gen_run_linked", tail)

    def test_a_held_loop_falling_out_goes_on_held_around_the_outer_loop(self):
        held = self.section("R1_held:", "R1_slow:")
        # Only while every stretch on the way is steady and linked as its replay would find it,
        # found once in a hold.
        self.assertIn("            if (taken) goto R1_held;\n"
                      "            if (held1.around || (s_run2.steady && s_run0.steady && "
                      "psx_gen_run_linked(&s_run1, &s_run2, 0) && "
                      "psx_gen_run_linked(&s_run2, &s_run0, 0xBFC00000) && "
                      "psx_gen_run_linked(&s_run0, &s_run1, 0xBFC0000C) && "
                      "psx_gen_held_around(&clk1, &held1, (uint64_t)s_run1.cycles + "
                      "s_run2.cycles + s_run0.cycles))) goto R1_around;\n", held)
        around = held[held.index("R1_around:"):]
        # Run 2 on the held clock, its branch's check point counted by the hold; not taken or
        # not quiet, it leaves with the clock and the registers given back where its replay's
        # exact check follows.
        self.assertIn("        psx_gen_held_done(&clk1, &s_run2, 0);\n"
                      "        if (!taken || !psx_gen_held_again(&clk1, &held1, 0)) {\n"
                      "            psx_gen_held_leave(cpu, &clk1, &held1, 0);\n"
                      "            psx_gen_hold_close(&held1);\n", around)
        self.assertRegex(around, r"psx_gen_hold_close\(&held1\);\n(?:            cpu->gpr\[\d+\] = "
                                 r"rg\d+;\n)+            return \(taken != 0\) \| 6;\n        \}\n")
        self.assertIn("    case 3:\n        goto R2_end;\n", around)
        # Run 0's byte load tests its own fold, and leaves by the replay's way out, whose bail
        # the caller makes.
        self.assertRegex(around, r"if \(!psx_gen_held_load_byte_short\(&clk1, &held1, address, "
                                 r"&s_snaps0\[0\], 0\)\) \{\n"
                                 r"                psx_gen_held_leave\(cpu, &clk1, &held1, 0\);\n"
                                 r"                psx_gen_hold_close\(&held1\);\n"
                                 r"(?:                cpu->gpr\[\d+\] = rg\d+;\n)+"
                                 r"                return \(taken != 0\) \| 8;\n")
        self.assertIn("    case 4:\n        psx_gen_cold_run_bail(cpu, &s_snaps0[0], 0, &rec);\n"
                      "        goto R0_p0;\n", around)
        # The loop's pass makes no way out before its check point: the batch the stretches
        # leave folds as the pass goes in when that check point is a sure one (it would fold
        # there with the pass's charges), so that no pass starts with one; else the loop leaves
        # for its replay, linked as the stretch's replay would go on, to take the hold again.
        self.assertRegex(around, r"        psx_gen_held_done\(&clk1, &s_run0, \(s_snaps0\[0\]"
                                 r"\.cycles \+ s_snaps0\[0\]\.load\)\);\n"
                                 r"        if \(!psx_gen_held_fold_sure\(&clk1\)\) \{\n"
                                 r"            psx_gen_held_leave\(cpu, &clk1, &held1, 0\);\n"
                                 r"            psx_gen_hold_close\(&held1\);\n"
                                 r"(?:            cpu->gpr\[\d+\] = rg\d+;\n){5}"
                                 r"            return \(taken != 0\) \| 10;\n        \}\n"
                                 r"        goto R1_held;\n    \}\(cpu, ")
        self.assertIn("    default:\n        goto R1_linked;\n    }\n", around)
        # Nothing on the way reads the registers through the record.
        self.assertNotIn("cpu->gpr[4] + ", around)
        self.assertNotIn("psx_gen_run_done(", around)

    def test_a_taken_branch_to_a_runs_label_checks_quietly_and_replays_it(self):
        fast2 = self.section("R2_linked:", "R2_slow:")
        self.assertTrue(fast2.rstrip().endswith(
            "    if (taken && psx_gen_run_check_linked(cpu, &s_run2, &s_run0, 0xBFC00000)) "
            "goto R0_linked;\n    goto R2_end;"))
        # The exact check and the label's own entry remain for when it is not quiet.
        self.assertIn("psx_gen_branch_check(cpu, 0xBFC00000);\n            goto L_1FC00000;",
                      self.body[self.body.index("R2_end:;"):])

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.text)


class HeldAroundTest(unittest.TestCase):
    """Outer loops a held inner loop may not go on held around: it leaves as before, and the unit
    still compiles."""

    def test_no_hold_around_where_a_stretch_or_pass_cannot_be_held(self):
        a1 = 5
        cases = {
            # The outer stretch stores.
            "store": [lbu(T0, A0, 0), addiu(T1, ZERO, 8), addu(V0, V0, T0),
                      addiu(V1, V1, 1), addu(V0, V0, V1), addiu(T1, T1, -1),
                      bne(T1, ZERO, -4), addu(V0, V0, T0),
                      sw(V0, A0, 0), addiu(A0, A0, 1), bne(A0, SP, -11), addiu(V1, V1, 2),
                      jr(RA), NOP],
            # The inner pass folds its clock at a byte load: its start is tested.
            "inner fold": [lbu(T0, A0, 0), addiu(T1, ZERO, 8), addu(V0, V0, T0),
                           lbu(V1, a1, 0), addiu(T1, T1, -1), addu(V0, V0, V1),
                           bne(T1, ZERO, -4), addu(V0, V0, T0),
                           addiu(A0, A0, 1), bne(A0, SP, -10), addiu(V1, V1, 2),
                           jr(RA), NOP],
            # The outer loop's top is too short to replay: nothing links back to the inner loop.
            "short top": [lbu(T0, A0, 0), addiu(T1, ZERO, 8),
                          addiu(V1, V1, 1), addu(V0, V0, V1), addiu(T1, T1, -1),
                          bne(T1, ZERO, -4), addu(V0, V0, T0),
                          addiu(A0, A0, 1), bne(A0, SP, -9), addiu(V1, V1, 2),
                          jr(RA), NOP],
        }
        for name, loop in cases.items():
            with self.subTest(name):
                text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
                self.assertIn("_held:", text)
                self.assertNotIn("_around", text)
                compile_unit(self, text)


    def test_a_storing_loop_held_around_counts_its_stores_before_the_stretches(self):
        # The inner pass stores; the outer stretches only load.
        loop = [lbu(T0, A0, 0), addiu(T1, ZERO, 8), addu(V0, V0, T0),
                addiu(V1, V1, 1), addu(V0, V0, V1), sw(V0, 5, 0), addiu(T1, T1, -1),
                bne(T1, ZERO, -5), addu(V0, V0, T0),
                addiu(A0, A0, 1), bne(A0, SP, -11), addiu(V1, V1, 2),
                jr(RA), NOP]
        text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
        held = text[text.index("R1_held:"):text.index("R1_slow:")]
        around = held[held.index("R1_around:"):]
        # Its passes' stores are counted on the way in, and the stretches' check points are
        # not counted as passes: the mark is made again before the loop's top.
        self.assertTrue(around.startswith(
            "R1_around:\n        psx_gen_held_stores_made(&clk1, &held1, 1, 0, 0xBFC00014);\n"))
        self.assertEqual(around.count("psx_gen_held_stores_made("), 1)
        self.assertIn("        psx_gen_held_mark(&clk1, &held1);\n        goto R1_held;\n", around)
        compile_unit(self, text)


class TimedByteLoadTest(unittest.TestCase):
    """Byte loads inside a timed run: the exact load folds the clock as it reads, so the replay
    folds what it owes with the load's own cycles, or leaves before the load."""

    @classmethod
    def setUpClass(cls):
        loop = [lbu(T0, A0, 0), addiu(A0, A0, 1), lb(V1, A0, 0), addu(V0, V0, T0),
                addiu(T1, T1, -1), bne(T1, ZERO, -6), addu(V0, V0, V1), jr(RA), NOP]
        cls.text, _ = gen.generate(rom_image({0xBFC00000: loop}), rom_description())
        body = cls.text[cls.text.index("void RomOnly_func_1FC00000(CPUState* cpu) {"):]
        cls.body = body[:body.index("\n}\n")]

    def test_replay_folds_at_each_byte_load_and_counts_its_charges_from_there(self):
        fast = self.body[self.body.index("R0_fast:"):self.body.index("R0_held:")]
        held = self.body[self.body.index("R0_held:"):self.body.index("R0_slow:")]
        slow = self.body[self.body.index("R0_slow:"):self.body.index("R0_end:")]
        self.assertNotIn("psx_gen_load_byte", fast + held)
        # Each load leaves before itself when the replay may not make it; what is charged after
        # it counts from its point and its own cycles.
        for k, charged in ((0, "0"), (1, "(s_snaps0[0].cycles + s_snaps0[0].load)")):
            self.assertIn("if (!psx_gen_run_load_byte(address, &s_snaps0[%d], %s)) {\n"
                          "            psx_gen_cold_run_bail(cpu, &s_snaps0[%d], %s, &rec);"
                          % (k, charged, k, charged), fast)
            self.assertIn("if (!psx_gen_held_load_byte(&clk0, address, &s_snaps0[%d], %s)) {\n"
                          "                psx_gen_held_leave(cpu, &clk0, &held0, 0);"
                          % (k, charged), held)
            self.assertIn("R0_p%d:\n    psx_gen_cold_run_snap(cpu, &rec, &s_snaps0[%d]);"
                          % (k, k), slow)
            self.assertIn("psx_gen_cold_run_byte_timed(&rec, &s_snaps0[%d]);" % k, slow)
        self.assertIn("rg8 = psx_gen_run_read_byte(address);", fast)
        self.assertIn("rg3 = (uint32_t)(int32_t)(int8_t)psx_gen_run_read_byte(address);", fast)
        self.assertIn("psx_gen_run_done(cpu, &s_run0, (s_snaps0[1].cycles + s_snaps0[1].load));",
                      fast)
        # A held pass charges the same after its last load every time: its hold's entry works
        # that out.
        entry = self.body[self.body.index("R0_in:"):self.body.index("R0_held:")]
        # Whether its byte loads read RAM directly but for their address is asked once.
        self.assertTrue(entry.endswith("        clk0.batch = 0;\n"
                                       "        clk0.bytes_direct = psx_gen_held_bytes_direct();\n"
                                       "        psx_gen_held_rest(&held0, "
                                       "&s_run0, (s_snaps0[1].cycles + s_snaps0[1].load));\n"))
        self.assertIn("psx_gen_held_again_rest(&clk0, &held0, 1)", held)
        # The exact copy notes each load before it and times it after it.
        self.assertLess(
            slow.index("psx_gen_cold_run_note_byte(cpu, &rec, &s_snaps0[0], address);"),
            slow.index("psx_gen_cold_load_byte(cpu, address, 8,"))
        self.assertLess(slow.index("psx_gen_cold_load_byte(cpu, address, 8,"),
                        slow.index("psx_gen_cold_run_byte_timed(&rec, &s_snaps0[0]);"))

    def test_a_loop_takes_its_hold_at_its_entry(self):
        entry = self.body[self.body.index("psx_gen_hold_open(&held0, "):
                          self.body.index("R0_fast:")]
        self.assertTrue(entry.rstrip().endswith(
            "if (psx_gen_hold_take(cpu, &s_run0, &held0) && "
            "psx_gen_held_enter(&clk0, &held0, cpu, &s_run0, 0, 1, 0)) goto R0_in;"))
        # Its passes fold at their byte loads: each starts only that far short of the deadline.
        self.assertIn("if (psx_gen_held_again_rest(&clk0, &held0, 1)) {", self.body)
        # The registers are in their locals before the first pass, held or not.
        self.assertLess(entry.index("rg4 = cpu->gpr[4];"), entry.index("psx_gen_hold_take("))

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.text)


def compile_unit(test, text):
    header = os.path.join(SOURCE_DIR, "core", "cpu", "generated_contract.h")
    with open(header) as fh:
        if "psx_gen_prologue" not in fh.read():
            test.skipTest("contract helpers not present")
    cxx = shutil.which("g++")
    if cxx is None:
        test.skipTest("no C++ compiler")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "unit.cpp")
        with open(path, "w") as fh:
            fh.write(text)
        run = subprocess.run([cxx, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra",
                              "-Werror", "-I", SOURCE_DIR, path],
                             capture_output=True, text=True)
        test.assertEqual(run.returncode, 0, run.stderr)


class LoadDelayTest(unittest.TestCase):
    """A load's value lands after the next instruction, as the console runs it."""

    def body_of(self, words):
        image = rom_image({0xBFC00000: [jal(0xBFC00100), NOP, jr(ZERO), NOP],
                           0xBFC00100: words})
        text, _ = gen.generate(image, rom_description())
        body = text[text.index("void RomOnly_func_1FC00100(CPUState* cpu) {"):]
        return text, body[:body.index("\n}\n")]

    def test_a_reader_right_after_a_load_sees_the_old_value(self):
        # lw t0; addu v0, t0, t0 (reads the old t0); then t0 holds the loaded word.
        text, body = self.body_of([lw(T0, SP, 0), addu(V0, T0, T0), jr(RA), NOP])
        held = body.index("delayed_1FC00100 = psx_gen_load_word(")
        use = body.index("cpu->gpr[2] = cpu->gpr[8] + cpu->gpr[8];")
        land = body.index("cpu->gpr[8] = delayed_1FC00100;")
        self.assertLess(held, use)
        self.assertLess(use, land)
        compile_unit(self, text)

    def test_a_write_right_after_wins_and_a_second_load_drops_the_first(self):
        # lw t0; addiu t0, t0, 1: the add reads the old t0 and its write stays.
        _, body = self.body_of([lw(T0, SP, 0), addiu(T0, T0, 1), jr(RA), NOP])
        self.assertIn("delayed_1FC00100 = ", body)
        self.assertNotIn("cpu->gpr[8] = delayed_1FC00100;", body)
        # lw t0; lw t0; addu v0, t0, zero: the first is made and dropped, the second held.
        text, body = self.body_of([lw(T0, SP, 0), lw(T0, SP, 4), addu(V0, T0, ZERO), jr(RA),
                                   NOP])
        self.assertIn("(void)psx_gen_load_word(cpu, address, 8,", body)
        self.assertIn("cpu->gpr[8] = delayed_1FC00104;", body)
        compile_unit(self, text)

    def test_a_branch_right_after_a_load_compares_the_old_value(self):
        text, body = self.body_of([lw(T0, SP, 0), bne(T0, ZERO, 2), NOP, addiu(V0, ZERO, 7),
                                   jr(RA), NOP])
        taken = body.index("taken = cpu->gpr[8] != cpu->gpr[0];")
        self.assertLess(taken, body.index("cpu->gpr[8] = delayed_1FC00100;"))
        compile_unit(self, text)

    def test_a_load_not_read_next_or_entered_from_elsewhere_lands_at_once(self):
        _, body = self.body_of([lw(T0, SP, 0), addiu(V0, ZERO, 1), jr(RA), NOP])
        self.assertNotIn("delayed_", body)
        # The reader is a branch target: another path reaches it with nothing pending.
        _, body = self.body_of([beq(A0, ZERO, 2), NOP, lw(T0, SP, 0), addu(V0, T0, ZERO),
                                jr(RA), NOP])
        self.assertNotIn("delayed_", body)

    def test_a_transfer_in_a_delay_slot_goes_to_the_executor_with_where_and_what(self):
        # A call in the slot reaches the executor too, which gives up on it at run time.
        text, body = self.body_of([j(0xBFC00200), jal(0xBFC00300), NOP, jr(RA), NOP])
        self.assertIn("psx_gen_slot_branch(cpu, 0xBFC00100, 0xBFC00200);\n"
                      "        psx_gen_epilogue();\n        return;", body)
        compile_unit(self, text)


class SlotTransferTest(unittest.TestCase):
    """A jump or branch in a delay slot: the executor runs the pair from the first's destination,
    taken or not, and the dispatcher finds every place the pair can end at."""

    # 0x100 bne a0 -> 0x140, slot: b 0x180; 0x108 the second's slot when not taken, 0x10C where
    # it goes on then; 0x140 the second's slot when taken, 0x144 after it; 0x180 the target.
    # 0x200 jr t0 with j 0x280 in its slot; 0x300 j 0x340 with bgez a0 -> 0x380 in its slot.
    WORDS = {
        0xBFC00000: [jal(0xBFC00100), NOP, jal(0xBFC00200), NOP, jal(0xBFC00300), NOP, jr(ZERO),
                     NOP],
        0xBFC00100: [bne(A0, ZERO, 15), beq(ZERO, ZERO, 30), addiu(V0, V0, 1), addiu(V0, V0, 2),
                     jr(RA), NOP],
        0xBFC00140: [addiu(V0, V0, 4), addiu(V0, V0, 8), jr(RA), NOP],
        0xBFC00180: [addiu(V0, V0, 16), jr(RA), NOP],
        0xBFC00200: [jr(T0), j(0xBFC00280), NOP, jr(RA), NOP],
        0xBFC00280: [addiu(V0, V0, 32), jr(RA), NOP],
        0xBFC00300: [j(0xBFC00340), i_type(1, A0, 1, 30), NOP, jr(RA), NOP],
        0xBFC00340: [addiu(V0, V0, 64), addiu(V0, V0, 1), jr(RA), NOP],
        0xBFC00380: [addiu(V0, V0, 2), jr(RA), NOP],
    }

    @classmethod
    def setUpClass(cls):
        cls.text, _ = gen.generate(rom_image(cls.WORDS), rom_description())
        cls.rows = table_rows(cls.text)

    def body(self, entry):
        body = self.text[self.text.index("void RomOnly_func_%08X(CPUState* cpu) {" % entry):]
        return body[:body.index("\n}\n")]

    def test_the_pair_goes_to_the_executor_with_the_first_destination(self):
        cases = [
            (0x1FC00100, "psx_gen_slot_branch(cpu, 0xBFC00100, taken ? 0xBFC00140 : 0xBFC00108);"),
            (0x1FC00200, "psx_gen_slot_branch(cpu, 0xBFC00200, target);"),
            (0x1FC00300, "psx_gen_slot_branch(cpu, 0xBFC00300, 0xBFC00340);"),
        ]
        for entry, call in cases:
            with self.subTest(entry=hex(entry)):
                body = self.body(entry)
                # The pair may sit in a branch's block or, flattened into a timed run, at the top.
                self.assertRegex(body, re.escape(call) + r"\n\s+psx_gen_epilogue\(\);\n\s+return;")

    def test_every_place_the_pair_ends_at_is_found_by_the_dispatcher(self):
        keys = {k for k, _ in self.rows}
        # The second's targets, and after each destination of the first: labels of the function
        # that holds them, or functions of their own.
        for label in (0x1FC0010C, 0x1FC00144, 0x1FC00180, 0x1FC00280, 0x1FC00344, 0x1FC00380):
            with self.subTest(label=hex(label)):
                self.assertIn(label, keys)
        self.assertTrue(resumes(self.rows, 0xBFC00100, 0xBFC0010C))
        self.assertTrue(resumes(self.rows, 0xBFC00300, 0xBFC00344))

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.text)


def looping_function():
    """A ROM function of four counted loops, each with a held-back load, a store and a call
    after it: loop heads and return points are its labels."""
    words = []
    for block in range(4):
        words.append(addiu(T1, ZERO, 3))
        head = len(words)
        words += [lw(T0, A0, 0), addu(V0, V0, T0), sw(V0, SP, 0)]
        words += [addiu(V0, V0, k + 1) for k in range(6)] + [addiu(T1, T1, -1)]
        words += [bne(T1, ZERO, head - len(words) - 1), NOP, jal(0xBFC00800), NOP]
    return rom_image({0xBFC00000: words + [jr(RA), NOP], 0xBFC00800: [jr(RA), NOP]})


def function_text(text, name):
    """A function's definition and, when it was cut, its pieces before it."""
    end = text.index("\n}\n", text.index("void %s(CPUState* cpu) {" % name))
    first = text.find("static uint32_t %s_p0(CPUState* cpu, uint32_t at) {" % name)
    start = first if first >= 0 else text.index("void %s(CPUState* cpu) {" % name)
    return text[start:end + 3]


def stretches(text):
    """The code from each goto label to the next label or the end of its C function, with the
    timed runs' numbers and the ways out as one C function writes them."""
    found, current = {}, None
    lines = text.split("\n")
    for n, line in enumerate(lines):
        m = re.match(r"^L_([0-9A-F]{8}):$", line)
        if m or line == "}":
            current = None
        if m:
            current = found.setdefault(m.group(1), [])
        if current is None:
            continue
        if re.match(r"^    return (0x[0-9A-F]{8}|0);$", line) and lines[n + 1] == "}":
            continue  # a piece's fall-through into the next: the same code, one label on
        line = re.sub(r"return 0x([0-9A-F]{8});",
                      lambda m: "goto L_%08X;" % (int(m.group(1), 16) & PHYS), line)
        line = re.sub(r"\b(s_run|s_snaps|held|R)\d+", r"\1#", line)
        current.append(line)
    return {k: re.sub(r"psx_gen_epilogue\(\);\n\s*return;", "return 0;", "\n".join(v))
            for k, v in found.items()}


class PieceTest(unittest.TestCase):
    """A function longer than the limit is cut at its labels into pieces behind a driver."""

    @classmethod
    def setUpClass(cls):
        cls.image = looping_function()
        cls.whole, _ = gen.generate(cls.image, rom_description(), piece_limit=0)
        cls.cut, _ = gen.generate(cls.image, rom_description(), piece_limit=8)
        cls.name = "RomOnly_func_1FC00000"

    def test_a_long_function_becomes_pieces_behind_one_driver(self):
        body = function_text(self.cut, self.name)
        pieces = re.findall(r"^static uint32_t %s_p(\d+)\(CPUState\* cpu, uint32_t at\) \{$"
                            % self.name, body, re.M)
        self.assertGreaterEqual(len(pieces), 4)
        self.assertEqual(body.count("psx_gen_prologue(0x1FC00000);"), 1)
        self.assertEqual(body.count("psx_gen_epilogue();"), 1)
        driver = body[body.index("void %s(CPUState* cpu) {" % self.name):]
        self.assertIn("uint32_t at = psx_gen_resume_label(cpu);", driver)
        self.assertIn("} while (at != 0);\n    psx_gen_epilogue();\n}", driver)
        # Each piece after the first starts at a label; the stubs still resume the function.
        for k in pieces[1:]:
            piece = body[body.index("%s_p%s(CPUState* cpu, uint32_t at) {" % (self.name, k)):]
            self.assertRegex(piece[:piece.index("\n}\n")], r"\n    \}\nL_[0-9A-F]{8}:\n")
        self.assertTrue("psx_gen_continue(cpu, %s, 0xBFC0003C);" % self.name in self.cut)
        self.assertNotIn("_p0(", function_text(self.whole, self.name))

    def test_the_code_between_labels_is_the_code_of_the_whole_function(self):
        whole = stretches(function_text(self.whole, self.name))
        cut = stretches(function_text(self.cut, self.name))
        self.assertEqual(sorted(whole), sorted(cut))
        self.assertGreaterEqual(len(whole), 8)
        for label in whole:
            self.assertEqual(whole[label], cut[label], label)

    def test_every_label_entered_from_elsewhere_is_in_its_piece_and_the_driver(self):
        body = function_text(self.cut, self.name)
        driver = body[body.index("void %s(CPUState* cpu) {" % self.name):]
        for target in set(re.findall(r"return (0x[0-9A-F]{8});", body)):
            self.assertIn("case %s:\n        goto L_%08X;" % (target, int(target, 16) & PHYS),
                          body)
            if "%s_p0" % self.name not in body[:body.index("case %s:" % target)]:
                self.assertIn("case %s:" % target, driver)

    def test_unit_compiles_without_warnings(self):
        compile_unit(self, self.cut)


class PartsTest(unittest.TestCase):
    """A unit's functions spread over several units, each compiled alone."""

    def test_each_function_lies_in_one_part_and_the_tables_name_them_all(self):
        whole, _ = gen.generate(small_image(), small_description())
        text, summary = gen.generate(small_image(), small_description(), parts=3)
        self.assertEqual(len(summary["parts"]), 3)
        self.assertEqual(table_rows(text), table_rows(whole))
        self.assertNotIn("psx_gen_prologue(", text)
        definitions = re.compile(r"^void (\w+)\(CPUState\* cpu\) \{$", re.M)
        defined = [n for part in summary["parts"] for n in definitions.findall(part)]
        self.assertEqual(sorted(defined), sorted(definitions.findall(whole)))
        self.assertEqual(sorted(defined), sorted(name for _, name in table_rows(text)))
        for part in summary["parts"]:
            self.assertTrue(definitions.search(part))
            compile_unit(self, part)
        compile_unit(self, text)

    def test_the_parts_are_named_beside_the_unit(self):
        self.assertEqual(gen.part_path("/b/x_unit.cpp", 2), "/b/x_unit_part2.cpp")

    def test_parts_hold_neighbouring_functions_and_a_large_one_nearly_alone(self):
        # (function sizes in lines, parts, expected sizes per part)
        cases = [
            ([1, 1, 1, 10, 1, 1], 3, [[1, 1, 1], [10], [1, 1]]),
            ([10, 1, 1, 1, 1, 1], 3, [[10], [1, 1, 1], [1, 1]]),
            ([3, 3, 3, 3, 12, 3], 3, [[3, 3, 3, 3], [12], [3]]),
            ([2, 2, 2, 2, 2, 2], 3, [[2, 2], [2, 2], [2, 2]]),
            ([5, 5], 4, [[5], [5], [], []]),
            ([1, 1, 1], 3, [[1], [1], [1]]),
            ([], 2, [[], []]),
        ]
        for sizes, parts, expected in cases:
            with self.subTest(sizes=sizes, parts=parts):
                chunks = [["x"] * size for size in sizes]
                groups = gen.gen_pieces.spread(chunks, parts)
                self.assertEqual([[len(c) for c in g] for g in groups], expected)
                self.assertEqual([c for g in groups for c in g], chunks)
        # The largest part is the least any split into neighbours can make it: checked against
        # every split of a small random list.
        rng = random.Random(7)
        for _ in range(40):
            sizes = [rng.choice([1, 2, 3, 9, 20]) for _ in range(rng.randint(1, 8))]
            parts = rng.randint(1, 4)
            best = min(
                max(sum(sizes[a:b]) for a, b in zip((0,) + cuts, cuts + (len(sizes),)))
                for cuts in itertools.combinations_with_replacement(range(len(sizes) + 1),
                                                                    parts - 1))
            groups = gen.gen_pieces.spread([["x"] * n for n in sizes], parts)
            with self.subTest(sizes=sizes, parts=parts):
                self.assertEqual(len(groups), parts)
                self.assertEqual(max(sum(len(c) for c in g) for g in groups), best)

    def test_a_cut_function_lies_with_its_pieces_in_one_part(self):
        # The pieces are static: a part that held a driver without its pieces would not link.
        text, summary = gen.generate(looping_function(), rom_description(), piece_limit=8,
                                     parts=2)
        name = "RomOnly_func_1FC00000"
        holders = [part for part in summary["parts"] if "void %s(CPUState* cpu) {" % name in part]
        self.assertEqual(len(holders), 1)
        self.assertGreaterEqual(holders[0].count("static uint32_t %s_p" % name), 8)
        for part in summary["parts"]:
            compile_unit(self, part)
        compile_unit(self, text)

    def test_a_build_given_the_unit_compiles_exactly_the_parts_it_declares(self):
        """What -DCORVANE_BIOS_UNIT makes of the generator's files: the unit and the parts it was
        written with, a part left by an earlier, wider split not among them, and a clear stop
        when one is missing."""
        cmake = shutil.which("cmake")
        if cmake is None:
            self.skipTest("no cmake")
        script = os.path.join(SOURCE_DIR, "tests", "tools", "unit_sources.cmake")
        # (--parts, part files deleted after generating, sources listed or the error's words)
        cases = [
            (1, [], ["unit.cpp"]),
            (3, [], ["unit.cpp", "unit_part1.cpp", "unit_part2.cpp", "unit_part3.cpp"]),
            (3, ["unit_part2.cpp"], "in 3 parts, but part 2 .*unit_part2.cpp.* is missing"),
            (3, ["unit.cpp"], "unit.cpp: no such file"),
        ]
        for parts, deleted, expected in cases:
            with self.subTest(parts=parts, deleted=deleted), \
                    tempfile.TemporaryDirectory() as tmp:
                image = os.path.join(tmp, "bios.bin")
                desc = os.path.join(tmp, "bios.json")
                with open(image, "wb") as fh:
                    fh.write(small_image())
                with open(desc, "w") as fh:
                    json.dump(small_description(), fh)
                # Parts of an earlier run in four and five parts lie beside it.
                for stale in ("unit_part4.cpp", "unit_part5.cpp", "unit_part1.cpp"):
                    with open(os.path.join(tmp, stale), "w") as fh:
                        fh.write("#error stale part\n")
                run = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools",
                                                                   "gen_bios_unit.py"),
                                      image, desc, os.path.join(tmp, "unit.cpp"),
                                      "--parts", str(parts)], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                for name in deleted:
                    os.remove(os.path.join(tmp, name))
                run = subprocess.run([cmake, "-DUNIT=" + os.path.join(tmp, "unit.cpp"), "-P",
                                      script], capture_output=True, text=True)
                if isinstance(expected, str):
                    self.assertNotEqual(run.returncode, 0)
                    self.assertRegex(" ".join(run.stderr.split()), expected)
                    continue
                self.assertEqual(run.returncode, 0, run.stderr)
                listed = run.stderr.split()
                self.assertEqual(listed, [os.path.join(tmp, n) for n in expected])
                # What is listed is what the generator wrote whole: every function once.
                texts = []
                for path in listed:
                    with open(path) as fh:
                        texts.append(fh.read())
                definitions = re.compile(r"^void (\w+)\(CPUState\* cpu\) \{$", re.M)
                defined = sorted(n for t in texts for n in definitions.findall(t))
                self.assertEqual(defined, sorted(name for _, name in table_rows(texts[0])))


class BadInputTest(unittest.TestCase):
    def test_short_image_is_refused(self):
        with self.assertRaisesRegex(gen.GenError, "holds 4096 bytes"):
            gen.generate(bytes(4096), small_description())

    def test_window_outside_the_image_is_refused(self):
        desc = small_description(kernel={"rom_off": "0x7FF00", "ram_lo": "0x500",
                                         "ram_hi": "0x900"})
        with self.assertRaisesRegex(gen.GenError, "outside the image"):
            gen.generate(small_image(), desc)

    def test_entries_that_read_nothing_are_refused_or_reported(self):
        cases = [
            ({"call_tables": [{"address": "0x80000200", "count": 4}]},
             "call table at 0x80000200 .*does not lie inside one window"),
            ({"call_tables": [{"address": "0x800008F8", "count": 4}]},
             "call table at 0x800008F8 .*does not lie inside one window"),
            ({"call_tables": [{"address": "0x80000700", "count": 0}]}, "has no entries"),
            ({"seeds": ["0x80000200"]}, "seed 0x80000200 lies outside every window"),
            ({"seeds": ["0xBFC00102"]}, "not on an instruction"),
            ({"restore_escapes": ["0x00100000"]}, "restore escape 0x00100000 lies outside"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                with self.assertRaisesRegex(gen.GenError, message):
                    gen.generate(small_image(), small_description(**extra))
        # Entries that are read but find nothing: generated, with a warning each.
        cases = [
            ({"call_tables": [{"address": "0x80000800", "count": 8}]},
             "call table at 0x80000800: none of its 8 words"),
            ({"shell": {"rom_off": "0x20000", "ram_lo": "0x30000", "size": "0"}},
             "shell window is empty"),
            ({"seed": ["0xBFC00100"]}, "description entry 'seed' is not one the generator reads"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                _, summary = gen.generate(small_image(), small_description(**extra))
                self.assertEqual(len(summary["warnings"]), 1, summary["warnings"])
                self.assertIn(message, summary["warnings"][0])

    def test_command_line_reports_broken_description_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "bios.bin")
            desc = os.path.join(tmp, "bios.json")
            out = os.path.join(tmp, "unit.cpp")
            with open(image, "wb") as fh:
                fh.write(small_image())
            with open(desc, "w") as fh:
                fh.write('{"prefix": "X", ')
            run = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools",
                                                               "gen_bios_unit.py"),
                                  image, desc, out], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("gen_bios_unit: ", run.stderr)
            self.assertFalse(os.path.exists(out))
            with open(desc, "w") as fh:
                json.dump(small_description(), fh)
            run = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools",
                                                               "gen_bios_unit.py"),
                                  image, desc, out], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertTrue(os.path.exists(out))
            # The register jumps are listed beside the unit, and counted on the way out.
            with open(os.path.join(tmp, "unit.register_jumps.txt")) as fh:
                listing = fh.read()
            self.assertIn("0x80000600 jr t0    pointer", listing)
            self.assertIn("0 unresolved", run.stdout)
            self.assertIn("unit.register_jumps.txt", run.stdout)
            self.assertEqual(sorted(os.listdir(tmp)), ["bios.bin", "bios.json", "unit.cpp",
                                                       "unit.register_jumps.txt"])


if __name__ == "__main__":
    unittest.main()
