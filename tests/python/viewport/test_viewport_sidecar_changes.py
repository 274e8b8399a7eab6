"""A sidecar changed in place while a scene maps it (`cp` over it, `truncate`, a cache cleaner, a
writer racing the reader): every request gives "Viewport scene sidecar validation failed: ..." with
the check that failed, or a sound answer, never a dead interpreter or an endless walk. Each probe runs in a child process with
limits, since the faults they guard against kill the process (a bus error) or hang it."""

import json
import re

import pytest

from limited_child import GIB, run_limited

CHANGED = "RuntimeError: Viewport scene sidecar validation failed: unchanged file check."
# Any failed check, as its message names it and where it failed.
FAILED = re.compile(r"RuntimeError: Viewport scene sidecar validation failed"
                    r"(: [a-z ]+ check( \(section \d+ [a-z ]+(, (chunk from )?record \d+)?\))?)?\.")

# A hierarchy of grids and single placements of two leaves, written as GDSII into the directory of
# `argv[1]` and opened once there to publish its sidecar; `REQUESTS` names every request and
# table of a scene, and `outcome` tells how a call ended.
SETUP = """
import json, os, random, sys, threading, warnings
warnings.simplefilter("ignore")
import veltrix
from veltrix import Component, Polygon, Rectangle, Reference
from veltrix.extension import _ViewportScene

tech = veltrix.basic_technology()
leaf = Component("leaf", tech)
leaf.add((1, 0), Rectangle((0, 0), (2, 1)), Polygon([(0, 2), (3, 2), (3, 4), (1, 5)]))
# Enough geometry that the bulk tables lie pages past the start of the file.
leaf.add((4, 0), *(Rectangle((0.01 * k, 5.5), (0.01 * k + 0.005, 6)) for k in range(400)))
pad = Component("pad", tech)
pad.add((2, 0), Rectangle((0, 0), (1, 1)))
middle = Component("middle", tech)
middle.add(Reference(leaf, (0, 0), columns=4, rows=3, spacing=(5, 7)), Reference(pad, (30, 0)))
top = Component("top", tech)
top.add(Reference(middle, (0, 0), columns=3, rows=2, spacing=(40, 30)), Reference(leaf, (-20, -20)))
top.add((3, 0), Rectangle((-25, -25), (130, 80)))
gds = os.path.join(sys.argv[1], "design.gds")
veltrix.write_layout(gds, top)
cache = os.path.join(sys.argv[1], "cache")
_ViewportScene.open(gds, cache_dir=cache)  # publishes the sidecar

RASTER = dict(generation=0, content_width=64, content_height=48, viewport_width=64, viewport_height=48,
              viewport_pixel_x=0, viewport_pixel_y=0, effective_dpr=1.0, display_mode="filled", max_depth=0,
              hidden_layers=None)
REQUESTS = {
    "pick": lambda s: s.pick(1.0, 0.5),
    "query": lambda s: s.query(-30.0, -30.0, 140.0, 90.0, viewport_width=640.0, viewport_height=480.0),
    "raster": lambda s: s.raster(-30.0, -30.0, 140.0, 90.0, **RASTER),
    "assets": lambda s: s.assets(),
    "metadata": lambda s: s.metadata(),
    "cells": lambda s: s.cells(),
    "geometry": lambda s: s.geometry(),
    "placements": lambda s: s.placements(),
    "labels": lambda s: s.labels(),
    "tree": lambda s: s.tree(),
    "cell_bboxes": lambda s: s.cell_bboxes(0),
}

def outcome(call):
    try:
        call()
        return "ok"
    except Exception as error:
        return type(error).__name__ + ": " + str(error)
"""


def run_in_child(tmp_path, script, seconds):
    """Runs SETUP and `script` in a limited child working in `tmp_path`; its last line, as JSON."""
    run = run_limited(f"import sys; sys.argv = ['probe', {str(tmp_path)!r}]\n" + SETUP + script, seconds=seconds,
                      memory=2 * GIB)
    assert run.returncode == 0, (run.returncode, run.stderr[-2000:])
    return json.loads(run.lines[-1])


CHANGES = {
    "truncated to 100 bytes": "with open(path, 'r+b') as f: f.truncate(100)",
    "emptied": "with open(path, 'r+b') as f: f.truncate(0)",
    # `cp` of another file over it: truncated, then written to a new length.
    "copied over": "with open(path, 'wb') as f: f.write(os.urandom(size // 3))",
    # The same size, the modification time set back as `cp -p` sets it: only the change time tells,
    # and it moves in clock ticks, so the rewrite is repeated until it shows.
    "rewritten with its time kept": (
        "stamp = os.stat(path)\n"
        "while os.stat(path).st_ctime_ns == stamp.st_ctime_ns:\n"
        "    with open(path, 'r+b') as f: f.seek(size // 2); f.write(os.urandom(64))\n"
        "    os.utime(path, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))"),
}


@pytest.mark.parametrize("touched_first", [False, True], ids=["cold", "read before"])
@pytest.mark.parametrize("change", list(CHANGES))
def test_a_sidecar_changed_under_its_scene_fails_every_request(tmp_path, change, touched_first):
    script = f"""
scene = _ViewportScene.open(gds, cache_dir=cache)
assert scene.metadata()["cache_hit"]
path = scene.metadata()["sidecar_path"]
size = os.path.getsize(path)
if {touched_first}:  # every chunk checked and read before the change
    assert all(outcome(lambda: call(scene)) == "ok" for call in REQUESTS.values())
{CHANGES[change]}
print(json.dumps({{name: outcome(lambda: call(scene)) for name, call in REQUESTS.items()}}))
"""
    outcomes = run_in_child(tmp_path, script, seconds=120)
    assert outcomes == {name: CHANGED for name in outcomes}


def test_a_writer_racing_the_requests_never_kills_or_hangs_them(tmp_path):
    """One thread keeps writing random bytes into the published sidecar (its size kept, its
    modification time mostly set back) while the main thread opens the file again and again and
    asks every request of each scene: each answers or fails with one of the sidecar's messages."""
    script = """
path = _ViewportScene.open(gds, cache_dir=cache).metadata()["sidecar_path"]
stop = threading.Event()
started = threading.Event()
writes = [0]

def writer():
    generator = random.Random(60)
    while not stop.is_set():
        try:
            stamp = os.stat(path)
            with open(path, "r+b") as f:
                f.seek(generator.randrange(stamp.st_size))
                f.write(generator.randbytes(generator.choice([1, 8, 160, 4096])))
            if generator.random() < 0.8:
                os.utime(path, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
            writes[0] += 1
            started.set()
        except OSError:
            pass  # between a rebuild's rename and its reopen

thread = threading.Thread(target=writer)
thread.start()
started.wait()
seen = {}
try:
    for round in range(40):
        opened = outcome(lambda: seen.__setitem__("scene", _ViewportScene.open(gds, cache_dir=cache)))
        seen[opened] = seen.get(opened, 0) + 1
        if opened != "ok":
            continue
        for name, call in REQUESTS.items():
            result = outcome(lambda: call(seen["scene"]))
            seen[result] = seen.get(result, 0) + 1
finally:
    stop.set()
    thread.join()
del seen["scene"]
print(json.dumps({"outcomes": seen, "writes": writes[0]}))
"""
    report = run_in_child(tmp_path, script, seconds=300)
    published = re.compile(r"RuntimeError: Published viewport sidecar failed validation: [a-z ]+ check\.")
    # How the two threads interleave is up to the machine; only the kinds of outcome are fixed.
    assert all(outcome == "ok" or published.fullmatch(outcome) or FAILED.fullmatch(outcome)
               for outcome in report["outcomes"]), report
    assert report["writes"] > 0
