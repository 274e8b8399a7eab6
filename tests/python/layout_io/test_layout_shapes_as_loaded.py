"""Shapes that real files hold and that the readers load as they stand (paths of one point,
self-crossing outlines, outlines of zero signed area, collinear spikes) are written back by both
writers as loaded: our reader and KLayout's read the write-back as KLayout reads the original. What
a writer leaves out it says, naming the cell, the layer and how many; what a format cannot hold is
refused with the cell, the layer and the shape named, or the cell and the placement. Placements
are written back at any rotation a reader builds."""

import fractions
import math
import struct
import warnings

import numpy
import pytest

import veltrix

from limited_child import allocation_failures_raise, run_limited

kdb = pytest.importorskip("klayout.db")

TECHNOLOGY = veltrix.basic_technology()


# ---- GDSII files made byte by byte, as other tools write them -------------------------------------

def rec(kind, data_type, payload=b""):
    return struct.pack(">HBB", 4 + len(payload), kind, data_type) + payload


def even(text):
    return text + (b"\0" if len(text) % 2 else b"")


def library(name, body):
    # 1 nm database unit, 1 µm user unit.
    return (rec(0, 2, struct.pack(">h", 600)) + rec(1, 2, bytes(24)) + rec(2, 6, even(b"LIB"))
            + rec(3, 5, bytes.fromhex("3E4189374BC6A7EF3944B82FA09B5A54")) + rec(5, 2, bytes(24))
            + rec(6, 6, even(name)) + body + rec(7, 0) + rec(4, 0))


def layer_records(layer):
    return rec(0x0D, 2, struct.pack(">h", layer)) + rec(0x0E, 2, struct.pack(">h", 0))


def boundary(layer, points):
    xy = [c for p in points + [points[0]] for c in p]
    return (rec(8, 0) + layer_records(layer) + rec(0x10, 3, struct.pack(">%di" % len(xy), *xy))
            + rec(0x11, 0))


def path(layer, points, width, path_type=0, extensions=None):
    xy = [c for p in points for c in p]
    body = rec(9, 0) + layer_records(layer) + rec(0x21, 2, struct.pack(">h", path_type))
    body += rec(0x0F, 3, struct.pack(">i", width))
    if extensions is not None:
        body += rec(0x30, 3, struct.pack(">i", extensions[0])) + rec(0x31, 3, struct.pack(">i", extensions[1]))
    return body + rec(0x10, 3, struct.pack(">%di" % len(xy), *xy)) + rec(0x11, 0)


BOX = boundary(1, [(0, 0), (100, 0), (100, 100), (0, 100)])

# Paths of two equal points, as KLayout writes them: no width, flush ends, half-width ends and
# explicit extensions.
ONE_POINT_PATHS = (
    path(2, [(1000, 1000), (1000, 1000)], 0)
    + path(2, [(3000, 1000), (3000, 1000)], 100)
    + path(3, [(5000, 1000), (5000, 1000)], 200, path_type=2)
    + path(4, [(7000, 1000), (7000, 1000)], 200, path_type=4, extensions=(30, 70))
)

# Outlines that cross themselves, have zero signed area or run out and back along a line.
ODD_OUTLINES = {
    "bow-tie": [(5746, 195), (5747, 195), (5746, 196), (5747, 196)],
    "figure eight": [(0, 0), (200, 200), (200, 0), (0, 200)],
    "collinear spike": [(0, 0), (100, 0), (100, 100), (100, 300), (100, 100), (0, 100)],
    "out and back": [(0, 500), (300, 500), (100, 500)],
    "crossed pentagram": [(0, 0), (200, 600), (400, 0), (-100, 400), (500, 400)],
}


def write_file(tmp_path, name, body, cell=b"TOP"):
    target = tmp_path / name
    target.write_bytes(library(cell, body))
    return target


# ---- what each reader sees ------------------------------------------------------------------------

def peer_shapes(target, cell_name="TOP"):
    """KLayout's reading of one cell: per layer, the sorted texts of its paths and its outlines (boxes
    as the polygons they are), in database units."""
    layout = kdb.Layout()
    layout.read(str(target))
    cell = layout.cell(cell_name)
    assert cell is not None
    found = {}
    for index in layout.layer_indexes():
        info = layout.get_info(index)
        items = []
        for shape in cell.shapes(index).each():
            if shape.is_path():
                p = shape.path
                items.append(("path", tuple((q.x, q.y) for q in p.each_point()), p.width, p.bgn_ext, p.end_ext,
                              p.round))
            elif shape.is_polygon() or shape.is_box() or shape.is_simple_polygon():
                items.append(("polygon", str(shape.polygon)))
        if items:
            found[(info.layer, info.datatype)] = sorted(items)
    return found


def nanometres(points):
    return numpy.round(numpy.asarray(points) * 1000).astype(int).tolist()


def our_shapes(component):
    """Our reading of a cell: per layer, each structure as exactly as the data model holds it."""
    found = {}
    for layer, structures in component.structures.items():
        items = []
        for s in structures:
            if isinstance(s, veltrix.Path):
                # The outline carries the end extensions, which the text leaves out.
                items.append(("Path", repr(s), nanometres(s.spine()), nanometres(s.to_polygon().vertices)))
            elif isinstance(s, veltrix.Polygon):
                items.append(("Polygon", [tuple(p) for p in nanometres(s.vertices)]))
            else:
                items.append((type(s).__name__, repr(s)))
        found[layer] = sorted(items, key=repr)
    return found


def same_ring(a, b):
    """The same closed outline: equal vertices in cyclic order, either way round."""
    if len(a) != len(b):
        return False
    for ring in (list(b), list(reversed(b))):
        for start in range(len(ring)):
            if ring[start:] + ring[:start] == list(a):
                return True
    return False


def load_top(target, name="TOP"):
    return veltrix.load_layout(target, TECHNOLOGY)[name]


# ---- paths of one point ---------------------------------------------------------------------------

def test_one_point_paths_load_as_paths(tmp_path):
    top = load_top(write_file(tmp_path, "zero_path.gds", BOX + ONE_POINT_PATHS))
    kinds = {layer: [type(s).__name__ for s in structures] for layer, structures in top.structures.items()}
    assert kinds == {(1, 0): ["Rectangle"], (2, 0): ["Path", "Path"], (3, 0): ["Path"], (4, 0): ["Path"]}
    one_point = [s for s in top.structures[(2, 0)]]
    assert [nanometres(s.spine()) for s in one_point] == [[[1000, 1000]], [[3000, 1000]]]


@pytest.mark.parametrize("suffix, options", [
    (".gds", {}),
    (".oas", {"compression_level": 0}),
    (".oas", {"compression_level": 9}),
])
def test_one_point_paths_are_written_back_as_paths(tmp_path, suffix, options):
    original = write_file(tmp_path, "zero_path.gds", BOX + ONE_POINT_PATHS)
    top = load_top(original)
    back = tmp_path / ("back" + suffix)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # nothing is left out, so nothing is said
        veltrix.write_layout(back, top, paths_to_polygons=False, **options)
    # KLayout reads the same paths (points, width, extensions) as from the original.
    assert peer_shapes(back) == peer_shapes(original)
    # Our reader gives the same paths again, and a second round trip changes nothing.
    again = load_top(back)
    assert our_shapes(again) == our_shapes(top)
    twice = tmp_path / ("twice" + suffix)
    veltrix.write_layout(twice, again, paths_to_polygons=False, **options)
    assert our_shapes(load_top(twice)) == our_shapes(top)


@pytest.mark.parametrize("suffix", [".gds", ".oas"])
def test_paths_to_polygons_says_what_it_leaves_out(tmp_path, suffix):
    top = load_top(write_file(tmp_path, "zero_path.gds", BOX + ONE_POINT_PATHS))
    back = tmp_path / ("polygons" + suffix)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        veltrix.write_layout(back, top, paths_to_polygons=True)
    texts = [str(w.message) for w in caught]
    written = peer_shapes(back)
    # Every shape of the cell is either in the file or counted in a warning naming cell and layer.
    for layer, structures in top.structures.items():
        in_file = len(written.get(layer, []))
        warned = [t for t in texts if f"in cell 'TOP' on layer {layer}" in t]
        left_out = 0
        for text in warned:
            count = text.split(" export left out ")[1].split(" ")[0]
            left_out += int(count)
        assert in_file + left_out == len(structures), (layer, texts)
        assert len(warned) <= 1
    # The two flush paths of one point have no outline: both are left out, and said so once.
    assert sum(f"left out 2 shapes with no area on the grid in cell 'TOP' on layer (2, 0)" in t
               for t in texts) == 1, texts
    assert (2, 0) not in written
    # Half-width and explicit extensions give one-point paths an area: those stay.
    assert len(written[(3, 0)]) == 1 and len(written[(4, 0)]) == 1


# ---- paths of several points ---------------------------------------------------------------------

def peer_written(tmp_path, name, layout):
    """The layout as KLayout writes it, in the format the name's suffix says."""
    target = tmp_path / name
    options = kdb.SaveLayoutOptions()
    options.format = "OASIS" if name.endswith(".oas") else "GDS2"
    layout.write(str(target), options)
    return target


def peer_paths_layout(round_ends):
    """Paths of three and more points on a 1 nm database unit: flush, half-width and explicit ends,
    width 0, turns sharper than a right angle, a staircase, and round ends where the format has them."""
    layout = kdb.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    corner = [kdb.Point(0, 0), kdb.Point(10000, 0), kdb.Point(10000, 10000)]
    zigzag = [kdb.Point(0, 0), kdb.Point(10000, 0), kdb.Point(0, 3000), kdb.Point(10000, 6000)]
    stairs = [kdb.Point(1000 * (k // 2 + k % 2), 1000 * (k // 2)) for k in range(9)]
    shapes = {
        (1, 0): [kdb.Path(corner, 500), kdb.Path(corner, 500, 250, 250).moved(20000, 0),
                 kdb.Path(corner, 500, 100, 300).moved(40000, 0)],
        (2, 0): [kdb.Path(corner, 0), kdb.Path(zigzag, 0).moved(20000, 0)],
        (3, 0): [kdb.Path(zigzag, 400), kdb.Path(zigzag, 400, 200, 200).moved(20000, 0)],
        (4, 0): [kdb.Path(stairs, 300)],
    }
    if round_ends:
        shapes[(5, 0)] = [kdb.Path(corner, 500, 250, 250, True), kdb.Path(zigzag, 400, 200, 200, True).moved(20000, 0)]
    for (layer, datatype), paths in shapes.items():
        for p in paths:
            top.shapes(layout.layer(layer, datatype)).insert(p)
    return layout


@pytest.mark.parametrize("source", [".gds", ".oas"])
@pytest.mark.parametrize("suffix, options", [
    (".gds", {}),
    (".oas", {"compression_level": 0}),
    (".oas", {"compression_level": 9}),
])
def test_paths_of_a_file_are_written_back_as_paths(tmp_path, source, suffix, options):
    # OASIS has no round ends: those are written as their outlines, so only GDSII to GDSII has them.
    original = peer_written(tmp_path, "paths" + source, peer_paths_layout(round_ends=source == suffix == ".gds"))
    top = load_top(original)
    theirs = peer_shapes(original)
    assert all(item[0] == "path" for items in theirs.values() for item in items)
    assert {layer: len(s) for layer, s in top.structures.items()} == {layer: len(s) for layer, s in theirs.items()}
    back = tmp_path / ("back" + suffix)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # nothing is left out, width 0 included
        veltrix.write_layout(back, top, paths_to_polygons=False, **options)
    # KLayout reads every path again as a path, with its points, width and ends.
    assert peer_shapes(back) == theirs
    # Our reader gives the same paths again, and a second round trip changes nothing.
    again = load_top(back)
    assert our_shapes(again) == our_shapes(top)
    twice = tmp_path / ("twice" + suffix)
    veltrix.write_layout(twice, again, paths_to_polygons=False, **options)
    assert our_shapes(load_top(twice)) == our_shapes(top)


@pytest.mark.parametrize("join_limit, as_path", [
    (-1.0, True),     # mitred
    (1.0, True),      # the joins of a path record, as a file's paths have them
    (0.5, False),     # bevelled sooner than a path record says
    (0.0, False),
    ("round", False),
])
@pytest.mark.parametrize("suffix", [".gds", ".oas"])
def test_paths_made_here_are_paths_only_with_the_joins_of_a_record(tmp_path, suffix, join_limit, as_path):
    c = veltrix.Component("MADE", TECHNOLOGY)
    made = veltrix.Path((0, 0), 0.5)
    made.segment([(10, 0), (10, 10), (0, 12)], join_limit=join_limit)
    c.add((1, 0), made)
    target = tmp_path / ("made" + suffix)
    veltrix.write_layout(target, c, paths_to_polygons=False)
    (item,) = peer_shapes(target, "MADE")[(1, 0)]
    if as_path:
        assert item[:3] == ("path", ((0, 0), (10000, 0), (10000, 10000), (0, 12000)), 500)
    else:
        assert item[0] == "polygon"
        # The outline written is ours, vertex for vertex.
        (loaded,) = load_top(target, "MADE").structures[(1, 0)]
        assert same_ring(nanometres(loaded.vertices), nanometres(made.to_polygon().vertices))


@pytest.mark.parametrize("width", [101, 3, 100, 0])
def test_a_path_oasis_cannot_hold_at_its_width_is_written_as_its_outline(tmp_path, width):
    # OASIS holds a path's half-width in grid steps: an odd width has no PATH, but GDSII has one.
    layout = kdb.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    top.shapes(layout.layer(1, 0)).insert(
        kdb.Path([kdb.Point(0, 0), kdb.Point(1000, 0), kdb.Point(1000, 500)], width))
    (loaded,) = load_top(peer_written(tmp_path, "odd.gds", layout)).structures[(1, 0)]
    back = {}
    for suffix in (".gds", ".oas"):
        target = tmp_path / ("back" + suffix)
        veltrix.write_layout(target, load_top(tmp_path / "odd.gds"), paths_to_polygons=False)
        (back[suffix],) = peer_shapes(target)[(1, 0)]
    assert back[".gds"][:3] == ("path", ((0, 0), (1000, 0), (1000, 500)), width)
    if width % 2 == 0:
        assert back[".oas"][:3] == ("path", ((0, 0), (1000, 0), (1000, 500)), width)
        return
    # The model's outline, vertex for vertex, so KLayout finds the model's area.
    assert back[".oas"][0] == "polygon"
    written = kdb.Polygon.from_s(back[".oas"][1])
    assert same_ring([(p.x, p.y) for p in written.each_point_hull()],
                     [tuple(p) for p in nanometres(loaded.to_polygon().vertices)])
    assert written.area() == round(loaded.area() * 1e6) > 0
    (again,) = load_top(tmp_path / "back.oas").structures[(1, 0)]
    assert isinstance(again, veltrix.Polygon) and math.isclose(again.area(), loaded.area(), rel_tol=1e-12)


# ---- outlines that cross themselves or have no area -----------------------------------------------

@pytest.mark.parametrize("name", sorted(ODD_OUTLINES))
@pytest.mark.parametrize("suffix", [".gds", ".oas"])
def test_odd_outlines_are_written_as_loaded(tmp_path, name, suffix):
    original = write_file(tmp_path, "odd.gds", BOX + boundary(1, ODD_OUTLINES[name]))
    top = load_top(original)
    loaded = our_shapes(top)
    rings = [item[1] for item in loaded[(1, 0)] if item[0] == "Polygon"]
    assert len(rings) == 1 and same_ring(rings[0], ODD_OUTLINES[name])
    back = tmp_path / ("back" + suffix)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        veltrix.write_layout(back, top)
    assert our_shapes(load_top(back)) == loaded
    assert peer_shapes(back) == peer_shapes(original)


def test_every_odd_outline_in_one_oasis_file(tmp_path):
    body = BOX + b"".join(boundary(5 + k, points) for k, points in enumerate(ODD_OUTLINES.values()))
    original = write_file(tmp_path, "all.gds", body)
    top = load_top(original)
    back = tmp_path / "all.oas"
    veltrix.write_layout(back, top)
    assert our_shapes(load_top(back)) == our_shapes(top)
    assert peer_shapes(back) == peer_shapes(original)


def test_shapes_below_the_grid_are_left_out_with_a_warning(tmp_path):
    # Made, not loaded: outlines thinner than one grid step have nothing left on the grid.
    c = veltrix.Component("THIN", TECHNOLOGY)
    c.add((7, 0), veltrix.Rectangle((0, 0), (1, 0.0004)))
    c.add((7, 0), veltrix.Rectangle((0, 2), (1, 2.0004)))
    c.add((7, 0), veltrix.Rectangle((0, 4), (1, 5)))
    for suffix in (".gds", ".oas"):
        target = tmp_path / ("thin" + suffix)
        with pytest.warns(RuntimeWarning) as caught:
            veltrix.write_layout(target, c)
        texts = [str(w.message) for w in caught]
        format_name = "GDSII" if suffix == ".gds" else "OASIS"
        assert (f"{format_name} export left out 2 shapes with no area on the grid in cell 'THIN' on layer (7, 0)"
                in texts), texts
        assert len(peer_shapes(target, "THIN")[(7, 0)]) == 1


def test_an_outline_gdsii_cannot_hold_is_refused_by_name(tmp_path):
    c = veltrix.Component("FAR", TECHNOLOGY)
    c.add((1, 0), veltrix.Rectangle((0, 0), (1, 1)))
    c.add((9, 2), veltrix.Rectangle((0, 0), (1, 1)))
    c.add((9, 2), veltrix.Polygon([(0, 0), (3e6, 0), (0, 1)]))
    with pytest.raises(RuntimeError) as refused:
        veltrix.write_layout(tmp_path / "far.gds", c)
    assert str(refused.value) == ("GDSII coordinate exceeds the 32-bit coordinate range (cell 'FAR', layer (9, 2), "
                                  "shape 2 of the layer: a Polygon of 3 vertices)")
    assert not (tmp_path / "far.gds").exists()
    # OASIS holds it.
    veltrix.write_layout(tmp_path / "far.oas", c)
    assert our_shapes(load_top(tmp_path / "far.oas", "FAR")) == our_shapes(c)


@pytest.mark.parametrize("reference, what", [
    (lambda sub: veltrix.Reference(sub, (3e6, 0)), "a Reference to 'SUB'"),
    (lambda sub: veltrix.Reference(sub, (0, -2.2e6), rotation=90), "a Reference to 'SUB'"),
    # The origin fits; the array's far end does not.
    (lambda sub: veltrix.Reference(sub, (0, 0), columns=3, spacing=(1.5e6, 0)),
     "a Reference to 'SUB' of 3 columns and 1 row"),
    (lambda sub: veltrix.Reference(sub, (0, 0), rotation=30, columns=2, rows=2, spacing=(1, 3e6)),
     "a Reference to 'SUB' of 2 columns and 2 rows"),
], ids=["single", "turned", "array end", "array off the quarter turns"])
def test_a_placement_gdsii_cannot_hold_is_refused_by_name(tmp_path, reference, what):
    sub = veltrix.Component("SUB", TECHNOLOGY)
    sub.add((1, 0), veltrix.Rectangle((0, 0), (1, 1)))
    c = veltrix.Component("FAR", TECHNOLOGY)
    c.add(veltrix.Reference(sub, (5, 5)))
    c.add(reference(sub))
    with pytest.raises(RuntimeError) as refused:
        veltrix.write_layout(tmp_path / "far.gds", c)
    assert str(refused.value) == ("GDSII coordinate exceeds the 32-bit coordinate range (cell 'FAR', "
                                  f"placement 2 of the cell: {what})")
    assert not (tmp_path / "far.gds").exists()
    # OASIS holds it.
    veltrix.write_layout(tmp_path / "far.oas", c)
    placed = load_top(tmp_path / "far.oas", "FAR").references
    assert [(tuple(r.origin), r.rotation, r.columns, r.rows) for r in placed] == [
        (tuple(r.origin), r.rotation, r.columns, r.rows) for r in c.references]


# ---- placements at any rotation a file holds ------------------------------------------------------

def gds_real(value):
    """The GDSII 8-byte real nearest `value` (excess-64 base-16 exponent, 56-bit mantissa)."""
    if value == 0:
        return bytes(8)
    exact = abs(fractions.Fraction(value))
    exponent = 64
    while exact >= 1:
        exact /= 16
        exponent += 1
    while exact < fractions.Fraction(1, 16):
        exact *= 16
        exponent -= 1
    mantissa = round(exact * 2**56)
    return struct.pack(">Q", (value < 0) << 63 | exponent << 56 | mantissa)


def gds_real_value(data):
    """What a GDSII real holds, as the nearest double."""
    bits = struct.unpack(">Q", data)[0]
    magnitude = fractions.Fraction(bits & (2**56 - 1), 2**56) * fractions.Fraction(16) ** ((bits >> 56 & 0x7F) - 64)
    return float(-magnitude if bits >> 63 else magnitude)


LARGEST_GDS_REAL = bytes.fromhex("7FFFFFFFFFFFFFFF")


@pytest.mark.parametrize("angle", [LARGEST_GDS_REAL, gds_real(1e20), gds_real(450), gds_real(-30), gds_real(720)],
                         ids=["largest real", "1e20", "450", "-30", "720"])
def test_placements_are_written_back_at_their_turn_within_a_full_circle(tmp_path, angle):
    """A file's SREF and AREF at any ANGLE load, and both writers write them back turned by
    fmod(angle, 360) of the value read: the same placements, as KLayout and our reader see them."""
    def sname():
        return rec(0x12, 6, even(b"SUB"))

    transform = rec(0x1A, 1, bytes(2)) + rec(0x1C, 5, angle)
    sref = rec(0x0A, 0) + sname() + transform + rec(0x10, 3, struct.pack(">2i", 1000, 2000)) + rec(0x11, 0)
    aref = (rec(0x0B, 0) + sname() + transform + rec(0x13, 2, struct.pack(">2h", 3, 2))
            + rec(0x10, 3, struct.pack(">6i", 0, 0, 3000, 0, 0, 1000)) + rec(0x11, 0))
    sub = rec(5, 2, bytes(24)) + rec(6, 6, even(b"SUB")) + boundary(1, [(0, 0), (100, 0), (100, 50), (0, 50)]) + rec(7, 0)
    original = tmp_path / "turned.gds"
    original.write_bytes(library(b"TOP", sref + aref).replace(rec(5, 2, bytes(24)), sub + rec(5, 2, bytes(24)), 1))
    read = gds_real_value(angle)
    turn = math.fmod(read, 360.0)
    def instance_places(component):
        """Where each instance of the component's references lands, in database units."""
        return sorted((round(x * 1000 + i * sx * 1000), round(y * 1000 + j * sy * 1000))
                      for r in component.references for (x, y), (sx, sy) in [(r.origin, r.spacing)]
                      for i in range(r.columns) for j in range(r.rows))

    # The SREF's origin and the AREF's six members.
    places = sorted([(1000, 2000)] + [(1000 * i, 500 * j) for i in range(3) for j in range(2)])
    top = load_top(original)
    assert {r.rotation for r in top.references} == {read} and instance_places(top) == places
    for suffix in (".gds", ".oas"):
        back = tmp_path / ("back" + suffix)
        veltrix.write_layout(back, top)
        again = load_top(back)
        assert {r.rotation for r in again.references} == {turn} and instance_places(again) == places
        layout = kdb.Layout()
        layout.read(str(back))
        seen = []
        for instance in layout.cell("TOP").each_inst():
            for member in instance.cell_inst.each_cplx_trans():
                seen.append((round(member.disp.x), round(member.disp.y)))
                assert math.isclose(math.cos(math.radians(member.angle)), math.cos(math.radians(turn)), abs_tol=1e-12)
                assert math.isclose(math.sin(math.radians(member.angle)), math.sin(math.radians(turn)), abs_tol=1e-12)
        assert sorted(seen) == places


def test_the_largest_gdsii_real_read_as_a_magnification_or_a_label_angle_is_written_back(tmp_path):
    """A reader rounds the largest GDSII real up to 2^252, just past it: the writer writes that
    double as the largest real again, and a label's ANGLE as its turn within a full circle."""
    sub = rec(5, 2, bytes(24)) + rec(6, 6, even(b"SUB")) + boundary(1, [(0, 0), (100, 0), (100, 50), (0, 50)]) + rec(7, 0)
    sref = (rec(0x0A, 0) + rec(0x12, 6, even(b"SUB")) + rec(0x1A, 1, bytes(2)) + rec(0x1B, 5, LARGEST_GDS_REAL)
            + rec(0x10, 3, struct.pack(">2i", 0, 0)) + rec(0x11, 0))
    text = (rec(0x0C, 0) + rec(0x0D, 2, struct.pack(">h", 2)) + rec(0x16, 2, struct.pack(">h", 0))
            + rec(0x1A, 1, bytes(2)) + rec(0x1C, 5, LARGEST_GDS_REAL)
            + rec(0x10, 3, struct.pack(">2i", 500, 0)) + rec(0x19, 6, even(b"pad")) + rec(0x11, 0))
    original = tmp_path / "largest.gds"
    original.write_bytes(library(b"TOP", sref + text).replace(rec(5, 2, bytes(24)), sub + rec(5, 2, bytes(24)), 1))
    largest = gds_real_value(LARGEST_GDS_REAL)
    top = load_top(original)
    assert [r.scaling for r in top.references] == [largest]
    assert [label.rotation for label in top.labels[(2, 0)]] == [largest]
    back = tmp_path / "back.gds"
    veltrix.write_layout(back, top)
    data = back.read_bytes()
    assert rec(0x1B, 5, LARGEST_GDS_REAL) in data
    again = load_top(back)
    assert [r.scaling for r in again.references] == [largest]
    assert [label.rotation for label in again.labels[(2, 0)]] == [math.fmod(largest, 360.0)]
    layout = kdb.Layout()
    layout.read(str(back))
    assert [instance.cplx_trans.mag for instance in layout.cell("TOP").each_inst()] == [largest]


# ---- a load that runs out of memory ---------------------------------------------------------------

def load_out_of_memory(target):
    """A plain load of `target` in a child process whose address space leaves 48 MiB above what it
    holds after import; prints the MemoryError's message, or "loaded"."""
    return run_limited(f"""
        import resource, veltrix
        veltrix.extension._kernel_threads(1)
        technology = veltrix.basic_technology()
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        limit = size + (48 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            veltrix.load_layout({str(target)!r}, technology, compact=False)
        except MemoryError as error:
            print("MemoryError:", error)
        else:
            print("loaded")
    """)


@pytest.mark.skipif(not allocation_failures_raise(), reason="no MemoryError under the sanitizers")
def test_a_load_out_of_memory_says_what_ran_out(tmp_path):
    # 400,000 triangles: about 150 MB of shapes, loaded under a limit that leaves far less.
    triangle = boundary(1, [(0, 0), (1000, 0), (0, 1000)])
    target = write_file(tmp_path, "many.gds", triangle * 400000, cell=b"HUGE")
    # No C++ exception has been thrown on the loading thread before: the runtime's per-thread
    # exception state must not have to be made once memory has run out.
    run = load_out_of_memory(target)
    assert run.returncode == 0, run.stderr
    assert run.lines[-1].startswith(f"MemoryError: Out of memory loading {target}: "), run.stdout
    assert "cell 'HUGE'" in run.lines[-1] or "components of its 1 cell." in run.lines[-1], run.stdout


@pytest.mark.skipif(not allocation_failures_raise(), reason="no MemoryError under the sanitizers")
def test_an_oasis_load_out_of_memory_names_the_cell_as_the_file_does(tmp_path):
    # KLayout writes the cell names after the cells: the cell being read is known by its CELLNAME
    # reference only, never by the reader's stand-in for its name.
    layout = kdb.Layout()
    layout.dbu = 0.001
    shapes = layout.create_cell("TOPTOP").shapes(layout.layer(1, 0))
    for k in range(400000):
        shapes.insert(kdb.Polygon([kdb.Point(3 * k, 0), kdb.Point(3 * k + 1000, 7 * (k % 5)), kdb.Point(0, 1000 + k)]))
    options = kdb.SaveLayoutOptions()
    options.format = "OASIS"
    target = tmp_path / "many.oas"
    layout.write(str(target), options)
    run = load_out_of_memory(target)
    assert run.returncode == 0, run.stderr
    message = run.lines[-1]
    assert message.startswith(f"MemoryError: Out of memory loading {target}: reading "), run.stdout
    assert "VELTRIX" not in message and "\u00a4" not in message, message
    # KLayout numbers a cell's name by the cell's index.
    reference = layout.cell("TOPTOP").cell_index()
    assert (f"reading the cell of CELLNAME reference {reference} (cell 1 of the file, its name not yet read)"
            in message), message



# ---- where a load's warnings and a write's text refusals point ---------------------------------------

def load_warnings(path, **options):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        loaded = veltrix.load_layout(path, TECHNOLOGY, **options)
    return loaded, [str(w.message) for w in caught]


@pytest.mark.parametrize("compact", [False, True])
def test_skipped_outlines_are_counted_by_cell_and_layer(tmp_path, compact):
    # KLayout writes zero-size boxes (some with properties) as boundaries of one repeated point.
    layout = kdb.Layout()
    layout.dbu = 0.001
    skipped = {("TOP", (3, 0)): 2, ("TOP", (4, 1)): 1, ("SUB", (3, 0)): 3}
    for name in ("TOP", "SUB"):
        cell = layout.cell(name) or layout.create_cell(name)
        cell.shapes(layout.layer(1, 0)).insert(kdb.Box(0, 0, 100, 100))
    for (name, (number, datatype)), count in skipped.items():
        shapes = layout.cell(name).shapes(layout.layer(number, datatype))
        for k in range(count):
            shape = shapes.insert(kdb.Box(50 * k, 7, 50 * k, 7))
            if k % 2:
                shape.set_property("note", f"empty {k}")
    target = tmp_path / "empty_boxes.gds"
    layout.write(str(target))
    loaded, texts = load_warnings(target, compact=compact)
    expected = []
    for (name, layer), count in skipped.items():
        what = ("layout polygon with fewer than three vertices was skipped" if count == 1 else
                f"{count} layout polygons with fewer than three vertices were skipped")
        expected.append(f"{what} in cell '{name}' on layer ({layer[0]}, {layer[1]})")
    joined = "; ".join(texts)
    for text in expected:
        assert text in joined, texts
    assert set(loaded) == {"TOP", "SUB"}


@pytest.mark.parametrize("compact", [False, True])
def test_placements_of_a_cell_the_file_never_defines_are_counted(tmp_path, compact):
    def sname(name):
        return rec(0x12, 6, even(name))

    def sref(x):
        return rec(0x0A, 0) + sname(b"GHOST") + rec(0x10, 3, struct.pack(">2i", x, 0)) + rec(0x11, 0)

    columns, rows = 3, 2
    aref = (rec(0x0B, 0) + sname(b"GHOST") + rec(0x13, 2, struct.pack(">2h", columns, rows))
            + rec(0x10, 3, struct.pack(">6i", 0, 0, 300 * columns, 0, 0, 200 * rows)) + rec(0x11, 0))
    singles = [sref(1000 * k) for k in range(4)]
    target = write_file(tmp_path, "ghost.gds", b"".join(singles) + aref + BOX, cell=b"TOP")
    loaded, texts = load_warnings(target, compact=compact)
    dropped = len(singles) + columns * rows
    assert f"cell 'GHOST' missing in layout: {dropped} placements of it were dropped" in "; ".join(texts), texts
    assert not loaded["TOP"].references


def test_an_oasis_text_refusal_names_the_cell_and_label(tmp_path):
    # A label of a PDK cell with a line break in it, as KLayout writes it to GDSII.
    layout = kdb.Layout()
    layout.dbu = 0.001
    cell = layout.create_cell("PDK_CELL")
    labels = cell.shapes(layout.layer(63, 5))
    labels.insert(kdb.Text("plain", kdb.Trans(0, 0)))
    labels.insert(kdb.Text("two\nlines", kdb.Trans(100, 0)))
    source = tmp_path / "label.gds"
    layout.write(str(source))
    component = veltrix.load_layout(source, TECHNOLOGY)["PDK_CELL"]
    with pytest.raises(RuntimeError) as refused:
        veltrix.write_layout(tmp_path / "label.oas", component)
    texts = [label.text for label in component.labels[(63, 5)]]
    index = texts.index("two\nlines") + 1
    assert str(refused.value) == ("OASIS text contains characters outside the OASIS a-string range (cell 'PDK_CELL', "
                                  f"layer (63, 5), label {index} of the layer: \"two\\nlines\")")
    assert not (tmp_path / "label.oas").exists()


def test_an_oasis_cell_name_refusal_names_the_cell(tmp_path):
    c = veltrix.Component("RING 2", TECHNOLOGY)
    c.add((1, 0), veltrix.Rectangle((0, 0), (1, 1)))
    with pytest.raises(RuntimeError) as refused:
        veltrix.write_layout(tmp_path / "named.oas", c)
    assert str(refused.value) == ("OASIS cell name contains characters outside the OASIS n-string range "
                                  "(cell 'RING 2')")
