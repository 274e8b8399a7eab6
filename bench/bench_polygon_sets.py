"""Booleans and offsets of the geometry kernel beside KLayout and Shapely on the same inputs, each
row printed with the targets it has to meet.

Ratios. Every ratio in the table is a reference time divided by our time, as in the other tables:
above 1 we are faster. A target is the smallest acceptable ratio, so "klayout>=1.43" means "at most
0.7x KLayout's time" (1 / 0.7) and "shapely>=1.00" means "Shapely is not faster". A row missing any
of its targets says MISSED.

Inputs (seeded, on the 1 nm grid): random rectangles, random star-shaped 50-gons and a dense grating
crossed by a slightly tilted copy of itself, at 10^4, 10^5 and 10^6 vertices per pair of operands.

Rows and their targets:
- Booleans (or, and, not, xor) on the three families at the three sizes, once with the kernel's
  default thread count (at most 0.7x KLayout's time) and once in single-thread mode (at most 1.5x).
  The single-thread row reuses the inputs and the references' times of the row above it and must
  return the very same polygons (vertex for vertex) as the default run.
- Offsets by 0.25 um with mitred joins of one operand of each family (half the vertices of the
  size): at most KLayout's time (`Region.sized`); 10^6 random polygons also under 10 s.
- Disjoint rectangles in a row (0.3 x 2 um, 1 um apart, so the row of 40,000 spans 40 mm and stays
  within the main boolean engine's range): the offset, and the union of the even ones with the odd
  ones, at N = 10,000 and 4N = 40,000 rectangles. Each row has KLayout's target of its kind (the
  offset at most its time, the union at most 0.7x); the growth comparison below the table has the
  target that the time is linear in the count.
- Wide operands: 30,000 overlapping pairs of rectangles in a row, once 1.3 um apart (39 mm, in
  range) and once 1.5 um apart (45 mm, wider than 2^32 grid units of 1e-5 um): all four booleans,
  each row with the boolean peer targets; the comparison below the table asks for the wide time to
  be within 2x of the in-range time (ratio in-range / wide >= 0.5). Both layouts are the same
  pairs, only their pitch differs. The comparisons show KLayout's same ratio beside ours, for
  reference only.
- Shapely, wherever it is timed, must not be faster than we are (ratio >= 1). Its offset is the
  union of the grown polygons (the same set as growing their union up to the joins, and far faster
  in Shapely). It
  is not timed where its time grows faster than its input and takes minutes to hours: booleans on
  the gratings and offsets above 10^5 vertices, and every row of rectangles in a row (its union of
  10,000 of them takes 10 s, of 40,000 166 s).

Linear growth. The most direct form of "linear in the count" is used: the time per rectangle at N
divided by the time per rectangle at 4N, i.e. 4 t(N) / t(4N), must be at least 1 / (1 + noise),
where the allowance is the run-to-run noise of that ratio measured for our kernel on these rows
(LINEAR_NOISE, with how it was measured). A quadratic kernel gives 0.25, a linear one 1. A ratio
to KLayout would not do: KLayout's own ratio on these rows (printed beside ours, for reference
only) ranged from 0.55 to 1.11 over twenty repetitions, with medians of 0.96 and 0.76 in two
sets of ten, so it is neither steady nor quite linear here.

Threads. KLayout's flat Region operations run on one thread. The "thr" column gives the number of
threads our kernel was allowed for the row: the default count (hardware threads, or
VELTRIX_THREADS) on every row but the single-thread ones, which show 1; the header line repeats
the default. A build without the thread setting (veltrix.extension._kernel_threads) prints "?" and
cannot run the single-thread rows, which then say MISSED.

Times are the best of five runs under 0.2 s, of three under 2 s, and a single run above, with the
collector paused; the disjoint rows take more runs (see GROWTH_BUDGET). Our first run's result and
KLayout's are compared (areas, within 1e-4 for booleans and 1e-2 for offsets, whose mitre limits
differ) before a row is printed, so the table never compares different work.

VELTRIX_BENCH_SIZES (comma-separated vertex counts) limits the family sizes while developing; the
table is only comparable with the default.
"""

import gc
import os
import time
from dataclasses import dataclass, field

import numpy as np
import shapely
import veltrix

from geometry_inputs import (
    FAMILIES,
    KLAYOUT_DBU,
    agree,
    area,
    as_klayout,
    as_shapely,
    as_veltrix,
    klayout_area,
    rectangle_row,
)
from timing import default_threads, single_thread

SIZES = tuple(int(s) for s in os.environ.get("VELTRIX_BENCH_SIZES", "10000,100000,1000000").split(","))

# Largest acceptable ratio of our time to KLayout's.
BOOLEAN_TARGET = 0.7
BOOLEAN_SINGLE_THREAD_TARGET = 1.5
OFFSET_TARGET = 1.0
# Largest acceptable ratio of our time to Shapely's, wherever Shapely is timed.
SHAPELY_TARGET = 1.0
# 10^6 random polygons: an absolute limit for the offset, in seconds.
OFFSET_LIMIT_SIZE = 1_000_000
OFFSET_LIMIT_SECONDS = 10.0
# Wide operands may take at most this multiple of the time of the same pairs in range.
WIDE_TARGET = 2.0
# The rows of the growth comparisons are timed over more runs (best of up to MAX_RUNS within about
# GROWTH_BUDGET seconds per tool and row): their times are short, and the machine is shared.
GROWTH_BUDGET = 1.0
MAX_RUNS = 25
# Run-to-run noise of 4 t(N) / t(4N) for our kernel on this machine (8 cores shared by several
# jobs): over ten repetitions of the union rows (30 and 90 ms), each timed as here, the ratio
# stayed within 15% of its median (0.95).
LINEAR_NOISE = 0.15

# Shapely's booleans on the crossing gratings (a quarter of a million holes to place) and its
# offsets take minutes to hours at the largest size; there only KLayout is timed.
SHAPELY_LIMIT = 100_000

OFFSET_DISTANCE = 0.25
DISJOINT_COUNTS = (10_000, 40_000)
WIDE_PAIRS = 30_000
WIDE_PITCHES = (("in range, 39 mm", 1.3), ("wide, 45 mm", 1.5))

AREA_TOLERANCE = {"boolean": 1e-4, "offset": 1e-2}


BOOLEANS = (
    ("or", "+", lambda a, b: shapely.union_all(np.concatenate((a, b))), lambda a, b: (a + b).merged()),
    ("and", "*", lambda a, b: shapely.intersection(shapely.union_all(a), shapely.union_all(b)), lambda a, b: a & b),
    ("not", "-", lambda a, b: shapely.difference(shapely.union_all(a), shapely.union_all(b)), lambda a, b: a - b),
    ("xor", "^", lambda a, b: shapely.symmetric_difference(shapely.union_all(a), shapely.union_all(b)), lambda a, b: a ^ b),
)


# --- timing ---------------------------------------------------------------------------------------


def measure(fn, budget=0.0):
    """Best wall time of a few runs (five under 0.2 s, three under 2 s, else one; more, up to
    MAX_RUNS, while their total stays below `budget` seconds), with the collector paused, and the
    result of the first run."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        start = time.perf_counter()
        result = fn()
        best = total = time.perf_counter() - start
        runs = 1
        while runs < (5 if best < 0.2 else 3 if best < 2.0 else 1) or (total < budget and runs < MAX_RUNS):
            start = time.perf_counter()
            fn()
            elapsed = time.perf_counter() - start
            best, total, runs = min(best, elapsed), total + elapsed, runs + 1
    finally:
        if enabled:
            gc.enable()
    return best, result


# --- rows -----------------------------------------------------------------------------------------


@dataclass
class Row:
    operation: str
    size: str
    threads: str
    ours: float | None
    # Reference name -> its time, and -> the largest acceptable ratio of our time to it.
    references: dict = field(default_factory=dict)
    targets: dict = field(default_factory=dict)
    limit: float | None = None
    note: str = ""

    def passed(self):
        if self.ours is None:
            return False
        within = all(self.ours <= factor * self.references[name] for name, factor in self.targets.items())
        return within and (self.limit is None or self.ours < self.limit)

    def target_text(self):
        parts = [f"{name}>={1 / factor:.2f}" for name, factor in self.targets.items()]
        if self.limit is not None:
            parts.append(f"<{self.limit:g} s")
        return " ".join(parts)


@dataclass
class Comparison:
    """Our time on one row against our time on another: `reference / ours`, at least `target`."""

    operation: str
    sizes: str
    ratio: float | None
    target: float
    klayout: float | None = None

    def passed(self):
        return self.ratio is not None and self.ratio >= self.target


def _ms(seconds):
    return f"{seconds * 1e3:10.1f}" if seconds < 10 else f"{seconds * 1e3:10.0f}"


REFERENCES = ("shapely", "klayout")


def print_header():
    threads = default_threads()
    if threads is None:
        print("kernel threads: unknown (this build has no veltrix.extension._kernel_threads); "
              "single-thread rows cannot run", flush=True)
    else:
        print(f"kernel threads: rows with thr {threads} ran with the default count ({threads}), rows with thr 1 "
              "in single-thread mode; KLayout and Shapely run on one thread", flush=True)
    print("ratios: reference time / veltrix time (above 1: veltrix is faster); targets: smallest acceptable ratio",
          flush=True)
    line = f"{'operation':<44} {'size':>16} {'thr':>3} {'veltrix ms':>10}"
    for name in REFERENCES:
        line += f" {name + ' ms':>20}"
    print(line + f" {'target':>26}", flush=True)


def print_row(row):
    ours = f"{'-':>10}" if row.ours is None else _ms(row.ours)
    line = f"{row.operation:<44} {row.size:>16} {row.threads:>3} {ours}"
    for name in REFERENCES:
        t = row.references.get(name)
        if t is None:
            line += f" {'-':>20}"
        elif row.ours is None:
            line += f" {_ms(t)} {'':>9}"
        else:
            line += f" {_ms(t)} ({t / row.ours:6.2f}x)"
    line += f" {row.target_text():>26}"
    if not row.passed():
        line += "  MISSED"
    if row.note:
        line += f"  ({row.note})"
    print(line, flush=True)
    return row.passed()


def print_comparisons(comparisons):
    print(flush=True)
    print(f"{'comparison of our own rows (reference / ours)':<72} {'sizes':>18} {'ratio':>7} {'klayout':>8} "
          f"{'target':>8}", flush=True)
    ok = True
    for c in comparisons:
        ratio = f"{'-':>7}" if c.ratio is None else f"{c.ratio:7.2f}"
        klayout = f"{'-':>8}" if c.klayout is None else f"{c.klayout:8.2f}"
        line = f"{c.operation:<72} {c.sizes:>18} {ratio} {klayout} {'>=' + format(c.target, '.2f'):>8}"
        print(line + ("" if c.passed() else "  MISSED"), flush=True)
        ok = ok and c.passed()
    return ok


# --- workloads ------------------------------------------------------------------------------------


@dataclass
class Operands:
    """Both operands in the form of each tool."""

    veltrix: tuple
    shapely: tuple
    klayout: tuple

    @classmethod
    def of(cls, first, second):
        return cls(
            (as_veltrix(first), as_veltrix(second)),
            (as_shapely(first), as_shapely(second)),
            (as_klayout(first), as_klayout(second)),
        )


def boolean_rows(label, size, operands, with_shapely, single_thread_rows, budget=0.0):
    """Yields (row, our time) for the four booleans on `operands`, each followed by its single-thread
    row when `single_thread_rows` is set."""
    v1, v2 = operands.veltrix
    s1, s2 = operands.shapely
    k1, k2 = operands.klayout
    threads = default_threads()
    for name, code, shapely_op, klayout_op in BOOLEANS:
        ours, result = measure(lambda: veltrix.boolean(v1, v2, code), budget)
        klayout, region = measure(lambda: klayout_op(k1, k2), budget)
        agree(f"boolean {name}, {label}", area(result), klayout_area(region), AREA_TOLERANCE["boolean"])
        del region
        references, targets = {"klayout": klayout}, {"klayout": BOOLEAN_TARGET}
        if with_shapely:
            references["shapely"], _ = measure(lambda: shapely_op(s1, s2))
            targets["shapely"] = SHAPELY_TARGET
        operation = f"boolean {name}, {label}"
        yield Row(operation, size, "?" if threads is None else str(threads), ours, references, targets), ours
        if not single_thread_rows:
            continue
        single_targets = dict(targets, klayout=BOOLEAN_SINGLE_THREAD_TARGET)
        if threads is None:
            yield Row(operation, size, "1", None, references, single_targets, note="not run: no thread setting"), None
            continue
        with single_thread():
            alone, same = measure(lambda: veltrix.boolean(v1, v2, code))
        assert same == result, f"{operation}: the single-thread result differs from the default one"
        del same
        yield Row(operation, size, "1", alone, references, single_targets), alone


def offset_row(label, size, rings, with_shapely, limit=None, budget=0.0):
    v, k = as_veltrix(rings), as_klayout(rings)
    ours, result = measure(lambda: veltrix.offset(v, OFFSET_DISTANCE), budget)
    klayout, region = measure(lambda: k.sized(round(OFFSET_DISTANCE / KLAYOUT_DBU)), budget)
    agree(f"offset, {label}", area(result), klayout_area(region), AREA_TOLERANCE["offset"])
    references, targets = {"klayout": klayout}, {"klayout": OFFSET_TARGET}
    if with_shapely:
        s = as_shapely(rings)
        # Each polygon grown, then merged: the same set as growing the merged input (up to the
        # joins), and many times faster in Shapely than buffering the union (100x on the gratings at 10^5).
        references["shapely"], _ = measure(
            lambda: shapely.union_all(shapely.buffer(s, OFFSET_DISTANCE, join_style="mitre")))
        targets["shapely"] = SHAPELY_TARGET
    threads = default_threads()
    return Row(f"offset {OFFSET_DISTANCE}, {label}", size, "?" if threads is None else str(threads), ours,
               references, targets, limit=limit)


def family_rows(size):
    for kind in FAMILIES:
        operands = Operands.of(*FAMILIES[kind](size))
        with_shapely = size <= SHAPELY_LIMIT or kind != "grating"
        for row, _ in boolean_rows(kind, f"{size:,} vertices", operands, with_shapely, True):
            yield row
        del operands
    for kind in FAMILIES:
        first, _ = FAMILIES[kind](2 * size)
        limit = OFFSET_LIMIT_SECONDS if kind == "polygons" and size == OFFSET_LIMIT_SIZE else None
        yield offset_row(kind, f"{size:,} vertices", first, size <= SHAPELY_LIMIT, limit)


def disjoint_rows(comparisons):
    """Offsets and unions of rectangles in a row at N and 4N; the growth comparisons go to
    `comparisons`."""
    offsets, unions = [], []
    for count in DISJOINT_COUNTS:
        rings = rectangle_row(count, pitch=1.0, width=0.3, height=2.0)
        size = f"{count:,} rectangles"
        row = offset_row("disjoint rectangles", size, rings, False, budget=GROWTH_BUDGET)
        offsets.append((count, row.ours, row.references["klayout"]))
        yield row
        operands = Operands.of(rings[0::2], rings[1::2])
        row, _ = next(boolean_rows("disjoint rectangles", size, operands, False, False, GROWTH_BUDGET))
        unions.append((count, row.ours, row.references["klayout"]))
        yield row
    low, high = DISJOINT_COUNTS
    for name, timings in (("offset", offsets), ("union", unions)):
        (n, ours_n, klayout_n), (m, ours_m, klayout_m) = timings
        comparisons.append(
            Comparison(
                f"{name}, disjoint rectangles: time per rectangle at {low:,} / at {high:,}",
                f"{low:,} / {high:,}",
                (ours_n / n) / (ours_m / m),
                1 / (1 + LINEAR_NOISE),
                (klayout_n / n) / (klayout_m / m),
            )
        )


def wide_pairs(pitch):
    first = rectangle_row(WIDE_PAIRS, pitch, width=0.4, height=2.0)
    second = rectangle_row(WIDE_PAIRS, pitch, width=0.4, height=2.0, x0=0.2, y0=0.5)
    return first, second


def wide_rows(comparisons):
    """Booleans on the pairs in range and wide; the comparisons between both go to `comparisons`."""
    times = {}
    for label, pitch in WIDE_PITCHES:
        operands = Operands.of(*wide_pairs(pitch))
        size = f"{2 * WIDE_PAIRS:,} rectangles"
        for (row, ours), (name, *_) in zip(boolean_rows(f"rectangle pairs {label}", size, operands, False, False),
                                           BOOLEANS):
            times.setdefault(name, []).append((ours, row.references["klayout"]))
            yield row
        del operands
    for name, ((in_range, klayout_in_range), (wide, klayout_wide)) in times.items():
        comparisons.append(
            Comparison(f"boolean {name}, {2 * WIDE_PAIRS:,} rectangles: time in range / time wide", "39 / 45 mm",
                       in_range / wide, 1 / WIDE_TARGET, klayout_in_range / klayout_wide))


def run_table():
    print_header()
    ok = True
    comparisons = []
    for size in SIZES:
        for row in family_rows(size):
            ok = print_row(row) and ok
    for row in disjoint_rows(comparisons):
        ok = print_row(row) and ok
    for row in wide_rows(comparisons):
        ok = print_row(row) and ok
    return print_comparisons(comparisons) and ok


def cases():
    return []
