"""The internal _pack_rectangles function: conversions, methods and messages."""

import numpy as np
import pytest

from veltrix.extension import _pack_rectangles

SQUARES = [(1e-4, 1e-4)] * 4


def test_four_squares():
    result = _pack_rectangles(SQUARES, "bssf", (0, 0), 0, 0, True, False)
    assert [r[0] for r in result] == [0, 1, 2, 3]
    positions = [tuple(r[1]) for r in result]
    assert positions == [(0, 0), (0, 1e-4), (1e-4, 0), (1e-4, 1e-4)]
    for index, position, rotated in result:
        assert type(index) is int
        assert isinstance(position, np.ndarray) and position.dtype == np.float64 and position.shape == (2,)
        assert rotated is False


@pytest.mark.parametrize("method", ["bssf", "blsf", "baf", "bl", "cp"])
@pytest.mark.parametrize("keep_order", [True, False])
def test_methods_place_everything_without_overlap(method, keep_order):
    rng = np.random.default_rng(3)
    sizes = rng.integers(1, 30, size=(25, 2)) * 1e-3
    result = _pack_rectangles(sizes, method, np.array([0, 0]), 1.5, 1.2, keep_order, True)
    assert sorted(r[0] for r in result) == list(range(25))
    boxes = []
    for index, position, rotated in result:
        w, h = sizes[index][::-1] if rotated else sizes[index]
        boxes.append((position[0], position[1], position[0] + w, position[1] + h))
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            assert a[2] <= b[0] + 1e-12 or b[2] <= a[0] + 1e-12 or a[3] <= b[1] + 1e-12 or b[3] <= a[1] + 1e-12


def test_without_rotation_nothing_is_rotated():
    sizes = [(3e-3, 1e-3), (1e-3, 3e-3), (2e-3, 5e-3)]
    for method in ("bssf", "blsf", "baf", "bl", "cp"):
        assert not any(r[2] for r in _pack_rectangles(sizes, method, (0, 0), 0, 0, False, False))


def test_limits_leave_rectangles_out():
    assert _pack_rectangles([(3e-4, 1e-4)], "bl", (2e-4, 2e-4), 0, 0, True, False) == []
    result = _pack_rectangles([(3e-4, 1e-4)], "bl", 2e-4 + 4e-4j, 0, 0, True, True)
    assert len(result) == 1 and result[0][2] is True


def test_argument_count():
    with pytest.raises(RuntimeError, match=r"^Expected 7 positional arguments\.$"):
        _pack_rectangles(SQUARES, "bl", (0, 0), 0, 0, True)
    with pytest.raises(RuntimeError, match=r"^Expected 7 positional arguments\.$"):
        _pack_rectangles(SQUARES, "bl", (0, 0), 0, 0, True, False, 1)


@pytest.mark.parametrize("method", ["BL", "", 3, None, b"bl"])
def test_method_names(method):
    with pytest.raises(TypeError, match=r"^Argument 'method' must be one of 'blsf', 'bssf', 'baf', 'bl', or 'cp'\.$"):
        _pack_rectangles(SQUARES, method, (0, 0), 0, 0, True, False)


def test_sizes_must_be_positive():
    with pytest.raises(RuntimeError, match=r"^Sizes must all be positive for packing\.$"):
        _pack_rectangles([(1e-4, 1e-4), (5e-5, 0)], "baf", (0, 0), 0, 0, True, False)
    assert _pack_rectangles([], "baf", (0, 0), 0, 0, True, False) == []


def test_conversion_errors():
    with pytest.raises(TypeError):
        _pack_rectangles(None, "bl", (0, 0), 0, 0, True, False)
    with pytest.raises(TypeError):
        _pack_rectangles(SQUARES, "bl", None, 0, 0, True, False)
    with pytest.raises(TypeError):
        _pack_rectangles(SQUARES, "bl", (0, 0), "wide", 0, True, False)
    with pytest.raises(TypeError):
        _pack_rectangles(SQUARES, "bl", (0, 0), 0, [], True, False)
    with pytest.raises(OverflowError):
        _pack_rectangles([(1e20, 1)], "bl", (0, 0), 0, 0, True, False)

    class Undecided:
        def __bool__(self):
            raise ValueError("no truth")

    with pytest.raises(ValueError, match="no truth"):
        _pack_rectangles(SQUARES, "bl", (0, 0), 0, 0, Undecided(), False)


def test_hopeless_input_returns():
    # Wider than the limit and not allowed to turn, with a growth factor barely above 1.
    result = _pack_rectangles([(3e-4, 1e-4), (1e-5, 1e-5)], "bssf", (2e-4, 0), 0, 1 + 1e-12, True, False)
    assert [r[0] for r in result] == [1]


@pytest.mark.parametrize("growth", [float("nan"), float("inf"), float("-inf"), -1.0, -1e-300])
def test_growth_factor_must_be_finite_and_non_negative(growth):
    with pytest.raises(ValueError, match=r"^Argument 'growth_factor' must be a finite, non-negative number\.$"):
        _pack_rectangles(SQUARES, "bl", (0, 0), 0, growth, True, False)


# Two thin rectangles never share the first bin, so the bin must grow at least once.
CROSS = [(1e-4, 1e-5), (1e-5, 1e-4)]


@pytest.mark.parametrize("growth", [0, 0.5, 1, 1.5, 1e3, 1e15, 1e300, np.finfo(float).max])
@pytest.mark.parametrize("max_size", [(0, 0), (0, 1e-3), (1e-3, 0)])
@pytest.mark.parametrize("keep_order", [True, False])
def test_any_accepted_growth_places_everything_in_unbounded_bins(growth, max_size, keep_order):
    result = _pack_rectangles(CROSS, "bssf", max_size, 0, growth, keep_order, False)
    assert sorted(r[0] for r in result) == [0, 1]
    (x0, y0), (x1, y1) = (result[0][1], result[1][1]) if result[0][0] == 0 else (result[1][1], result[0][1])
    w0, h0 = CROSS[0]
    w1, h1 = CROSS[1]
    assert x0 + w0 <= x1 + 1e-12 or x1 + w1 <= x0 + 1e-12 or y0 + h0 <= y1 + 1e-12 or y1 + h1 <= y0 + 1e-12
