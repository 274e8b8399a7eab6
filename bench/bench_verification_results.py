"""Verification results: reading a Calibre ASCII results database of 10^6 and 5 * 10^6 markers,
beside KLayout's `rdb.ReportDatabase` loading the same markers from a .lyrdb.

The benchmark writes the databases into a temporary folder (under TMPDIR) and removes them at the
end. Each database holds checks of 10^5 markers; half the records are polygons of four points, half
are edge pairs (an "e" record of two edges), every sixteenth record opens with a CN line placing it
in one of eight cells, and coordinates are random database units at a precision of 1000 per um.

Rows:

1. The reader behind `load_drc_results(engine="calibre")` (`read_calibre_results`, timed in
   build/calibre_results_read so that the row is the reader alone, without the conversion of the
   document into Python objects) building the whole results document, and again with max_results 1000,
   where the time and memory are those of reading the file alone. Each run is its own process; its
   peak resident size (VmHWM, the process's own high-water mark) is set beside the file's size.
2. KLayout loading the same markers (categories and polygons or edge pairs in one cell) from a
   .lyrdb written with its own API, timed in a child interpreter with its peak resident size (the
   interpreter's and the module's own share included).

Targets: 5 * 10^6 markers read in under 2 s with a peak resident size under three
times the file's size. A run past its time or memory budget ends its row (MISSED).
"""

import json
import pathlib
import random
import shutil
import subprocess
import tempfile

from child_rows import GIB, bench_program, json_in_child

SIZES = (1_000_000, 5_000_000)
CHECK_MARKERS = 100_000
PRECISION = 1000
CELLS = 8
SEED = 2026
LIMITED = 1000
TARGET_MARKERS, TARGET_SECONDS, TARGET_RATIO = 5_000_000, 2.0, 3.0
BUDGET_SECONDS = 300
BUDGET_MEMORY = 10 * GIB


# --- databases -----------------------------------------------------------------------------------

def _records(seed=SEED):
    """The records of one check: text lines, and the markers as (kind, points in dbu) for KLayout."""
    rng = random.Random(seed)
    lines, markers = [], []
    for k in range(CHECK_MARKERS):
        x, y = rng.randrange(0, 5_000_000), rng.randrange(0, 5_000_000)
        w, h = rng.randrange(50, 2000), rng.randrange(50, 2000)
        if k % 2 == 0:
            lines.append(f"p {k + 1} 4")
            points = ((x, y), (x + w, y), (x + w, y + h), (x, y + h))
        else:
            lines.append(f"e {k + 1} 2")
            points = ((x, y), (x + w, y), (x, y + h), (x + w, y + h))
        if k % 16 == 0:
            cell = k // 16 % CELLS
            lines.append(f"CN cell_{cell} c 1 0 0 1 {cell * 1000} 0")
        if k % 2 == 0:
            lines += [f"{u} {v}" for u, v in points]
        else:
            lines += [f"{points[0][0]} {points[0][1]} {points[1][0]} {points[1][1]}",
                      f"{points[2][0]} {points[2][1]} {points[3][0]} {points[3][1]}"]
        markers.append((k % 2 == 0, points))
    return "\n".join(lines) + "\n", markers


def write_calibre(path, markers):
    body, _ = _records()
    with open(path, "w") as out:
        out.write(f"TOP {PRECISION}\n")
        for check in range(markers // CHECK_MARKERS):
            out.write(f"RULE_{check}\n{CHECK_MARKERS} {CHECK_MARKERS} 2 Jan 1 00:00:00 2026\n"
                      f"Rule File Pathname: /rules/deck.svrf\nrule {check}: width < 0.2\n")
            out.write(body)


def write_lyrdb(path, markers):
    import klayout.db as kdb
    import klayout.rdb as rdb

    _, records = _records()
    polygons, pairs = kdb.Region(), kdb.EdgePairs()
    for is_polygon, points in records:
        if is_polygon:
            polygons.insert(kdb.Polygon([kdb.Point(u, v) for u, v in points]))
        else:
            (a, b, c, d) = (kdb.Point(u, v) for u, v in points)
            pairs.insert(kdb.EdgePair(kdb.Edge(a, b), kdb.Edge(c, d)))
    database = rdb.ReportDatabase("bench")
    database.top_cell_name = "TOP"
    cell = database.create_cell("TOP")
    to_um = kdb.CplxTrans(1.0 / PRECISION)
    for check in range(markers // CHECK_MARKERS):
        category = database.create_category(f"RULE_{check}")
        category.description = f"rule {check}: width < 0.2"
        database.create_items(cell.rdb_id(), category.rdb_id(), to_um, polygons)
        database.create_items(cell.rdb_id(), category.rdb_id(), to_um, pairs)
    database.save(str(path))


# --- runs ----------------------------------------------------------------------------------------

def _limit_memory():
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (BUDGET_MEMORY, BUDGET_MEMORY))


def read_ours(path, limit=None):
    """The bench program's report on `path`, or None past the budget."""
    command = [str(bench_program("calibre_results_read")), str(path)] + ([str(limit)] if limit else [])
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=BUDGET_SECONDS,
                             preexec_fn=_limit_memory)
    except subprocess.TimeoutExpired:
        return None
    if run.returncode < 0 or "bad_alloc" in run.stderr:
        return None
    if run.returncode != 0:
        raise RuntimeError(f"reading {path} failed:\n{run.stderr}")
    return json.loads(run.stdout)


def read_klayout(path):
    """(seconds, items, peak resident bytes) of KLayout loading `path`, or None past the budget."""
    script = f"""
        import json, time
        import klayout.rdb as rdb
        database = rdb.ReportDatabase("")
        start = time.perf_counter()
        database.load({str(path)!r})
        seconds = time.perf_counter() - start
        items = sum(category.num_items() for category in database.each_category())
        with open("/proc/self/status") as status:
            peak = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))
        print(json.dumps([seconds, items, peak]))
    """
    measured = json_in_child(script, f"KLayout loading {path}", BUDGET_SECONDS, BUDGET_MEMORY)
    return None if measured is None else tuple(measured)


# --- table ---------------------------------------------------------------------------------------

def _mb(count):
    return f"{count / 1e6:.0f}"


def _our_row(name, markers, path, limit):
    report = read_ours(path, limit)
    size = path.stat().st_size
    targeted = markers == TARGET_MARKERS
    target = f"<{TARGET_SECONDS:g} s, <{TARGET_RATIO:g}x" if targeted else "-"
    missed = []
    if report is None:
        line = f"{name:<34} {markers:>9} {_mb(size):>8} {'>' + str(BUDGET_SECONDS):>9} {'-':>9} {'-':>6}"
        missed.append(f"over the {BUDGET_SECONDS} s or {BUDGET_MEMORY // GIB} GiB budget")
    else:
        seconds, peak = report["seconds"], report["peak_rss_bytes"]
        ratio = peak / size
        line = f"{name:<34} {report['total']:>9} {_mb(size):>8} {seconds:9.2f} {_mb(peak):>9} {ratio:6.2f}"
        if report["total"] != markers:
            raise RuntimeError(f"{path}: {report['total']} markers read, {markers} written")
        if targeted and (seconds >= TARGET_SECONDS or ratio >= TARGET_RATIO):
            # The reader holds a window of the file, not the file: what it keeps is the document.
            per_marker = peak / max(report["kept"], 1)
            bound = (f"the JSON results document, {per_marker:.0f} bytes and about 20 allocations per marker kept"
                     if report["kept"] > LIMITED else "parsing the file's lines")
            missed.append(f"{seconds:.2f} s, {ratio:.2f}x the file; bounded by {bound}")
    print(f"{line} {target:>14}" + ("  MISSED " + "; ".join(missed) if missed else ""), flush=True)
    return not missed


def _peer_row(markers, path):
    measured = read_klayout(path)
    size = path.stat().st_size
    if measured is None:
        line = f"{'klayout rdb load (.lyrdb)':<34} {markers:>9} {_mb(size):>8} {'>' + str(BUDGET_SECONDS):>9} {'-':>9} {'-':>6}"
    else:
        seconds, items, peak = measured
        line = f"{'klayout rdb load (.lyrdb)':<34} {items:>9} {_mb(size):>8} {seconds:9.2f} {_mb(peak):>9} {peak / size:6.2f}"
    print(f"{line} {'peer':>14}", flush=True)


def run_table():
    print(f"{'operation':<34} {'markers':>9} {'file MB':>8} {'seconds':>9} {'peak MB':>9} {'x file':>6} {'target':>14}",
          flush=True)
    ok = True
    folder = pathlib.Path(tempfile.mkdtemp(prefix="veltrix_bench_results_"))
    try:
        for markers in SIZES:
            calibre = folder / f"results_{markers}.db"
            write_calibre(calibre, markers)
            ok = _our_row("calibre ascii, whole document", markers, calibre, None) and ok
            ok = _our_row(f"calibre ascii, max_results {LIMITED}", markers, calibre, LIMITED) and ok
            calibre.unlink()
            lyrdb = folder / f"results_{markers}.lyrdb"
            write_lyrdb(lyrdb, markers)
            _peer_row(markers, lyrdb)
            lyrdb.unlink()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return ok


def cases():
    return []
