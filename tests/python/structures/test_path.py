"""The Path type: construction, attributes, queries, text forms, copies, transforms and storage."""

import copy
import gc
import math
import warnings

import numpy as np
import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Path, Polygon, VxfStream, config


def straight(length=10.0, width=1.0, **kwargs):
    return Path((0, 0), width, **kwargs).segment((length, 0))


def assorted():
    """One path with a section of every kind and several profile kinds."""
    return (
        Path((0, 0), 0.5, caps=(0.25, "round"))
        .segment([(5, 0), (10, 0)], width=(0.5, 1.0, "smooth"))
        .turn(90, 5, width=0.8)
        .arc(0, 90, 5, euler_fraction=0.4)
        .s_bend((0, 15), offset=0.1)
        .bezier([(-5, 15), (-10, 20)], width=("0.8 + 0.2 * u", "0.2"))
        .parametric(("-5 * u", "5 * u"), ("-5", "5"))
    )


def close(actual, expected):
    """Point arrays are grid units times 1e-5, which may differ from the user value in the last bit."""
    np.testing.assert_allclose(actual, expected, rtol=0, atol=1e-9)


# --- construction ------------------------------------------------------------------------------


def test_a_new_path_is_its_end_state():
    p = Path((0, 0), 0.5)
    assert p.size == 0 and p.caps == (0.0, 0.0) and p.scale_profile is True
    assert p.origin.tolist() == [0, 0] and p.origin.dtype == np.float64
    position, width, offset, gradient = p.at(0)
    close(position, [0, 0])
    close(gradient, [0, 0])
    assert (width, offset) == (0.5, 0.0)
    with pytest.raises(RuntimeError, match=r"Invalid path position: outside range \[0, 0\]."):
        p.at(0.1)


def test_width_and_offset_units():
    with pytest.raises(ValueError, match="Path width cannot be negative."):
        Path((0, 0), -0.1)
    assert Path((0, 0), 0).at(0, "width") == 0
    # The width rounds half up, the offset to the nearest unit with halves away from zero.
    assert Path((0, 0), 0.000005).at(0, "width") == pytest.approx(1e-5)
    assert Path((0, 0), 0.000004).at(0, "width") == 0
    assert Path((0, 0), 1, 0.000005).at(0, "offset") == pytest.approx(1e-5)
    assert Path((0, 0), 1, -0.000005).at(0, "offset") == pytest.approx(-1e-5)
    with pytest.raises(ValueError):
        Path((0, 0), math.nan)
    with pytest.raises(OverflowError):
        Path((0, 0), 1e300)
    with pytest.raises(TypeError, match="'origin' cannot be 'None'."):
        Path(None, 1)


def test_origin_snaps_to_half_the_grid():
    assert config.grid == pytest.approx(0.001)
    p = Path((0.00025, -0.00025), 1)
    assert p.origin.tolist() == pytest.approx([0.0005, 0.0])
    close(Path(1 + 2j, 1).origin, [1, 2])


@pytest.mark.parametrize(
    "caps, expected",
    [
        ("round", ("round", "round")),
        (0.5, (0.5, 0.5)),
        ((0.5, "round"), (0.5, "round")),
        ([1, 2], (1.0, 2.0)),
        (np.array([0.1, 0.2]), (0.1, 0.2)),
    ],
)
def test_caps_argument(caps, expected):
    assert Path((0, 0), 1, caps=caps).caps == expected


@pytest.mark.parametrize(
    "caps, message",
    [
        ((0, 1, 2), r"Argument 'caps' must be a float, 'round', or a sequence with 2 values."),
        ("flat", r"Argument 'caps' must be a float, 'round', or a sequence with 2 values."),
        (None, r"Argument 'caps' must be a float, 'round', or a sequence with 2 values."),
        (("x", 0), r"Argument 'caps\[0\]' must be a float or 'round'."),
        ((0, 1j), r"Argument 'caps\[1\]' must be a float or 'round'."),
    ],
)
def test_bad_caps_argument(caps, message):
    with pytest.raises(ValueError, match=message):
        Path((0, 0), 1, caps=caps)


def test_caps_shape_the_outline():
    assert straight().area() == pytest.approx(10.0)
    assert straight(caps=0.5).area() == pytest.approx(11.0)
    assert straight(caps=(0.5, 0)).x_min == pytest.approx(-0.5)
    round_caps = straight(caps="round")
    assert round_caps.area() == pytest.approx(10 + math.pi / 4, abs=0.02)
    assert (round_caps.x_min, round_caps.x_max) == pytest.approx((-0.5, 10.5))


# --- attributes --------------------------------------------------------------------------------


def test_caps_setter_checks_before_writing():
    p = straight()
    p.caps = (0.5, "round")
    assert p.caps == (0.5, "round")
    assert p.area() == pytest.approx(10.5 + math.pi / 8, abs=0.02)
    for value, message in [
        (0.5, r"'caps' must be a tuple with 2 values."),
        ((1, 2, 3), r"'caps' must be a tuple with 2 values."),
        ("ab", r"'caps\[0\]' must be a float or 'round'."),
        ((0.1, "x"), r"'caps\[1\]' must be a float or 'round'."),
    ]:
        with pytest.raises(ValueError, match=message):
            p.caps = value
    assert p.caps == (0.5, "round")
    with pytest.raises(TypeError):
        del p.caps
    p.caps = (0, 0)
    # The cached outline is dropped when the caps change.
    assert p.area() == pytest.approx(10.0)


def test_scale_profile_setter():
    p = straight()
    p.scale_profile = 0
    assert p.scale_profile is False
    p.scale(2)
    assert p.at(0, "width") == 1.0 and p.length() == pytest.approx(20)
    p.scale_profile = "yes"
    assert p.scale_profile is True
    with pytest.raises(TypeError):
        del p.scale_profile

    class Undecided:
        def __bool__(self):
            raise ValueError("no answer")

    with pytest.raises(ValueError, match="no answer"):
        p.scale_profile = Undecided()
    assert p.scale_profile is True


def test_origin_setter_moves_the_whole_path():
    p = Path((0, 0), 1).segment([(10, 0), (10, 5)])
    p.origin = (1, 2.00025)
    assert p.origin.tolist() == pytest.approx([1, 2.0005])
    assert p.at(p.size, "position").tolist() == pytest.approx([11, 7.0005])
    with pytest.raises(TypeError, match="'origin' cannot be 'None'."):
        del p.origin
    with pytest.raises(RuntimeError, match=r"Error parsing item 'origin\[1\]'."):
        p.origin = (0, "a")
    assert p.origin.tolist() == pytest.approx([1, 2.0005])


def test_size_counts_straight_pieces():
    p = Path((0, 0), 1).segment([(10, 0), (10, 6)])
    assert p.size == 2
    p.segment((20, 6)).turn(90, 5)
    assert p.size == 4
    with pytest.raises(AttributeError):
        p.size = 3


def test_bounds_attributes():
    p = Path((1, 0), 2).segment((3, 0))
    assert (p.x_min, p.y_min, p.x_max, p.y_max, p.x_mid, p.y_mid) == (1, -1, 3, 1, 2, 0)
    p.x_min = 10
    assert (p.x_min, p.x_max, p.y_min) == (10, 12, -1)
    close(p.origin, [10, 0])
    p.y_mid = 5
    assert (p.y_min, p.y_max) == (4, 6)
    with pytest.raises(TypeError, match="'x_max' must be a number."):
        p.x_max = "a"
    with pytest.raises(TypeError, match="'y_min' must be a number."):
        del p.y_min
    assert p.x_min == 10


# --- queries -----------------------------------------------------------------------------------


def test_at_along_segments():
    p = Path((0, 0), 0.5).segment([(10, 0), (10, 6)], width=1)
    position, width, offset, gradient = p.at(0.5)
    assert position.tolist() == [5, 0] and gradient.tolist() == [10, 0]
    assert (width, offset) == (0.625, 0.0)
    close(p.at(2, "position"), [10, 6])
    close(p.at(2, "gradient"), [0, 6])
    assert p.at(2, "width") == 1.0 and p.at(2, output="offset") == 0.0
    with pytest.raises(ValueError, match="Argument 'output' must be one of 'all', 'position'"):
        p.at(1, "bad")
    # The position is checked before the output name.
    with pytest.raises(RuntimeError, match=r"outside range \[0, 2\]"):
        p.at(3, "bad")
    with pytest.raises(RuntimeError, match="outside range"):
        p.at(-0.5)


def test_length_and_interpolate():
    p = Path((0, 0), 1).segment([(10, 0), (10, 10)], offset=(1, "constant"))
    assert p.length(include_offset=False) == pytest.approx(20)
    # The centre line runs one unit inside the corner.
    assert p.length() == pytest.approx(18)
    positions, widths, offsets, gradients = p.interpolate([-1, 4, 100], include_offset=False)
    close(positions, [[0, 0], [4, 0], [10, 10]])
    assert widths.tolist() == [1, 1, 1] and offsets.tolist() == [1, 1, 1]
    close(gradients, [[1, 0], [1, 0], [0, 1]])
    single = p.interpolate(3.0, output="width")
    assert single.shape == (1,) and single.dtype == np.float64
    shifted = Path((0, 0), 1).segment((10, 0), offset=(1, "constant"))
    close(shifted.interpolate([2.0], output="position"), [[2, 1]])
    close(shifted.interpolate([2.0], include_offset=False, output="position"), [[2, 0]])
    with pytest.raises(ValueError, match="Argument 'output'"):
        p.interpolate(1, output="everything")
    with pytest.raises(TypeError, match="'distances' cannot be 'None'."):
        p.interpolate(None)
    empty = Path((1, 1), 2)
    assert empty.length() == 0
    assert empty.interpolate([0, 5], output="gradient").tolist() == [[1, 0], [1, 0]]


def test_integration_points():
    turn = Path((0, 0), 1).turn(90, 10)
    lengths, positions, directions, curvatures, widths, offsets = turn._integration_points()
    n = len(lengths)
    assert positions.shape == (n, 2) and directions.shape == (n, 2)
    assert lengths[0] == 0 and lengths[-1] == pytest.approx(turn.length(), rel=1e-6)
    assert np.all(np.diff(lengths) >= 0)
    assert curvatures == pytest.approx(np.full(n, 0.1))
    assert widths == pytest.approx(np.ones(n)) and offsets == pytest.approx(np.zeros(n))
    assert np.hypot(directions[:, 0], directions[:, 1]) == pytest.approx(np.ones(n))
    taper = Path((0, 0), 1).segment((10, 0), width=3)
    coarse = taper._integration_points()[0]
    fine = taper._integration_points(width_rtol=0.01)
    assert len(fine[0]) > len(coarse)
    assert np.all(np.abs(np.diff(fine[4])) <= 0.01 * fine[4][1:] + 1e-12)


def test_lateral_curves():
    p = Path((0, 0), 1).segment([(10, 0), (10, 10)], offset=(0.5, "constant"))
    close(p.spine(), [[0, 0], [10, 0], [10, 10]])
    close(p.center(), [[0, 0.5], [9.5, 0.5], [9.5, 10]])
    close(p.left_vertices(), [[0, 1], [9, 1], [9, 10]])
    close(p.right_vertices(), [[0, 0], [10, 0], [10, 10]])
    close(Path((2, 3), 1).spine(), [[2, 3]])


def test_updated_copy():
    source = Path((0, 0), 1).segment((10, 0), width=3)
    widths = lambda p: (p.at(0, "width"), p.at(1, "width"))  # noqa: E731
    assert widths(source.updated_copy(2)) == (2, 4)
    assert widths(source.updated_copy(2, constant_width=True)) == (2, 2)
    assert widths(source.updated_copy(1, relative=True)) == (2, 4)
    shifted = source.updated_copy(1, offset=0.5)
    assert shifted.at(1, "offset") == 0.5 and shifted is not source
    assert widths(source) == (1, 3)
    # Widths never change sign: shifting down clamps at zero.
    assert widths(source.updated_copy(-2)) == (0, 0)
    # The end state stays the source's, so the next section starts from its end width.
    follow = source.updated_copy(2).segment((20, 0))
    assert follow.at(2, "width") == 3


# --- text forms, SVG and equality -------------------------------------------------------------


def test_text_forms_and_svg():
    p = Path((1, 2), 0.5, offset=-0.25, scale_profile=False)
    assert repr(p) == "Path(origin=(1, 2), width=0.5, offset=-0.25, scale_profile=False)"
    p.segment([(5, 2), (5, 8)])
    assert str(p) == "Path with size 2 from (1, 2) to (5, 8)"
    svg = p._repr_svg_()
    assert svg.startswith("<?xml") and "<svg" in svg and svg.rstrip().endswith("</svg>")


def test_equality():
    a, b = assorted(), assorted()
    assert a == b and not (a != b)
    assert a != assorted().segment((50, 50))
    assert Path((0, 0), 1) != Path((0, 0), 1, caps="round")
    assert Path((0, 0), 1) != Path((0, 0), 1, scale_profile=False)
    outline = a.to_polygon()
    assert isinstance(outline, Polygon) and a.__eq__(outline) is NotImplemented and a != outline
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)


# --- copies and transforms --------------------------------------------------------------------


def test_copies_are_independent():
    p = assorted()
    p.properties.name = "route"
    for clone in (p.copy(), copy.copy(p), copy.deepcopy(p)):
        assert clone == p and clone is not p and clone._id != p._id
        assert clone.properties == p.properties and clone.properties is not p.properties
    c = p.copy()
    c.translate((1, 0)).segment((60, 60))
    assert c != p and p == assorted()
    pair = copy.deepcopy([p, p])
    assert pair[0] is pair[1] and pair[0] is not p


def test_transforms_return_self():
    p = Path((0, 0), 1).segment((10, 0))
    assert p.translate((1, 2)) is p
    close(p.origin, [1, 2])
    assert p.rotate(90, center=(1, 2)) is p
    close(p.at(1, "position"), [1, 12])
    close(p.at(1, "gradient"), [0, 10])
    assert p.mirror(axis_endpoint=(0, 1)) is p
    close(p.at(1, "position"), [-1, 12])
    assert p.transform() is p
    close(p.origin, [-1, 2])
    q = Path((0, 0), 1).segment((10, 0), offset=(0.5, "constant"))
    # Mirroring keeps the direction of travel, so the offset changes sign.
    q.mirror()
    assert q.at(0, "offset") == -0.5 and q.y_min == pytest.approx(-1)
    r = Path((0, 0), 1).segment((10, 0))
    assert r.transform(translation=(0, 1), rotation=180, scaling=2) is r
    close(r.at(1, "position"), [-20, 1])
    assert r.at(0, "width") == 2


def test_outline_matches_the_measures():
    p = assorted()
    outline = p.to_polygon()
    assert outline is not p.to_polygon()
    assert p.area() == pytest.approx(outline.area())
    assert p.perimeter() == pytest.approx(outline.perimeter())
    low, high = p.bounds()
    assert low.tolist() == pytest.approx(outline.bounds()[0].tolist())
    assert high.tolist() == pytest.approx(outline.bounds()[1].tolist())
    # Paths are operands of the polygon-set functions.
    assert sum(q.area() for q in veltrix.boolean(p, [], "+")) == pytest.approx(p.area(), rel=1e-6)


# --- life cycle ----------------------------------------------------------------------------------


UNINITIALISED_CALLS = [
    repr, str, copy.copy, copy.deepcopy,
    lambda p: p == Path((0, 0), 1),
    lambda p: Path((0, 0), 1) == p,
    lambda p: p.properties,
    lambda p: p._id,
    lambda p: p.add_gds_property(1, "a"),
    lambda p: p.copy(),
    lambda p: p.area(),
    lambda p: p.perimeter(),
    lambda p: p.bounds(),
    lambda p: p.to_polygon(),
    lambda p: p._repr_svg_(),
    lambda p: p.transform(),
    lambda p: p.translate((1, 0)),
    lambda p: p.rotate(90),
    lambda p: p.scale(2),
    lambda p: p.mirror(),
    lambda p: p.updated_copy(1),
    lambda p: p.at(0),
    lambda p: p.length(),
    lambda p: p.interpolate([0]),
    lambda p: p._integration_points(),
    lambda p: p.spine(),
    lambda p: p.center(),
    lambda p: p.left_vertices(),
    lambda p: p.right_vertices(),
    lambda p: p.origin,
    lambda p: p.caps,
    lambda p: p.scale_profile,
    lambda p: p.size,
    lambda p: p.x_min,
    lambda p: p.y_mid,
    lambda p: setattr(p, "caps", (0, 0)),
    lambda p: setattr(p, "scale_profile", True),
    lambda p: setattr(p, "origin", (0, 0)),
    lambda p: setattr(p, "x_min", 0),
    lambda p: setattr(p, "y_mid", 0),
    lambda p: setattr(p, "_id", "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"),
]


@pytest.mark.parametrize("call", UNINITIALISED_CALLS)
def test_uninitialised_path_raises_instead_of_crashing(call):
    p = Path.__new__(Path)
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        call(p)
    del p
    gc.collect()


def test_uninitialised_path_cannot_be_used_elsewhere(tmp_path):
    p = Path.__new__(Path)
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        veltrix.write_vxf(tmp_path / "blank.vxf", p)
    with pytest.raises((TypeError, RuntimeError)):
        veltrix.boolean(p, [], "+")
    # Once initialised it is an ordinary path.
    p.__init__((1, 1), 2)
    assert p == Path((1, 1), 2)


def test_reinitialisation():
    p = Path((0, 0), 1).segment((10, 0))
    before = p._id
    p.__init__((5, 5), 2)
    assert p.size == 0 and p._id != before
    close(p.origin, [5, 5])
    with pytest.raises(ValueError):
        p.__init__((0, 0), -1)
    # A failed initialisation keeps the path it had.
    close(p.origin, [5, 5])
    assert p.at(0, "width") == 2


def test_properties_and_gds_properties():
    p = straight()
    props = p.properties
    assert p.properties is props
    p.add_gds_property(1, "a")
    p.add_gds_property(1, "b")
    assert p.properties["S_GDS_PROPERTY"] == ((1, b"a"), (1, b"b"))
    with pytest.raises(TypeError):
        del p.properties
    p._id = "{0B7E1A52-6C1E-4A36-9D0D-3C3C4A3F5F10}"
    assert p._id == "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"


def test_repeated_init_releases_the_old_core_path(tmp_path):
    original = assorted()
    target = tmp_path / "path.vxf"
    veltrix.write_vxf(target, original)
    stream = VxfStream(target, set_config=False)
    try:
        (loaded,) = stream.data()
        assert stream.data()[0] is loaded
        identifier = loaded._id
        loaded.__init__((5, 5), 2)
        assert loaded == Path((5, 5), 2) and loaded._id != identifier
        # The stream still holds the replaced path: it must not hand out the re-initialised object
        # for it, now or after that object is gone.
        again = stream.data()[0]
        assert again is not loaded and again == original and again._id == identifier
        del loaded, again
        gc.collect()
        (fresh,) = stream.data()
        assert fresh == original and fresh._id == identifier
    finally:
        stream.close()


class Reinitialising:
    """A number whose conversion re-runs `__init__` on a path, as user code may."""

    def __init__(self, path, value):
        self.path, self.value = path, value

    def __float__(self):
        self.path.__init__((7, 7), 3)
        return float(self.value)


@pytest.mark.parametrize(
    "act, check",
    [
        # The constructor that runs last wins, and the path it replaced is unlinked.
        (lambda p: p.__init__((Reinitialising(p, 1), 0), 1), lambda p: p == Path((1, 0), 1)),
        (lambda p: p.__init__((0, 0), 1, caps=(Reinitialising(p, 0.5), 0)),
         lambda p: p.caps == (0.5, 0.0) and p.size == 0),
        # Setters and queries act on the path the object holds once the value is converted.
        (lambda p: setattr(p, "caps", (Reinitialising(p, 0.5), 0)), lambda p: p == Path((7, 7), 3, caps=(0.5, 0))),
        (lambda p: setattr(p, "origin", (Reinitialising(p, 1), 1)), lambda p: p == Path((1, 1), 3)),
        (lambda p: setattr(p, "x_min", Reinitialising(p, 0)), lambda p: p.x_min == 0 and p.size == 0),
        (lambda p: p.at(Reinitialising(p, 0)), lambda p: p == Path((7, 7), 3)),
        (lambda p: p.updated_copy(Reinitialising(p, 1)), lambda p: p == Path((7, 7), 3)),
        (lambda p: p.translate((Reinitialising(p, 1), 0)), lambda p: p == Path((8, 7), 3)),
    ],
)
def test_reinitialisation_during_a_conversion(act, check, tmp_path):
    p = Path((0, 0), 1).segment((10, 0))
    target = tmp_path / "path.vxf"
    veltrix.write_vxf(target, p)
    stream = VxfStream(target, set_config=False)
    try:
        (loaded,) = stream.data()
        act(loaded)
        assert check(loaded)
        # Whatever core path the object dropped on the way keeps no link to it.
        assert stream.data()[0] is not loaded and stream.data()[0] == p
    finally:
        stream.close()


# --- outline and caches --------------------------------------------------------------------------


def test_outline_that_is_not_a_polygon_warns():
    # The edges cross half way and cancel: the path covers nothing a polygon can describe.
    twisted = Path((0, 0), 0).segment((10, 0), width=(1, -1, "linear"))
    message = "Path outline does not form a valid polygon; the path is treated as empty."
    for measure in (lambda p: p.area(), lambda p: p.to_polygon().vertices.shape, lambda p: p.bounds()[1].tolist()):
        with pytest.warns(RuntimeWarning, match=message):
            result = measure(twisted)
        assert result in (0.0, (0, 2), [0.0, 0.0])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match=message):
            twisted.area()
        # Zero width covers nothing and says nothing.
        assert Path((0, 0), 0).segment((10, 0)).turn(90, 5).area() == 0
        assert Path((3, 4), 1).area() == 0


def test_cached_measures_follow_every_change():
    p = Path((0, 0), 1).segment((10, 0))
    assert (p.area(), p.length(), p.x_max) == pytest.approx((10, 10, 10))
    p.segment((20, 0))
    assert (p.area(), p.length(), p.x_max) == pytest.approx((20, 20, 20))
    assert p.spine()[-1].tolist() == [20, 0]
    p.translate((0, 5))
    assert p.y_max == pytest.approx(5.5) and p.spine()[-1].tolist() == [20, 5]
    p.origin = (0, 0)
    assert p.y_max == pytest.approx(0.5) and p.center()[0].tolist() == [0, 0]
    p.caps = (0.5, 0.5)
    assert (p.area(), p.x_min) == pytest.approx((21, -0.5))
    p.scale_profile = False
    p.scale(2)
    assert (p.area(), p.length(), p.y_max) == pytest.approx((41, 40, 0.5))
    p.turn(90, 5)
    assert p.length() == pytest.approx(40 + 2.5 * math.pi, rel=1e-4)
    p.rotate(90)
    assert p.length() == pytest.approx(40 + 2.5 * math.pi, rel=1e-4) and p.x_min == pytest.approx(-5.5, abs=2e-3)


def test_quarter_turns_are_exact():
    p = assorted()
    turned = assorted()
    for _ in range(4):
        turned.rotate(90, center=(1.5, -2.25))
    assert np.array_equal(turned.spine(), p.spine())
    assert turned.to_polygon() == p.to_polygon()
    quarter = assorted().rotate(90)
    for u in np.linspace(0, p.size, 61):
        x, y = p.at(u, "gradient")
        assert quarter.at(u, "gradient").tolist() == [-y, x]
        x, y = p.at(u, "position")
        assert quarter.at(u, "position").tolist() == [-y, x]
    assert quarter.area() == pytest.approx(p.area(), rel=1e-3)


# --- storage -----------------------------------------------------------------------------------


def test_paths_round_trip_through_vxf_files(tmp_path):
    p = assorted()
    p.properties.tag = 3
    target = tmp_path / "paths.vxf"
    veltrix.write_vxf(target, p, {"route": p}, straight())
    loaded = veltrix.load_full_vxf(target)
    assert loaded[0] == p and loaded[0].properties == p.properties
    assert loaded[1]["route"] is loaded[0]
    assert loaded[2] == straight()
    assert loaded[0].area() == pytest.approx(p.area())


def test_paths_round_trip_through_the_json_store():
    p = assorted()
    p.properties.tag = "x"
    stored, data = ext._export(p, {"inner": p}, filename=None)
    assert stored[p._id] is p
    objects, _ = ext._import(byte_repr=data)
    assert objects[0] == p and objects[0].properties == p.properties
    assert objects[1]["inner"] == p
    assert objects[0].to_polygon() == p.to_polygon()
