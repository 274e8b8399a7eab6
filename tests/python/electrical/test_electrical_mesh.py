"""`_electrical_mesh`: the leaf cells over a component's metal, the routing rules argument, the
target points, and the errors of arguments and of the mesh."""

import math

import pytest

import veltrix
from veltrix import extension
from limited_child import GIB, run_limited

METAL = (5, 0)


@pytest.fixture
def technology():
    return veltrix.basic_technology()


def component_with(technology, *rectangles, layer=METAL):
    component = veltrix.Component("metal", technology)
    for corners in rectangles:
        component.add(layer, veltrix.Rectangle(*corners))
    return component


def square_of(cells):
    x0 = min(c["bounds"][0][0] for c in cells)
    y0 = min(c["bounds"][0][1] for c in cells)
    x1 = max(c["bounds"][1][0] for c in cells)
    y1 = max(c["bounds"][1][1] for c in cells)
    return x0, y0, x1, y1


def assert_tiles_a_square(cells):
    x0, y0, x1, y1 = square_of(cells)
    assert x1 - x0 == pytest.approx(y1 - y0, abs=1e-9)
    area = sum((c["bounds"][1][0] - c["bounds"][0][0]) * (c["bounds"][1][1] - c["bounds"][0][1]) for c in cells)
    assert area == pytest.approx((x1 - x0) * (y1 - y0), rel=1e-12)


def contains(cell, point):
    (x0, y0), (x1, y1) = cell["bounds"]
    return x0 <= point[0] <= x1 and y0 <= point[1] <= y1


def test_registered_as_internal():
    assert extension._electrical_mesh.__doc__ == "Internal use."
    assert extension._electrical_mesh.__text_signature__ == "(*args)"


def test_targets_alone_span_the_area_and_flag_their_cells(technology):
    targets = [(0, 0), 10 + 5j]
    cells = extension._electrical_mesh(veltrix.Component("empty", technology), [(METAL, 1.0, 1.0)], targets, 2)
    assert all(set(c) == {"bounds", "depth", "target"} for c in cells)
    assert all(isinstance(c["depth"], int) and isinstance(c["target"], bool) for c in cells)
    assert all(isinstance(v, float) for c in cells for corner in c["bounds"] for v in corner)
    assert_tiles_a_square(cells)
    x0, y0, x1, y1 = square_of(cells)
    assert x1 - x0 >= 10
    assert ((x0 + x1) / 2, (y0 + y1) / 2) == pytest.approx((5, 2.5), abs=1e-5)
    points = [(0, 0), (10, 5)]
    for cell in cells:
        assert cell["target"] == any(contains(cell, p) for p in points)
    # Target cells refine until narrower than twice the pitch (2 um); away from them cells stay coarse.
    sides = {c["target"]: [] for c in cells}
    for cell in cells:
        sides[cell["target"]].append(cell["bounds"][1][0] - cell["bounds"][0][0])
    assert max(sides[True]) < 4 <= max(sides[False])


def test_obstacles_refine_to_the_depth_through_references(technology):
    child = component_with(technology, ((10, 10), (12, 12)))
    parent = veltrix.Component("parent", technology)
    parent.add_reference(child)
    parent.add((1, 0), veltrix.Rectangle((0, 0), (40, 40)))  # not a routing layer here
    flat = component_with(technology, ((10, 10), (12, 12)))
    flat.add((1, 0), veltrix.Rectangle((0, 0), (40, 40)))
    by_name = extension._electrical_mesh(parent, [("METAL", 0.5, 0.25)], [], 3)
    assert by_name == extension._electrical_mesh(flat, [(METAL, 0.5, 0.25)], [], 3)
    assert max(c["depth"] for c in by_name) == 3
    # The grown obstacle box meets only deepest cells; the first cell is the lower-left one.
    grown = (10 - 0.25, 10 - 0.25, 12 + 0.25, 12 + 0.25)
    for cell in by_name:
        (x0, y0), (x1, y1) = cell["bounds"]
        if not (x1 < grown[0] or grown[2] < x0 or y1 < grown[1] or grown[3] < y0):
            assert cell["depth"] == 3
    assert by_name[0]["bounds"][0] == square_of(by_name)[:2]
    # A zero-width rule keeps its obstacles but refines nothing.
    assert len(extension._electrical_mesh(parent, [("METAL", 0, 0.25)], [], 3)) == 1


def test_depth_limits(technology):
    empty = veltrix.Component("empty", technology)
    cells = extension._electrical_mesh(empty, [(METAL, 1, 1)], [(0, 0), (10, 10)], 24)
    assert_tiles_a_square(cells)
    with pytest.raises(RuntimeError, match=r"^Mesh depth must be between 0 and 24\.$"):
        extension._electrical_mesh(empty, [(METAL, 1, 1)], [(0, 0), (10, 10)], -1)


@pytest.mark.parametrize("rules, targets, message", [
    ([(METAL, 1, 1)], [], "Electrical routing bounds must have positive area."),
    ([(METAL, 1, 1)], [(1, 1), (1, 5)], "Electrical routing bounds must have positive area."),
    ([], [(0, 0), (1, 1)], "Electrical routing requires at least one routing layer."),
    ([(METAL, 1, 1), ((5, 0), 2, 1)], [(0, 0), (1, 1)], "Each routing layer may carry only one rule."),
    ([(METAL, -1, 1)], [(0, 0), (1, 1)], "Routing width may not be negative."),
    ([(METAL, 1, -1)], [(0, 0), (1, 1)], "Routing spacing may not be negative."),
    ([((i, 0), 1, 1) for i in range(33)], [(0, 0), (1, 1)], "Electrical routing supports at most 32 routing layers."),
])
def test_mesh_errors_arrive_as_runtime_error(technology, rules, targets, message):
    with pytest.raises(RuntimeError) as caught:
        extension._electrical_mesh(veltrix.Component("empty", technology), rules, targets, 0)
    assert str(caught.value) == message


@pytest.mark.parametrize("rules, error, message", [
    (5, TypeError, "'rules' must be a sequence."),
    ([[METAL, 1, 1]], TypeError, "Each routing rule must be a tuple (layer, width, spacing)."),
    ([(METAL, 1)], TypeError, None),
    ([(METAL, "wide", 1)], TypeError, None),
    ([("NO_SUCH_LAYER", 1, 1)], ValueError, "Layer name not found in technology."),
    ([(None, 1, 1)], TypeError, "'rules' cannot be 'None'."),
    ([(METAL, 1, 1), (METAL, math.inf, 1)], ValueError, "Lengths and coordinates must be finite numbers."),
    ([(METAL, 1, 1e300)], OverflowError, "Length or coordinate value out of range."),
])
def test_rule_argument_errors(technology, rules, error, message):
    with pytest.raises(error) as caught:
        extension._electrical_mesh(veltrix.Component("c", technology), rules, [(0, 0), (1, 1)], 0)
    if message is not None:
        assert str(caught.value) == message


@pytest.mark.parametrize("args, error, message", [
    (("not a component", [(METAL, 1, 1)], [], 0), TypeError, "Argument 'component' must be a Component instance."),
    ((None, [(METAL, 1, 1)], [], 0), TypeError, "Argument 'component' must be a Component instance."),
    (("component", [(METAL, 1, 1)], 3, 0), TypeError, "'targets' must be a sequence."),
    # Points fail in the shared two-number converter, with its own texts.
    (("component", [(METAL, 1, 1)], [(0, 0), (1, 2, 3)], 0), TypeError, "'targets' must be a sequence of 2 numbers."),
    (("component", [(METAL, 1, 1)], [(0, 0), ("a", 1)], 0), RuntimeError, "Error parsing item 'targets[0]'."),
    (("component", [(METAL, 1, 1)], [], 2**31), OverflowError, None),
    (("component", [(METAL, 1, 1)], []), TypeError, None),
])
def test_argument_errors(technology, args, error, message):
    component = veltrix.Component("c", technology)
    args = tuple(component if a == "component" else a for a in args)
    with pytest.raises(error) as caught:
        extension._electrical_mesh(*args)
    if message is not None:
        assert str(caught.value) == message


def test_target_outside_bounds_cannot_happen_but_large_values_are_refused(technology):
    # Targets widen the area, so they always lie inside it; coordinates beyond 64 bits do not.
    with pytest.raises(OverflowError):
        extension._electrical_mesh(veltrix.Component("c", technology), [(METAL, 1, 1)], [(0, 0), (1e300, 1)], 0)


# With every width 0 the pitch never stops a target cell from splitting: the mesh must still end,
# at depth 24. Run in a child so that a regression hangs the child, not the suite.
def test_zero_width_rules_terminate():
    run = run_limited("""
        import veltrix
        from veltrix import extension
        cells = extension._electrical_mesh(veltrix.Component("c"), [((5, 0), 0, 0), ((6, 0), 0, 1)],
                                           [(0, 0), (3.3, 7.7), (10, 10)], 5)
        print(len(cells), max(c["depth"] for c in cells), sum(c["target"] for c in cells))
    """, seconds=60, memory=2 * GIB)
    assert run.returncode == 0, run.stderr
    count, deepest, flagged = map(int, run.lines[-1].split())
    assert deepest == 24
    assert flagged >= 3
    # A target on a corner of cells keeps up to four of them splitting at every level.
    assert count <= 3 * 4 * (4 * 24 + 1)


def test_cell_count_is_capped():
    run = run_limited("""
        import veltrix
        from veltrix import extension
        c = veltrix.Component("c")
        c.add((5, 0), veltrix.Rectangle((0, 0), (335, 335)))
        try:
            extension._electrical_mesh(c, [((5, 0), 0.00001, 0)], [], 24)
        except RuntimeError as error:
            print(error)
    """, seconds=60, memory=3 * GIB)
    assert run.returncode == 0, run.stderr
    assert run.lines[-1] == "The electrical routing mesh needs more than 2097152 cells; lower the mesh depth."
