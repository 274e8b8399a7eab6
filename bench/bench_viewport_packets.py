"""The viewer's requests on opened scenes: `query` over the whole extent with the default instance
budget, `raster` of the whole extent at 512 x 512 and at 2048 x 2048 (16 contents of 512 x 512, the
largest content one request draws), and `pick` at random points, beside KLayout's Python module
drawing the same window with a `LayoutView` (`get_pixels`, all levels of the hierarchy shown).

Files: flat GDSII files of 10^6 and 10^7 unit boxes in one cell and the 10^4-cell hierarchy of
bench_viewport.py. Each file is opened once in a child process that builds its sidecar; the
timed child opens it again from the cache (a warm open) and times the requests, best of a few
runs (pick: the mean over 200 random points).

Targets: query under 50 ms, raster 512 x 512 under 50 ms, pick under 1 ms, all
independent of the file's size beyond the budget. A measurement past its budget ends its row
(MISSED).
"""

import os
import tempfile

from bench_layout_io import generate_boxes
from bench_viewport import _generate_hierarchy
from child_rows import GIB, json_in_child

QUERY_TARGET = 0.050
RASTER_TARGET = 0.050
PICK_TARGET = 0.001
SECONDS = 900
MEMORY = 16 * GIB

OURS = r"""
import json, random, time
from veltrix import extension

path, cache_dir = {path!r}, {cache_dir!r}
scene = extension._ViewportScene.open(path, cache_dir=cache_dir)
(x0, y0), (x1, y1) = scene.metadata()["bounds"]

def best(call, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)

def raster(content, viewport, px, py):
    return scene.raster(x0, y0, x1, y1, generation=0, content_width=content, content_height=content,
                        viewport_width=viewport, viewport_height=viewport, viewport_pixel_x=px,
                        viewport_pixel_y=py, effective_dpr=1.0, display_mode="filled", max_depth=0,
                        hidden_layers=None)

def raster_2048():
    for px in range(0, 2048, 512):
        for py in range(0, 2048, 512):
            raster(512, 2048, px, py)

rng = random.Random(7)
points = [(rng.uniform(x0, x1), rng.uniform(y0, y1)) for _ in range(200)]
start = time.perf_counter()
hits = sum(scene.pick(x, y) is not None for x, y in points)
pick = (time.perf_counter() - start) / len(points)
print(json.dumps({{"cache_hit": scene.metadata()["cache_hit"],
                  "query": best(lambda: scene.query(x0, y0, x1, y1)),
                  "raster_512": best(lambda: raster(512, 512, 0, 0)),
                  "raster_2048": best(raster_2048, 3),
                  "pick": pick, "pick_hits": hits}}))
"""

THEIRS = r"""
import json, time
import klayout.db as kdb
import klayout.lay as lay

view = lay.LayoutView()
view.load_layout({path!r}, True)
view.max_hier()
view.zoom_fit()

def best(call, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)

print(json.dumps({{"image_512": best(lambda: view.get_pixels(512, 512)),
                  "image_2048": best(lambda: view.get_pixels(2048, 2048))}}))
"""

BUILD = r"""
import json
from veltrix import extension
extension._ViewportScene.open({path!r}, cache_dir={cache_dir!r})
print(json.dumps(True))
"""


def _ms(value):
    return f"{value * 1e3:.1f} ms" if value is not None else "over budget"


def _row(name, ours, theirs):
    missed = []
    if ours is None:
        missed.append("our requests over budget")
    else:
        if not ours["cache_hit"]:
            missed.append("the timed open was not a cache hit")
        if ours["query"] >= QUERY_TARGET:
            missed.append("query not under 50 ms")
        if ours["raster_512"] >= RASTER_TARGET:
            missed.append("raster 512 x 512 not under 50 ms")
        if ours["pick"] >= PICK_TARGET:
            missed.append("pick not under 1 ms")
    get = (lambda key: ours[key]) if ours else (lambda key: None)
    their = (lambda key: theirs[key]) if theirs else (lambda key: None)
    line = (f"{name:<28} {_ms(get('query')):>10} {_ms(get('raster_512')):>11} {_ms(get('raster_2048')):>12} "
            f"{_ms(get('pick')):>10} {_ms(their('image_512')):>13} {_ms(their('image_2048')):>14}")
    print(line + ("  MISSED " + "; ".join(missed) if missed else ""), flush=True)
    return not missed


def run_table():
    print(f"{'viewport requests':<28} {'query':>10} {'raster 512':>11} {'raster 2048':>12} {'pick':>10} "
          f"{'klayout 512':>13} {'klayout 2048':>14}", flush=True)
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        files = [(f"flat {count:,} boxes", lambda count=count: generate_boxes(folder, f"flat_{count}.gds", count,
                                                                               False, False))
                 for count in (1_000_000, 10_000_000)]
        files.append(("hierarchy of 10,000 cells", lambda: _generate_hierarchy(folder)))
        for name, make in files:
            path = make()
            cache_dir = tempfile.mkdtemp(dir=folder)
            built = json_in_child(BUILD.format(path=path, cache_dir=cache_dir), f"open of {path}", SECONDS, MEMORY)
            ours = (json_in_child(OURS.format(path=path, cache_dir=cache_dir), f"requests on {path}", SECONDS,
                                  MEMORY) if built else None)
            theirs = json_in_child(THEIRS.format(path=path), f"KLayout view of {path}", SECONDS, MEMORY)
            ok &= _row(name, ours, theirs)
            os.remove(path)
    return ok


def cases():
    return []
