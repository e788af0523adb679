"""The BIOS unit generator on ROMs built with the guest toolchain: the test BIOS and a large ROM
of compiled C."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANE_SOURCE_DIR", os.path.join(HERE, "..", ".."))
GUEST_DIR = os.environ.get("CORVANE_GUEST_DIR", "")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "guest", "testbios"))

import gen_bios_unit as gen  # noqa: E402
from describe_testbios import describe  # noqa: E402
from mkpsexe import read_elf  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "guest", "bigbios"))
import describe_bigbios  # noqa: E402

PHYS = 0x1FFFFFFF


def load(name):
    with open(os.path.join(GUEST_DIR, name + ".elf"), "rb") as fh:
        elf = fh.read()
    with open(os.path.join(GUEST_DIR, name + ".bin"), "rb") as fh:
        image = fh.read()
    return elf, image


def compile_check(test, text):
    with open(os.path.join(SOURCE_DIR, "core", "cpu", "generated_contract.h")) as fh:
        if "psx_gen_prologue" not in fh.read():
            test.skipTest("contract helpers not present")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "unit.cpp")
        with open(path, "w") as fh:
            fh.write(text)
        run = subprocess.run([shutil.which("g++") or "g++", "-std=c++17", "-fsyntax-only",
                              "-Wall", "-Wextra", "-Werror", "-I", SOURCE_DIR, path],
                             capture_output=True, text=True)
        test.assertEqual(run.returncode, 0, run.stderr[:4000])


def keys(text):
    block = text[text.index("dispatch_table[] = {"):]
    return [int(k, 16) for k in re.findall(r"\{(0x[0-9A-F]+), \w+\}", block[:block.index("};")])]


class TestBiosUnitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        elf, cls.image = load("testbios")
        cls.symbols = read_elf(elf)[2]
        cls.desc = describe(elf)
        cls.text, cls.summary = gen.generate(cls.image, cls.desc)

    def test_kernel_routines_and_table_entries_are_functions(self):
        table = keys(self.text)
        for name in ("kernel_main", "exception_handler", "a0_dispatch", "b0_dispatch",
                     "c0_dispatch", "memcpy_k", "open_thread", "change_thread",
                     "change_clear_rcnt", "change_thread_syscall"):
            self.assertIn(self.symbols[name] & PHYS, table, name)
        self.assertIn(0x1FC00000, table)
        self.assertIn(0x1FC00180, table)
        self.assertEqual(self.summary["unknown"], 0)

    def test_shell_is_keyed_by_its_rom_address(self):
        ram = self.symbols["__shell_start"] & PHYS
        rom = self.symbols["__shell_rom"] & PHYS
        table = keys(self.text)
        self.assertIn(rom + (self.symbols["shell_main"] & PHYS) - ram, table)
        self.assertNotIn(self.symbols["shell_main"] & PHYS, table)
        line = "0x%08X, 0x%08X, 0x%08X, // shell window" % (
            ram, self.symbols["__shell_end"] - self.symbols["__shell_start"], rom - ram)
        self.assertTrue(line in self.text, line)

    def test_handler_returns_by_rfe_and_the_kernel_is_gated(self):
        def body(symbol):
            name = "TestBIOS_func_%08X" % (self.symbols[symbol] & PHYS)
            text = self.text[self.text.index("void %s(CPUState* cpu) {" % name):]
            return text[:text.index("\n}\n")]
        # The handler goes on into ReturnFromException (also the kernel's B0h 17h), which
        # resumes the thread by RFE.
        returns = self.symbols["return_from_exception"]
        self.assertIn("psx_gen_leave(cpu, 0x%08X);" % returns, body("exception_handler"))
        self.assertIn("psx_gen_rfe(cpu);", body("return_from_exception"))
        lo = int(self.desc["kernel"]["ram_lo"], 16)
        hi = int(self.desc["kernel"]["ram_hi"], 16)
        self.assertEqual(self.summary["kernel_bodies"],
                         len([k for k in keys(self.text) if lo <= k < hi]))
        self.assertIn("0x%08X, 0x%08X, // bless-gated keys" % (lo, hi - 1), self.text)

    def test_unit_compiles_without_warnings(self):
        compile_check(self, self.text)


class LargeRomTest(unittest.TestCase):
    def test_many_functions_are_translated_and_compile_cleanly(self):
        elf, image = load("bigbios")
        symbols = read_elf(elf)[2]
        desc = {"prefix": "BigBIOS", "image_id": "BIGBIOS", "bundled": 0,
                "seeds": [hex(symbols["bios_main"])],
                "call_tables": [{"address": hex(symbols["g_all_functions"]), "count": 1600}]}
        text, summary = gen.generate(image, desc)
        self.assertGreaterEqual(summary["functions"], 1600)
        self.assertEqual(summary["unknown"], 0)
        table = keys(text)
        self.assertEqual(table, sorted(set(table)))
        compile_check(self, text)


def function_symbols(elf):
    """Every function symbol of an ELF, local ones included: [(name, address)]."""
    shoff, = struct.unpack_from("<I", elf, 32)
    shentsize, shnum = struct.unpack_from("<HH", elf, 46)
    sections = [struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize)
                for i in range(shnum)]
    found = []
    for sec in sections:
        if sec[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[sec[6]][4]
        for off in range(sec[4], sec[4] + sec[5], 16):
            name, value, _, info = struct.unpack_from("<IIIB", elf, off)
            if info & 0xF == 2:  # STT_FUNC
                end = elf.index(b"\0", strtab + name)
                found.append((elf[strtab + name:end].decode(), value))
    return found


class ShapesTest(unittest.TestCase):
    """The large ROM's switches, code-pointer arrays, callbacks and branch over data, compiled at
    -O2 and -Os and run from RAM, generated with no seeds at all."""

    @classmethod
    def setUpClass(cls):
        cls.elf, image = load("bigbios")
        cls.desc = describe_bigbios.describe(cls.elf)
        cls.text, cls.summary = gen.generate(image, cls.desc)
        cls.keys = set(keys(cls.text))
        cls.lo = int(cls.desc["kernel"]["ram_lo"], 16)
        cls.hi = int(cls.desc["kernel"]["ram_hi"], 16)

    def test_no_seeds_and_no_unresolved_register_jump(self):
        self.assertNotIn("seeds", self.desc)
        self.assertNotIn("call_tables", self.desc)
        self.assertEqual(self.summary["unresolved"], 0,
                         [rj.line() for rj in self.summary["register_jumps"] if not rj.resolved])
        self.assertEqual(self.summary["unknown"], 0)
        self.assertEqual(self.summary["warnings"], [])

    def test_every_switch_case_and_every_function_in_ram_has_a_row(self):
        tables = [rj for rj in self.summary["register_jumps"] if rj.kind == "table"]
        # dense, biased, sparse and the state machine, in each of the two builds
        self.assertEqual(len(tables), 8)
        for rj in tables:
            for t in rj.targets:
                self.assertIn(t, self.keys, rj.line())
        functions = [(n, a & PHYS) for n, a in function_symbols(self.elf)
                     if self.lo <= a & PHYS < self.hi]
        self.assertGreaterEqual(len(functions), 30)
        for name, address in functions:
            self.assertIn(address, self.keys, name)

    def test_the_data_after_the_branch_is_not_code(self):
        start = dict(function_symbols(self.elf))["literal_sum"] & PHYS
        body = self.text[self.text.index("void BigBIOS_func_%08X(CPUState* cpu) {" % start):]
        body = body[:body.index("\n}\n")]
        for data in range(start + 8, start + 24, 4):
            self.assertNotIn("L_%08X" % data, body)
            self.assertNotIn("0x%08X" % (0x80000000 | data), body)
            self.assertNotIn(data, self.keys)


if __name__ == "__main__":
    unittest.main()
