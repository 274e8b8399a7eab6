"""Standard and grating cell functions: argument conversion, defaults, results and messages."""

import inspect
import math

import numpy
import pytest

import veltrix
from veltrix import Circle, Expression, Polygon, Rectangle


def heights(structures):
    return [round(s.y_max - s.y_min, 5) for s in structures]


def centers(structures):
    return numpy.array([s.center for s in structures])


def x_mids(structures):
    return [round(s.x_mid, 5) for s in structures]


# --- cross and linear_taper -------------------------------------------------------------------------


def test_cross_spans_its_arms():
    cross = veltrix.cross(10, 2)
    assert isinstance(cross, Polygon)
    assert len(cross.vertices) == 12
    assert cross.bounds()[0].tolist() == [-10, -10]
    assert cross.bounds()[1].tolist() == [10, 10]
    assert cross.area() == pytest.approx(2 * 20 * 2 - 2 * 2)
    assert veltrix.cross(arm_width=2, arm_length=10).vertices.tolist() == cross.vertices.tolist()


@pytest.mark.parametrize("args", [(1, 2), (10, 0), (-10, 2), (10, 0.00001)])
def test_cross_without_polygon_is_none(args):
    assert veltrix.cross(*args) is None


def test_linear_taper_widths():
    assert veltrix.linear_taper(10, 0.5).vertices.tolist() == [[0, -0.25], [10, -0.25], [10, 0.25], [0, 0.25]]
    assert veltrix.linear_taper(10, (0.5, 2)).vertices.tolist() == [[0, -0.25], [10, -1], [10, 1], [0, 0.25]]
    assert veltrix.linear_taper(10, numpy.array([0, 2])).vertices.tolist() == [[0, 0], [10, -1], [10, 1]]
    assert veltrix.linear_taper(0, 1) is None
    assert veltrix.linear_taper(10, 0) is None


@pytest.mark.parametrize(
    "widths, error, message",
    [
        (None, TypeError, "'widths' cannot be 'None'."),
        ((1, 2, 3), TypeError, "'widths' must be a sequence of 2 numbers."),
        ("ab", RuntimeError, r"Error parsing item 'widths\[0\]'."),
        (float("nan"), ValueError, "Lengths and coordinates must be finite numbers."),
        (1e20, OverflowError, "Length or coordinate value out of range."),
    ],
)
def test_linear_taper_width_errors(widths, error, message):
    with pytest.raises(error, match=message):
        veltrix.linear_taper(10, widths)


# --- mmi ------------------------------------------------------------------------------------------


def test_mmi_ports_by_side():
    parts = veltrix.mmi(10, 3, 2, 1, 0.5)
    assert all(isinstance(p, Rectangle) for p in parts)
    expected = [[0, 0], [-5.5, -0.75], [-5.5, 0.75], [5.5, -0.75], [5.5, 0.75]]
    assert centers(parts) == pytest.approx(numpy.array(expected))
    assert parts[1].size.tolist() == pytest.approx([1, 0.5])
    one_by_two = veltrix.mmi(10, 3, (1, 2), 1, 0.5)
    assert centers(one_by_two[1:]) == pytest.approx(numpy.array([[-5.5, 0], [5.5, -0.75], [5.5, 0.75]]))
    spaced = veltrix.mmi(10, 3, numpy.array([2, 2]), (1, 2), 0.5, port_separation=(1, 2))
    assert centers(spaced[1:]) == pytest.approx(numpy.array([[-5.5, -0.5], [-5.5, 0.5], [6, -1], [6, 1]]))


def test_mmi_tapered_ports_are_polygons():
    parts = veltrix.mmi(10, 3, 1, 1, 0.5, tapered_width=1)
    assert isinstance(parts[0], Rectangle)
    left, right = parts[1:]
    assert isinstance(left, Polygon) and isinstance(right, Polygon)
    assert left.vertices == pytest.approx(numpy.array([[-6, -0.25], [-5, -0.5], [-5, 0.5], [-6, 0.25]]))
    assert right.vertices == pytest.approx(numpy.array([[6, 0.25], [5, 0.5], [5, -0.5], [6, -0.25]]))
    no_body = veltrix.mmi(0, 3, 1, 1, 0.5)
    assert centers(no_body) == pytest.approx(numpy.array([[-0.5, 0], [0.5, 0]]))
    assert len(veltrix.mmi(10, 3, 0, 1, 0.5)) == 1


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"num_ports": 2.5}, RuntimeError, "Unable to get value from 'num_ports'."),
        ({"num_ports": None}, TypeError, "'num_ports' cannot be 'None'."),
        ({"num_ports": (1, 2, 3)}, TypeError, "'num_ports' must be a sequence of 2 numbers."),
        ({"num_ports": (1, 1.5)}, RuntimeError, r"Error parsing item 'num_ports\[1\]'."),
        ({"port_length": None}, TypeError, "'port_length' cannot be 'None'."),
        ({"port_width": "x"}, TypeError, "'port_width' must be a sequence of 2 numbers."),
        ({"tapered_width": (1,)}, TypeError, "'tapered_width' must be a sequence of 2 numbers."),
        ({"port_separation": [1, "a"]}, RuntimeError, r"Error parsing item 'port_separation\[1\]'."),
        ({"port_length": math.inf}, ValueError, "Lengths and coordinates must be finite numbers."),
        # Every argument is read before any is converted.
        ({"port_length": 1e20, "port_width": None}, TypeError, "'port_width' cannot be 'None'."),
        ({"length": math.nan, "port_length": 1e20}, ValueError, "Lengths and coordinates must be finite numbers."),
    ],
)
def test_mmi_argument_errors(kwargs, error, message):
    arguments = {"length": 10, "width": 3, "num_ports": 2, "port_length": 1, "port_width": 0.5}
    arguments.update(kwargs)
    with pytest.raises(error, match=message):
        veltrix.mmi(**arguments)


def test_cells_beyond_the_coordinate_range_raise():
    with pytest.raises(RuntimeError, match="Cell geometry lies beyond the integer coordinate range."):
        veltrix.mmi(9e13, 3, 4, 1, 0.5, port_separation=9e13)
    with pytest.raises(RuntimeError, match="Cell geometry lies beyond the integer coordinate range."):
        veltrix.ruler(1e13, 1, 0.2)


RANGE_MESSAGE = r"^Cell geometry lies beyond the integer coordinate range\.$"
COUNT_MESSAGE = r"^Cell would have more than 1048576 elements\.$"


@pytest.mark.parametrize(
    "function, args, kwargs, message",
    [
        # 2^62 periods of 0.6 µm end far beyond the integer range.
        ("grating", (0.6, 2**62, 5), {}, RANGE_MESSAGE),
        # Ports closer than one unit stand on one another: in range, but 2^63 of them.
        ("mmi", (10, 4, 2**62, 2, 0.5), {}, COUNT_MESSAGE),
        ("ruler", (1, 1, 0.2, 2**31 - 1), {}, COUNT_MESSAGE),
        ("vernier_scale", (1, 1, 0.2, 2**31 - 1), {}, COUNT_MESSAGE),
        # Teeth 17 to 16666683: a ten-metre grating.
        ("focused_grating", (1.55, 0.6, 0.2, 10, 1e7), {"width": 10}, COUNT_MESSAGE),
        ("grating", (1e-5, 2**20 + 1, 5), {"fill_factor": 0}, COUNT_MESSAGE),
        ("ruler", (1e13, 1, 0.2, 2**20 + 1), {}, RANGE_MESSAGE),
    ],
)
def test_cells_refuse_counts_before_making_anything(function, args, kwargs, message):
    with pytest.raises(RuntimeError, match=message):
        getattr(veltrix, function)(*args, **kwargs)


def test_cells_at_the_element_bound_are_made():
    # Without teeth or marker classes nothing is allocated, however many periods or markers.
    assert veltrix.grating(1e-5, 2**20, 5, fill_factor=0) == []
    assert veltrix.ruler(1, 0, 0.2, 2**20) == []
    assert len(veltrix.grating(1e-5, 2**20, 5, taper_length=1, fill_factor=0)) == 1


# --- ruler and vernier_scale ----------------------------------------------------------------------------


def test_ruler_defaults():
    marks = veltrix.ruler(1, 2, 0.2)
    assert len(marks) == 11
    assert all(isinstance(m, Rectangle) for m in marks)
    assert heights(marks) == [4, 2, 2, 2, 2, 3, 2, 2, 2, 2, 4]
    assert x_mids(marks) == list(range(11))
    assert heights(veltrix.ruler(1, 2, 0.2, medium_marker_length=2.5))[5] == 2.5
    assert heights(veltrix.ruler(1, 2, 0.2, medium_marker_steps=0))[5] == 2
    assert veltrix.ruler(1, 2, 0) == []
    assert veltrix.ruler(1, 2, 0.2, num_markers=0) == []


def test_ruler_triangular_markers():
    marks = veltrix.ruler(1, 2, 0.2, num_markers=3, triangular_marker=True)
    assert all(isinstance(m, Polygon) for m in marks)
    assert marks[1].vertices.tolist() == [[1, 0], [1.1, 2], [0.9, 2]]


@pytest.mark.parametrize(
    "args, error",
    [((1, 2, 0.2, 2**31), OverflowError), ((1, 2, 0.2, 1.5), TypeError), ((1, "2", 0.2), TypeError)],
)
def test_ruler_parser_errors(args, error):
    with pytest.raises(error):
        veltrix.ruler(*args)


def test_vernier_scale_pitches():
    main, secondary = veltrix.vernier_scale(1, 2, 0.2)
    assert len(main) == len(secondary) == 11
    assert x_mids(main) == list(range(11))
    assert x_mids(secondary) == [round(0.9 * i, 5) for i in range(11)]
    assert all(m.y_min == 0 for m in main)
    assert all(s.y_max == 0 for s in secondary)
    _, gapped = veltrix.vernier_scale(1, 2, 0.2, divider=4, gap=1, triangular_marker=True)
    assert all(isinstance(s, Polygon) for s in gapped)
    assert gapped[0].vertices.tolist() == [[0, -0.5], [-0.1, -2.5], [0.1, -2.5]]
    assert veltrix.vernier_scale(1, 2, 0.2, divider=1) == ([], [])


# --- grating and apodized_grating ----------------------------------------------------------------------


def tooth_widths(teeth):
    return [round(t.size[0], 5) for t in teeth]


def test_grating_fill_factor_forms():
    teeth = veltrix.grating(0.6, 20, 10)
    assert len(teeth) == 20
    assert tooth_widths(teeth) == [0.3] * 20
    assert [round(t.x_max, 5) for t in teeth] == [round(0.6 * (k + 1), 5) for k in range(20)]
    varying = veltrix.grating(0.6, 5, 10, fill_factor="0.3 + 0.4 * u")
    assert tooth_widths(varying) == [round(0.6 * (0.3 + 0.1 * k), 5) for k in range(5)]
    expression = Expression("x", [("a", 0.5), ("ff", "a * (1 - x)")])
    assert tooth_widths(veltrix.grating(1, 3, 10, fill_factor=expression)) == [0.5, 0.25]
    assert tooth_widths(veltrix.grating(1, 3, 10, 0.25)) == [0.25] * 3
    tapered = veltrix.grating(1, 2, 10, taper_length=5, taper_width=1)
    assert isinstance(tapered[0], Polygon)
    assert [round(t.x_max, 5) for t in tapered[1:]] == [6, 7]
    assert veltrix.grating(1, 2, 0) == []


@pytest.mark.parametrize(
    "fill_factor, error, message",
    [
        (None, TypeError, "'fill_factor' cannot be 'None'."),
        ("0.3 +", RuntimeError, "Compilation error near position"),
        (Expression(["u", "v"], ["u + v"]), RuntimeError, "Expression 'fill_factor' must have a single parameter."),
        ("u / 0", RuntimeError, "Fill factor must evaluate to a finite number."),
        (1e30, RuntimeError, "Cell geometry lies beyond the integer coordinate range."),
        ([0.5], TypeError, None),
    ],
)
def test_grating_fill_factor_errors(fill_factor, error, message):
    with pytest.raises(error, match=message):
        veltrix.grating(0.6, 3, 10, fill_factor=fill_factor)


def test_apodized_grating_extends_the_shorter_list():
    teeth = veltrix.apodized_grating([0.2, 0.3], [0.4], 10)
    assert tooth_widths(teeth) == [0.4, 0.4]
    assert x_mids(teeth) == [0.4, 1.1]
    assert [t.size[1] for t in teeth] == [10, 10]
    single = veltrix.apodized_grating(0.2, numpy.array([0.4, 0.2]), 10, 1, 0.5)
    assert isinstance(single[0], Polygon)
    assert x_mids(single[1:]) == [1.4, 1.9]


@pytest.mark.parametrize(
    "gaps, widths, error, message",
    [
        ([], [0.4], RuntimeError, "Length of teeth spacings must be > 0."),
        ([], [], RuntimeError, "Length of teeth spacings must be > 0."),
        ([0.2], [], RuntimeError, "Length of teeth widths must be > 0."),
        (None, [0.4], TypeError, "'teeth_gaps' cannot be 'None'."),
        ([0.2], {}, TypeError, "'teeth_widths' must be a sequence of numbers."),
        ([0.2, 1j], [0.4], RuntimeError, r"Expected real values. 'teeth_gaps\[1\]' is complex."),
        ([0.2], [math.nan], ValueError, "Lengths and coordinates must be finite numbers."),
    ],
)
def test_apodized_grating_errors(gaps, widths, error, message):
    with pytest.raises(error, match=message):
        veltrix.apodized_grating(gaps, widths, 10)


# --- focused gratings ------------------------------------------------------------------------------


def test_focused_grating_teeth_and_taper():
    teeth = veltrix.focused_grating(1.55, 0.6, 0.1, 20, 15, angle=30)
    first, last = round(20 / 0.6), round(35 / 0.6)
    assert len(teeth) == last - first + 1
    assert all(isinstance(t, Circle) for t in teeth)
    assert all(t.sector.tolist() == [-15, 15] for t in teeth)
    # Each tooth is one pitch further out; fill 0.5 makes it half a pitch wide.
    radii = [t.radius[0] for t in teeth]
    steps = [b - a for a, b in zip(radii, radii[1:])]
    assert max(steps) - min(steps) < 3e-5
    with_taper = veltrix.focused_grating(1.55, 0.6, 0.1, 20, 15, width=10, input_width=0.5)
    assert isinstance(with_taper[0], Polygon)
    assert len(with_taper) == len(teeth) + 1
    at_focus = veltrix.focused_grating(1.55, 0.6, 0.1, 0, 1.2, width=10, input_width=0.5)
    assert all(isinstance(t, Circle) for t in at_focus)
    ramp = veltrix.focused_grating(1.55, 0.6, 0.1, 20, 15, angle=30, fill_factor="u")
    assert ramp[0].radius.tolist() == ramp[0].inner_radius.tolist()


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((1.55, 0.6, 0.1, 20, 15), {}, ValueError, "One of 'width' and 'angle' must be defined."),
        ((1.55, 0.6, 0.1, 20, 15), {"width": 1, "angle": 3}, ValueError, "Only one of 'width' and 'angle' can be"),
        ((0, 0, 0.1, 20, 15), {"width": 1}, RuntimeError, "'wavelength' must be positive."),
        ((1.55, 0.6, 0.1, -20, 15), {"width": 1}, RuntimeError, "'focal_length' must be non-negative."),
        ((1.55, 0.6, 0.1, 20, -1), {"width": 1}, RuntimeError, "'grating_length' must be non-negative."),
        ((1.55, 0.6, 0.1, 20, 15), {"angle": -1}, RuntimeError, "'width' and 'angle' must be positive."),
        ((1.55, 0.6, 0.1, 20, 15), {"width": 1, "input_width": -1}, RuntimeError, "'input_width' must be non-"),
        ((1.55, 0.6, 0.1, 20, 15), {"width": "a"}, TypeError, None),
        ((1.55, 0.6, 0.1, 20, 15), {"width": 1, "fill_factor": None}, TypeError, "'fill_factor' cannot be 'None'."),
        ((1.55, 0.6, -3, 20, 15), {"width": 1}, RuntimeError, "'n_sin' must be smaller in magnitude than the"),
        ((1.55, 0.6, math.nan, 20, 15), {"width": 1}, RuntimeError, "Focused grating arguments must be finite"),
        ((1.55, 0.6, 0.1, 20, math.inf), {"width": 1}, RuntimeError, "Focused grating arguments must be finite"),
        ((1.55, 0.6, 0.1, 1e15, 1), {"width": 1}, RuntimeError, "Cell geometry lies beyond the integer coordinate"),
    ],
)
def test_focused_grating_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        veltrix.focused_grating(*args, **kwargs)


def test_apodized_focused_grating_repeats_short_lists():
    teeth = veltrix.apodized_focused_grating([0.3], [0.3, 0.4], [2.8], 0.1, 20, angle=30)
    assert len(teeth) == 2
    q = 0.1 / 2.8
    # Inner edges on the axis at 20 and 20 + 0.3 + 0.3; outer edges 0.3 and 0.4 further.
    assert [round(t.inner_radius[0] * (1 + q), 4) for t in teeth] == [20, 20.6]
    assert [round(t.radius[0] * (1 + q), 4) for t in teeth] == [20.3, 21]
    tapered = veltrix.apodized_focused_grating(0.3, 0.3, 2.8, 0.1, 0, width=5, input_width=0)
    assert isinstance(tapered[0], Polygon) and isinstance(tapered[1], Circle)


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (([], [], [], 0.1, 20), {"angle": 3}, RuntimeError, "Length of teeth spacings must be > 0."),
        (([0.3], [], [], 0.1, 20), {"angle": 3}, RuntimeError, "Length of teeth widths must be > 0."),
        (([0.3], [0.3], [], 0.1, 20), {"angle": 3}, RuntimeError, "Length of n_eff must be > 0."),
        (([0.3], [0.3], [2.8], 0.1, 20), {}, ValueError, "One of 'width' and 'angle' must be defined."),
        ((None, None, [2.8], 0.1, 20), {"angle": 3}, TypeError, "'teeth_widths' cannot be 'None'."),
        (([0.3], [0.3], [2.8, 0], 0.1, -1), {"angle": 3}, RuntimeError, "'n_eff' must be a positive value."),
        (([0.3], [0.3], [2.8], 0.1, -1), {"angle": 3}, RuntimeError, "'focal_length' must be non-negative."),
        (([0.3], [0.3], [2.8], 0.1, 20), {"angle": 3, "input_width": -1}, RuntimeError, "'input_width' must be"),
        (([0.3], [0.3], [2.8], 3.0, 20), {"angle": 3}, RuntimeError, "'n_sin' must be smaller in magnitude"),
        (([math.inf], [0.3], [2.8], 0.1, 20), {"angle": 3}, RuntimeError, "Focused grating arguments must be finite"),
    ],
)
def test_apodized_focused_grating_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        veltrix.apodized_focused_grating(*args, **kwargs)


# --- signatures -----------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, parameters",
    [
        ("cross", "arm_length, arm_width"),
        ("linear_taper", "length, widths"),
        ("mmi", "length, width, num_ports, port_length, port_width, tapered_width=None, port_separation=None"),
        ("grating", "period, num_periods, width, fill_factor=0.5, taper_length=0, taper_width=0"),
        ("vernier_scale", "unit, marker_length, marker_width, divider=10, gap=0, triangular_marker=False"),
        (
            "focused_grating",
            "wavelength, period, n_sin, focal_length, length, width=None, angle=None, input_width=None, "
            "fill_factor=0.5",
        ),
    ],
)
def test_signatures(name, parameters):
    function = getattr(veltrix, name)
    assert str(inspect.signature(function)) == f"({parameters})"
    with pytest.raises(TypeError, match=name):
        function()
