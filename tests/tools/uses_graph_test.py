#!/usr/bin/env python3
"""tools/uses_graph.py: the graph read from CMakeLists.txt files, the edges on cycles (checked
against a transitive closure), and the check that refuses any cycle."""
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
        self.calls = {
            "low": "corvane_subsystem(low LIBS z)\n",
            # a comment naming USES top must not count; the call spans lines
            "mid": "# corvane_subsystem(mid USES top)\ncorvane_subsystem(mid\n  USES low mid\n"
                   "  LIBS m)\n",
            "top": "corvane_subsystem(top USES mid low)\n",
            "side": "corvane_subsystem(side USES low)\n",
        }
        make_tree(self.root, self.calls)

    def tearDown(self):
        self.dir.cleanup()

    def test_reads_uses_edges_only(self):
        self.assertEqual(uses_graph.read_graph(self.root), {
            "low": set(), "mid": {"low"}, "top": {"mid", "low"}, "side": {"low"},
        })

    def test_check_refuses_any_cycle_and_names_it(self):
        self.assertEqual(run("--root", self.root, "--check").returncode, 0)
        make_tree(self.root, {"low": "corvane_subsystem(low USES side)\n"})
        graph = uses_graph.read_graph(self.root)
        self.assertEqual(uses_graph.knots(graph), [["low", "side"]])
        self.assertEqual(uses_graph.cyclic_edges(graph)[("low", "side")], ["low", "side", "low"])
        result = run("--root", self.root, "--check")
        self.assertEqual(result.returncode, 1)
        self.assertIn("low -> side: low -> side -> low", result.stderr)
        self.assertIn("side -> low: side -> low -> side", result.stderr)

    def test_tree_without_subsystems_is_an_error(self):
        with tempfile.TemporaryDirectory() as empty:
            result = run("--root", empty, "--check")
        self.assertEqual(result.returncode, 2)
        self.assertIn("no corvane_subsystem() call", result.stderr)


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

    def test_the_tree_has_no_cycle(self):
        result = run("--check")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_report_prints(self):
        out = io.StringIO()
        uses_graph.describe(uses_graph.read_graph(SOURCE), out)
        self.assertIn("core -> ", out.getvalue())
        self.assertIn("edges on cycles:", out.getvalue())


if __name__ == "__main__":
    unittest.main()
