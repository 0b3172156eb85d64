#!/usr/bin/env python3
"""Fails when an #include breaks the direction of the layers, or when files of
the game folders include each other in a circle.

Layers point one way: platform <- common <- game folders <- content <- app.
  platform/  includes only platform/ (the engine knows nothing of the game)
  common/    includes only platform/ and common/
  shell/ netgame/ world/ actors/ modes/ voxel/
             include platform/, common/ and each other, never content/ or app/
  content/   never includes app/
  app/, tests/, bench/ and tools/ may include anything.

A sideways edge the layers permit is listed in ALLOWED below, one file and one
header per entry, with the reason.

Within the game folders a .h and its .cpp form one unit ("world/map" is
world/map.h with world/map.cpp); a unit includes another when either of its
files includes the other's header. Units that reach themselves through such
includes form a circle, and every circle is reported with the includes that
close it.

usage: check_layers.py [ROOT]
"""
import os
import re
import subprocess
import sys

GAME = ("shell", "netgame", "world", "actors", "modes", "voxel")
# Folder -> the folders it may include; a folder not listed may include anything.
MAY_INCLUDE = {
    "platform": {"platform"},
    "common": {"platform", "common"},
    "content": {"platform", "common", "content", *GAME},
    **{g: {"platform", "common", *GAME} for g in GAME},
}
FOLDERS = ("platform", "common", *GAME, "content", "app", "tests", "bench", "tools")
SOURCE = (".h", ".hpp", ".cpp", ".cc")

# Sideways includes the layers permit, one include per entry:
#   ("including/file.cpp", "included/header.h", "why this include is right"),
ALLOWED = [
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Include:
    def __init__(self, path, line, target):
        self.path, self.line, self.target = path, line, target

    def where(self):
        return f"{self.path}:{self.line}"


def folder_of(path):
    return path.split("/", 1)[0]


def unit_of(path):
    return os.path.splitext(path)[0]


def list_files(root):
    """Tracked files when ROOT is a git work tree of its own, else every file below it."""
    try:
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=root, capture_output=True, text=True)
        if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(root):
            listed = subprocess.run(["git", "ls-files", "--", *FOLDERS], cwd=root, capture_output=True, text=True,
                                    check=True)
            return sorted(p for p in listed.stdout.splitlines() if p.endswith(SOURCE))
    except (OSError, subprocess.CalledProcessError):
        pass
    out = []
    for folder in FOLDERS:
        for dirpath, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE):
                    out.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return out


def strip_block_comments(text):
    """Blanks /* */ comments, keeping newlines so line numbers stay right."""
    return re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)


def resolve(root, path, name):
    """The root-relative file an include names: from the root (the include
    path of every target), else beside the including file; a name found in
    neither is taken as written from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
    for candidate in (os.path.normpath(name).replace(os.sep, "/"), beside):
        if not candidate.startswith("../") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return os.path.normpath(name).replace(os.sep, "/")


def read_includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = strip_block_comments(f.read())
    out = []
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            out.append(Include(path, number, resolve(root, path, m.group(1))))
    return out


def layer_findings(includes):
    allowed = {(a, b) for a, b, why in ALLOWED}
    findings = []
    for inc in includes:
        src, dst = folder_of(inc.path), folder_of(inc.target)
        permitted = MAY_INCLUDE.get(src)
        if permitted is None or dst not in FOLDERS or dst in permitted:
            continue
        if (inc.path, inc.target) in allowed:
            continue
        if src == "platform":
            why = "platform/ includes only platform/ (the engine knows nothing of the game)"
        elif src == "common":
            why = "common/ includes only platform/ and common/"
        elif src == "content":
            why = "content/ never includes app/"
        else:
            why = f"game folders never include {dst}/"
        findings.append(f"{inc.where()}: includes {inc.target}: {why}")
    return findings


def strongly_connected(nodes, edges):
    """Tarjan's components (without recursion), each sorted, sorted by their first member."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    for root in sorted(nodes):
        if root in index:
            continue
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        work = [(root, iter(sorted(edges.get(root, ()))))]
        while work:
            v, successors = work[-1]
            w = next(successors, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = len(index)
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                elif w in on_stack:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == v:
                        break
                out.append(sorted(component))
    return sorted(out)


def shortest_loop(start, members, edges):
    """The shortest path from `start` back to itself inside one component."""
    paths, queue = {start: [start]}, [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(edges.get(v, ())):
            if w == start:
                return paths[v] + [start]
            if w in members and w not in paths:
                paths[w] = paths[v] + [w]
                queue.append(w)
    return [start, start]


def circle_findings(files, includes):
    units = {unit_of(p) for p in files if folder_of(p) in GAME}
    edges, by_edge = {}, {}
    for inc in includes:
        a, b = unit_of(inc.path), unit_of(inc.target)
        if a == b or a not in units or b not in units:
            continue
        edges.setdefault(a, set()).add(b)
        by_edge.setdefault((a, b), []).append(inc)
    findings = []
    for component in strongly_connected(units, edges):
        if len(component) < 2:
            continue
        members = set(component)
        loop = shortest_loop(component[0], members, edges)
        title = "include circle: " + " -> ".join(loop)
        rest = [u for u in component if u not in loop]
        if rest:
            title += f" (with {', '.join(rest)})"
        lines = [title]
        for a in component:
            for b in sorted(edges.get(a, ())):
                if b in members:
                    lines += [f"  {inc.where()}: includes {inc.target}, part of the circle" for inc in by_edge[(a, b)]]
        findings.append(lines)
    return findings


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for entry in ALLOWED:
        if len(entry) != 3 or not entry[2].strip():
            print(f"ALLOWED entry {entry!r} must name the file, the header and why")
            return 2
    files = [p for p in list_files(root) if os.path.isfile(os.path.join(root, p))]
    includes = [inc for path in files for inc in read_includes(root, path)]
    layers = layer_findings(includes)
    circles = circle_findings(files, includes)
    if layers:
        print("includes against the direction of the layers (platform <- common <- game <- content <- app):")
        for f in layers:
            print(f"  {f}")
    if circles:
        print("files of the game folders that include each other in a circle (a .h and its .cpp are one unit):")
        for lines in circles:
            for line in lines:
                print(f"  {line}")
    if layers or circles:
        return 1
    print(f"layers check: {len(includes)} includes of {len(files)} files follow the layers, no circles")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
