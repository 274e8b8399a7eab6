"""`_route`: argument checks, the sections laid and their cache, the keyword dictionaries after a
call, corrective bends, gaps, and a component left as it was when the route fails."""

import math
import warnings

import pytest

import veltrix
from veltrix import extension
from limited_child import run_limited

R = 10.0
TECHNOLOGY = veltrix.basic_technology()


def spec():
    return veltrix.PortSpec("Strip", 0.5, (-1, 1), path_profiles=[(0.5, 0, (1, 0))])


def section(end, direction, names=("a", "b")):
    c = veltrix.Component("section", TECHNOLOGY)
    s = spec()
    c.add_port(veltrix.Port((0, 0), 0, s), names[0])
    c.add_port(veltrix.Port(end, direction, s), names[1])
    return c


class Factories:
    """Sections of exactly the planned sizes; every call recorded."""

    def __init__(self, scale=1.0):
        self.calls = []
        self.scale = scale

    def straight(self, length, **kwargs):
        self.calls.append(("straight", length))
        return section((length * self.scale, 0), 180)

    def bend(self, angle, **kwargs):
        self.calls.append(("bend", angle))
        t = math.radians(angle)
        return section((R * math.sin(abs(t)), math.copysign(R * (1 - math.cos(t)), angle)), angle + 180)

    def s_bend(self, length, offset, **kwargs):
        self.calls.append(("s_bend", length, offset))
        return section((length, offset), 180)

    def args(self, component, waypoints=(), radius=R):
        self.kwargs = ({}, {}, {})
        return (component, radius, list(waypoints), self.straight, self.kwargs[0], self.bend, self.kwargs[1],
                self.s_bend, self.kwargs[2])


def route_component(p0, d0, p1, d1, extended=True):
    c = veltrix.Component("route", TECHNOLOGY)
    c.add_port(veltrix.Port(p0, d0, spec(), extended=extended), "a")
    c.add_port(veltrix.Port(p1, d1, spec(), extended=extended), "b")
    return c


def snapshot(component):
    return (len(component.references), {name: (p.extended, p.center.tolist(), p.input_direction)
                                        for name, p in component.ports.items()})


def test_argument_checks():
    f = Factories()
    good = f.args(route_component((0, 0), 0, (30, 0), 180))
    one_port = veltrix.Component("one", TECHNOLOGY)
    one_port.add_port(veltrix.Port((0, 0), 0, spec()), "a")
    cases = [
        ((good[:8]), RuntimeError, None),
        ((None,) + good[1:], TypeError, "Argument 'component' must be a Component instance."),
        ((one_port,) + good[1:], TypeError, "Component expected to have 2 ports."),
        (good[:1] + ("wide",) + good[2:], TypeError, "Argument 'radius' must be a float."),
        (good[:1] + (-0.1,) + good[2:], ValueError, "Argument 'radius' cannot be negative."),
        (good[:2] + (None,) + good[3:], TypeError, "'waypoints' cannot be 'None'."),
        (good[:3] + (1,) + good[4:], ValueError, "Argument 'straight_fn' must be callable."),
        (good[:4] + ([],) + good[5:], ValueError, "Argument 'straight_kwargs' must be a dictionary."),
        (good[:5] + (1,) + good[6:], ValueError, "Argument 'bend_fn' must be callable."),
        (good[:6] + (None,) + good[7:], ValueError, "Argument 'bend_kwargs' must be a dictionary."),
        (good[:7] + (1,) + good[8:], ValueError, "Argument 's_bend_fn' must be callable."),
        (good[:8] + ((),), ValueError, "Argument 's_bend_kwargs' must be a dictionary."),
    ]
    for args, error, message in cases:
        with pytest.raises(error) as raised:
            extension._route(*args)
        if message:
            assert str(raised.value) == message
    assert f.calls == []
    assert snapshot(good[0])[0] == 0


def test_straight_route_and_the_keyword_dictionaries():
    f = Factories()
    c = route_component((0, 0), 0, (30, 0), 180)
    assert extension._route(*f.args(c)) is c
    assert [r.origin.tolist() for r in c.references] == [[0, 0]]
    assert f.calls == [("bend", 90.0), ("bend", -90.0), ("straight", 30.0)]
    straight_kwargs, bend_kwargs, s_bend_kwargs = f.kwargs
    assert straight_kwargs == {"length": 30.0}
    assert bend_kwargs == {"angle": -90.0}
    assert s_bend_kwargs == {}


def test_equal_sections_are_built_once_and_shared():
    f = Factories()
    c = route_component((0, 0), 0, (30, 0), 180)
    extension._route(*f.args(c, waypoints=[(15, 0, 0)]))
    assert [call for call in f.calls if call[0] == "straight"] == [("straight", 15.0)]
    assert len(c.references) == 2
    assert c.references[0].component is c.references[1].component


def test_s_bend_for_a_small_offset():
    f = Factories()
    c = route_component((0, 0), 0, (40, 2), 180)
    extension._route(*f.args(c))
    s = math.ceil(math.sqrt((4 * R - 2) * 2) / 0.001 - 1e-9) * 0.001
    assert f.calls[2:] == [("s_bend", pytest.approx(s), 2.0), ("straight", pytest.approx(40 - s))]


@pytest.mark.parametrize("direction, angle", [(30, -30.0), (60, 30.0), (45, -45.0), (-45, -45.0)])
def test_corrective_bend_at_the_start(direction, angle):
    f = Factories()
    c = route_component((0, 0), direction, (500, 0), 180)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        extension._route(*f.args(c))
    assert f.calls[0] == ("bend", angle)


def test_gap_warns_in_point_text_form_and_as_error_changes_nothing():
    f = Factories(scale=2.0)
    c = route_component((0, 0), 0, (50, 0), 180)
    with pytest.warns(RuntimeWarning) as caught:
        extension._route(*f.args(c))
    assert [str(w.message) for w in caught] == [
        "Routing unable to connect the required ports. Disconnection between ports at (100, 0) and (50, 0)."]
    assert len(c.references) == 1

    c = route_component((0, 0), 0, (50, 0), 180)
    before = snapshot(c)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning):
            extension._route(*Factories(scale=2.0).args(c))
    assert snapshot(c) == before


def test_a_gap_is_warned_about_even_when_a_later_leg_fails():
    # The first leg's straight comes out twice as long, leaving a gap at the waypoint; the next
    # leg's straight then fails.
    f = Factories(scale=2.0)

    def straight(length, **kwargs):
        if length != 20:
            raise ValueError("second straight failed")
        return f.straight(length, **kwargs)

    c = route_component((0, 0), 0, (60, 0), 180)
    before = snapshot(c)
    args = list(f.args(c, waypoints=[(20, 0, 0)]))
    args[3] = straight
    with pytest.warns(RuntimeWarning) as caught:
        with pytest.raises(ValueError, match="^second straight failed$"):
            extension._route(*args)
    assert [str(w.message) for w in caught] == [
        "Routing unable to connect the required ports. Disconnection between ports at (40, 0) and (20, 0)."]
    assert snapshot(c) == before


def test_each_leg_warns_about_its_own_gap():
    c = route_component((0, 0), 0, (60, 0), 180)
    with pytest.warns(RuntimeWarning) as caught:
        extension._route(*Factories(scale=2.0).args(c, waypoints=[(20, 0, 0)]))
    assert [str(w.message) for w in caught] == [
        "Routing unable to connect the required ports. Disconnection between ports at (40, 0) and (20, 0).",
        "Routing unable to connect the required ports. Disconnection between ports at (100, 0) and (60, 0)."]


def none_factory(**kwargs):
    return None


def failing_factory(**kwargs):
    raise ValueError("factory failed")


def wrong_port_factory(length, **kwargs):
    return section((length, 0), 180, names=("a", "c"))


@pytest.mark.parametrize("slot, factory, error, message", [
    (3, none_factory, TypeError, "Expected Component instance from 'straight_fn' call."),
    (5, none_factory, TypeError, "Expected Component instance from 'bend_fn' call."),
    (7, none_factory, TypeError, "Expected Component instance from 's_bend_fn' call."),
    (3, failing_factory, ValueError, "factory failed"),
    (3, wrong_port_factory, RuntimeError, "Expected a port with name 'b' in route section."),
])
def test_failed_route_leaves_the_component_as_it_was(slot, factory, error, message):
    # The far end lies on the start's line, facing the same way: two turns are placed and the
    # 'extended' flag of "b" would be cleared before the S-bend and straight sections are needed.
    c = route_component((0, 0), 0, (60, 2), 0)
    before = snapshot(c)
    args = list(Factories().args(c))
    args[slot] = factory
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        extension._route(*args)
    assert snapshot(c) == before


def test_non_manhattan_waypoint_direction():
    c = route_component((0, 0), 0, (60, 0), 180)
    with pytest.raises(ValueError, match="Internal routing received non-manhattan port direction."):
        extension._route(*Factories().args(c, waypoints=[(30, 0, 90.5)]))
    assert snapshot(c)[0] == 0


@pytest.mark.parametrize("radius, waypoints, error", [
    (1e13, [], RuntimeError),
    (float("inf"), [], ValueError),
    (R, [(1e20, 0, 0)], OverflowError),
    (R, [(30, 0, float("nan"))], ValueError),
])
def test_out_of_range_values_are_refused(radius, waypoints, error):
    c = route_component((0, 0), 0, (60, 0), 180)
    with pytest.raises(error):
        extension._route(*Factories().args(c, waypoints=waypoints, radius=radius))
    assert snapshot(c)[0] == 0


def test_automatic_waypoint_direction_ahead_and_behind():
    # Straight ahead (l = 0, a >= 0) keeps the heading; a waypoint behind reverses it.
    f = Factories()
    c = route_component((0, 0), 0, (100, 0), 180)
    extension._route(*f.args(c, waypoints=[(50, 0, -1)]))
    assert [call for call in f.calls if call[0] != "bend"] == [("straight", 50.0)]
    assert len(c.references) == 2


def test_coincident_ends_fail_instead_of_recursing_without_end():
    run = run_limited("""
        import math, veltrix
        from veltrix import extension
        def spec():
            return veltrix.PortSpec("Strip", 0.5, (-1, 1), path_profiles=[(0.5, 0, (1, 0))])
        def section(end, direction):
            c = veltrix.Component("s")
            c.add_port(veltrix.Port((0, 0), 0, spec()), "a")
            c.add_port(veltrix.Port(end, direction, spec()), "b")
            return c
        def bend(angle, **kw):
            t = math.radians(angle)
            return section((10 * math.sin(abs(t)), math.copysign(10 * (1 - math.cos(t)), angle)), angle + 180)
        c = veltrix.Component("route")
        c.add_port(veltrix.Port((0, 0), 0, spec()), "a")
        c.add_port(veltrix.Port((0, 0), 0, spec()), "b")
        try:
            extension._route(c, 10, [], lambda length, **kw: section((length, 0), 180), {}, bend, {},
                             lambda length, offset, **kw: section((length, offset), 180), {})
        except RuntimeError as error:
            print("error", "no progress" in str(error), len(c.references), c.ports["b"].extended)
    """, seconds=60)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["error True 0 True"]


def test_failure_after_sections_and_flags_were_staged_changes_nothing():
    # Reversal on the line: two turns at the far end and b's 'extended' flag cleared, then the
    # straight inside fails.
    calls = []

    def straight(length, **kwargs):
        calls.append(length)
        raise ValueError("no straights today")

    f = Factories()
    c = route_component((0, 0), 0, (60, 0), 0)
    before = snapshot(c)
    args = list(f.args(c))
    args[3] = straight
    with pytest.raises(ValueError, match="no straights today"):
        extension._route(*args)
    assert calls and f.calls.count(("bend", -90.0)) == 1
    assert snapshot(c) == before
    assert before[1]["b"][0] is True

    # The same route with working straights clears the flag of "b" only.
    f = Factories()
    extension._route(*f.args(c))
    assert c.ports["a"].extended is True and c.ports["b"].extended is False
    assert len(c.references) > 2
