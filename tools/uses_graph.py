#!/usr/bin/env python3
"""The subsystems' dependency graph as their CMakeLists.txt name it, and the cycles in it.

Each folder's `corvane_subsystem(<folder> USES ...)` gives its edges.

  uses_graph.py [--root DIR]            prints the edges, the knots (strongly connected folders)
                                        and, for each edge inside a knot, the shortest cycle
                                        through it
  uses_graph.py --check [--root DIR]    exits 1 when any edge lies on a cycle, naming each with
                                        its shortest cycle (the configure step runs this)
"""
import argparse
import collections
import os
import re
import sys

CALL = re.compile(r"corvane_subsystem\s*\(([^)]*)\)", re.S)
KEYWORDS = {"USES", "LIBS"}


def read_graph(root):
    """{folder: {dependency, ...}} from every top-level folder's CMakeLists.txt."""
    graph = {}
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name, "CMakeLists.txt")
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for match in CALL.finditer(text):
            words = match.group(1).split()
            if not words or words[0] != name:
                continue
            edges = graph.setdefault(name, set())
            section = None
            for word in words[1:]:
                if word in KEYWORDS:
                    section = word
                elif section == "USES":
                    edges.add(word)
    for folder in graph:
        graph[folder].discard(folder)
    return graph


def knots(graph):
    """Strongly connected components of more than one folder (Tarjan), each sorted."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, {})):
            if w not in graph:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(found)


def shortest_path(graph, start, goal):
    """The folders from start to goal along the fewest edges, or None."""
    before = {start: None}
    queue = collections.deque([start])
    while queue:
        v = queue.popleft()
        if v == goal:
            path = []
            while v is not None:
                path.append(v)
                v = before[v]
            return path[::-1]
        for w in sorted(graph.get(v, {})):
            if w in graph and w not in before:
                before[w] = v
                queue.append(w)
    return None


def cyclic_edges(graph):
    """{(a, b): cycle} for every edge a -> b that lies on a cycle, with the shortest such cycle."""
    result = {}
    for component in knots(graph):
        members = set(component)
        for a in component:
            for b in sorted(graph[a]):
                if b in members:
                    back = shortest_path(graph, b, a)
                    result[(a, b)] = [a] + back
    return result


def describe(graph, out):
    out.write("edges (from -> to):\n")
    for folder in sorted(graph):
        deps = " ".join(sorted(graph[folder]))
        out.write(f"  {folder} -> {deps}\n")
    found = knots(graph)
    out.write(f"knots: {len(found)}\n")
    for component in found:
        out.write("  " + " ".join(component) + "\n")
    cycles = cyclic_edges(graph)
    out.write(f"edges on cycles: {len(cycles)}\n")
    for (a, b), cycle in sorted(cycles.items()):
        out.write(f"  {a} -> {b}: " + " -> ".join(cycle) + "\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args(argv)
    graph = read_graph(args.root)
    if not graph:
        sys.stderr.write(f"no corvane_subsystem() call found under {args.root}\n")
        return 2
    if args.check:
        cycles = cyclic_edges(graph)
        if cycles:
            sys.stderr.write("dependency cycles between subsystems (an edge, then the shortest "
                             "cycle through it):\n")
            for (a, b), cycle in sorted(cycles.items()):
                sys.stderr.write(f"  {a} -> {b}: " + " -> ".join(cycle) + "\n")
            return 1
        return 0
    describe(graph, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
