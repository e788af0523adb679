#!/usr/bin/env python3
"""The subsystems' dependency graph as their CMakeLists.txt name it, and the cycles in it.

Each folder's `corvane_subsystem(<folder> USES ... UPWARD ...)` gives its edges: USES (linked)
and UPWARD (a higher layer still included, not linked); both are dependencies, so both count.

  uses_graph.py [--root DIR]                 prints the edges, the knots (strongly connected
                                             folders) and, for each edge inside a knot, the
                                             shortest cycle through it
  uses_graph.py --check LIST [--root DIR]    exits 1 when an edge lies on a cycle and is not in
                                             LIST (a new cycle); names recorded edges no longer
                                             on one, so the list can shrink
  uses_graph.py --write LIST [--root DIR]    records the edges now on cycles in LIST

LIST holds one edge a line, "from -> to"; '#' starts a comment.
"""
import argparse
import collections
import os
import re
import sys

CALL = re.compile(r"corvane_subsystem\s*\(([^)]*)\)", re.S)
KEYWORDS = {"USES", "UPWARD", "LIBS"}


def read_graph(root):
    """{folder: {dependency: kind}} with kind "uses" or "upward", from every top-level folder."""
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
            edges = graph.setdefault(name, {})
            section = None
            for word in words[1:]:
                if word in KEYWORDS:
                    section = word
                elif section == "USES":
                    edges[word] = "uses"
                elif section == "UPWARD":
                    edges.setdefault(word, "upward")
    for folder in list(graph):
        graph[folder] = {d: k for d, k in graph[folder].items() if d != folder}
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


def read_list(path):
    edges = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = [p.strip() for p in line.split("->")]
            if len(parts) != 2 or not all(parts):
                raise SystemExit(f"{path}:{number}: expected 'from -> to', found {line!r}")
            edges.add((parts[0], parts[1]))
    return edges


def write_list(path, edges):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write("# Dependencies between subsystems that lie on a cycle, recorded so that the configure\n"
                "# step refuses a new one (tools/uses_graph.py --check). Remove a line when its edge\n"
                "# leaves every cycle; regenerate with tools/uses_graph.py --write.\n")
        for a, b in sorted(edges):
            f.write(f"{a} -> {b}\n")
    os.replace(temporary, path)


def describe(graph, out):
    out.write("edges (from -> to, upward marked ^):\n")
    for folder in sorted(graph):
        deps = " ".join(d + ("^" if k == "upward" else "") for d, k in sorted(graph[folder].items()))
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
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--check", metavar="LIST")
    group.add_argument("--write", metavar="LIST")
    args = parser.parse_args(argv)
    graph = read_graph(args.root)
    if not graph:
        sys.stderr.write(f"no corvane_subsystem() call found under {args.root}\n")
        return 2
    if args.write:
        write_list(args.write, cyclic_edges(graph))
        return 0
    if args.check:
        recorded = read_list(args.check)
        cycles = cyclic_edges(graph)
        new = sorted(set(cycles) - recorded)
        stale = sorted(recorded - set(cycles))
        for a, b in stale:
            print(f"{a} -> {b} is no longer on a cycle: remove it from {args.check}")
        if new:
            sys.stderr.write("new dependency cycles between subsystems (an edge, then the shortest "
                             "cycle through it):\n")
            for edge in new:
                sys.stderr.write(f"  {edge[0]} -> {edge[1]}: " + " -> ".join(cycles[edge]) + "\n")
            return 1
        return 0
    describe(graph, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
