"""`_manhatan_path`: vertices through turn coordinates or points, end-axis constraints, the
"Skipped point" warning and the argument errors."""

import warnings

import numpy
import pytest

from veltrix import extension


@pytest.mark.parametrize("c1, c2, m1, m2, waypoints, expected", [
    ((0, 0), (10, 5), -1, -1, [], [(0, 0), (10, 0), (10, 5)]),
    ((0, 0), (0, 5), -1, -1, [], [(0, 0), (0, 5)]),
    ((0, 0), (10, 10), 0, -1, [5], [(0, 0), (5, 0), (5, 10), (10, 10)]),
    ((0, 0), (10, 10), 1, 0, [], [(0, 0), (0, 10), (10, 10)]),
    ((0, 0), (10, 10), 7, -3, [], [(0, 0), (0, 10), (10, 10)]),
    (0j, 10 + 10j, 0, -1, [(5, 0), (5, 10)], [(0, 0), (5, 0), (5, 10), (10, 10)]),
    ((0, 0), (10, 10), 0, -1, numpy.array([5.0]), [(0, 0), (5, 0), (5, 10), (10, 10)]),
])
def test_vertices(c1, c2, m1, m2, waypoints, expected):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = extension._manhatan_path(c1, c2, m1, m2, waypoints)
    assert result.dtype == numpy.float64 and result.shape == (len(expected), 2)
    assert numpy.allclose(result, expected, rtol=0, atol=1e-12)


def test_backtracking_point_is_skipped_with_a_warning():
    with pytest.warns(RuntimeWarning) as caught:
        result = extension._manhatan_path((0, 0), (4, 5), 0, -1, [(8, 0), (4, 0)])
    assert [str(w.message) for w in caught] == ["Skipped point (8, 0) from route"]
    assert result.tolist() == [[0, 0], [4, 0], [4, 5]]
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning):
            extension._manhatan_path((0, 0), (4, 5), 0, -1, [(8, 0), (4, 0)])


@pytest.mark.parametrize("args, error, message", [
    (((0, 0), (1, 1), 0, 0), RuntimeError, "Expected 5 arguments."),
    (((0, 0), (1, 1), 0, 0, None), TypeError, "'waypoints' cannot be 'None'."),
    (((0, 0), (1, 1), 0.5, 0, []), TypeError, None),
    (((0, 0), (1, 1), 0, 2**70, []), OverflowError, None),
    ((None, (1, 1), 0, 0, []), TypeError, "'center1' cannot be 'None'."),
    (((0, 0), (float("inf"), 1), 0, 0, []), ValueError, None),
])
def test_argument_errors(args, error, message):
    with pytest.raises(error) as raised:
        extension._manhatan_path(*args)
    if message:
        assert str(raised.value) == message
