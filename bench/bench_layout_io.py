"""Layout files beside KLayout: loading and writing generated GDSII and OASIS files, flat and arrayed,
with and without compaction (in memory and spilled).

Every measurement runs in a fresh process so that its peak memory is its own: the worker imports
its library, resets the kernel's peak-RSS mark, does the one operation, and reports the wall time
and the peak resident memory added by the operation. Each is run three times; a row shows the
fastest run of each side. Targets of the work: loading at most 0.7x
KLayout's time, with a peak at most twice KLayout's for a plain load and no larger than KLayout's for
a compacted one; writing at most KLayout's time. The target column gives the time ratio and, for
loads, the peak ratio.

Sizes: 10^5 and 10^6 shapes by default; VELTRIX_BENCH_LARGE=1 adds 10^7.

Cores and threads: every row names the cores its two processes could run on and the kernel threads
of our load or write. Rows run on every core of the run with the kernel's default thread count; a
plain flat load is measured again with both processes pinned to 1 and to 4 of those cores and our
kernel on as many threads (KLayout reads on one thread), with the same targets.

A flat GDSII file of 10^6 random polygons that nothing repeats (`flat_polygons.py`) has rows of its
own: its compacted load at most 1.5 times its plain load's time and 1.25 times its peak, both
measured in the same run (each the fastest of three fresh processes, as every row).

A repetition-heavy OASIS file (`oasis_repetitions.py`: over 3*10^6 shapes from well under 1 MB)
has rows of its own: its load at most 3 times KLayout's time with a peak of at most 250 bytes a
shape, and its compacted load no slower than its plain one.
"""

import json
import os
import subprocess
import sys
import tempfile

LOAD_TIME_TARGET = 0.7
WRITE_TIME_TARGET = 1.0
LOAD_MEMORY_TARGET = 2.0
COMPACTED_MEMORY_TARGET = 1.0
REPEATED_TIME_TARGET = 3.0
REPEATED_BYTES_TARGET = 250
UNREPEATED_TIME_TARGET = 1.5
UNREPEATED_MEMORY_TARGET = 1.25
UNREPEATED_POLYGONS = 1_000_000

# Runs of each measurement; a row shows the fastest.
REPEAT = 3
# Fewer cores than the run's for the plain flat loads, each where the run has more.
FEWER_CORES = (1, 4)

WORKER = r"""
import json, os, sys, time
kind, op, path, extra = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
cores = extra.get("cores")
if cores:
    # Pinned before the libraries start any thread; our kernel gets one thread a core.
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:cores])
    os.environ["VELTRIX_THREADS"] = str(cores)
threads = None
if kind == "veltrix":
    import veltrix
    threads = veltrix.extension._kernel_threads()
    veltrix.config.default_technology = veltrix.basic_technology()
else:
    import klayout.db as kdb

def peak_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])

def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

def load():
    if kind == "veltrix":
        return veltrix.load_layout(path, compact=extra.get("compact", False), temp_dir=extra.get("temp_dir"))
    layout = kdb.Layout()
    layout.read(path)
    return layout

held = None
if op == "write":
    held = load()
    # Earlier measurements leave their files' pages to be written back (KLayout does not flush
    # them); a write that flushes its own file to disk would otherwise wait for theirs as well.
    os.sync()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = rss_kib()
start = time.perf_counter()
if op == "load":
    held = load()
else:
    target = extra["target"]
    if kind == "veltrix":
        veltrix.write_layout(target, *veltrix.find_top_level(*held.values()))
    else:
        options = kdb.SaveLayoutOptions()
        options.format = "OASIS" if target.endswith(".oas") else "GDS2"
        # The same work as ours: shapes written as they are (no search for repetitions among
        # them), cell bodies in compressed blocks.
        options.oasis_compression_level = 0
        options.oasis_write_cblocks = True
        held.write(target, options)
elapsed = time.perf_counter() - start
print(json.dumps({"seconds": elapsed, "peak_mib": (peak_kib() - base) / 1024,
                  "cores": len(os.sched_getaffinity(0)), "threads": threads}))
"""


def _measure(kind, op, path, **extra):
    """The fastest of REPEAT runs, each in a fresh process (its peak memory is that run's)."""
    best = None
    for _ in range(REPEAT):
        run = subprocess.run([sys.executable, "-c", WORKER, kind, op, path, json.dumps(extra)],
                             capture_output=True, text=True, env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
        if run.returncode != 0:
            raise RuntimeError(f"{kind} {op} of {path} failed:\n{run.stderr}")
        result = json.loads(run.stdout.strip().splitlines()[-1])
        if best is None or result["seconds"] < best["seconds"]:
            best = result
    return best


def generate_boxes(folder, name, count, arrayed, oasis):
    """A layout of `count` unit boxes on layer (1, 0), written by KLayout: flat (each box its own
    shape, on a lattice so that compaction has work) or arrayed (one box placed through arrays)."""
    import klayout.db as kdb

    layout = kdb.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    layer = layout.layer(1, 0)
    side = int(round(count ** 0.5))
    if arrayed:
        unit = layout.create_cell("UNIT")
        unit.shapes(layer).insert(kdb.Box(0, 0, 500, 500))
        top.insert(kdb.CellInstArray(unit.cell_index(), kdb.Trans(), kdb.Vector(1000, 0), kdb.Vector(0, 1000),
                                     side, count // side))
    else:
        shapes = top.shapes(layer)
        for i in range(side):
            for j in range(count // side):
                shapes.insert(kdb.Box(1000 * i, 1000 * j, 1000 * i + 500, 1000 * j + 500))
    path = os.path.join(folder, name)
    options = kdb.SaveLayoutOptions()
    if oasis:
        options.format = "OASIS"
        # Shapes stay shapes: no repetitions found by the writer, so the file is really flat.
        options.oasis_compression_level = 0
    layout.write(path, options)
    return path


def _row(name, size, megabytes, ours, theirs, time_target, memory_target=None):
    assert ours["cores"] == theirs["cores"], "both sides of a row run on the same cores"
    ratio = ours["seconds"] / theirs["seconds"]
    passed = ratio <= time_target and (memory_target is None or ours["peak_mib"] <= memory_target * theirs["peak_mib"])
    target = f"{time_target:.1f}x" + ("" if memory_target is None else f", {memory_target:.0f}x MiB")
    line = (f"{name:<40} {size:>10} {ours['cores']:>5} {ours['threads']:>4} "
            f"{ours['seconds'] * 1e3:10.0f} {theirs['seconds'] * 1e3:10.0f} {ratio:7.2f}x "
            f"{megabytes / ours['seconds']:8.1f} {megabytes / theirs['seconds']:8.1f} "
            f"{ours['peak_mib']:9.1f} {theirs['peak_mib']:9.1f} {target:>14}")
    print(line + ("" if passed else "  MISSED"), flush=True)
    return passed


def _repeated_rows(folder, spill):
    """The repetition-heavy OASIS file: a plain and a compacted load beside KLayout's read."""
    from oasis_repetitions import write_repetition_file

    path = os.path.join(folder, "repeated.oas")
    shapes, _, _ = write_repetition_file(path)
    size = os.path.getsize(path)
    print(f"{'repeated OASIS file':<40} {'shapes':>10} {'cores':>5} {'thr':>4} {'KB':>6} {'ms':>8} {'kl ms':>8} "
          f"{'ratio':>7} {'MiB':>8} {'kl MiB':>8} {'B/shape':>8} {'kl B/sh':>8} {'target':>24}", flush=True)
    theirs = _measure("klayout", "load", path)
    plain = _measure("veltrix", "load", path)
    compacted = _measure("veltrix", "load", path, compact=True, temp_dir=spill)
    ok = True
    for name, ours in (("load", plain), ("load, compacted", compacted)):
        ratio = ours["seconds"] / theirs["seconds"]
        per_shape = ours["peak_mib"] * 2**20 / shapes
        passed = ratio <= REPEATED_TIME_TARGET and per_shape <= REPEATED_BYTES_TARGET
        target = f"{REPEATED_TIME_TARGET:.0f}x, {REPEATED_BYTES_TARGET} B/shape"
        if ours is compacted:
            passed = passed and compacted["seconds"] <= plain["seconds"]
            target += ", <= plain"
        print(f"{name:<40} {shapes:>10,} {ours['cores']:>5} {ours['threads']:>4} {size / 1e3:6.0f} "
              f"{ours['seconds'] * 1e3:8.0f} {theirs['seconds'] * 1e3:8.0f} {ratio:6.2f}x "
              f"{ours['peak_mib']:8.1f} {theirs['peak_mib']:8.1f} "
              f"{per_shape:8.0f} {theirs['peak_mib'] * 2**20 / shapes:8.0f} {target:>24}"
              + ("" if passed else "  MISSED"), flush=True)
        ok &= passed
    os.remove(path)
    return ok


def _unrepeated_rows(folder, spill):
    """The flat file where nothing repeats: its compacted load beside its plain load."""
    from flat_polygons import write_random_polygons

    path = os.path.join(folder, "unrepeated.gds")
    polygons = write_random_polygons(path, UNREPEATED_POLYGONS)
    print(f"{'flat GDSII file, nothing repeats':<40} {'polygons':>10} {'ms':>8} {'MiB':>8} {'time':>7} "
          f"{'memory':>7} {'target':>22}", flush=True)
    # Each is the fastest of REPEAT fresh processes, as every row of the table.
    plain = _measure("veltrix", "load", path, compact=False, temp_dir=spill)
    compacted = _measure("veltrix", "load", path, compact=True, temp_dir=spill)
    time_ratio = compacted["seconds"] / plain["seconds"]
    memory_ratio = compacted["peak_mib"] / plain["peak_mib"]
    ok = True
    for name, ours in (("load", plain), ("load, compacted", compacted)):
        line = (f"{name:<40} {polygons:>10,} {ours['seconds'] * 1e3:8.0f} {ours['peak_mib']:8.1f}")
        if ours is plain:
            print(line, flush=True)
            continue
        line += (f" {time_ratio:6.2f}x {memory_ratio:6.2f}x "
                 f"{f'{UNREPEATED_TIME_TARGET:.1f}x, {UNREPEATED_MEMORY_TARGET:.2f}x MiB':>22}")
        bounds = []
        if time_ratio > UNREPEATED_TIME_TARGET:
            bounds.append(f"time {time_ratio:.2f}x of the plain load > {UNREPEATED_TIME_TARGET}x")
        if memory_ratio > UNREPEATED_MEMORY_TARGET:
            bounds.append(f"peak {memory_ratio:.2f}x of the plain load > {UNREPEATED_MEMORY_TARGET}x")
        print(line + ("  MISSED (" + "; ".join(bounds) + ")" if bounds else ""), flush=True)
        ok = not bounds
    os.remove(path)
    return ok


def run_table():
    sizes = [100_000, 1_000_000] + ([10_000_000] if os.environ.get("VELTRIX_BENCH_LARGE") else [])
    print(f"{'layout files':<40} {'shapes':>10} {'cores':>5} {'thr':>4} {'ours ms':>10} {'klayout ms':>10} "
          f"{'ratio':>8} {'our MB/s':>8} {'kl MB/s':>8} {'our MiB':>9} {'kl MiB':>9} {'target':>14}", flush=True)
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        spill = os.path.join(folder, "spill")
        os.mkdir(spill, 0o700)
        for count in sizes:
            for oasis in (False, True):
                ext = "oas" if oasis else "gds"
                for arrayed in (False, True):
                    kind = "arrayed" if arrayed else "flat"
                    path = generate_boxes(folder, f"{kind}_{count}.{ext}", count, arrayed, oasis)
                    megabytes = os.path.getsize(path) / 1e6
                    label = f"{ext.upper()} {kind}"
                    theirs = _measure("klayout", "load", path)
                    ours = _measure("veltrix", "load", path)
                    ok &= _row(f"load {label}", f"{count:,}", megabytes, ours, theirs, LOAD_TIME_TARGET,
                               LOAD_MEMORY_TARGET)
                    if not arrayed:
                        for cores in (n for n in FEWER_CORES if n < ours["cores"]):
                            pinned = [_measure(kind_, "load", path, cores=cores) for kind_ in ("klayout", "veltrix")]
                            ok &= _row(f"load {label}", f"{count:,}", megabytes, pinned[1], pinned[0],
                                       LOAD_TIME_TARGET, LOAD_MEMORY_TARGET)
                        # Compaction of a flat lattice: in memory below the 1 MiB origin budget
                        # (65,536 origins), spilled above it.
                        where = "in memory" if count * 16 <= 1 << 20 else "spilled"
                        ours = _measure("veltrix", "load", path, compact=True, temp_dir=spill)
                        ok &= _row(f"load {label}, compacted ({where})", f"{count:,}", megabytes, ours, theirs,
                                   LOAD_TIME_TARGET, COMPACTED_MEMORY_TARGET)
                    target_ours = os.path.join(folder, f"ours.{ext}")
                    target_theirs = os.path.join(folder, f"theirs.{ext}")
                    theirs = _measure("klayout", "write", path, target=target_theirs)
                    ours = _measure("veltrix", "write", path, target=target_ours)
                    ok &= _row(f"write {label}", f"{count:,}", os.path.getsize(target_ours) / 1e6, ours, theirs,
                               WRITE_TIME_TARGET)
                    os.remove(path)
        small = 50_000
        path = generate_boxes(folder, "small.gds", small, False, False)
        theirs = _measure("klayout", "load", path)
        ours = _measure("veltrix", "load", path, compact=True, temp_dir=spill)
        ok &= _row("load GDS flat, compacted (in memory)", f"{small:,}", os.path.getsize(path) / 1e6, ours, theirs,
                   LOAD_TIME_TARGET, COMPACTED_MEMORY_TARGET)
        print()
        ok = _repeated_rows(folder, spill) and ok
        print()
        ok = _unrepeated_rows(folder, spill) and ok
    return ok


def cases():
    return []
