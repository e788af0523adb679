#!/usr/bin/env python3
"""tools/unit_compile_cost.py on small Ninja builds made here: a unit generated outside the build
tree (where the README generates one) is measured, a unit-named source of the checkout is not,
and a build that measures nothing says so with status 1."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["CORVANE_SOURCE_DIR"]
SCRIPT = os.path.join(SOURCE, "tools", "unit_compile_cost.py")
COMPILER = shutil.which("c++") or shutil.which("g++")


def make_build(folder, sources):
    """A build folder whose build.ninja compiles each source to an object of its own."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "build.ninja"), "w") as f:
        f.write("rule cxx\n  command = %s -O0 -c $in -o $out\n" % COMPILER)
        for n, source in enumerate(sources):
            f.write("build obj%d.o: cxx %s\n" % (n, source))


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


@unittest.skipUnless(COMPILER and shutil.which("ninja") and os.path.exists("/usr/bin/time"),
                     "needs a compiler, ninja and /usr/bin/time")
class UnitCompileCost(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="unit_cost_")
        self.build = os.path.join(self.tmp, "build")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def unit(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("int unit_function(int x) { return x * 3 + 1; }\n")
        return path

    def test_a_unit_outside_the_build_tree_is_measured(self):
        outside = self.unit(os.path.join(self.tmp, "obios", "openbios_unit.cpp"))
        make_build(self.build, [outside])
        r = run(self.build)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [l for l in r.stdout.splitlines() if "openbios_unit.cpp" in l]
        self.assertEqual(len(lines), 1, r.stdout)
        self.assertIn("s CPU", lines[0])
        self.assertIn("MiB peak", lines[0])
        # The same unit asked for by its path.
        r = run("--unit", outside, self.build)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("openbios_unit.cpp", r.stdout)

    def test_the_parts_of_a_split_unit_are_summed(self):
        parts = [self.unit(os.path.join(self.tmp, "obios", "openbios_unit_part%d.cpp" % n))
                 for n in range(2)]
        make_build(self.build, parts)
        r = run("--unit", os.path.join(self.tmp, "obios", "openbios_unit.cpp"), self.build)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("in 2 compiles", r.stdout)

    def test_a_game_unit_named_after_its_executable_is_measured_when_asked(self):
        # The game generator writes <stem>.cpp and <stem>_part<n>.cpp, without "_unit".
        folder = os.path.join(self.tmp, "mygame", "generated")
        sources = [self.unit(os.path.join(folder, name))
                   for name in ("MYGAME.cpp", "MYGAME_part1.cpp", "MYGAME_part2.cpp")]
        make_build(self.build, sources)
        r = run("--unit", sources[0], self.build)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("in 3 compiles", r.stdout)
        self.assertEqual(len([l for l in r.stdout.splitlines() if "s CPU " in l]), 4, r.stdout)

    def test_a_build_that_measures_nothing_says_why(self):
        checkout_unit = os.path.join(SOURCE, "tests", "core", "irq_fixture_unit.cpp")
        make_build(self.build, [checkout_unit])
        r = run(self.build)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertIn("nothing measured", r.stderr)
        self.assertIn("compiles no generated unit", r.stderr)
        self.assertIn("irq_fixture_unit.cpp", r.stderr)
        outside = self.unit(os.path.join(self.tmp, "obios", "openbios_unit.cpp"))
        make_build(self.build, [outside])
        r = run("--only", "nomatch", self.build)
        self.assertEqual(r.returncode, 1)
        self.assertIn("no unit that --only 'nomatch'", r.stderr)
        r = run(os.path.join(self.tmp, "no_such_build"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("not a Ninja build folder", r.stderr)


if __name__ == "__main__":
    unittest.main()
