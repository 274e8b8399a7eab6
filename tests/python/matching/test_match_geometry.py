"""`_match_geometry`: its sixteen arguments and their messages, the result dictionary, callbacks that
raise or answer the wrong type, obstacles and hosts as the U-shift sees them, and a bus of routes
laid by the package's own route function, matched and checked with `_route_length` and
`_route_collisions`."""

import numpy
import pytest

import veltrix
from veltrix import extension
from matching_routes import TECHNOLOGY, Callbacks, arguments, fan, length, route

KEYS = ["handled", "notes", "targets", "added_bends", "bend_census", "changed"]
STRAIGHT_INDEX_ERROR = "A straight index must be a number or a pair of numbers (x, y)."
OBSTACLE_ERROR = "Obstacles must be 2D structures, components, references, or sequences of those."


def straight(y=0.0, radius=2.0, size=10.0):
    return route((0, y), (size, y), radius)


def u_route(y=0.0):
    """A U of 20 um segments with bends of radius 5: no straight long enough for an insert cell,
    every segment long enough to carry a waypoint of the U-shift."""
    return route((0, y), (60, y), 5.0, [(10, y), (20, y + 10), (30, y + 20), (40, y + 10), (50, y)])


def block(x0, y0, x1, y1, name="block"):
    c = veltrix.Component(name, TECHNOLOGY)
    c.add((2, 0), veltrix.Rectangle((x0, y0), (x1, y1)))
    return c


def test_registered_as_internal_function():
    assert extension._match_geometry.__doc__ == "Internal use."
    assert extension._match_geometry.__text_signature__ == "(*args)"


@pytest.mark.parametrize("count", [0, 15, 17])
def test_argument_count_is_checked_first(count):
    with pytest.raises(RuntimeError, match=r"^Expected 16 arguments\.$"):
        extension._match_geometry(*([None] * count))


def test_argument_errors():
    r = straight()
    good = arguments([r], [10.0], 2.0)

    def replaced(**changes):
        args = list(good)
        for index, value in changes.items():
            args[int(index[1:])] = value
        return args

    cases = [
        (replaced(a0=5), TypeError, "'routes' must be a sequence of components."),
        (replaced(a0=[r, "route"]), TypeError, "Each route must be a Component instance."),
        (replaced(a1=None), TypeError, "'targets' cannot be 'None'."),
        # The first conversion that fails decides.
        (replaced(a1=None, a2=None), TypeError, "'targets' cannot be 'None'."),
        (replaced(a2=None), TypeError, "'radius' cannot be 'None'."),
        (replaced(a3=[1.5]), RuntimeError, "Error parsing item 'parametric[0]'."),
        (replaced(a11=[1.5, 1.6]), TypeError, STRAIGHT_INDEX_ERROR),
        (replaced(a11=(1.5, 1.6, 1.7)), TypeError, STRAIGHT_INDEX_ERROR),
        (replaced(a14="1"), TypeError, STRAIGHT_INDEX_ERROR),
        (replaced(a5=r), TypeError, "'obstacles' must be a sequence."),
        (replaced(a5=["text"]), TypeError, OBSTACLE_ERROR),
        (replaced(a5="text"), TypeError, OBSTACLE_ERROR),
        (replaced(a5=[[5]]), TypeError, OBSTACLE_ERROR),
        (replaced(a10="tight"), TypeError, None),
        (replaced(a12=None), TypeError, None),
        (replaced(a13=2.0), TypeError, None),
        (replaced(a15="wide"), TypeError, None),
    ]
    for args, error, message in cases:
        with pytest.raises(error) as info:
            extension._match_geometry(*args)
        if message is not None:
            assert str(info.value) == message
    assert length(r) == pytest.approx(10.0)


def test_empty_group():
    result = extension._match_geometry(*arguments([], [3.0, 4.0], 2.0))
    assert list(result) == KEYS
    assert result == {"handled": True, "notes": "ok", "targets": [3.0, 4.0], "added_bends": [], "bend_census": [],
                      "changed": []}


def test_routes_on_target_are_left_alone():
    bent = route((0, 0), (40, 20), 2.0, [(20, 10)])
    routes = [straight(-20), bent]
    targets = numpy.array([10.0, length(bent)])  # an array is a sequence of targets
    result = extension._match_geometry(*arguments(routes, targets, 2.0))
    assert list(result) == KEYS
    assert result["handled"] is True
    assert result["notes"] == "ok"
    assert result["targets"] == pytest.approx(targets.tolist())
    assert result["added_bends"] == [0, 0]
    assert result["bend_census"] == [{}, {"bend90_r2": 2}]
    assert result["changed"] == [False, False]


@pytest.mark.parametrize("index, settled", [
    (1.0, False), (1.5, True), ((1.0, 2.0), True), ((1.0, 1.2), False), (numpy.float64(1.5), True),
])
def test_straight_index_divides_the_excess(index, settled):
    # 1.4 um too long, tolerance 1: without an insert cell the mean of the index pair decides.
    r = straight()
    result = extension._match_geometry(*arguments([r], [10.0 - 1.4], 2.0, straight_index=index, tolerance=1.0))
    assert result["handled"] is settled
    assert result["notes"] == ("ok" if settled else "r0: target below current length; REVERTED (group incomplete)")


@pytest.mark.parametrize("bends, raised", [(0, 0.0), (3, 0.0), (-1, 0.0), (1, 2.35 * 5.0 + 3.0)])
def test_bend_contract_codes(bends, raised):
    r = straight()
    result = extension._match_geometry(*arguments([r], [10.0 - raised], 5.0, bends=bends))
    assert result["targets"] == pytest.approx([10.0])
    assert result["handled"] is True


@pytest.mark.parametrize("parametric, restored", [([7], [0]), ([0], []), (numpy.array([1]), [0])])
def test_parametric_routes_are_restored_when_reverted(parametric, restored):
    # Too short and without room for an insert, on an obstacle: reverted in the clean-up, which
    # restores a parametric route through the callable.
    r = straight()
    callbacks = Callbacks([r], 2.0)
    args = arguments([r], [20.0], 2.0, callbacks, parametric=parametric, obstacles=[block(2, -1, 4, 1)])
    result = extension._match_geometry(*args)
    assert result["handled"] is False
    assert result["notes"] == "r0: unmatched; r0: REVERTED (collision); REVERTED (group incomplete)"
    assert callbacks.calls["restore"] == restored


def test_obstacle_boxes_keep_the_u_shift_away():
    """A block where the U's base would go: as a component (or a structure, or a reference) its box
    turns the U-shift away; nested one level deeper it is a polygon only, so the shift happens and
    the collision check reverts it."""
    blocker = block(15, 24, 45, 26)
    placed = veltrix.Reference(blocker)
    cases = [
        ([blocker], "r0: unmatched; REVERTED (group incomplete)"),
        ([veltrix.Rectangle((15, 24), (45, 26))], "r0: unmatched; REVERTED (group incomplete)"),
        ([placed], "r0: unmatched; REVERTED (group incomplete)"),
        ([[blocker]], "r0: u-shift; r0: REVERTED (collision); REVERTED (group incomplete)"),
        ([], "r0: u-shift"),
    ]
    for obstacles, notes in cases:
        u = u_route()
        before = length(u)
        callbacks = Callbacks([u], 5.0)
        result = extension._match_geometry(*arguments([u], [before + 10.0], 5.0, callbacks, parametric=[1],
                                                      obstacles=obstacles))
        assert result["notes"] == notes
        assert result["changed"] == [notes == "r0: u-shift"]
        assert length(u) == pytest.approx(before + 10.0 if notes == "r0: u-shift" else before, abs=0.001)


@pytest.mark.parametrize("with_host, shifted", [(None, True), ("not a component", True), ("host", False)])
def test_host_boxes(with_host, shifted):
    u = u_route()
    host = veltrix.Component("host", TECHNOLOGY)
    host.add_reference(u)
    host.add_reference(block(15, 24, 45, 26))
    value = host if with_host == "host" else with_host
    result = extension._match_geometry(*arguments([u], [length(u) + 10.0], 5.0, parametric=[1], host=value))
    assert result["handled"] is shifted
    assert result["notes"] == ("r0: u-shift" if shifted else "r0: unmatched; REVERTED (group incomplete)")


class Failing(Callbacks):
    """Callbacks of which one raises or answers nonsense; every call is still recorded."""

    def __init__(self, routes, radius, failing, answer):
        super().__init__(routes, radius)
        self.failing = failing
        self.answer = answer

    def _fail(self, name):
        if name == self.failing:
            if isinstance(self.answer, BaseException):
                raise self.answer
            return True
        return False

    def measure(self, component):
        if self.failing == "measure":
            self.calls["measure"] += 1
            self._fail("measure")
            return self.answer
        return super().measure(component)

    def make_section(self, port1, port2, radius):
        if self.failing == "make_section":
            self.calls["make_section"] += 1
            self._fail("make_section")
            return self.answer
        return super().make_section(port1, port2, radius)

    def reshape(self, component, points):
        self._fail("reshape")
        return super().reshape(component, points)

    def restore(self, index):
        self._fail("restore")
        return super().restore(index)


@pytest.mark.parametrize("failing, answer, error", [
    ("measure", ValueError("measure failed"), ValueError),
    ("measure", "long", TypeError),  # a non-number is a failure, not a length
    ("measure", None, TypeError),
    ("reshape", KeyError("reshape failed"), KeyError),
    ("make_section", ZeroDivisionError("no section"), ZeroDivisionError),
])
def test_a_callback_that_raised_is_never_called_again(failing, answer, error):
    routes = fan(3)
    before = [length(r) for r in routes]
    callbacks = Failing(routes, 2.0, failing, answer)
    with pytest.raises(error) as info:
        extension._match_geometry(*arguments(routes, [0.0] * 3, 2.0, callbacks, bends=2))
    if isinstance(answer, BaseException):
        assert info.value is answer
    # The first failure stopped the matcher: nothing after it called back into Python.
    if failing == "measure":
        assert callbacks.calls["measure"] == 1
        assert callbacks.calls["make_section"] == 0
    if failing == "make_section":
        assert callbacks.calls["make_section"] == 1
    assert callbacks.calls["restore"] == []
    if failing != "reshape":
        assert [length(r) for r in routes] == pytest.approx(before)


def test_a_section_that_is_no_component_leaves_the_routes():
    routes = fan(3)
    before = [(len(r.references), length(r)) for r in routes]
    callbacks = Failing(routes, 2.0, "make_section", None)
    result = extension._match_geometry(*arguments(routes, [0.0] * 3, 2.0, callbacks, bends=2))
    assert not result["notes"].startswith("ride_bus")
    assert callbacks.calls["make_section"] == 1
    assert [(len(r.references), length(r)) for r in routes] == before


def test_a_bus_of_routes_is_matched():
    routes = fan(4)
    before = [length(r) for r in routes]
    callbacks = Callbacks(routes, 2.0)
    result = extension._match_geometry(*arguments(routes, [0.0] * 4, 2.0, callbacks, bends=2))
    assert list(result) == KEYS
    assert result["handled"] is True
    target = result["targets"][0]
    assert result["notes"] == f"ride_bus T={target:.2f} up=4 down=0"
    assert result["targets"] == [target] * 4
    assert target > max(before)
    for r in routes:
        assert length(r) == pytest.approx(target, abs=0.001)
    assert extension._route_collisions(routes, [], None, 0.0) == ([], [])
    assert result["added_bends"] == [2] * 4
    assert result["bend_census"] == [{"bend90_r2": 4}] * 4
    assert result["changed"] == [True] * 4
    assert callbacks.calls["restore"] == []


def test_parallel_routes_are_matched_by_nested_inserts():
    """Three straight routes side by side, each short of its own target, under the equal_added
    contract: one cluster of nested inserts brings every route to its raised target."""
    routes = [route((0, 20 * k), (200, 20 * k), 5.0, name=f"r{k}") for k in range(3)]
    targets = [210.0, 230.0, 250.0]
    result = extension._match_geometry(*arguments(routes, targets, 5.0, bends=1))
    assert result["handled"] is True
    raised = [t + 2.35 * 5.0 + 3.0 for t in targets]
    assert result["targets"] == pytest.approx(raised)
    for r, target in zip(routes, raised):
        assert length(r) == pytest.approx(target, abs=0.001)
    assert extension._route_collisions(routes, [], None, 0.0) == ([], [])
    assert result["added_bends"] == [4, 4, 4]
    assert result["bend_census"] == [{"bend90_r5": 4}] * 3
    assert result["changed"] == [True] * 3
