"""Files we write read back in KLayout's Python module with the same flattened shapes, and files it
writes load here with the same content."""

import pytest

import veltrix
from veltrix import Component, Path, Polygon, Rectangle, Reference

from layout_helpers import ORIENTATIONS, flat_area_difference, flat_labels, make_varied_layout

kdb = pytest.importorskip("klayout.db")


def peer_polygons(layout, cell, layer, datatype):
    """KLayout's flattened shapes of one layer as our polygons (µm)."""
    index = layout.find_layer(layer, datatype)
    if index is None:
        return []
    dbu = layout.dbu
    region = kdb.Region(cell.begin_shapes_rec(index))
    result = []
    for polygon in region.each():
        hull = [(p.x * dbu, p.y * dbu) for p in polygon.each_point_hull()]
        holes = [[(p.x * dbu, p.y * dbu) for p in polygon.each_point_hole(h)] for h in range(polygon.holes())]
        result.append(Polygon(hull, holes))
    return result


def peer_labels(layout, cell):
    found = []
    dbu = layout.dbu
    for index in layout.layer_indexes():
        iterator = cell.begin_shapes_rec(index)
        while not iterator.at_end():
            shape = iterator.shape()
            if shape.is_text():
                text = shape.text.transformed(iterator.trans())
                found.append((text.string, round(text.x * dbu, 3), round(text.y * dbu, 3)))
            iterator.next()
    return sorted(found)


def read_peer(path):
    layout = kdb.Layout()
    layout.read(str(path))
    return layout


def assert_peer_matches(ours, layout, cell_name, tolerances=None):
    tolerances = tolerances or {}
    cell = layout.cell(cell_name)
    assert cell is not None
    layers = set(ours.layers())
    for info in layout.layer_infos():
        layers.add((info.layer, info.datatype))
    for layer in sorted(layers):
        theirs = peer_polygons(layout, cell, *layer)
        mine = ours.get_structures(layer)
        area = sum(p.area() for p in veltrix.boolean(mine, [], "+"))
        difference = flat_area_difference(mine, theirs, layer)
        assert difference <= tolerances.get(layer, 1e-9) * max(area, 1.0), layer


@pytest.mark.parametrize("name, options", [
    ("ours.gds", {}),
    ("ours.oas", {"compression_level": 0}),
    ("ours.oas", {"compression_level": 9}),
])
def test_peer_reads_what_we_write(tmp_path, technology, name, options):
    top = make_varied_layout(technology)
    target = tmp_path / name
    veltrix.write_layout(target, top, **options)
    layout = read_peer(target)
    assert {c.name for c in layout.each_cell()} == {"TOP", "LEAF"}
    assert_peer_matches(top, layout, "TOP")
    assert peer_labels(layout, layout.cell("TOP")) == flat_labels(top)


@pytest.mark.parametrize("name", ["paths.gds", "paths.oas"])
def test_peer_reads_native_paths(tmp_path, technology, name):
    c = Component("PATHS", technology)
    for i, caps in enumerate((0, 0.5, (0.2, 0.7))):
        path = Path((0, 10 * i), 2, caps=caps)
        path.segment([(30, 10 * i), (30, 10 * i + 5)])
        c.add((3, i), path)
    target = tmp_path / name
    veltrix.write_layout(target, c, paths_to_polygons=False)
    layout = read_peer(target)
    cell = layout.cell("PATHS")
    native = [s for index in layout.layer_indexes() for s in cell.shapes(index).each() if s.is_path()]
    assert len(native) == 3
    assert_peer_matches(c, layout, "PATHS")


def test_peer_reads_gds_properties(tmp_path, technology):
    c = Component("PROPS", technology)
    rectangle = Rectangle((0, 0), (1, 1))
    rectangle.add_gds_property(7, "seven")
    c.add((1, 0), rectangle)
    target = tmp_path / "props.gds"
    veltrix.write_layout(target, c)
    layout = read_peer(target)
    shapes = list(layout.cell("PROPS").shapes(layout.find_layer(1, 0)).each())
    assert [s.property(7) for s in shapes] == ["seven"]


def peer_layout():
    """A KLayout layout with boxes, a polygon with a hole, paths, texts, and arrays at all eight
    orientations, in a 1 nm database unit."""
    layout = kdb.Layout()
    layout.dbu = 0.001
    leaf = layout.create_cell("LEAF")
    top = layout.create_cell("TOP")
    l1 = layout.layer(1, 0)
    l2 = layout.layer(2, 0)
    l3 = layout.layer(3, 0)
    l4 = layout.layer(4, 0)
    leaf.shapes(l1).insert(kdb.Box(0, 0, 2000, 1000))
    polygon = kdb.Polygon(kdb.Box(0, 0, 10000, 10000))
    polygon.insert_hole(kdb.Box(2000, 2000, 4000, 4000))
    leaf.shapes(l2).insert(polygon)
    leaf.shapes(l3).insert(kdb.Path([kdb.Point(0, 20000), kdb.Point(8000, 20000), kdb.Point(8000, 23000)], 500))
    leaf.shapes(l3).insert(kdb.Path([kdb.Point(0, 30000), kdb.Point(8000, 30000)], 600, 300, 300))
    leaf.shapes(l4).insert(kdb.Text("peer label", kdb.Trans(1000, 1000)))
    top.shapes(l1).insert(kdb.Box(-5000, -5000, -1000, -2000))
    top.insert(kdb.CellInstArray(leaf.cell_index(), kdb.Trans(kdb.Point(-40000, 0))))
    for i, (rotation, reflected) in enumerate(ORIENTATIONS):
        trans = kdb.Trans(rotation // 90, reflected, 100000 * i, 200000)
        top.insert(kdb.CellInstArray(leaf.cell_index(), trans, kdb.Vector(40000, 0), kdb.Vector(0, 50000), 2, 3))
    return layout


@pytest.mark.parametrize("name, compression", [("peer.gds", None), ("peer.oas", 0), ("peer.oas", 9)])
def test_we_read_what_the_peer_writes(tmp_path, technology, name, compression):
    layout = peer_layout()
    target = tmp_path / name
    options = kdb.SaveLayoutOptions()
    if compression is not None:
        options.format = "OASIS"
        options.oasis_compression_level = compression
    layout.write(str(target), options)
    loaded = veltrix.load_layout(target, technology)
    assert sorted(loaded) == ["LEAF", "TOP"]
    top = loaded["TOP"]
    cell = layout.cell("TOP")
    for layer in [(1, 0), (2, 0), (3, 0)]:
        theirs = peer_polygons(layout, cell, *layer)
        assert flat_area_difference(top.get_structures(layer), theirs, layer) < 1e-9, layer
    assert flat_labels(top) == peer_labels(layout, cell)
