#!/usr/bin/env python3
"""tools/uses_graph.py: the graph read from CMakeLists.txt files, the edges on cycles (checked
against a transitive closure), and the check that refuses a cycle not in the recorded list."""
import io
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["CORVANE_SOURCE_DIR"]
SCRIPT = os.path.join(SOURCE, "tools", "uses_graph.py")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import uses_graph  # noqa: E402


def closure_cyclic_edges(graph):
    """Edges a -> b with a reachable from b: Warshall's closure, independent of the script's
    Tarjan and breadth-first search."""
    nodes = sorted(graph)
    reach = {a: {b for b in graph[a] if b in graph} for a in nodes}
    for k in nodes:
        for i in nodes:
            if k in reach[i]:
                reach[i] |= reach[k]
    return {(a, b) for a in nodes for b in graph[a] if b in graph and a in reach[b]}


def make_tree(root, calls):
    for folder, text in calls.items():
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, folder, "CMakeLists.txt"), "w") as f:
            f.write(text)


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class SyntheticTree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        make_tree(self.root, {
            "low": "corvane_subsystem(low LIBS z)\n",
            # a comment naming USES high must not count; the call spans lines
            "mid": "# corvane_subsystem(mid USES high)\ncorvane_subsystem(mid\n  USES low\n"
                   "  UPWARD top LIBS m)\n",
            "top": "corvane_subsystem(top USES mid low)\n",
            "side": "corvane_subsystem(side USES low)\n",
        })
        self.list = os.path.join(self.root, "cycles.txt")

    def tearDown(self):
        self.dir.cleanup()

    def test_reads_uses_and_upward_edges(self):
        graph = uses_graph.read_graph(self.root)
        self.assertEqual(graph, {
            "low": {},
            "mid": {"low": "uses", "top": "upward"},
            "top": {"mid": "uses", "low": "uses"},
            "side": {"low": "uses"},
        })

    def test_upward_edge_closes_a_cycle(self):
        graph = uses_graph.read_graph(self.root)
        self.assertEqual(uses_graph.knots(graph), [["mid", "top"]])
        cycles = uses_graph.cyclic_edges(graph)
        self.assertEqual(set(cycles), {("mid", "top"), ("top", "mid")})
        self.assertEqual(cycles[("mid", "top")], ["mid", "top", "mid"])

    def test_check_against_the_recorded_list(self):
        cases = [
            # recorded lines, exit code, text expected on stderr / stdout
            ("mid -> top\ntop -> mid\n", 0, "", ""),
            ("# only one\ntop -> mid\n", 1, "mid -> top: mid -> top -> mid", ""),
            ("", 1, "top -> mid", ""),
            ("mid -> top\ntop -> mid\nside -> low\n", 0, "", "side -> low is no longer on a cycle"),
        ]
        for recorded, code, err, out in cases:
            with self.subTest(recorded=recorded):
                with open(self.list, "w") as f:
                    f.write(recorded)
                result = run("--root", self.root, "--check", self.list)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(err, result.stderr)
                self.assertIn(out, result.stdout)

    def test_write_records_exactly_the_cyclic_edges(self):
        self.assertEqual(run("--root", self.root, "--write", self.list).returncode, 0)
        self.assertEqual(uses_graph.read_list(self.list), {("mid", "top"), ("top", "mid")})
        self.assertFalse(os.path.exists(self.list + ".tmp"))
        self.assertEqual(run("--root", self.root, "--check", self.list).returncode, 0)

    def test_malformed_list_line_is_named(self):
        with open(self.list, "w") as f:
            f.write("mid top\n")
        result = run("--root", self.root, "--check", self.list)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cycles.txt:1", result.stderr)


class ProjectTree(unittest.TestCase):
    def test_cyclic_edges_match_the_closure(self):
        graph = uses_graph.read_graph(SOURCE)
        self.assertIn("core", graph)
        cycles = uses_graph.cyclic_edges(graph)
        self.assertEqual(set(cycles), closure_cyclic_edges(graph))
        for (a, b), cycle in cycles.items():
            self.assertEqual((cycle[0], cycle[1], cycle[-1]), (a, b, a))
            for x, y in zip(cycle, cycle[1:]):
                self.assertIn(y, graph[x])

    def test_recorded_list_admits_the_tree(self):
        result = run("--check", os.path.join(SOURCE, "cmake", "uses_cycles.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_report_prints(self):
        out = io.StringIO()
        uses_graph.describe(uses_graph.read_graph(SOURCE), out)
        self.assertIn("core -> ", out.getvalue())
        self.assertIn("edges on cycles:", out.getvalue())


if __name__ == "__main__":
    unittest.main()
