"""Layouts as KLayout writes them: the context cell it keeps its metadata in, lattices whose two
steps lie on one line, and small scenes of a few large polygons, drawn at every raster size."""

import math

import pytest

import veltrix
from veltrix.extension import _ViewportScene

from raster_packets import STATUS_IMAGE, raster_of, read_raster

db = pytest.importorskip("klayout.db")

pytestmark = [
    pytest.mark.filterwarnings("ignore:Setting default technology"),
    # The reader's note on the point-sized boundary that carries the context cell's properties.
    pytest.mark.filterwarnings("ignore:layout polygon with fewer than three vertices was skipped"),
]

CONTEXT = "$$$CONTEXT_INFO$$$"
PAD = 160  # database units of 1 nm
# Ten pads that KLayout's OASIS writer turns into two repetitions: a 2 x 2 lattice whose steps
# (360, 0) and (67680, 0) both run along x, and a row of six.
PADS = [(-1770, 8730), (-1410, 8730), (65910, 8730), (66270, 8730)] + [(50965 + k * 2660, 13880) for k in range(6)]


def new_layout(with_context):
    layout = db.Layout()
    layout.dbu = 0.001
    if with_context:
        # Persisted metadata is what makes the writers emit the context cell.
        layout.add_meta_info(db.LayoutMetaInfo("origin", "viewport test", None, True))
    return layout


@pytest.fixture
def collinear_array_gds(tmp_path):
    """A GDSII file with KLayout's context cell and a 2 x 2 array of a pad cell whose two steps are
    collinear: the four pads of PADS on the row y = 8730."""
    layout = new_layout(with_context=True)
    top = layout.create_cell("TOP")
    pad = layout.create_cell("PAD")
    pad.shapes(layout.layer(1, 0)).insert(db.Box(0, 0, PAD, PAD))
    top.insert(db.CellInstArray(pad.cell_index(), db.Trans(db.Vector(*PADS[0])), db.Vector(360, 0),
                                db.Vector(67680, 0), 2, 2))
    path = tmp_path / "array.gds"
    layout.write(str(path))
    return path, PADS[:4]


@pytest.fixture
def collinear_rectangles_oas(tmp_path):
    layout = new_layout(with_context=False)
    top = layout.create_cell("TOP")
    layer = layout.layer(1, 0)
    for x, y in PADS:
        top.shapes(layer).insert(db.Box(x, y, x + PAD, y + PAD))
    path = tmp_path / "pads.oas"
    layout.write(str(path))
    return path, PADS


def window_of(scene):
    (x0, y0), (x1, y1) = scene.metadata()["bounds"]
    return (x0, y0, x1, y1)


def pixel_of(window, size, x, y):
    """The grid pixel (one-pixel border first) that holds the world point (x, y)."""
    x0, y0, x1, y1 = window
    columns, rows = size
    return (math.floor((x - x0) / ((x1 - x0) / columns)) + 1, math.floor((y - y0) / ((y1 - y0) / rows)) + 1)


def test_context_cell_is_kept_by_the_loader_but_never_opened_by_default(collinear_array_gds):
    path, _ = collinear_array_gds
    # The fixture holds the context cell, and loading keeps it, so that a write carries it back.
    assert CONTEXT in veltrix.load_layout(str(path))
    scene = _ViewportScene.open(path, cache_dir="")
    assert scene.metadata()["name"] == "TOP" and scene.metadata()["geometry_count"] == 1
    assert read_raster(raster_of(scene, window_of(scene), (64, 64))).status == STATUS_IMAGE
    # Asked for by name, it opens like any cell: empty.
    context = _ViewportScene.open(path, cache_dir="", top_cell=CONTEXT)
    assert context.metadata()["name"] == CONTEXT and context.metadata()["geometry_count"] == 0


def test_a_file_of_nothing_but_the_context_cell_has_no_cells(tmp_path):
    path = tmp_path / "metadata_only.gds"
    new_layout(with_context=True).write(str(path))
    assert list(veltrix.load_layout(str(path))) == [CONTEXT]
    with pytest.raises(RuntimeError, match=r"^Viewport layout contains no cells\.$"):
        _ViewportScene.open(path, cache_dir="")


@pytest.mark.parametrize("made", ["collinear_array_gds", "collinear_rectangles_oas"])
@pytest.mark.parametrize("cached", [False, True])
def test_collinear_lattices_are_drawn_at_every_raster_size(request, tmp_path, made, cached):
    path, pads = request.getfixturevalue(made)
    scene = _ViewportScene.open(path, cache_dir=tmp_path / "cache" if cached else "")
    assert any((p["columns"], p["rows"]) == (2, 2) for p in scene.placements())
    window = window_of(scene)
    centres = [((x + PAD / 2) / 1000, (y + PAD / 2) / 1000) for x, y in pads]
    sizes = [(n, n) for n in range(1, 513)] + [(512, 1), (1, 512), (512, 37), (384, 200)]
    for size in sizes:
        raster = read_raster(raster_of(scene, window, size))
        assert raster.status == STATUS_IMAGE, size
        for x, y in centres:
            assert raster.alpha(*pixel_of(window, size, x, y)), (size, x, y)
    for mode in ("outline", "hatched"):
        assert read_raster(raster_of(scene, window, (512, 512), mode=mode)).status == STATUS_IMAGE
    for x, y in centres:
        assert scene.pick(x, y) is not None


def test_an_oasis_copy_rasters_as_its_gdsii(collinear_array_gds, tmp_path):
    gds, _ = collinear_array_gds
    copy = db.Layout()
    copy.read(str(gds))
    oas = tmp_path / "array.oas"
    copy.write(str(oas))
    scenes = [_ViewportScene.open(path, cache_dir="") for path in (gds, oas)]
    window = window_of(scenes[0])
    assert window_of(scenes[1]) == window
    for size in ((1, 1), (37, 5), (256, 256), (512, 512)):
        for mode in ("filled", "outline"):
            packets = [raster_of(scene, window, size, mode=mode) for scene in scenes]
            assert read_raster(packets[0]).status == STATUS_IMAGE
            assert packets[0] == packets[1], (size, mode)


def octagon(radius, centre=(0.0, 0.0)):
    return [db.DPoint(centre[0] + radius * math.cos(math.pi / 8 + k * math.pi / 4),
                      centre[1] + radius * math.sin(math.pi / 8 + k * math.pi / 4)) for k in range(8)]


@pytest.fixture
def inductor_gds(tmp_path):
    """Six octagons of radius 44.68 µm stacked on six layers (36 triangles, the whole view for
    each), and an octagonal spiral of three turns on two more layers: a few large triangles, some
    hundred in all."""
    layout = new_layout(with_context=True)
    top = layout.create_cell("inductor2")
    for layer in range(1, 7):
        top.shapes(layout.layer(layer, 0)).insert(db.DPolygon(octagon(44.68)))
    spiral = [db.DPoint(r * math.cos(math.pi / 8 + k * math.pi / 4), r * math.sin(math.pi / 8 + k * math.pi / 4))
              for k, r in enumerate(40.0 - 1.2 * k for k in range(25))]
    for layer in (7, 8):
        top.shapes(layout.layer(layer, 0)).insert(db.DPath(spiral, 3.0).polygon())
    path = tmp_path / "inductor.gds"
    layout.write(str(path))
    return path


@pytest.mark.parametrize("cached", [False, True])
def test_few_large_triangles_draw_at_every_raster_size(inductor_gds, tmp_path, cached):
    scene = _ViewportScene.open(inductor_gds, cache_dir=tmp_path / "cache" if cached else "")
    assert scene.metadata()["name"] == "inductor2"
    geometry = scene.geometry()
    assert 100 <= len(geometry["triangles"]) <= 1000
    window = (-45.0, -45.0, 45.0, 45.0)
    sizes = [(n, n) for n in (1, 2, 3, 17, 100, 255, 256, 383, 384, 385, 448, 511, 512)] + [(512, 3), (7, 512)]
    for size in sizes:
        for mode in ("hatched", "outline"):
            assert read_raster(raster_of(scene, window, size, mode=mode)).status == STATUS_IMAGE, (size, mode)
        filled = read_raster(raster_of(scene, window, size))
        assert filled.status == STATUS_IMAGE, size
        # The octagons fill the view: the centre and a point just inside a flat side are drawn.
        for x, y in ((0.0, 0.0), (40.0, 0.0)):
            assert filled.alpha(*pixel_of(window, size, x, y)), (size, x, y)
