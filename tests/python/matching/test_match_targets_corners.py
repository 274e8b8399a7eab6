"""`_match_resolve_targets` and `_match_corners`: targets with offsets, the count errors, NumPy
arrays as sequences, the corner lists of trombones and staircases, and the argument errors in the
order they are checked."""

import math

import numpy
import pytest

from veltrix import extension


def test_registered_as_internal_functions():
    for name in ("_match_resolve_targets", "_match_corners"):
        function = getattr(extension, name)
        assert function.__doc__ == "Internal use."
        assert function.__text_signature__ == "(*args)"


@pytest.mark.parametrize("lengths, target, offsets, expected", [
    ([10, 12], None, None, (12.0, 12.0)),  # the longest
    ([10, 12], 15, None, (15.0, 15.0)),
    ([10, 12], [15, 16], [1, 2], (14.0, 14.0)),
    ([10, 12], None, [5, 1], (10.0, 14.0)),  # max(length + offset) less each offset
    ([10, 12], 15, numpy.array([1.0, 2.0]), (14.0, 13.0)),
    # An array of one value is a list of one target, not a number.
    ([10, 12], numpy.array([15.0]), None, (15.0, 15.0)),
    ([10], numpy.array([15.0]), None, (15.0,)),
    ([], 5, None, ()),
    ([], None, None, ()),
])
def test_resolve_targets(lengths, target, offsets, expected):
    assert extension._match_resolve_targets(lengths, target, offsets) == pytest.approx(expected)


@pytest.mark.parametrize("args, error, message", [
    (([10, 12], [1, 2, 3], None), ValueError, "^Matching targets must be a single value or one value per net.$"),
    (([10, 12, 13], numpy.array([1.0, 2.0]), None), ValueError,
     "^Matching targets must be a single value or one value per net.$"),
    (([], 5, [1]), ValueError, "^Matching offsets must have one value per net.$"),
    (([10, 12], None, [1]), ValueError, "^Matching offsets must have one value per net.$"),
    ((None, 5, None), TypeError, "^'lengths' cannot be 'None'.$"),
    (([10], "x", None), RuntimeError, r"^Error parsing item 'target\[0\]'.$"),
    (([10], 5), TypeError, None),
])
def test_resolve_targets_errors(args, error, message):
    with pytest.raises(error, match=message):
        extension._match_resolve_targets(*args)


@pytest.mark.parametrize("kind, start, end, position, width, depth, axis, count, gap, expected", [
    ("trombone", (0, 0), (100, 0), 50, 20, 10, 0, 1, 5,
     [(0, 0), (40, 0), (40, 10), (60, 10), (60, 0), (100, 0)]),
    # Two loops of (45 - 5) / 2 wide, 5 apart; a count below 1 is one loop.
    ("trombone", (0, 0), (100, 0), 50, 45, 10, 0, 2, 5,
     [(0, 0), (27.5, 0), (27.5, 10), (47.5, 10), (47.5, 0), (52.5, 0), (52.5, 10), (72.5, 10), (72.5, 0),
      (100, 0)]),
    ("trombone", (0, 0), (100, 0), 50, 20, 10, 0, 0, 5,
     [(0, 0), (40, 0), (40, 10), (60, 10), (60, 0), (100, 0)]),
    # Along y, from a complex point, rising on the other side; count and gap play no part.
    ("staircase", 0j, 100j, 50, 20, -10, 1, 7, 3,
     [(0, 0), (0, 40), (-10, 40), (-10, 50), (-20, 50), (-20, 60), (0, 60), (0, 100)]),
])
def test_corners(kind, start, end, position, width, depth, axis, count, gap, expected):
    corners = extension._match_corners(kind, start, end, position, width, depth, axis, count, gap)
    assert isinstance(corners, tuple) and all(isinstance(p, tuple) for p in corners)
    assert [c for p in corners for c in p] == pytest.approx([float(c) for p in expected for c in p])
    assert len(corners) == len(expected)


CORNER_ARGS = ("trombone", (0, 0), (100, 0), 50, 20, 10, 0, 1, 5)


def corner_args(**changed):
    names = ("kind", "start", "end", "position", "width", "depth", "axis", "count", "gap")
    values = dict(zip(names, CORNER_ARGS))
    values.update(changed)
    return tuple(values[n] for n in names)


@pytest.mark.parametrize("changed, error, message", [
    # The axis is checked before the kind.
    (dict(kind="loop", axis=2), ValueError, "^Argument 'axis' must be 0 or 1.$"),
    (dict(axis=-1), ValueError, "^Argument 'axis' must be 0 or 1.$"),
    (dict(kind="loop"), ValueError, "^Argument 'kind' must be 'trombone' or 'staircase'.$"),
    (dict(start=None), TypeError, None),
    (dict(end=(1, 2, 3)), TypeError, None),
    (dict(depth=math.nan), ValueError, "^Insert corners cannot be placed"),
    (dict(count=10**9), ValueError, "^Insert corners cannot be placed"),
    (dict(end=(1e20, 0)), OverflowError, "^Length or coordinate value out of range.$"),
    (dict(depth=1e18), ValueError, "^Insert corners cannot be placed"),
])
def test_corner_errors(changed, error, message):
    with pytest.raises(error, match=message):
        extension._match_corners(*corner_args(**changed))
