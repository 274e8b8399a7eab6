"""A file's PATH loads as a path whose outline covers its own pieces at every join, and that agrees
with KLayout's polygon of the same PATH: up to grid rounding at right and wider joins, and at sharper
ones apart from the corner each tool adds beyond the pieces."""

import pytest

import veltrix
from veltrix import Polygon

from path_coverage import area, join_points, piece_rectangles, uncovered_area

kdb = pytest.importorskip("klayout.db")

TECHNOLOGY = veltrix.basic_technology()
ANGLES = [1, 2, 3, 5, 6, 10, 20, 30, 45, 53, 54, 60, 80, 89, 90, 91, 120, 150, 179]
WIDTH = 1.0
LENGTH = 10.0
GRID = 0.001


def klayout_path(points, width):
    return kdb.Path([kdb.Point(round(x * 1000), round(y * 1000)) for x, y in points], round(width * 1000))


def as_polygon(klayout_polygon):
    return Polygon([(p.x * GRID, p.y * GRID) for p in klayout_polygon.each_point_hull()],
                   [[(p.x * GRID, p.y * GRID) for p in klayout_polygon.each_point_hole(h)]
                    for h in range(klayout_polygon.holes())])


@pytest.fixture(scope="module")
def loaded_joins(tmp_path_factory):
    """One PATH per join angle, each on a layer of its own, written by KLayout and loaded here."""
    layout = kdb.Layout()
    layout.dbu = GRID
    top = layout.create_cell("TOP")
    for k, angle in enumerate(ANGLES):
        top.shapes(layout.layer(1, k)).insert(klayout_path(join_points(angle, LENGTH), WIDTH))
    path = tmp_path_factory.mktemp("joins") / "joins.gds"
    layout.write(str(path))
    return veltrix.load_layout(str(path), technology=TECHNOLOGY)["TOP"]


@pytest.mark.parametrize("k, angle", list(enumerate(ANGLES)))
def test_a_files_path_covers_its_pieces_and_meets_klayout(loaded_joins, k, angle):
    points = join_points(angle, LENGTH)
    ours = loaded_joins.structures[(1, k)]
    assert len(ours) == 1 and isinstance(ours[0], veltrix.Path)
    pieces = piece_rectangles(points, WIDTH)
    assert uncovered_area(pieces, ours) < 1e-9
    theirs = [as_polygon(klayout_path(points, WIDTH).polygon())]
    difference = veltrix.boolean(ours, theirs, "^")
    # The two outlines differ only outside the pieces: by the corners the joins add.
    assert area(veltrix.boolean(difference, pieces, "*")) < 1e-9
    if angle >= 90:
        # Right and wider joins are mitred alike: nothing apart from grid rounding.
        assert area(difference) < GRID * WIDTH


def test_sharp_joins_of_a_file_as_written_back(tmp_path):
    # A 6-degree hairpin and a 45-degree join, width 100 nm, as a new user would try them.
    layout = kdb.Layout()
    layout.dbu = GRID
    top = layout.create_cell("TOP")
    corners = [[(0, 0), (1, 0), (0, 0.1)], [(0, 0), (1, 0), (0, 1)]]
    for k, points in enumerate(corners):
        top.shapes(layout.layer(1, k)).insert(klayout_path(points, 0.1))
    source = tmp_path / "src.gds"
    layout.write(str(source))
    cell = veltrix.load_layout(str(source), technology=TECHNOLOGY)["TOP"]
    written = tmp_path / "outline.gds"
    veltrix.write_layout(str(written), cell)
    back = kdb.Layout()
    back.read(str(written))
    back_top = back.cell("TOP")
    for k, points in enumerate(corners):
        pieces = piece_rectangles(points, 0.1)
        union = area(veltrix.boolean(piece_rectangles(points, 0.1, 0), [], "+"))
        path = cell.structures[(1, k)][0]
        # The hairpin's pieces cover 0.150625 µm², the 45-degree join's 0.19 µm² or so; the outline
        # adds no more than the small corner of its bevel.
        assert union - 1e-4 < path.area() < union + 0.1 * 0.1
        assert uncovered_area(pieces, [path]) < 1e-9
        # What KLayout reads back from the outline covers the pieces as well.
        region = kdb.Region(back_top.begin_shapes_rec(back.find_layer(1, k)))
        read_back = [as_polygon(p) for p in region.each()]
        assert uncovered_area(pieces, read_back) < 1e-9
        assert area(read_back) == pytest.approx(path.area(), abs=1e-6)
