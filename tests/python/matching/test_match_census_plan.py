"""`_match_census_plan`: the bend-count ladder on plain lists, its dictionary, and the integer
sequences it accepts."""

import math

import numpy
import pytest

from veltrix import extension

R = 5.0
ARC = math.pi * R / 2
KEYS = ["handled", "notes", "bend_count", "target", "added_bends"]


def least_insert(bends):
    """The least objective an insert carrying `bends` bends adds: at its least depth, 2R."""
    if bends == 0:
        return 0.0
    if bends == 6:
        return extension._match_insert("staircase", "delta", 2 * R, 1, ARC, R, 1.0)
    return extension._match_insert("trombone", "delta", 2 * R, bends // 4, ARC, R, 1.0)


def census(lengths, counts, tolerance=0.001):
    return extension._match_census_plan(lengths, counts, ARC, R, 1.0, tolerance)


def test_ladder_climbs_until_every_route_takes_an_insert():
    plan = census([100, 100], [2, 6])
    assert list(plan) == KEYS
    target = 100 + least_insert(8) + 0.05
    assert plan["handled"] is True
    assert plan["bend_count"] == 10
    assert plan["added_bends"] == (8, 4)
    assert plan["target"] == pytest.approx(target, rel=1e-15)
    assert plan["notes"] == f"bend_count K=10 T={target:g}"


@pytest.mark.parametrize("lengths, counts, k, added, target", [
    ([42.5], [3], 3, (0,), 42.5),
    ([50, 50, 50], numpy.array([4, 4, 4], dtype=numpy.int32), 4, (0, 0, 0), 50.0),
    ([30, 0], (0, 2), 6, (6, 4), max(30 + least_insert(6), least_insert(4)) + 0.05),
    (numpy.array([1.0, 2.0]), numpy.array([True, True]), 1, (0, 0), 2.0),
])
def test_handled_groups(lengths, counts, k, added, target):
    plan = census(lengths, counts, tolerance=1.5)
    assert plan["handled"] is True
    assert (plan["bend_count"], plan["added_bends"]) == (k, added)
    assert plan["target"] == pytest.approx(target, rel=1e-15)
    assert plan["notes"] == f"bend_count K={k} T={plan['target']:g}"


def test_target_is_printed_with_six_significant_digits():
    assert census([123.456789], [0])["notes"] == "bend_count K=0 T=123.457"


@pytest.mark.parametrize("lengths, counts, notes", [
    ([], [], "bend_count: empty group"),
    ([10, 11], [3, 4], "bend_count: mixed 90-parity group needs 45-degree movers (S-jog/wedge/corner-cut)"),
    ([10, 10, 10], [0, 2, 12], "bend_count: no representable K ladder rung"),
    ([10, 10], [2**63 - 1, 2**63 - 3], "bend_count: no representable K ladder rung"),
])
def test_refusals_are_notes(lengths, counts, notes):
    assert census(lengths, counts) == {
        "handled": False, "notes": notes, "bend_count": 0, "target": 0.0, "added_bends": ()}


@pytest.mark.parametrize("lengths, counts, error, message", [
    ([10, 11], [2], ValueError, "'lengths' and 'bend_counts' must have the same size."),
    (None, [2], TypeError, "'lengths' cannot be 'None'."),
    ([10], None, TypeError, "'bend_counts' cannot be 'None'."),
    ([10], 4, TypeError, "'bend_counts' must be a sequence of numbers."),
    # A float array is not cast: its items are read one by one, and a float is no integer.
    ([10], numpy.array([2.0]), RuntimeError, "Error parsing item 'bend_counts[0]'."),
    ([10, 11], [2, 4.0], RuntimeError, "Error parsing item 'bend_counts[1]'."),
    ([10], [2**64], RuntimeError, "Error parsing item 'bend_counts[0]'."),
    ([10], [numpy.array([2])], RuntimeError, "Cannot convert array 'bend_counts[0]' to number."),
    ([10], ["2"], RuntimeError, "Error parsing item 'bend_counts[0]'."),
])
def test_argument_errors(lengths, counts, error, message):
    with pytest.raises(error) as caught:
        census(lengths, counts)
    assert str(caught.value) == message


def test_integer_items_with_index_are_accepted():
    plan = census([10, 10], [numpy.int64(4), numpy.uint8(4)])
    assert plan["bend_count"] == 4
    # An unsigned array NumPy will not cast safely is read item by item.
    assert census([10], numpy.array([2], dtype=numpy.uint64))["bend_count"] == 2


def test_argument_count_and_docstring():
    with pytest.raises(TypeError):
        extension._match_census_plan([10], [2], ARC, R, 1.0)
    assert extension._match_census_plan.__doc__ == "Internal use."
