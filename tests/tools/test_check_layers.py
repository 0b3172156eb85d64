#!/usr/bin/env python3
"""The layers check must catch every planted include against the layers and
every planted circle, and nothing in a tree that follows the layers."""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "tools", "check_layers.py")
fixture = os.path.join(here, "layers_fixture")

# file:line of each planted include, and the rule it breaks.
expected_layers = [
    ("platform/core/clock.h:4: includes world/wall.h", "platform/ includes only platform/"),
    ("platform/core/clock.h:5: includes common/record.h", "platform/ includes only platform/"),
    ("common/record.h:4: includes world/wall.h", "common/ includes only platform/ and common/"),
    ("world/wall.cpp:4: includes content/scene.h", "game folders never include content/"),
    ("world/wall.cpp:5: includes app/window.h", "game folders never include app/"),
    ("content/scene.cpp:3: includes app/window.h", "content/ never includes app/"),
]
# Each circle, and the includes that close it.
expected_circles = [
    ("netgame/lobby -> netgame/room -> netgame/lobby",
     ["netgame/lobby.cpp:2: includes netgame/room.h", "netgame/room.cpp:3: includes netgame/lobby.h"]),
    ("shell/menu -> world/map -> voxel/model -> shell/menu",
     ["shell/menu.cpp:2: includes world/map.h", "world/map.h:2: includes voxel/model.h",
      "voxel/model.cpp:3: includes shell/menu.h"]),
]

ok = True


def fail(message):
    global ok
    print(message)
    ok = False


def lines_of(output):
    return [l.strip() for l in output.splitlines() if l.startswith("  ")]


bad = subprocess.run([sys.executable, script, os.path.join(fixture, "bad")], capture_output=True, text=True)
good = subprocess.run([sys.executable, script, os.path.join(fixture, "good")], capture_output=True, text=True)

if bad.returncode == 0:
    fail("planted breaks of the layers were not caught")
found = lines_of(bad.stdout)
for where, rule in expected_layers:
    if not any(l.startswith(where + ":") and rule in l for l in found):
        fail(f"missed: {where} ({rule})")
for circle, edges in expected_circles:
    if f"include circle: {circle}" not in found:
        fail(f"missed circle: {circle}")
    for edge in edges:
        if not any(l.startswith(edge + ",") for l in found):
            fail(f"circle {circle} does not show {edge}")
# Nothing else: no circle through common/ or content/ (the layer findings cover those).
want = len(expected_layers) + sum(1 + len(edges) for _, edges in expected_circles)
if len(found) != want:
    fail(f"expected {want} lines of findings, got {len(found)}:\n{bad.stdout}")

if good.returncode != 0:
    fail(f"a tree that follows the layers was reported:\n{good.stdout}")

# An allow-list entry lets exactly its own include through.
spec = importlib.util.spec_from_file_location("check_layers", script)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)
check.ALLOWED = [("platform/core/clock.h", "world/wall.h", "planted: the test allows it")]
out = io.StringIO()
with contextlib.redirect_stdout(out):
    check.main(["check_layers.py", os.path.join(fixture, "bad")])
allowed = lines_of(out.getvalue())
if any(l.startswith("platform/core/clock.h:4:") for l in allowed):
    fail("an allowed include was still reported")
if len(allowed) != want - 1:
    fail(f"the allow-list let through more than its one include:\n{out.getvalue()}")
check.ALLOWED = [("platform/core/clock.h", "world/wall.h", " ")]
with contextlib.redirect_stdout(io.StringIO()):
    if check.main(["check_layers.py", os.path.join(fixture, "bad")]) == 0:
        fail("an allow-list entry without a reason was accepted")

print("ok" if ok else "FAILED")
sys.exit(0 if ok else 1)
