"""The generators and the runtime read one instruction list: the rows tools/mips_insn_list.py
reads are the rows the C++ preprocessor expands, the generator translates exactly the listed
encodings, and the code it writes for each arithmetic row and branch computes what the list's
expression computes, both compiled and run."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANE_SOURCE_DIR", os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

import gen_bios_unit as gen  # noqa: E402
import mips_insn_list as insn_list  # noqa: E402

# What the C++ side sees of each row, printed by a program built from the two headers.
ROWS_PROGRAM = r"""
#include "platform/mips_isa.h"
#include "core/cpu/mips_insn_list.h"
#include <stdio.h>
#define ALU(f, n, fmt, t, ...) printf("alu %s %s %s %d\n", #f, #n, #fmt, (int)MIPS_##f##_##n);
#define TRAP(f, n, fmt, t, ...) printf("alu_trap %s %s %s %d\n", #f, #n, #fmt, (int)MIPS_##f##_##n);
#define BRANCH(f, n, fmt, ...) printf("branch %s %s %s %d\n", #f, #n, #fmt, (int)MIPS_##f##_##n);
#define OTHER(f, n, fmt, ...) printf("other %s %s %s %d\n", #f, #n, #fmt, (int)MIPS_##f##_##n);
int main() {
    MIPS_INSNS(ALU, TRAP, BRANCH, OTHER)
    return 0;
}
"""


def compile_and_run(test, source):
    cxx = shutil.which("g++")
    if cxx is None:
        test.skipTest("no C++ compiler")
    with tempfile.TemporaryDirectory() as tmp:
        path, exe = os.path.join(tmp, "check.cpp"), os.path.join(tmp, "check")
        with open(path, "w") as fh:
            fh.write(source)
        # An unsigned compare with an immediate of 0 is a case, not a mistake, here.
        built = subprocess.run([cxx, "-std=c++17", "-O0", "-Wall", "-Wextra", "-Werror",
                                "-Wno-type-limits", "-I", SOURCE_DIR, path, "-o", exe],
                               capture_output=True, text=True)
        test.assertEqual(built.returncode, 0, built.stderr)
        ran = subprocess.run([exe], capture_output=True, text=True, timeout=60)
        test.assertEqual(ran.returncode, 0, ran.stderr)
        return ran.stdout


def encode(row, rs=1, rt=2, rd=3, sa=0, imm=0):
    """One instruction word of a listed row."""
    if row.field == "FN":
        return rs << 21 | rt << 16 | rd << 11 | sa << 6 | row.code
    if row.field == "RI":
        return 1 << 26 | rs << 21 | row.code << 16 | imm
    return row.code << 26 | rs << 21 | rt << 16 | imm


class Window:
    def run(self, a):
        return a | 0x80000000


class Function:
    window = Window()


def emitter():
    e = object.__new__(gen.Emitter)
    e.p = "ListCheck"
    e.landing = None
    return e


def emitted(i):
    """The lines the generator writes for one plain instruction, steps left out."""
    code = []
    emitter().plain(Function(), 0x1000, i, code, "    ")
    return [line for line in code if isinstance(line, str)]


class ListTest(unittest.TestCase):
    def test_the_rows_read_here_are_the_rows_the_compiler_expands(self):
        out = compile_and_run(self, ROWS_PROGRAM)
        compiled = [tuple(line.split()) for line in out.splitlines()]
        read = [(r.group, r.field, r.name, r.fmt, str(r.code)) for r in insn_list.ROWS]
        self.assertEqual(read, compiled)

    def test_a_list_the_reader_cannot_follow_is_refused(self):
        with open(os.path.join(SOURCE_DIR, insn_list.LIST_PATH)) as fh:
            text = fh.read()
        with open(os.path.join(SOURCE_DIR, insn_list.ISA_PATH)) as fh:
            isa = fh.read()
        broken = {
            "a row of another shape": text.replace("X(OP, LUI, IU, 1, k)", "X(OP, LUI, IU, k)"),
            "a name without an encoding": text.replace("X(OP, LUI,", "X(OP, LUX,"),
            "a row written twice": text.replace("X(OP, LUI, IU, 1, k)",
                                                "X(OP, LUI, IU, 1, k) X(OP, LUI, IU, 1, k)"),
            "something beside the rows": text.replace("X(OP, LUI, IU, 1, k)",
                                                      "X(OP, LUI, IU, 1, k) EXTRA_ROWS(X)"),
            "a group gone": text.replace("MIPS_INSNS_BRANCH(X)", "MIPS_INSNS_BRANCHES(X)", 1),
        }
        for what, changed in broken.items():
            with self.subTest(what):
                self.assertNotEqual(changed, text)
                with self.assertRaises(insn_list.ListError):
                    insn_list.parse(changed, isa)


class GeneratorAgreesTest(unittest.TestCase):
    def test_the_generator_translates_exactly_the_listed_encodings(self):
        # Each encoding the generator takes is a listed row; each listed row is taken (the
        # coprocessors by some sub-operation) unless the generator names it as left out.
        taken = set()
        for op in range(64):
            for funct in range(64):
                for rt in range(32):
                    for rs in (0, 4, 16):
                        i = gen.Insn(op << 26 | rs << 21 | rt << 16 | funct)
                        row = insn_list.decode(i.op, i.funct, i.rt)
                        if i.kind is not None:
                            self.assertIsNotNone(row, "0x%08X" % i.word)
                            taken.add(row.name)
        listed = {r.name for r in insn_list.ROWS}
        self.assertEqual(taken, listed - gen.NOT_GENERATED)
        self.assertLessEqual(gen.NOT_GENERATED, listed)

    def test_every_taken_row_gets_code(self):
        for row in insn_list.ROWS:
            if row.name in gen.NOT_GENERATED:
                continue
            with self.subTest(row.name):
                i = gen.Insn(encode(row, imm=0x10))
                if row.fmt == "C":
                    continue  # its sub-operations are written out by the generator itself
                if gen.is_transfer(i.kind):
                    if row.fmt == "B":
                        self.assertTrue(emitter().condition(i))
                    continue
                self.assertTrue(emitted(i), row.name)

    def test_arithmetic_and_branches_compute_what_the_list_computes(self):
        # Each arithmetic row as the generator writes it and as the list's macro expands, run
        # on the same operands; the immediate extended as the format says.
        rnd = random.Random(7)
        operands = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF] + [rnd.getrandbits(32)
                                                                  for _ in range(6)]
        imms = [0, 1, 0x7FFF, 0x8000, 0xFFFF, rnd.getrandbits(16)]
        cases, funcs = [], []
        for n, row in enumerate(r for r in insn_list.ROWS if r.group != "other"):
            for m, imm in enumerate(imms):
                sa = imm & 31
                i = gen.Insn(encode(row, sa=sa, imm=imm))
                if row.group == "branch":
                    body = "return %s;" % emitter().condition(i)
                else:
                    # The overflow exit returns from the generated function: a lambda here.
                    body = "[&] { %s }(); return cpu->gpr[%d];" % (
                        " ".join(line.strip() for line in emitted(i)), dest_of(row))
                k = {"IS": imm - 0x10000 if imm & 0x8000 else imm, "IZ": imm,
                     "IU": imm << 16}.get(row.fmt, 0) & 0xFFFFFFFF
                name = "c%d_%d" % (n, m)
                head = "const uint32_t k = 0x%Xu, sa = %d; (void)x; (void)y; (void)k; " \
                    "(void)sa; return " % (k, sa)
                expr = row.taken if row.group == "branch" else row.value
                funcs.append("static uint32_t %s_gen(CPUState* cpu) { %s }" % (name, body))
                funcs.append("static uint32_t %s_list(uint32_t x, uint32_t y) { %s(uint32_t)(%s); "
                             "}" % (name, head, expr))
                funcs.append("static bool %s_over(uint32_t x, uint32_t y) { %s%s; }"
                             % (name, head, row.overflows or "false"))
                cases.append((name, row.name, dest_of(row)))
        calls = []
        for name, what, dest in cases:
            for x in operands:
                for y in operands[:4]:
                    calls.append("check(\"%s\", %s_gen, %s_list, %s_over, 0x%Xu, 0x%Xu, %d);"
                                 % (what, name, name, name, x, y, dest))
        source = PROGRAM_HEAD + "\n".join(funcs) + "\nint main() {\n" + "\n".join(calls) + \
            "\nprintf(\"checked %%d\\n\", %d);\nreturn failures != 0;\n}\n" % len(calls)
        out = compile_and_run(self, source)
        self.assertEqual(out.strip(), "checked %d" % len(calls))


def dest_of(row):
    """The register a row's test instruction writes: rd (3) or, for an immediate, rt (2)."""
    return 3 if row.field == "FN" else 2


# The few helpers the generated arithmetic calls, as the runtime's contract defines them.
PROGRAM_HEAD = r"""
#include <stdint.h>
#include <stdio.h>
struct CPUState { uint32_t gpr[32]; };
static bool overflowed;
static bool psx_gen_add_overflows(uint32_t a, uint32_t b) {
    return ((a ^ (a + b)) & (b ^ (a + b))) >> 31;
}
static bool psx_gen_sub_overflows(uint32_t a, uint32_t b) {
    return ((a ^ b) & (a ^ (a - b))) >> 31;
}
static void psx_gen_overflow(CPUState*, uint32_t, int) { overflowed = true; }
static void psx_gen_epilogue() {}
static int failures;
// A trapping row that overflows writes nothing: its destination keeps what it held.
static void check(const char* what, uint32_t (*gen)(CPUState*),
                  uint32_t (*list)(uint32_t, uint32_t), bool (*over)(uint32_t, uint32_t),
                  uint32_t x, uint32_t y, int dest) {
    CPUState cpu = {};
    cpu.gpr[1] = x;
    cpu.gpr[2] = y;
    cpu.gpr[3] = 0xDEADBEEFu;
    const uint32_t held = cpu.gpr[dest];
    overflowed = false;
    const uint32_t got = gen(&cpu);
    const uint32_t want = over(x, y) ? held : list(x, y);
    if (got != want || overflowed != over(x, y)) {
        printf("%s x=%08X y=%08X: generated %08X, list %08X\n", what, x, y, got, want);
        ++failures;
    }
}
"""

if __name__ == "__main__":
    unittest.main()
