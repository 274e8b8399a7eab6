"""The section builders of Path: arguments, messages, units, joins, Euler bends and sampling."""

import math
import warnings

import numpy as np
import pytest

from veltrix import Expression, Path, config


@pytest.fixture
def default_kwargs():
    """Sets `config.default_kwargs` for one test and clears it afterwards."""

    def set_defaults(**values):
        config.default_kwargs = values

    config.default_kwargs = {}
    yield set_defaults
    config.default_kwargs = {}


@pytest.fixture
def tolerance():
    saved = config.tolerance
    yield
    config.tolerance = saved


def start():
    return Path((0, 0), 1)


def end_of(path, output="position"):
    return path.at(path.size, output)


def close(actual, expected, atol=1e-9):
    np.testing.assert_allclose(actual, expected, rtol=0, atol=atol)


# --- every builder ---------------------------------------------------------------------------------

BUILDERS = [
    ("segment", lambda p: p.segment((10, 0))),
    ("arc", lambda p: p.arc(-90, 0, 5)),
    ("turn", lambda p: p.turn(90, 5)),
    ("s_bend", lambda p: p.s_bend((20, 5))),
    ("bezier", lambda p: p.bezier([(5, 0), (10, 5)])),
    ("parametric", lambda p: p.parametric(("10 * u", "0"), ("10", "0"))),
]


@pytest.mark.parametrize("name, build", BUILDERS, ids=[b[0] for b in BUILDERS])
def test_builders_return_the_path_and_check_evaluation_counts(name, build):
    p = start()
    assert build(p) is p and p.size >= 1
    method = getattr(start(), name)
    args = {
        "segment": ((10, 0),),
        "arc": (-90, 0, 5),
        "turn": (90, 5),
        "s_bend": ((20, 5),),
        "bezier": ([(5, 0), (10, 5)],),
        "parametric": (("10 * u", "0"), ("10", "0")),
    }[name]
    with pytest.raises(ValueError, match="'min_evals' value is out of range."):
        method(*args, min_evals=-1)
    with pytest.raises(ValueError, match="'max_evals' value is out of range."):
        method(*args, max_evals=-1)
    with pytest.raises(ValueError, match="'max_evals' value is out of range."):
        method(*args, max_evals=2**32)
    assert method(*args, min_evals=2**32 - 1, max_evals=5).size >= 1


@pytest.mark.parametrize("name, build", BUILDERS, ids=[b[0] for b in BUILDERS])
def test_builders_on_an_uninitialised_path(name, build):
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        build(Path.__new__(Path))


def test_failed_checks_add_nothing():
    p = start().segment((10, 0))
    for call in (
        lambda: p.segment((20, 0), width=[1]),
        lambda: p.segment((20, 0), join_limit=None),
        lambda: p.turn(90, -1),
        lambda: p.arc(0, 90, 5, euler_fraction=2),
        lambda: p.bezier([(20, 0)]),
        lambda: p.parametric(("u",), ("1", "0")),
    ):
        with pytest.raises((TypeError, ValueError)):
            call()
    assert p.size == 1 and end_of(p).tolist() == [10, 0]


# --- segment ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("endpoint", [(10, 5), [10, 5], 10 + 5j, [(10, 5)], [10 + 5j], np.array([10.0, 5.0]),
                                      np.array([[10.0, 5.0]])])
def test_segment_endpoint_forms(endpoint):
    assert start().segment(endpoint) == start().segment((10, 5))


def test_segment_points_and_relative():
    p = start().segment([(10, 0), (10, 10), (0, 10)])
    assert p.size == 3
    close(end_of(p), [0, 10])
    q = start().segment((1, 1)).segment([(2, 0), (2, 3)], relative=True)
    # Every point is offset by the same end position, not cumulatively.
    close(q.spine(), [[0, 0], [1, 1], [3, 1], [3, 4]])
    # A segment to the current end adds nothing.
    assert start().segment((0, 0)).size == 0


@pytest.mark.parametrize(
    "endpoint, error, message",
    [
        ([], ValueError, r"Argument 'endpoint' must have at least 2 point."),
        (None, TypeError, r"'endpoint' cannot be 'None'."),
        (5, TypeError, r"'endpoint' must be a sequence."),
        ([(1, 2, 3)], RuntimeError, r"Error parsing item 'endpoint\[0\]'."),
        ((1, "a"), RuntimeError, r"Error parsing item 'endpoint\[1\]'."),
        ((math.inf, 0), ValueError, r"finite"),
    ],
)
def test_segment_endpoint_errors(endpoint, error, message):
    with pytest.raises(error, match=message):
        start().segment(endpoint)


def test_segment_joins():
    def corner(**kwargs):
        return start().segment([(10, 0), (10, 10)], **kwargs)

    mitre, bevel, rounded = corner(), corner(join_limit=0), corner(join_limit="round")
    assert mitre.area() == pytest.approx(20.0)
    assert bevel.area() < rounded.area() < mitre.area()
    assert len(rounded.to_polygon().vertices) > len(mitre.to_polygon().vertices)
    # A limit beyond the mitre length keeps the mitre.
    assert corner(join_limit=2).area() == pytest.approx(20.0)
    for bad in (None, "square", 1j):
        with pytest.raises(ValueError, match="Argument 'join_limit' must be a float or 'round'."):
            corner(join_limit=bad)


SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]

CLOSED_ROUTES = {
    "one segment call": lambda: start().segment(SQUARE[1:]),
    "extending the last section": lambda: start().segment(SQUARE[1:3]).segment(SQUARE[3:]),
    "point by point": lambda: start().segment(SQUARE[1]).segment(SQUARE[2]).segment(SQUARE[3]).segment(SQUARE[4]),
    "with repeats": lambda: start().segment([(0, 0), (10, 0), (10, 0), (10, 10), (0, 10), (0, 10), (0, 0)]),
}


@pytest.mark.parametrize("name", list(CLOSED_ROUTES))
def test_a_route_back_to_its_start_keeps_its_closing_side(name):
    # Only consecutive repeats go: a path is no ring, so a last point on the first is a side.
    p = CLOSED_ROUTES[name]()
    close(p.spine(), SQUARE)
    assert p.size == len(SQUARE) - 1
    assert p.length() == pytest.approx(40)
    assert p.area() == pytest.approx(40)


def test_segments_with_equal_settings_continue_one_section():
    p = start().segment((10, 0)).segment((10, 10))
    assert p == start().segment([(10, 0), (10, 10)])
    tapered = start().segment((10, 0)).segment((20, 0), width=2)
    assert tapered.at(1, "width") == 1 and tapered.at(1.5, "width") == 1.5


# --- arc and turn ---------------------------------------------------------------------------------


def test_circular_arc_geometry_and_sampling(tolerance):
    arc = start().arc(-90, 0, 10)
    close(end_of(arc), [10, 10])
    close(end_of(arc, "gradient") / np.linalg.norm(end_of(arc, "gradient")), [0, 1])
    assert arc.area() == pytest.approx(math.pi / 4 * (10.5**2 - 9.5**2), rel=2e-3)
    # Every outline vertex lies on one of the two edges, and the chords stay within the tolerance.
    for tol in (0.005, 0.001):
        config.tolerance = tol
        vertices = start().arc(-90, 0, 10).to_polygon().vertices
        radii = np.hypot(vertices[:, 0], vertices[:, 1] - 10)
        assert np.all((np.abs(radii - 9.5) <= 2e-3) | (np.abs(radii - 10.5) <= 2e-3))
        for r in (9.5, 10.5):
            edge = vertices[np.abs(radii - r) <= 2e-3]
            angles = np.sort(np.arctan2(edge[:, 1] - 10, edge[:, 0]))
            sagitta = r * (1 - np.cos(np.diff(angles) / 2))
            assert sagitta.max() <= tol + 2 * config.grid


def test_elliptical_arc_and_endpoint():
    ellipse = start().arc(-90, 0, (10, 6))
    close(end_of(ellipse), [10, 6])
    exact = start().arc(-90, 0, 10, endpoint=(10.3, 9.9))
    close(end_of(exact), [10.3, 9.9])
    rotated = start().arc(-90, 0, (10, 6), rotation=30)
    assert rotated != ellipse


@pytest.mark.parametrize("build, radius, degrees", [
    (lambda p: p.turn(2, 5), 2, 5),
    (lambda p: p.turn(0.5, 5), 0.5, 5),
    (lambda p: p.turn(2, 0.01), 2, 0.01),
    (lambda p: p.arc(0, 1, 5), 5, 1),
])
def test_arcs_flatter_than_the_tolerance_give_the_straight_outline(build, radius, degrees):
    # Their bulge is below the tolerance: no points are needed between the ends.
    width = 0.5
    bulge = radius * (1 - math.cos(math.radians(degrees) / 2))
    assert bulge < config.tolerance
    path = build(Path((0, 0), width))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # the end direction cannot be kept so close
        outline = path.to_polygon()
    assert len(outline.vertices) == 4
    # The ends sit on the grid, so the length is kept within the tolerance.
    length = radius * math.radians(degrees)
    assert abs(outline.area() - width * length) <= width * config.tolerance


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"radius": 0}, ValueError, "Arc radius must be positive."),
        ({"radius": -1}, ValueError, "Arc radius must be positive."),
        ({"radius": 0.000001}, ValueError, "Arc radius must be positive."),
        ({"radius": (10, 0)}, ValueError, "Arc radius must be positive."),
        ({"radius": 2j}, RuntimeError, "Unable to get value from 'radius'."),
        ({"radius": (1, 2, 3)}, TypeError, r"'radius' must be a sequence of 2 numbers."),
        ({"radius": (10, 6), "euler_fraction": 0.5}, RuntimeError,
         "Argument 'euler_fraction' must be 0 for elliptical arcs."),
        ({"radius": 10, "euler_fraction": 1.5}, ValueError, "Argument 'euler_fraction' must be between 0 and 1."),
        ({"radius": 10, "euler_fraction": -0.5}, ValueError, "Argument 'euler_fraction' must be between 0 and 1."),
        ({"radius": 10, "euler_fraction": math.nan}, ValueError,
         "Argument 'euler_fraction' must be between 0 and 1."),
        ({"radius": 10, "endpoint": (1, 2, 3)}, TypeError, r"'endpoint' must be a sequence of 2 numbers."),
    ],
)
def test_arc_argument_errors(kwargs, error, message):
    with pytest.raises(error, match=message):
        start().arc(0, 90, **kwargs)


def test_arc_rotation_warning():
    with pytest.warns(RuntimeWarning, match="Argument 'rotation' is ignored when 'euler_fraction' is not 0."):
        euler = start().arc(-90, 0, 10, rotation=30, euler_fraction=0.5)
    assert euler == start().arc(-90, 0, 10, euler_fraction=0.5)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        start().arc(-90, 0, 10, rotation=30, euler_fraction=0)
        with pytest.raises(RuntimeWarning):
            start().arc(-90, 0, 10, rotation=30, euler_fraction=0.5)


def test_configured_radius_and_euler_fraction(default_kwargs):
    with pytest.raises(RuntimeError, match=r"""Please set 'config.default_kwargs\["Path"\]\["radius"\]'"""):
        start().turn(90)
    with pytest.raises(RuntimeError, match="radius"):
        start().arc(0, 90)
    default_kwargs(Path={"radius": 10, "euler_fraction": 0.5})
    assert start().turn(90) == start().turn(90, 10, euler_fraction=0.5)
    assert start().arc(-90, 0) == start().arc(-90, 0, 10, euler_fraction=0.5)
    # Elliptical arcs never take the configured fraction; s bends do.
    assert start().arc(-90, 0, (10, 6)) == start().arc(-90, 0, (10, 6), euler_fraction=0)
    assert start().s_bend((20, 5)) == start().s_bend((20, 5), euler_fraction=0.5)
    default_kwargs(radius=7)
    assert start().turn(90) == start().turn(90, 7, euler_fraction=0)
    default_kwargs(Path={"radius": "wide"})
    with pytest.raises(TypeError):
        start().turn(90)


def test_turn_directions():
    left = start().segment((10, 0)).turn(90, 5)
    close(end_of(left), [15, 5])
    right = start().segment((10, 0)).turn(-90, 5)
    close(end_of(right), [15, -5])
    # A turn follows the direction in which the path ends.
    chained = start().turn(90, 5).turn(90, 5)
    close(end_of(chained), [0, 10])
    exact = start().turn(90, 5, endpoint=(5.2, 5))
    close(end_of(exact), [5.2, 5])
    with pytest.raises(TypeError):
        start().turn(90, (5, 5))
    with pytest.raises(ValueError, match="Arc radius must be positive."):
        start().turn(90, 0)
    with pytest.raises(ValueError, match="Argument 'euler_fraction' must be between 0 and 1."):
        start().turn(90, 5, euler_fraction=2)


def test_euler_bends():
    circular = start().turn(90, 10)
    euler = start().turn(90, 10, euler_fraction=0.5)
    # Both end at the same point and direction; the Euler bend starts and ends straight.
    close(end_of(euler), end_of(circular))
    direction = end_of(euler, "gradient")
    close(direction / np.linalg.norm(direction), [0, 1], atol=1e-9)
    curvature = euler._integration_points(curvature_rtol=0.01)[3]
    assert abs(curvature[0]) < 1e-3 and abs(curvature[-1]) < 1e-3
    assert curvature.max() > 0.1
    assert circular._integration_points()[3] == pytest.approx(np.full(len(circular._integration_points()[3]), 0.1))
    assert euler.length() > circular.length()
    with pytest.raises(RuntimeError, match="Arc angle too large for required Euler fraction."):
        start().turn(350, 10, euler_fraction=1)


# --- s bend ---------------------------------------------------------------------------------------


def test_s_bend():
    s = start().s_bend((20, 5))
    assert s.size == 2
    close(end_of(s), [20, 5])
    gradient = end_of(s, "gradient")
    assert abs(gradient[1]) < 1e-9 * abs(gradient[0])
    assert start().segment((10, 0)).s_bend((10, 5), relative=True) == start().segment((10, 0)).s_bend((20, 5))
    euler = start().s_bend((20, 5), euler_fraction=0.5)
    close(end_of(euler), [20, 5])
    assert euler != s
    # The bend runs along the given direction instead of the path's.
    up = start().s_bend((5, 20), direction=(0, 3))
    close(end_of(up), [5, 20])
    # Straight ahead it is a segment.
    assert start().s_bend((20, 0)).size == 1
    with pytest.raises(RuntimeError, match="Invalid S bend endpoint."):
        start().s_bend((-10, 5))
    with pytest.raises(RuntimeError, match="Invalid S bend endpoint."):
        start().s_bend((10, 5), direction=(0, 0))


def test_s_bend_argument_order():
    # The width is parsed before the Euler fraction is checked.
    with pytest.raises(TypeError, match="Argument 'width' is not an interpolation specification."):
        start().s_bend((20, 5), euler_fraction=2, width=[1])
    with pytest.raises(ValueError, match="Argument 'euler_fraction' must be between 0 and 1."):
        start().s_bend((20, 5), euler_fraction=2, width=1)
    with pytest.raises(TypeError, match="'endpoint' cannot be 'None'."):
        start().s_bend(None)
    with pytest.raises(TypeError, match=r"'direction' must be a sequence of 2 numbers."):
        start().s_bend((20, 5), direction=1)


# --- bezier ---------------------------------------------------------------------------------------


def test_bezier():
    b = start().bezier([(5, 0), (10, 5)])
    assert b.size == 1
    close(end_of(b), [10, 5])
    close(b.at(0, "gradient"), [10, 0])
    assert start().segment((1, 1)).bezier([(5, 0), (10, 5)], relative=True) == start().segment((1, 1)).bezier(
        [(6, 1), (11, 6)]
    )
    message = (
        "Argument 'controls' must have at least 2 points. Use a segment instead of a Bézier curve with a single "
        "control point."
    )
    for controls in ([(5, 0)], (5, 0), [], 5 + 0j):
        with pytest.raises(ValueError, match=message):
            start().bezier(controls)
    with pytest.raises(TypeError, match="'controls' cannot be 'None'."):
        start().bezier(None)


# --- parametric -----------------------------------------------------------------------------------


def test_parametric_from_strings_and_numbers():
    p = start().segment((1, 0)).parametric(("-5 * u", "5 * u^2"), (-5, "10 * u"))
    close(end_of(p), [-4, 5])
    absolute = start().segment((1, 0)).parametric(("-5 * u", "5 * u^2"), (-5, "10 * u"), relative=False)
    close(end_of(absolute), [-5, 5])
    close(start().parametric((3, "u"), (0, 1)).at(1, "position"), [3, 1])


def test_parametric_from_an_expression():
    curve = Expression("t", [("r", 5), ("x", "r * t"), ("y", "r * t^2"), ("dx", "r"), ("dy", "2 * r * t")])
    p = start().parametric(curve)
    close(end_of(p), [5, 5])
    close(p.at(0.5, "position"), [2.5, 1.25])
    close(p.at(0.5, "gradient"), [5, 5])
    # The section keeps its own copy: the Expression object stays free.
    assert curve(1.0).tolist() == [5, 5, 5, 5, 10]


@pytest.mark.parametrize(
    "position, gradient, error, message",
    [
        (Expression("u", ["u", "0", "1", "0"]), ("1", "0"), TypeError,
         "Argument 'gradient' must be None when 'position' is an Expression."),
        (Expression(["u", "v"], ["u", "0", "1", "0"]), None, TypeError, "Expression has 2 paramteres, 1 expected."),
        (Expression("u", ["u", "0", "1"]), None, TypeError, "Expression has 3 expression, at least 4 are expected."),
        (("u", "0"), None, TypeError, "Argument 'gradient' must be a tuple with size 2."),
        (("u", "0"), ["1", "0"], TypeError, "Argument 'gradient' must be a tuple with size 2."),
        (["u", "0"], ("1", "0"), TypeError, "Argument 'position' must be a tuple with size 2."),
        (("u", "0", "1"), ("1", "0"), TypeError, "Argument 'position' must be a tuple with size 2."),
        ((None, "0"), ("1", "0"), TypeError, r"Unable to evaluate 'position\[0\]' as an expression."),
        (("u", []), ("1", "0"), TypeError, r"Unable to evaluate 'position\[1\]' as an expression."),
        (("u", "0"), (1j, "0"), TypeError, r"Unable to evaluate 'gradient\[0\]' as an expression."),
        (("u", "0"), ("1", "undefined_name"), RuntimeError, "Compilation error"),
        (("u", "0"), ("1", "2 *"), RuntimeError, "Compilation error"),
    ],
)
def test_parametric_errors(position, gradient, error, message):
    p = start()
    with pytest.raises(error, match=message):
        p.parametric(position, gradient)
    assert p.size == 0


def test_parametric_checks_profiles_first():
    with pytest.raises(TypeError, match="Argument 'offset' is not an interpolation specification."):
        start().parametric(5, offset="x")


def test_reinitialising_the_path_during_a_conversion_is_safe():
    class Sneaky:
        def __init__(self, path):
            self.path = path

        def __float__(self):
            self.path.__init__((5, 5), 2)
            return 3.0

    # The builder finishes on the path it started with; the object now holds the new one.
    p = start().segment((10, 0))
    assert p.segment((20, 0), width=Sneaky(p)) is p
    assert p.size == 0 and p.at(0, "width") == 2
    q = start()
    assert q.turn(90, Sneaky(q)) is q
    assert q.size == 0 and q.at(0, "width") == 2
