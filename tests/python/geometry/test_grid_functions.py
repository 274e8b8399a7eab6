"""Grid snapping functions and _triangulate."""

import numpy as np
import pytest

import veltrix
from veltrix.extension import _triangulate


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: veltrix.snap_to_grid(0.0015), 0.002),
        (lambda: veltrix.snap_to_grid(-0.0015), -0.001),
        (lambda: veltrix.snap_to_grid(0.0014, grid=0.00003), 0.00141),
        (lambda: veltrix.snap_to_grid(-0.00002, grid=0.00003), -0.00003),
        (lambda: veltrix.grid_floor(-0.0001), -0.001),
        (lambda: veltrix.grid_ceil(0.0001), 0.001),
        (lambda: veltrix.grid_floor(0.002, multiple=2), 0.002),
    ],
)
def test_scalar_rounding(call, expected):
    result = call()
    assert isinstance(result, float)
    assert result == pytest.approx(expected, abs=1e-12)


def test_shapes_of_results():
    points = veltrix.snap_to_grid([(0.0014, 0.0026)])
    assert points.shape == (1, 2)
    np.testing.assert_allclose(points, [[0.001, 0.003]], rtol=1e-12)
    numbers = veltrix.snap_to_grid([0.0014, 0.0026])
    assert numbers.shape == (2,)
    assert veltrix.snap_to_grid([]).shape == (0, 2)
    assert veltrix.snap_to_grid([1j * 0.0014]).shape == (1, 2)


@pytest.mark.parametrize(
    "kwargs, message",
    [(dict(grid=0), "'grid' must be greater than 0."), (dict(multiple=0), "'multiple' must be greater than 0.")],
)
def test_argument_errors(kwargs, message):
    with pytest.raises(ValueError, match=message):
        veltrix.snap_to_grid(1.2, **kwargs)


def test_value_errors():
    with pytest.raises(TypeError, match="Argument 'value' must be a scalar, sequence of scalars"):
        veltrix.snap_to_grid("a")
    with pytest.raises((ValueError, OverflowError)):
        veltrix.snap_to_grid(float("nan"))


GRID_FUNCTIONS = [veltrix.snap_to_grid, veltrix.grid_floor, veltrix.grid_ceil]
OUT_OF_RANGE = "Length or coordinate value out of range."
NOT_FINITE = "Lengths and coordinates must be finite numbers."


@pytest.mark.parametrize("function", GRID_FUNCTIONS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("form", [lambda x: x, lambda x: [0.5, x], lambda x: [(0.5, 0.5), (0.5, x)]],
                         ids=["number", "numbers", "points"])
@pytest.mark.parametrize(
    "value, error, message",
    [
        (1e20, OverflowError, OUT_OF_RANGE),
        (-1e20, OverflowError, OUT_OF_RANGE),
        (9.3e13, OverflowError, OUT_OF_RANGE),  # just past 2^63 units
        (float("inf"), ValueError, NOT_FINITE),
        (float("-inf"), ValueError, NOT_FINITE),
        (float("nan"), ValueError, NOT_FINITE),
    ],
)
def test_values_without_a_grid_position_are_refused_alike(function, form, value, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        function(form(value))


@pytest.mark.parametrize("grid", [None, 0.00003, 0.37])
@pytest.mark.parametrize("value", [123456.789, -0.0016, 0.0, 2.5e-6, 1e6 + 1e-4, -7.77777])
def test_floor_and_ceil_bracket_their_value(grid, value):
    units = round((grid or veltrix.config.grid) * 100000)
    below, above = veltrix.grid_floor(value, grid=grid), veltrix.grid_ceil(value, grid=grid)
    assert below <= value <= above
    assert round((above - below) * 100000) in (0, units)
    for result in (below, above):
        assert round(result * 100000) % units == 0


@pytest.mark.parametrize("function", GRID_FUNCTIONS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("value", [9.2e13, -9.2e13])
def test_values_at_the_ends_of_the_range_are_accepted(function, value):
    assert function(value) == pytest.approx(value, rel=1e-12)


def test_triangulate():
    triangles = _triangulate(np.array([(0, 0), (1, 0), (0, 1)]), [3])
    assert triangles.shape == (1, 3, 2)
    square_with_hole = np.array([(0, 0), (4, 0), (4, 4), (0, 4), (1, 1), (1, 3), (3, 3), (3, 1)], dtype=float)
    tris = _triangulate(square_with_hole, [4, 8])
    def triangle_area(t):
        (ax, ay), (bx, by) = t[1] - t[0], t[2] - t[0]
        return abs(ax * by - ay * bx) / 2

    area = sum(triangle_area(t) for t in tris)
    assert area == pytest.approx(12.0)
    with pytest.raises(ValueError, match=r"'vertices' must have shape \(N, 2\)."):
        _triangulate(np.zeros((3, 3)), [3])
    with pytest.raises(ValueError, match="'ring_ends' must be one-dimensional."):
        _triangulate(np.zeros((3, 2)), [[3]])
    with pytest.raises(RuntimeError, match="Each triangulation ring must contain at least 3 vertices."):
        _triangulate(np.array([(0, 0), (1, 0)]), [2])
    with pytest.raises(RuntimeError, match="Ring ends must terminate at the vertex count."):
        _triangulate(np.array([(0, 0), (1, 0), (0, 1)]), [])
