"""`_match_ride_bus`: fan recognition from (source, goal) pairs, the plan against the arm
objective and the configured grid, its dictionary, and its argument errors."""

import math

import pytest

from veltrix import config, extension

R = 5.0
ARC = math.pi * R / 2
KEYS = ["handled", "notes", "target", "axis", "source", "goal", "source_levels", "goal_levels", "rides",
        "source_risers", "goal_risers"]
RISING = [((0, 0), (500, 5)), ((0, 10), (500, 15)), ((0, 20), (500, 25))]


@pytest.fixture
def grid():
    saved = config.grid
    yield
    config.grid = saved


def arm_objective(plan, k, index_x, index_y, bend_length):
    wa, wt = (index_x, index_y) if plan["axis"] == 0 else (index_y, index_x)
    ride = plan["rides"][k]
    transverse = abs(ride - plan["source_levels"][k]) + abs(ride - plan["goal_levels"][k])
    return (plan["goal"] - plan["source"]) * wa + transverse * wt + 4 * (bend_length - 2 * index_x * R)


def expected_target(t0, grid_um, levels, excess, axial):
    """The first of the 16 eighth-grid nudges of `t0` whose worst snapping error of the rides is
    least, for unit weights, rising nets and no base values."""
    best, best_error = 0.0, None
    for i in range(16):
        offset = i * grid_um * 0.125
        rides = [(s + g + (t0 + offset - excess - axial)) / 2 for s, g in levels]
        # The nearest grid multiple, halves away from zero.
        error = max(abs(math.copysign(math.floor(abs(r / grid_um) + 0.5), r) * grid_um - r) * 2 for r in rides)
        if best_error is None or error < best_error:
            best, best_error = offset, error
    return t0 + best


@pytest.mark.parametrize("grid_um", [0.001, 0.01, 0.25])
def test_rising_fan_reaches_one_target_aligned_to_the_configured_grid(grid, grid_um):
    config.grid = grid_um
    plan = extension._match_ride_bus(RISING, 0.0, 5.0, ARC, R)
    assert list(plan) == KEYS
    assert plan["handled"] is True and plan["notes"] == ""
    assert (plan["axis"], plan["source"], plan["goal"]) == (0, 0.0, 500.0)
    assert plan["source_levels"] == (0.0, 10.0, 20.0) and plan["goal_levels"] == (5.0, 15.0, 25.0)
    for key in ("rides", "source_risers", "goal_risers"):
        assert isinstance(plan[key], tuple) and len(plan[key]) == 3
    for k in range(3):
        assert arm_objective(plan, k, 1.0, 1.0, ARC) == pytest.approx(plan["target"], abs=1e-9)

    # The widest detour is the lowest net's: a bus at 25 + 5 + 1 over both of its ends.
    excess = 4 * (ARC - 2 * R)
    t0 = 500 + (2 * 31 - 5) + excess + 0.05
    levels = ((0, 5), (10, 15), (20, 25))
    assert plan["target"] == pytest.approx(expected_target(t0, grid_um, levels, excess, 500), abs=1e-9)
    # The highest ride takes the outermost risers.
    assert plan["source_risers"] == pytest.approx((R + 2 + 2 * 6.5, R + 2 + 6.5, R + 2))
    assert plan["goal_risers"] == pytest.approx((500 - R - 2 - 2 * 6.5, 500 - R - 2 - 6.5, 500 - R - 2))


def test_fan_along_y_with_weights_and_points_in_every_form():
    nets = [(3 + 10j, (5, 300)), ([6, 10], 8 + 300j), ((9, 10.0000001), (11, 300))]
    plan = extension._match_ride_bus(nets, 0.0, 2.0, ARC, R, 1.5)
    assert (plan["axis"], plan["source"], plan["goal"]) == (1, 10.0, 300.0)
    assert plan["source_levels"] == (3.0, 6.0, 9.0)
    for k in range(3):
        assert arm_objective(plan, k, 1.5, 1.5, ARC) == pytest.approx(plan["target"], abs=1e-9)


def test_refused_plans_keep_their_keys():
    # Too short for three pairs of risers: the target is still reported.
    plan = extension._match_ride_bus([((0, 0), (20, 5)), ((0, 10), (20, 15)), ((0, 20), (20, 25))], 0.0, 5.0, ARC, R)
    assert list(plan) == KEYS
    assert plan["handled"] is False
    assert plan["notes"] == "ride_bus: x budget exhausted (riser blocks overlap)"
    assert plan["target"] > 0
    assert plan["rides"] == plan["source_risers"] == plan["goal_risers"] == ()


def test_requested_target_wins_when_larger():
    plan = extension._match_ride_bus(RISING, 900.0, 0.0, ARC, R)
    assert 900.05 <= plan["target"] <= 900.05 + 15 / 8 * config.grid + 1e-9


@pytest.mark.parametrize("nets", [
    [],
    RISING[:2],
    [((500, 0), (0, 5)), ((500, 10), (0, 15)), ((500, 20), (0, 25))],  # goals before sources
    [((0, 0), (500, 5)), ((0, 10), (500, 25)), ((0, 20), (500, 15))],  # the nets cross
    [((0, 0), (500, 5)), ((0, 0), (500, 15)), ((0, 20), (500, 25))],  # two sources on one level
])
def test_nets_that_are_no_fan_give_none(nets):
    assert extension._match_ride_bus(nets, 0.0, 5.0, ARC, R) is None


@pytest.mark.parametrize("nets, error, message", [
    (5, TypeError, "'nets' must be a sequence."),
    (None, TypeError, "'nets' must be a sequence."),
    ([[(0, 0), (500, 5)]], TypeError, "'nets[0]' must be a tuple (source, goal)."),
    ([RISING[0], [(0, 10), (500, 15)]], TypeError, "'nets[1]' must be a tuple (source, goal)."),
    ([((0, 0), None)], TypeError, "'goal' cannot be 'None'."),
    ([((0, 0), (500, float("inf")))], ValueError, "Lengths and coordinates must be finite numbers."),
])
def test_argument_errors(nets, error, message):
    with pytest.raises(error) as caught:
        extension._match_ride_bus(nets, 0.0, 5.0, ARC, R)
    assert str(caught.value) == message


@pytest.mark.parametrize("args", [
    ([((0, 0),)], 0.0, 5.0, ARC, R),
    ([((0, 0), (1, 1), (2, 2))], 0.0, 5.0, ARC, R),
    (RISING, 0.0, 5.0, ARC),
    (RISING, "0", 5.0, ARC, R),
])
def test_argument_shapes(args):
    with pytest.raises(TypeError):
        extension._match_ride_bus(*args)
    assert extension._match_ride_bus.__doc__ == "Internal use."
