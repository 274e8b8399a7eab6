"""`_route_auto` with path-length matching groups: the report dicts and where they go, the group's
members, nets that were not routed, the measure (called once per component and group, never again
after it raised), strict groups, a bus of 16 routes matched without collisions, and "equal" groups:
already matched, matched by the bus ride, and the notes of a bus that did not ride."""

import pytest

import veltrix
from veltrix import extension
from route_sections import CORE, TECHNOLOGY, SectionFactories, place, route_auto_arguments, terminal

REPORT_KEYS = ["engine", "bend_census", "group", "handled", "notes", "targets", "lengths", "residuals",
               "added_bends"]
PITCH = 15.0


def route_length(component):
    return extension._route_length(component, CORE, None)


class Bus:
    """Parallel nets along +x, net i at y = PITCH·i from x = 0 to `ends[i]`."""

    def __init__(self, ends, obstacles=()):
        self.top = veltrix.Component("top", TECHNOLOGY)
        device = terminal()
        self.nets = []
        for i, end in enumerate(ends):
            a = place(device, (0, PITCH * i), 180)
            b = place(device, (end, PITCH * i), 0)
            self.top.add(a, b)
            self.nets.append(((a, "P0", 0), (b, "P0", 0)))
        self.obstacles = list(obstacles)

    def run(self, matching, nets=None, **given):
        given.setdefault("grid_size", 5.0)
        return extension._route_auto(*route_auto_arguments(
            self.top, self.nets if nets is None else nets, SectionFactories(), matching=matching,
            obstacles=self.obstacles, **given))

    def routes(self):
        return [r.component for r in self.top.references if r.component.name.startswith("route_auto_")]


class Measure:
    """A group measure that records the components it is asked about."""

    def __init__(self, answer=route_length):
        self.asked = []
        self.answer = answer

    def __call__(self, component):
        self.asked.append(component)
        return self.answer(component)


def test_report_of_a_group_and_its_place_in_the_result():
    bus = Bus([100, 120, 150])
    spec = veltrix.PathLengthMatching([2, 0], tolerance=0.01)
    result = bus.run([(9, spec, 1.0, route_length)])
    assert list(result)[-1] == "matching"
    [report] = result["matching"]
    assert list(report) == REPORT_KEYS
    assert report["engine"] == "router" and report["group"] == 9
    assert report["handled"] is True and report["notes"] == ""
    # Group order, not net order: net 2 (the longest) first.
    assert report["targets"] == pytest.approx([150, 150])
    assert report["lengths"] == pytest.approx([150, 150], abs=0.01)
    assert all(r <= 0.01 for r in report["residuals"])
    assert report["added_bends"] == [0, 4]
    assert report["bend_census"] == [{}, {"bend": 4}]
    # The built routes are the matched ones; net 1 belongs to no group and keeps its length.
    lengths = sorted(route_length(c) for c in bus.routes())
    assert lengths == pytest.approx([120, 150, 150], abs=0.01)
    assert [r["success"] for r in result["routes"]] == [True] * 3


def test_groups_with_empty_nets_cover_every_net_and_see_earlier_groups():
    bus = Bus([100, 120, 150])
    first = veltrix.PathLengthMatching([0, 1], tolerance=0.01)
    # Loose enough to leave every route as it is.
    every = veltrix.PathLengthMatching([], tolerance=100)
    reports = bus.run([(0, first, 1.0, route_length), (1, every, 1.0, route_length)])["matching"]
    assert [r["group"] for r in reports] == [0, 1]
    assert reports[0]["lengths"] == pytest.approx([120, 120], abs=0.01)
    # Every net in net order, net 0 as the first group committed it.
    assert reports[1]["handled"] is True
    assert reports[1]["lengths"] == pytest.approx([120, 120, 150], abs=0.01)
    assert reports[1]["targets"] == pytest.approx([150, 150, 150], abs=0.01)
    assert reports[1]["added_bends"] == [0, 0, 0]


@pytest.mark.parametrize("matching", [None, []])
def test_no_groups_no_matching_entry(matching):
    assert "matching" not in Bus([100]).run(matching)


def test_a_group_without_nets_reports_empty_lists():
    report = Bus([]).run([(3, veltrix.PathLengthMatching(), 1.0, route_length)])["matching"][0]
    assert report["handled"] is True
    assert [report[k] for k in ("targets", "lengths", "residuals", "added_bends", "bend_census")] == [[]] * 5


def test_nets_that_were_not_routed():
    bus = Bus([100, 120])
    with pytest.raises(ValueError, match="^Net 7 in a matching group was not routed successfully.$"):
        bus.run([(0, veltrix.PathLengthMatching([0, 7]), 1.0, route_length)])
    assert bus.routes() == []
    # A net that was given but failed is a refusal of the group, not an error.
    walls = [veltrix.Rectangle((110, -10), (130, -9)), veltrix.Rectangle((110, 9), (130, 10)),
             veltrix.Rectangle((110, -10), (111, 10)), veltrix.Rectangle((129, -10), (130, 10))]
    walled = Bus([120, 140], obstacles=walls)
    report = walled.run([(0, veltrix.PathLengthMatching([0, 1]), 1.0, route_length)])["matching"][0]
    assert report["handled"] is False
    assert report["notes"] == "matching: the group names a net that was not routed"
    assert report["lengths"] == [] and report["residuals"] == []
    assert len(walled.routes()) == 1


def test_measure_called_once_per_component_and_group():
    bus = Bus([100, 130])
    measure = Measure()
    spec = veltrix.PathLengthMatching(tolerance=0.01)
    reports = bus.run([(0, spec, 1.0, measure), (1, spec, 1.0, measure)])["matching"]
    # The first group measures the router's bend, then the four bends of the loop it adds, and the
    # second group the five bends again: the bend is asked about once per group.
    assert reports[0]["added_bends"] == [4, 0]
    assert [c.name for c in measure.asked] == ["bend", "bend"]
    assert measure.asked[0] is measure.asked[1]


@pytest.mark.parametrize("answer, error, message", [
    (lambda c: 1 / 0, ZeroDivisionError, None),
    (lambda c: "long", TypeError, None),
    (lambda c: None, TypeError, None),
])
def test_a_measure_that_fails_is_not_called_again_and_fails_the_call(answer, error, message):
    bus = Bus([100, 130])
    measure = Measure(answer)
    with pytest.raises(error):
        bus.run([(0, veltrix.PathLengthMatching(), 1.0, measure)])
    assert len(measure.asked) == 1
    assert bus.routes() == []


def test_strict_group_that_ends_unmatched_fails_the_call():
    bus = Bus([100, 120])
    # Both routes are longer than the target: never shortened, so the group is refused.
    loose = veltrix.PathLengthMatching(target=50)
    report = bus.run([(0, loose, 1.0, route_length)])["matching"][0]
    assert report["handled"] is False
    assert report["notes"] == "r0: longer than its target; r1: longer than its target"
    assert report["lengths"] == pytest.approx([100, 120])
    assert report["added_bends"] == [0, 0]
    strict = veltrix.PathLengthMatching(target=50, strict=True)
    with pytest.raises(RuntimeError, match="r0: longer than its target; r1: longer than its target"):
        Bus([100, 120]).run([(0, strict, 1.0, route_length)])


class Fan(Bus):
    """Three nets along +x from `sources` to `goals`; by default from (0, PITCH·i)."""

    def __init__(self, goals, sources=None, obstacles=()):
        self.top = veltrix.Component("top", TECHNOLOGY)
        device = terminal()
        self.nets = []
        for i, goal in enumerate(goals):
            a = place(device, sources[i] if sources else (0, PITCH * i), 180)
            b = place(device, goal, 0)
            self.top.add(a, b)
            self.nets.append(((a, "P0", 0), (b, "P0", 0)))
        self.obstacles = list(obstacles)


def equal_group(tolerance, **given):
    return [(0, veltrix.PathLengthMatching(bends="equal", tolerance=tolerance, **given), 1.0, route_length)]


@pytest.mark.parametrize("tolerance", [0.01, 1.0, 50.0])
@pytest.mark.parametrize("dy", [0, 40, 200])
def test_equal_group_already_matched_keeps_its_routes(dy, tolerance):
    # Parallel nets shifted alike have one length and one cell census: nothing to do.
    fan = Fan([(400, PITCH * i + dy) for i in range(3)])
    report = fan.run(equal_group(tolerance))["matching"][0]
    assert report["handled"] is True and report["notes"] == ""
    assert report["added_bends"] == [0, 0, 0]
    assert report["lengths"] == pytest.approx(report["targets"])
    assert [route_length(c) for c in fan.routes()] == pytest.approx(report["lengths"])
    strict = Fan([(400, PITCH * i + dy) for i in range(3)])
    assert strict.run(equal_group(tolerance, strict=True))["matching"][0]["handled"] is True


@pytest.mark.parametrize("dy", [0, 40, 200])
def test_equal_fan_is_matched_by_the_bus_ride(dy):
    # Goals twice as far apart as the sources: the routes differ, and the bus re-lays all three
    # with four bends, riding above the fan at the plan's common target.
    goals = [(400, 2 * PITCH * i + dy) for i in range(3)]
    fan = Fan(goals)
    tolerance = 0.01
    result = fan.run(equal_group(tolerance, strict=True))
    report = result["matching"][0]
    assert report["handled"] is True and report["notes"] == ""
    targets = report["targets"]
    assert targets == [targets[0]] * 3
    assert all(abs(length - targets[0]) <= tolerance for length in report["lengths"])
    assert report["bend_census"] == [{"bend": 4}] * 3
    routes = fan.routes()
    assert [route_length(c) for c in routes] == pytest.approx(report["lengths"], abs=1e-9)
    highest = max(y for _, y in goals)
    spacing = 5.0  # the group's spacing without a min_gap
    assert all(c.bounds()[1][1] > highest + spacing for c in routes)
    assert extension._route_collisions(routes, [], [CORE], 0.0) == ([], [])


@pytest.mark.parametrize("goals, sources, given, note", [
    ([(400, 2 * PITCH * i) for i in range(3)], [(0, 0), (0, PITCH), (10, 2 * PITCH)], {},
     "ride_bus: the group is not an ordered fan"),
    ([(400, 10), (400, 20), (400, 25)], None, {}, "ride_bus: up/down groups share a transverse band"),
    ([(40, 2 * PITCH * i) for i in range(3)], None, {}, "ride_bus: x budget exhausted (riser blocks overlap)"),
    ([(400, 2 * PITCH * i) for i in range(3)], None, {"obstacles": [veltrix.Rectangle((100, 70), (300, 200))]},
     "ride_bus: reverted (collision)"),
    ([(400, 20 * i + 40) for i in range(3)], None, {"min_gap": 30.0}, "ride_bus: reverted (spacing floor)"),
])
def test_equal_group_notes_why_the_bus_did_not_ride(goals, sources, given, note):
    # The census follows the refused bus and keeps its note in front.
    given = dict(given)
    fan = Fan(goals, sources, obstacles=given.pop("obstacles", ()))
    report = fan.run(equal_group(0.01, **given))["matching"][0]
    assert report["notes"].split("; ")[0] == note


def test_sixteen_route_bus_is_matched_without_collisions():
    # The bottom net is the longest; the others, each shorter than the one below it, get one loop
    # each in a shared window whose loops rise and nest inside each other.
    ends = [1000.0] + [1000.0 - 40 - 20 * i for i in range(1, 16)]
    obstacles = [veltrix.Rectangle((-20, -30), (1020, -20)), veltrix.Rectangle((0, 240), (60, 260)),
                 veltrix.Rectangle((700, 240), (760, 260))]
    bus = Bus(ends, obstacles)
    tolerance = 0.005
    spec = veltrix.PathLengthMatching(tolerance=tolerance, min_gap=1.0)
    result = bus.run([(0, spec, 1.0, route_length)])
    assert result["successful_nets"] == 16
    report = result["matching"][0]
    assert report["handled"] is True, report["notes"]
    routes = bus.routes()
    lengths = [route_length(c) for c in routes]
    assert len(lengths) == 16
    assert max(lengths) - min(lengths) <= 2 * tolerance
    assert all(abs(length - t) <= tolerance for length, t in zip(lengths, report["targets"]))
    assert extension._route_collisions(routes, obstacles, [CORE], 0.0) == ([], [])
