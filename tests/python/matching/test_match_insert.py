"""`_match_insert`: the trombone and staircase formulas in both directions, and its argument errors."""

import math

import pytest

from veltrix import extension

R = 5.0
ARC = math.pi * R / 2  # a quarter circle of radius R


def excess(bend_length, radius, index):
    return bend_length - radius * 2 * index


@pytest.mark.parametrize("kind, count, bend_length, index", [
    ("trombone", 1, ARC, 1.0),
    ("trombone", 3, ARC, 1.0),
    ("trombone", 0, ARC, 2.5),
    ("trombone", -4, 9.0, 1.5),
    ("staircase", 1, ARC, 1.0),
    ("staircase", 7, 9.0, 2.0),
])
def test_delta_and_depth_follow_the_formulas_and_invert_each_other(kind, count, bend_length, index):
    e = excess(bend_length, R, index)
    n = max(count, 1)
    for depth in (10.0, -10.0, 37.25):
        if kind == "trombone":
            expected = 2 * n * index * abs(depth) + 4 * n * e
        else:
            expected = 4 * index * abs(depth) + 6 * e
        delta = extension._match_insert(kind, "delta", depth, count, bend_length, R, index)
        assert delta == pytest.approx(expected, rel=1e-14, abs=1e-12)
        assert extension._match_insert(kind, "depth", delta, count, bend_length, R, index) == pytest.approx(
            max(abs(depth), 2 * R), rel=1e-12)


def test_worked_values():
    assert extension._match_insert("trombone", "delta", 10, 1, ARC, R, 1) == pytest.approx(20 + 4 * (ARC - 2 * R))
    # No length to add still needs the least loop: two radii deep.
    assert extension._match_insert("trombone", "depth", 0, 1, ARC, R, 1) == 2 * R
    assert extension._match_insert("staircase", "depth", -50, 1, ARC, R, 1) == 2 * R


@pytest.mark.parametrize("args, error, message", [
    (("meander", "delta", 1, 1, ARC, R, 1), ValueError, "Argument 'kind' must be 'trombone' or 'staircase'."),
    # The kind is tested first.
    (("meander", "height", 1, 1, ARC, R, 1), ValueError, "Argument 'kind' must be 'trombone' or 'staircase'."),
    (("trombone", "height", 1, 1, ARC, R, 1), ValueError, "Argument 'quantity' must be 'depth' or 'delta'."),
    (("staircase", "", 1, 1, ARC, R, 1), ValueError, "Argument 'quantity' must be 'depth' or 'delta'."),
])
def test_kind_and_quantity_errors(args, error, message):
    with pytest.raises(error) as caught:
        extension._match_insert(*args)
    assert str(caught.value) == message


@pytest.mark.parametrize("args", [
    ("trombone", "delta", 1, 1, ARC, R),
    ("trombone", "delta", "1", 1, ARC, R, 1),
    ("trombone", "delta", 1, 1.5, ARC, R, 1),
    (None, "delta", 1, 1, ARC, R, 1),
])
def test_argument_types(args):
    with pytest.raises(TypeError):
        extension._match_insert(*args)


def test_docstring():
    assert extension._match_insert.__doc__ == "Internal use."
    assert extension._match_insert.__text_signature__ == "(*args)"
