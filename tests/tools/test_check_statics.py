#!/usr/bin/env python3
"""The statics check must catch every planted shared static and nothing in clean code."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = os.path.join(here, "..", "..", "tools", "check_statics.py")
fixture = os.path.join(here, "statics_fixture")

bad = subprocess.run([sys.executable, script, fixture, "bad"], capture_output=True, text=True)
good = subprocess.run([sys.executable, script, fixture, "good"], capture_output=True, text=True)
expected = ["gFrameCounter", "sCache", "gLastMap", "sSeen", "gOnHit", "gTicks", "lastDamage", "Registry* instance", "count", "Registry::instance", "next"]
ok = True
if bad.returncode == 0:
    print("planted statics were not caught")
    ok = False
for name in expected:
    if name not in bad.stdout:
        print(f"missed planted static: {name}")
        ok = False
found = [l for l in bad.stdout.splitlines() if l.startswith("  ")]
if len(found) != len(expected):
    print(f"expected {len(expected)} findings, got {len(found)}:\n{bad.stdout}")
    ok = False
if good.returncode != 0:
    print(f"clean code was reported:\n{good.stdout}")
    ok = False
print("ok" if ok else "FAILED")
sys.exit(0 if ok else 1)
