"""Checks of the BIOS unit generator on small hand-assembled images."""
import hashlib
import json
import os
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


COP2 = 0x4A000000  # a GTE command: nothing the generator translates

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
    place(image, 0x300, [COP2, NOP, jr(RA), NOP])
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

    def test_unit_compiles_without_warnings(self):
        header = os.path.join(SOURCE_DIR, "core", "generated_contract.h")
        with open(header) as fh:
            if "psx_gen_prologue" not in fh.read():
                self.skipTest("contract helpers not present")
        cxx = shutil.which("g++")
        if cxx is None:
            self.skipTest("no C++ compiler")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "unit.cpp")
            with open(path, "w") as fh:
                fh.write(self.text)
            run = subprocess.run([cxx, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra",
                                  "-Werror", "-I", SOURCE_DIR, path],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)


class BadInputTest(unittest.TestCase):
    def test_short_image_is_refused(self):
        with self.assertRaisesRegex(gen.GenError, "holds 4096 bytes"):
            gen.generate(bytes(4096), small_description())

    def test_window_outside_the_image_is_refused(self):
        desc = small_description(kernel={"rom_off": "0x7FF00", "ram_lo": "0x500",
                                         "ram_hi": "0x900"})
        with self.assertRaisesRegex(gen.GenError, "outside the image"):
            gen.generate(small_image(), desc)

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


if __name__ == "__main__":
    unittest.main()
