"""Component hierarchies beside KLayout: filling a cell, the bounding box of a large array,
gathering structures through three levels, flattening, and port queries over many references.

Each veltrix case builds what it measures from a prepared cell, as the KLayout case does, so
neither side reuses a bounding box or a flattened result computed in an earlier run.
"""

import klayout.db as kdb
import veltrix

from timing import Case

TARGET = 1.0
ADDS = 100_000
CELL_STRUCTURES = 100
ARRAY = 1000


def _technology():
    return veltrix.basic_technology()


def _veltrix_cell(technology, count=CELL_STRUCTURES):
    cell = veltrix.Component("cell", technology)
    for i in range(count):
        cell.add((1, 0), veltrix.Rectangle((i * 2.0, 0), (i * 2.0 + 1, 1)))
    return cell


def _klayout_cell(layout, count=CELL_STRUCTURES):
    cell = layout.create_cell("cell")
    layer = layout.layer(1, 0)
    for i in range(count):
        cell.shapes(layer).insert(kdb.DBox(i * 2.0, 0, i * 2.0 + 1, 1))
    return cell


def add_case():
    technology = _technology()
    rectangles = [veltrix.Rectangle((i, 0), (i + 0.5, 1)) for i in range(ADDS)]
    boxes = [kdb.DBox(i, 0, i + 0.5, 1) for i in range(ADDS)]

    def ours():
        c = veltrix.Component("c", technology)
        for r in rectangles:
            c.add(r)
        return c

    def theirs():
        layout = kdb.Layout()
        shapes = layout.create_cell("c").shapes(layout.layer(1, 0))
        for b in boxes:
            shapes.insert(b)
        return layout

    def check():
        layout = theirs()
        assert ours().structure_count() == layout.top_cell().shapes(0).size() == ADDS

    return Case("add, one structure per call", f"{ADDS:,} calls", ours, {"klayout": theirs}, TARGET, check)


def bounds_case():
    technology = _technology()
    cell = _veltrix_cell(technology)
    layout = kdb.Layout()
    layout.dbu = 0.001  # KLayout coordinates are 32-bit: a 200 mm array needs nanometre units
    kcell = _klayout_cell(layout)
    pitch = 2.0 * CELL_STRUCTURES

    def ours():
        top = veltrix.Component("top", technology)
        top.add(veltrix.Reference(cell, columns=ARRAY, rows=ARRAY, spacing=(pitch, 2)))
        return top.bounds()

    def theirs():
        top = layout.create_cell("top")
        array = kdb.DCellInstArray(kcell.cell_index(), kdb.DTrans(), kdb.DVector(pitch, 0), kdb.DVector(0, 2), ARRAY,
                                   ARRAY)
        top.insert(array)
        box = top.dbbox()
        layout.delete_cell(top.cell_index())
        return box

    def check():
        low, high = ours()
        box = theirs()
        assert abs(low[0] - box.left) < 1e-9 and abs(high[0] - box.right) < 1e-6 and abs(high[1] - box.top) < 1e-6

    return Case("bounds of an array", f"{ARRAY}x{ARRAY} x {CELL_STRUCTURES}", ours, {"klayout": theirs}, TARGET, check)


def gather_case():
    technology = _technology()
    leaf = _veltrix_cell(technology, 1)
    middle = veltrix.Component("middle", technology)
    middle.add(veltrix.Reference(leaf, columns=2, rows=2, spacing=(2, 2)))
    top = veltrix.Component("top", technology)
    top.add(veltrix.Reference(middle, columns=100, rows=100, spacing=(5, 5)))
    expected = 4 * 100 * 100

    def check():
        assert len(top.get_structures((1, 0))) == expected

    return Case("get_structures, three levels", f"{expected:,} placed", lambda: top.get_structures((1, 0)),
                target=TARGET, check=check)


def flatten_case():
    technology = _technology()
    cell = _veltrix_cell(technology)
    layout = kdb.Layout()
    layout.dbu = 0.001  # KLayout coordinates are 32-bit: a 200 mm array needs nanometre units
    kcell = _klayout_cell(layout)
    side = 100

    def ours():
        top = veltrix.Component("top", technology)
        top.add(veltrix.Reference(cell, columns=side, rows=side, spacing=(2.0 * CELL_STRUCTURES, 2)))
        return top.flatten()

    def theirs():
        top = layout.create_cell("top")
        top.insert(kdb.DCellInstArray(kcell.cell_index(), kdb.DTrans(), kdb.DVector(2.0 * CELL_STRUCTURES, 0),
                                      kdb.DVector(0, 2), side, side))
        top.flatten(-1, False)
        count = top.shapes(layout.layer(1, 0)).size()
        layout.delete_cell(top.cell_index())
        return count

    def check():
        assert ours().structure_count() == theirs() == side * side * CELL_STRUCTURES

    return Case("flatten an array", f"{side * side * CELL_STRUCTURES:,} placed", ours, {"klayout": theirs}, TARGET,
                check)


def query_case():
    technology = _technology()
    cell = veltrix.Component("SUB", technology)
    strip = technology.ports["Strip"]
    cell.add_port(veltrix.Port((0, 0), 0, strip), "P0")
    cell.add_port(veltrix.Port((10, 0), 180, strip), "P1")
    top = veltrix.Component("top", technology)
    count = 10_000
    for i in range(count):
        top.add(veltrix.Reference(cell, (0, 20.0 * i)))

    def check():
        assert len(top.query("SUB", "P1")) == count

    return Case("query over references", f"{count:,} references", lambda: top.query("SUB", "P1"), target=TARGET,
                check=check)


def cases():
    return [add_case(), bounds_case(), gather_case(), flatten_case(), query_case()]
