"""The viewer's scene beside KLayout: `_ViewportScene.open` of generated GDSII files, cold (streaming
the layout and writing its sidecar) and warm (a later open that finds the sidecar), and
KLayout's Python module reading the same file.

Files: flat layouts of 10^6 and 10^7 unit boxes in one cell, and a hierarchy of 10^4 cells (100
groups placed in the top cell, each placing 100 leaf cells of 10 boxes). Every measurement runs in a
fresh process so that its time and peak resident memory (VmHWM after the interpreter and the module
are loaded, the mark reset first) are its own; the warm open runs after the cold one has published
the sidecar, in another process, as a user reopening the file would.

Targets: a cold open in at most KLayout's read time; a warm open under 50 ms whatever
the file's size; during a cold open of the flat 10^7 file, a peak under a quarter of KLayout's.
A measurement past its time or memory budget ends its row (MISSED).
"""

import json
import os
import tempfile

from bench_layout_io import generate_boxes
from child_rows import GIB, json_in_child

WARM_TARGET_SECONDS = 0.050
COLD_TIME_TARGET = 1.0
COLD_MEMORY_TARGET = 0.25  # of KLayout's peak, for the flat 10^7 file
SECONDS = 900
MEMORY = 16 * GIB

WORKER = r"""
import json, time

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])

kind, path, cache_dir = {kind!r}, {path!r}, {cache_dir!r}
if kind == "veltrix":
    from veltrix import extension
    open_scene = lambda: extension._ViewportScene.open(path, cache_dir=cache_dir)
else:
    import klayout.db as kdb
    def open_scene():
        layout = kdb.Layout()
        layout.read(path)
        return layout
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS:")
start = time.perf_counter()
held = open_scene()
elapsed = time.perf_counter() - start
result = {{"seconds": elapsed, "peak_mib": (status("VmHWM:") - base) / 1024}}
if kind == "veltrix":
    result["cache_hit"] = bool(held.metadata().get("cache_hit"))
print(json.dumps(result))
"""


def _measure(kind, path, cache_dir=""):
    script = WORKER.format(kind=kind, path=path, cache_dir=cache_dir)
    return json_in_child(script, f"{kind} open of {path}", SECONDS, MEMORY)


def _generate_hierarchy(folder, cells=10_000, boxes=10):
    """Top cell placing 100 group cells, each placing `cells` / 100 leaf cells of `boxes` boxes."""
    import klayout.db as kdb

    layout = kdb.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    layer = layout.layer(1, 0)
    groups = 100
    per_group = cells // groups
    for g in range(groups):
        group = layout.create_cell(f"G{g}")
        top.insert(kdb.CellInstArray(group.cell_index(), kdb.Trans(kdb.Vector(0, 200_000 * g))))
        for k in range(per_group):
            leaf = layout.create_cell(f"L{g}_{k}")
            shapes = leaf.shapes(layer)
            for b in range(boxes):
                shapes.insert(kdb.Box(1000 * b, 0, 1000 * b + 500, 500 + k))
            group.insert(kdb.CellInstArray(leaf.cell_index(), kdb.Trans(kdb.Vector(20_000 * k, 0))))
    path = os.path.join(folder, "hierarchy.gds")
    layout.write(path)
    return path


def _cell(value, unit, scale=1.0, digits=0):
    return f"{value * scale:.{digits}f}{unit}" if value is not None else "over budget"


def _row(name, theirs, cold, warm, check_memory):
    missed = []
    if cold is None or theirs is None or cold["seconds"] > COLD_TIME_TARGET * theirs["seconds"]:
        missed.append("cold open slower than KLayout's read")
    if warm is None or not warm.get("cache_hit") or warm["seconds"] >= WARM_TARGET_SECONDS:
        missed.append("warm open not a cache hit under 50 ms")
    if check_memory and (cold is None or theirs is None or cold["peak_mib"] >= COLD_MEMORY_TARGET * theirs["peak_mib"]):
        missed.append("cold peak not under a quarter of KLayout's")
    line = (f"{name:<28} {_cell(theirs and theirs['seconds'], ' s', 1, 2):>12} "
            f"{_cell(cold and cold['seconds'], ' s', 1, 2):>12} {_cell(warm and warm['seconds'], ' ms', 1e3, 1):>12} "
            f"{_cell(theirs and theirs['peak_mib'], ' MiB'):>12} {_cell(cold and cold['peak_mib'], ' MiB'):>12} "
            f"{_cell(warm and warm['peak_mib'], ' MiB'):>12}")
    print(line + ("  MISSED " + "; ".join(missed) if missed else ""), flush=True)
    return not missed


def run_table():
    print(f"{'viewport open (GDSII)':<28} {'klayout read':>12} {'cold open':>12} {'warm open':>12} "
          f"{'klayout peak':>12} {'cold peak':>12} {'warm peak':>12}", flush=True)
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        files = [(f"flat {count:,} boxes", lambda count=count: generate_boxes(folder, f"flat_{count}.gds", count,
                                                                               False, False), count == 10_000_000)
                 for count in (1_000_000, 10_000_000)]
        files.append(("hierarchy of 10,000 cells", lambda: _generate_hierarchy(folder), False))
        for name, make, check_memory in files:
            path = make()
            cache_dir = tempfile.mkdtemp(dir=folder)
            theirs = _measure("klayout", path)
            cold = _measure("veltrix", path, cache_dir)
            warm = _measure("veltrix", path, cache_dir) if cold is not None else None
            ok &= _row(name, theirs, cold, warm, check_memory)
            os.remove(path)
    return ok


def cases():
    return []
