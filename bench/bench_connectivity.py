"""Connectivity extraction and netlists beside KLayout's LayoutToNetlist: a wide hierarchy (10,000
references of one cell) and a deep one (10 levels), with cold caches and as cache hits; and port
detection on a layout with 10,000 ports.

Both tools extract the same two metal layers, connected to each other. The veltrix cells carry
terminals at the ends of their wires, which is what its nets are made of; KLayout needs none. A
check before timing makes sure both find the same number of nets (KLayout's netlist flattened).

Targets: a cold extraction takes at most KLayout's time (ratio 1.0), and a cache hit takes under
1 ms. Port detection has no peer and no target; its row shows the time only.
"""

import warnings

import klayout.db as kdb
import veltrix
from veltrix import Component, Rectangle, Reference, Terminal, extension

from timing import best_time

M1 = (1, 0)
M2 = (2, 0)
OPTIONS = {"conductive_layers": [M1, M2], "connected_layers": [(M1, M2)]}
COLD_RATIO = 1.0
WARM_LIMIT = 1e-3  # seconds
WIDE = 10_000
WIDE_COLUMNS = 100
DEPTH = 10
PORTS = 10_000
COLD_REPEAT = 3
WARM_REPEAT = 20


def _quiet(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


# --- layouts, built once per tool -----------------------------------------------------------------
# The cell: a wire on M1 from x 0 to 10, 1 high, with terminals "a" and "b" on its two ends.
CELL_LENGTH = 10.0


def _veltrix_cell(technology, name):
    cell = Component(name, technology)
    cell.add(M1, Rectangle((0, 0), (CELL_LENGTH, 1)))
    cell.add_terminal(Terminal(M1, Rectangle((0, 0), (1, 1))), "a")
    cell.add_terminal(Terminal(M1, Rectangle((CELL_LENGTH - 1, 0), (CELL_LENGTH, 1))), "b")
    return cell


def _wide_places():
    """Origins of the wide cells, and the M2 straps that join every even cell to its right
    neighbour (so the wide layout has WIDE / 2 nets)."""
    origins, straps = [], []
    for i in range(WIDE):
        row, column = divmod(i, WIDE_COLUMNS)
        x, y = column * 20.0, row * 5.0
        origins.append((x, y))
        if column % 2 == 0:
            straps.append(((x + CELL_LENGTH - 1, y), (x + 21, y + 1)))
    return origins, straps


def _veltrix_wide(technology):
    cell = _veltrix_cell(technology, "cell")
    top = Component("wide", technology)
    origins, straps = _wide_places()
    top.add(*[Reference(cell, origin) for origin in origins])
    for low, high in straps:
        top.add(M2, Rectangle(low, high))
    return top


def _klayout_layout():
    layout = kdb.Layout()
    layout.dbu = 0.001
    return layout, layout.layer(*M1), layout.layer(*M2)


def _klayout_wide():
    layout, m1, m2 = _klayout_layout()
    cell = layout.create_cell("cell")
    cell.shapes(m1).insert(kdb.DBox(0, 0, CELL_LENGTH, 1))
    top = layout.create_cell("wide")
    origins, straps = _wide_places()
    for x, y in origins:
        top.insert(kdb.DCellInstArray(cell.cell_index(), kdb.DTrans(kdb.DVector(x, y))))
    for (x0, y0), (x1, y1) in straps:
        top.shapes(m2).insert(kdb.DBox(x0, y0, x1, y1))
    return layout, top


# The deep layout: level 0 is the cell; level k places level k - 1 twice, GAP apart, joins the two
# with an M2 strap over their facing ends, and has terminals "a" and "b" over its outer ends. The
# whole tree is one net.
GAP = 2.0


def _level_length(level):
    length = CELL_LENGTH
    for _ in range(level):
        length = 2 * length + GAP
    return length


def _veltrix_deep(technology):
    below = _veltrix_cell(technology, "level0")
    for level in range(1, DEPTH + 1):
        half = _level_length(level - 1)
        length = _level_length(level)
        c = Component(f"level{level}", technology)
        c.add(Reference(below), Reference(below, (half + GAP, 0)))
        c.add(M2, Rectangle((half - 1, 0), (half + GAP + 1, 1)))
        c.add_terminal(Terminal(M1, Rectangle((0, 0), (1, 1))), "a")
        c.add_terminal(Terminal(M1, Rectangle((length - 1, 0), (length, 1))), "b")
        below = c
    return below


def _klayout_deep():
    layout, m1, m2 = _klayout_layout()
    below = layout.create_cell("level0")
    below.shapes(m1).insert(kdb.DBox(0, 0, CELL_LENGTH, 1))
    for level in range(1, DEPTH + 1):
        half = _level_length(level - 1)
        c = layout.create_cell(f"level{level}")
        c.insert(kdb.DCellInstArray(below.cell_index(), kdb.DTrans()))
        c.insert(kdb.DCellInstArray(below.cell_index(), kdb.DTrans(kdb.DVector(half + GAP, 0))))
        c.shapes(m2).insert(kdb.DBox(half - 1, 0, half + GAP + 1, 1))
        below = c
    return layout, below


def _klayout_extract(layout, top):
    """KLayout's hierarchical net extraction of M1 and M2, connected to each other."""
    l2n = kdb.LayoutToNetlist(kdb.RecursiveShapeIterator(layout, top, []))
    m1 = l2n.make_layer(layout.layer(*M1), "m1")
    m2 = l2n.make_layer(layout.layer(*M2), "m2")
    l2n.connect(m1)
    l2n.connect(m2)
    l2n.connect(m1, m2)
    l2n.extract_netlist()
    return l2n


def _klayout_net_count(layout, top):
    l2n = _klayout_extract(layout, top)  # owns the netlist
    netlist = l2n.netlist()
    netlist.flatten()
    return sum(1 for circuit in netlist.each_circuit() for _ in circuit.each_net())


# --- port detection ----------------------------------------------------------------------------
# Rows of straight waveguide stubs drawn with the profiles of the "Strip" specification: each stub
# ends in two ports.
STUB_LENGTH = 10.0


def _detect_layout(technology, spec):
    c = Component("stubs", technology)
    for i in range(PORTS // 2):
        row, column = divmod(i, 50)
        x, y = column * 20.0, row * 10.0
        for width, offset, layer in spec.path_profiles:
            c.add(layer, Rectangle((x, y + offset - width / 2), (x + STUB_LENGTH, y + offset + width / 2)))
    return c


# --- the table ---------------------------------------------------------------------------------


class _Row:
    def __init__(self, operation, size, ours, klayout=None, ratio=None, limit=None):
        self.operation, self.size, self.ours, self.klayout = operation, size, ours, klayout
        self.ratio, self.limit = ratio, limit

    def verdict(self):
        if self.ratio is not None and self.klayout is not None:
            return self.ours <= self.ratio * self.klayout
        if self.limit is not None:
            return self.ours < self.limit
        return True

    def target(self):
        if self.ratio is not None:
            return f"{self.ratio:.1f}x"
        if self.limit is not None:
            return f"<{self.limit * 1e3:g} ms"
        return "-"


def _cold(call):
    def run():
        extension._clear_netlist_caches()
        return call()

    return run


def _extraction_rows(label, top, layout, ktop, expected_nets):
    extract = lambda: _quiet(lambda: top.extract_connectivity(**OPTIONS))  # noqa: E731
    netlist = lambda: _quiet(lambda: top.get_netlist(**OPTIONS))  # noqa: E731

    nets = _cold(extract)()
    assert len(nets) == expected_nets, (label, len(nets), expected_nets)
    assert len(_cold(netlist)()["nets"]) == expected_nets
    assert _klayout_net_count(layout, ktop) == expected_nets

    klayout = best_time(lambda: _klayout_extract(layout, ktop), COLD_REPEAT)
    rows = []
    for name, call in (("extract_connectivity", extract), ("get_netlist", netlist)):
        rows.append(_Row(f"{name}, cold", label, best_time(_cold(call), COLD_REPEAT), klayout, ratio=COLD_RATIO))
        call()  # fills the caches
        rows.append(_Row(f"{name}, cache hit", label, best_time(call, WARM_REPEAT), limit=WARM_LIMIT))
    return rows


def _rows():
    technology = veltrix.basic_technology()
    rows = []
    layout, ktop = _klayout_wide()
    rows += _extraction_rows(f"{WIDE:,} references", _veltrix_wide(technology), layout, ktop, WIDE // 2)
    layout, ktop = _klayout_deep()
    rows += _extraction_rows(f"{DEPTH} levels", _veltrix_deep(technology), layout, ktop, 1)

    strip = technology.ports["Strip"]
    stubs = _detect_layout(technology, strip)
    found = stubs.detect_ports([strip])
    assert len(found) == PORTS, len(found)
    rows.append(_Row("detect_ports", f"{PORTS:,} ports", best_time(lambda: stubs.detect_ports([strip]), COLD_REPEAT)))
    return rows


def _ms(seconds):
    return f"{seconds * 1e3:10.3f}" if seconds < 0.01 else f"{seconds * 1e3:10.1f}"


def run_table():
    ok = True
    print(f"{'operation':<34} {'size':>16} {'veltrix ms':>10} {'klayout ms':>20} {'target':>10}", flush=True)
    for row in _rows():
        passed = row.verdict()
        ok = ok and passed
        klayout = "-" if row.klayout is None else f"{_ms(row.klayout)} ({row.klayout / row.ours:6.2f}x)"
        line = f"{row.operation:<34} {row.size:>16} {_ms(row.ours)} {klayout:>20} {row.target():>10}"
        print(line + ("" if passed else "  MISSED"), flush=True)
    return ok


def cases():
    return []
