"""OASIS files whose shapes and placements KLayout writes as repetitions of every kind: the scene
served from its sidecar has the tables, rasters and picks of the scene built in memory."""

import pytest

from veltrix.extension import _ViewportScene

from raster_packets import STATUS_IMAGE, raster_of, read_raster

db = pytest.importorskip("klayout.db")

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

# Writer settings: no shape compression (placement arrays only), the default, the most thorough.
WRITERS = {"plain": (0, True), "default": (2, True), "thorough": (10, False)}
# Metadata that says where a scene keeps its tables rather than what they hold.
STORAGE_KEYS = {"file_backed", "cache_hit", "sidecar_path", "direct_field_path", "direct_field_cache_hit"}


def coincident_and_lattice(layout, top):
    """Two equal boxes (a repetition of zero spacing) and a 4 x 4 lattice of boxes on another layer."""
    for _ in range(2):
        top.shapes(layout.layer(1, 0)).insert(db.Box(-600, -600, 7600, 7600))
    for x in range(4):
        for y in range(4):
            top.shapes(layout.layer(2, 0)).insert(db.Box(1000 * x, 1000 * y, 1000 * x + 420, 1000 * y + 420))


def every_repetition(layout, top):
    """Coincident shapes and placements, lattices, rows along x, y and a diagonal, uneven spacings
    along x and y, free displacements; boxes, polygons and paths, the same places on two layers, and
    a child cell that repeats a shape of its own, placed by regular, skewed and coincident arrays."""
    coincident_and_lattice(layout, top)
    rows = top.shapes(layout.layer(3, 0))
    for k in range(5):
        rows.insert(db.Box(300 * k, 9000, 300 * k + 100, 9100))
        rows.insert(db.Box(-3000, 300 * k, -2900, 300 * k + 100))
    for x in (0, 150, 450, 500, 1300):
        rows.insert(db.Box(x, 11000, x + 60, 11060))
    for y in (0, 170, 230, 800):
        rows.insert(db.Box(-5000, y, -4940, y + 60))
    for k in range(4):
        top.shapes(layout.layer(4, 0)).insert(db.Box(10000 + 200 * k, 10000 + 300 * k, 10080 + 200 * k,
                                                     10080 + 300 * k))
    triangle = db.Polygon([db.Point(0, 0), db.Point(400, 0), db.Point(0, 300)])
    for dx, dy in ((0, 0), (700, 50), (120, 900), (-400, 333)):
        for layer in (5, 6):
            top.shapes(layout.layer(layer, 0)).insert(triangle.moved(12000 + dx, 2000 + dy))
    wire = db.Path([db.Point(0, 0), db.Point(500, 0), db.Point(500, 400)], 60)
    for k in range(3):
        top.shapes(layout.layer(7, 0)).insert(wire.moved(14000, 800 * k))

    child = layout.create_cell("CHILD")
    child.shapes(layout.layer(1, 0)).insert(db.Box(0, 0, 200, 100))
    for k in range(3):
        child.shapes(layout.layer(2, 0)).insert(db.Box(0, 150 * k, 50, 150 * k + 50))
    index = child.cell_index()
    top.insert(db.CellInstArray(index, db.Trans(db.Vector(20000, 0)), db.Vector(400, 0), db.Vector(0, 600), 3, 2))
    top.insert(db.CellInstArray(index, db.Trans(db.Vector(20000, 5000)), db.Vector(300, 100), db.Vector(-100, 400),
                                3, 3))
    top.insert(db.CellInstArray(index, db.Trans(db.Vector(25000, 0)), db.Vector(0, 0), db.Vector(0, 700), 2, 3))
    for _ in range(2):
        top.insert(db.CellInstArray(index, db.Trans(db.Trans.R90, db.Vector(27000, 0))))
    for x, y in ((30000, 0), (30450, 90), (31000, -700)):
        top.insert(db.CellInstArray(index, db.Trans(db.Vector(x, y))))


def flat_shapes(layout):
    """Every shape of the top cell's hierarchy as (layer, world box in µm), coincident ones included."""
    top = layout.top_cell()
    shapes = []
    for index in layout.layer_indexes():
        info = layout.get_info(index)
        found = top.begin_shapes_rec(index)
        while not found.at_end():
            box = found.shape().bbox().transformed(found.trans()).to_dtype(layout.dbu)
            shapes.append(((info.layer, info.datatype), (box.left, box.bottom, box.right, box.top)))
            found.next()
    return shapes


@pytest.fixture(params=[coincident_and_lattice, every_repetition], ids=lambda made: made.__name__)
def content(request):
    return request.param


@pytest.fixture(params=list(WRITERS))
def written(request, tmp_path, content):
    """The OASIS file KLayout writes of the content, and the content's shapes as written."""
    layout = db.Layout()
    layout.dbu = 0.001
    content(layout, layout.create_cell("TOP"))
    options = db.SaveLayoutOptions()
    options.format = "OASIS"
    options.oasis_compression_level, options.oasis_strict_mode = WRITERS[request.param]
    path = tmp_path / "repeated.oas"
    layout.write(str(path), options)
    return path, flat_shapes(layout)


@pytest.fixture
def scenes(written, tmp_path):
    """The scene served from a sidecar just written, the scene from that sidecar again, and the
    scene built in memory."""
    path, _ = written
    cache = tmp_path / "cache"
    published = _ViewportScene.open(path, cache_dir=cache)
    reused = _ViewportScene.open(path, cache_dir=cache)
    in_memory = _ViewportScene.open(path, cache_dir="")
    assert (published.metadata()["cache_hit"], reused.metadata()["cache_hit"]) == (False, True)
    assert reused.metadata()["file_backed"] and not in_memory.metadata()["file_backed"]
    return [published, reused, in_memory]


def window_of(scene):
    (x0, y0), (x1, y1) = scene.metadata()["bounds"]
    return (x0, y0, x1, y1)


def table_of(scene, name):
    """A table as plain values: the geometry's buffers are arrays."""
    table = getattr(scene, name)()
    if name == "geometry":
        return {key: value if key == "records" else value.tolist() for key, value in table.items()}
    return table


def test_the_tables_of_the_sidecar_are_those_built_in_memory(scenes, written):
    _, shapes = written
    expected = scenes[-1]
    for scene in scenes:
        for name in ("cells", "layers", "geometry", "placements", "labels", "ports", "tree"):
            assert table_of(scene, name) == table_of(expected, name), name
        meta = {k: v for k, v in scene.metadata().items() if k not in STORAGE_KEYS and "_bytes" not in k}
        assert meta == {k: v for k, v in expected.metadata().items() if k not in STORAGE_KEYS and "_bytes" not in k}
        # Every shape of the layout KLayout wrote is an instance of the scene, coincident ones too.
        assert scene.metadata()["effective_geometry_count"] == len(shapes)


@pytest.mark.parametrize("mode", ["filled", "outline", "hatched"])
def test_the_sidecar_draws_what_memory_draws(scenes, mode):
    window = window_of(scenes[-1])
    for size in ((1, 1), (64, 64), (300, 97), (512, 512)):
        for options in ({}, {"hidden_layers": [(2, 0)]}, {"max_depth": 2}):
            packets = [raster_of(scene, window, size, mode=mode, **options) for scene in scenes]
            assert read_raster(packets[-1]).status == STATUS_IMAGE, (size, options)
            assert packets[0] == packets[-1] and packets[1] == packets[-1], (size, options)


def test_every_shape_is_picked_alike_from_the_sidecar_and_from_memory(scenes, written):
    _, shapes = written
    for layer, (x0, y0, x1, y1) in shapes:
        # Inside a box and a triangle with its right angle at the lower left; a bent path's box
        # holds the path along its lower edge only.
        x, y = (x0 + (x1 - x0) / 4, y0 + (y1 - y0) / 4) if layer != (7, 0) else (x0 + 0.01, y0 + 0.01)
        hits = [scene.pick(x, y) for scene in scenes]
        assert hits[-1] is not None, (layer, x, y)
        assert hits[0] == hits[-1] and hits[1] == hits[-1], (layer, x, y)
        alone = [scene.pick(x, y, hidden_layers=[other for other, _ in shapes if other != layer]) for scene in scenes]
        assert alone[-1] is not None and alone[-1]["layer"] == layer, (layer, x, y)
        assert alone[0] == alone[-1] and alone[1] == alone[-1], (layer, x, y)
