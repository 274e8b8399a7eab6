"""`_route_auto`: the result dictionary and its key order, routes built around obstacles (checked
against Shapely), crossings, S bends and the inner model, failed and refused nets, failing factories
and warnings made errors that leave the component as it was, warnings issued once, fresh factory
calls per call, and the progress line."""

import math
import re
import time
import warnings

import pytest
import shapely
import shapely.geometry

import veltrix
from veltrix import extension
from limited_child import run_limited
from route_sections import CORE, TECHNOLOGY, SectionFactories, crossing, place, route_auto_arguments, terminal

OUTER_KEYS = ["total_nets", "successful_nets", "failed_nets", "total_crossings", "total_cost", "worst_net_cost",
              "route_all_time_us", "prepare_time_us", "initial_route_time_us", "reroute_time_us",
              "cleanup_time_us", "routes"]
MOVES = ["straight", "long_straight", "bend90", "bend45", "crossing", "s_bend"]
NET_KEYS = (["net_key", "success", "failure_message", "iterations", "num_crossings", "num_bends_90",
             "num_bends_45", "total_cost", "route_time_us", "setup_time_us", "search_time_us",
             "reconstruct_time_us", "graph_nodes", "queue_pushes", "max_queue_size", "stale_queue_pops",
             "dominated_candidates", "crossing_limit_candidates", "candidates_generated", "candidates_accepted"]
            + ["candidate_" + m for m in MOVES] + ["accepted_" + m for m in MOVES]
            + ["blocking_nets", "violating_nets"])

# A closed wall around (60, 0): a net ending there cannot be routed.
WALLS = [veltrix.Rectangle((50, -10), (70, -9)), veltrix.Rectangle((50, 9), (70, 10)),
         veltrix.Rectangle((50, -10), (51, 10)), veltrix.Rectangle((69, -10), (70, 10))]


class Layout:
    """A top component holding stub devices placed at (origin, rotation); `net(i, j)` joins the
    ports of devices i and j."""

    def __init__(self, *ends):
        self.top = veltrix.Component("top", TECHNOLOGY)
        device = terminal()
        self.ends = [place(device, origin, rotation) for origin, rotation in ends]
        self.top.add(*self.ends)

    def net(self, i, j):
        return ((self.ends[i], "P0", 0), (self.ends[j], "P0", 0))

    def snapshot(self):
        return ([r.component.name for r in self.top.references],
                {name: p.center.tolist() for name, p in self.top.ports.items()})

    def route_references(self):
        return [r for r in self.top.references if r.component.name.startswith("route_auto_")]


def run(layout, nets, factories=None, **given):
    factories = factories or SectionFactories()
    return extension._route_auto(*route_auto_arguments(layout.top, nets, factories, **given))


def polygons(structures):
    return [s if isinstance(s, veltrix.Polygon) else s.to_polygon() for s in structures]


def shapely_union(polygon_list):
    return shapely.unary_union([shapely.geometry.Polygon(p.vertices, list(p.holes)) for p in polygon_list])


def assert_clear_of(layout, obstacles):
    """The flattened routes on the collision layer overlap no obstacle: by our own boolean and by
    Shapely."""
    routes = [p for r in layout.route_references() for p in polygons(r.get_structures(CORE))]
    obstacles = polygons(obstacles)
    assert routes
    assert veltrix.boolean(routes, obstacles, "*") == []
    assert shapely_union(routes).intersection(shapely_union(obstacles)).area < 1e-9


def test_registered_as_an_internal_function_of_33_arguments():
    assert extension._route_auto.__doc__ == "Internal use."
    assert extension._route_auto.__text_signature__ == "(*args)"
    args = route_auto_arguments(Layout().top, [], SectionFactories())
    for wrong in (args[:-1], args + (None,)):
        with pytest.raises(RuntimeError, match="^Expected 33 arguments.$"):
            extension._route_auto(*wrong)


@pytest.mark.parametrize("matching", [None, []])
def test_no_nets_gives_the_totals_and_no_routes(matching):
    layout = Layout()
    before = layout.snapshot()
    result = run(layout, [], matching=matching)
    assert list(result) == OUTER_KEYS
    assert result["routes"] == []
    assert [result[k] for k in OUTER_KEYS[:6]] == [0, 0, 0, 0, 0.0, 0.0]
    assert all(type(result[k]) is int for k in OUTER_KEYS[6:11])
    assert layout.snapshot() == before


def test_route_around_obstacles_is_built_clear_of_them():
    block = veltrix.Component("block", TECHNOLOGY)
    block.add(CORE, veltrix.Rectangle((0, 0), (4, 30)))
    block.add((1, 0), veltrix.Rectangle((-30, -30), (-20, -20)))  # not a collision layer: ignored
    obstacles = [veltrix.Rectangle((20, -10), (30, 40)), veltrix.Reference(block, (36, -15))]
    layout = Layout(((0, 0), 180), ((60, 20), 0))
    result = run(layout, [layout.net(0, 1)], obstacles=obstacles)

    net = result["routes"][0]
    assert list(net) == NET_KEYS
    assert net["success"] and net["failure_message"] == ""
    assert net["num_bends_90"] >= 2
    assert net["candidates_generated"] == sum(net["candidate_" + m] for m in MOVES)
    assert net["candidates_accepted"] == sum(net["accepted_" + m] for m in MOVES)
    assert (result["total_nets"], result["successful_nets"], result["failed_nets"]) == (1, 1, 0)
    assert result["total_cost"] == result["worst_net_cost"] == net["total_cost"] > 0

    assert [r.component.name for r in layout.route_references()] == ["route_auto_0"]
    # The net's two ends become ports of the component, where the devices' ports are.
    centers = sorted(p.center.tolist() for p in layout.top.ports.values())
    assert centers == [pytest.approx([0, 0], abs=1e-9), pytest.approx([60, 20], abs=1e-9)]
    flat = [p for o in obstacles for p in polygons(o.get_structures(CORE) if isinstance(o, veltrix.Reference)
                                                   else [o])]
    assert_clear_of(layout, flat)


def test_one_route_per_successful_net_and_nothing_for_a_failed_one():
    layout = Layout(((0, 0), 180), ((60, 0), 0), ((0, 30), 180), ((60, 30), 0))
    result = run(layout, [layout.net(0, 1), layout.net(2, 3)], obstacles=WALLS, max_iterations=20000,
                 max_reroute_rounds=0)
    failed, routed = result["routes"]
    assert (failed["net_key"], failed["success"]) == (0, False)
    assert failed["failure_message"] == "No path found after 20000 iterations."
    assert failed["iterations"] > 0
    assert (routed["net_key"], routed["success"]) == (1, True)
    assert (result["successful_nets"], result["failed_nets"]) == (1, 1)
    assert [r.component.name for r in layout.route_references()] == ["route_auto_1"]
    assert len(layout.top.ports) == 2
    assert_clear_of(layout, WALLS)


def test_a_reference_port_in_two_nets_is_refused_before_routing():
    layout = Layout(((0, 0), 180), ((60, 0), 0), ((60, 30), 0))
    before = layout.snapshot()
    factories = SectionFactories()
    with pytest.raises(RuntimeError, match="^Reference port may only appear in one routed net.$"):
        run(layout, [layout.net(0, 1), layout.net(0, 2)], factories)
    assert factories.count("straight") == 0
    assert layout.snapshot() == before


@pytest.mark.parametrize("name, value, message", [
    ("step_cost", math.nan, "must be finite"),
    ("step_cost", -1, "may not be negative"),
    ("bend90_cost", -100, "may not be negative"),
    ("crossing_cost", math.nan, "must be finite"),
    ("occupancy_cost", math.inf, "must be finite"),
    ("occupancy_level", -1, "may not be negative"),
    ("occupancy_level", 65, "must be at most 64"),
    ("occupancy_level", 2**31 - 1, "must be at most 64"),
])
def test_costs_the_search_cannot_add_up_are_refused_before_routing(name, value, message):
    layout = Layout(((0, 0), 180), ((60, 0), 0))
    before = layout.snapshot()
    factories = SectionFactories()
    with pytest.raises(ValueError, match=f"^Argument '{name}' {message}.$"):
        run(layout, [layout.net(0, 1)], factories, **{name: value})
    assert factories.calls == []
    assert layout.snapshot() == before


def test_the_largest_occupancy_level_routes_and_adds_its_cost():
    # Two nets passing a block: at the bound its proximity reaches both routes and makes them dearer.
    costs = []
    for level in (0, 64):
        layout = Layout(((0, 0), 180), ((60, 0), 0), ((0, 30), 180), ((60, 30), 0))
        result = run(layout, [layout.net(0, 1), layout.net(2, 3)], obstacles=[veltrix.Rectangle((20, 10), (40, 20))],
                     occupancy_cost=1.0, occupancy_level=level)
        assert result["successful_nets"] == 2
        costs.append(result["total_cost"])
    assert costs[1] > costs[0]


@pytest.mark.parametrize("batch_option, crossings", [(-1, 1), (1, 1), (0, 0)])
def test_crossing_limit_reaches_the_search(batch_option, crossings):
    # Two nets across each other, bends dear and crossings cheap.
    layout = Layout(((0, 0), 180), ((60, 0), 0), ((30, -30), 270), ((30, 30), 90))
    result = run(layout, [layout.net(0, 1), layout.net(2, 3)], crossing=crossing(), batch_option=batch_option,
                 bend90_cost=50.0, crossing_cost=1.0)
    assert result["successful_nets"] == 2
    assert result["total_crossings"] == crossings
    names = [r.component.name for r in layout.top.references]
    # The shared crossing is referenced once, before the routes it cuts in two.
    assert names.count("crossing") == crossings
    if crossings:
        assert names[4:] == ["crossing", "route_auto_0", "route_auto_0_1", "route_auto_1", "route_auto_1_1"]
    else:
        assert names[4:] == ["route_auto_0", "route_auto_1"]


class Inner(veltrix.Model):
    def __init__(self):
        super().__init__()


def test_every_route_component_gets_the_inner_model():
    inner = Inner()
    layout = Layout(((0, 0), 180), ((60, 0), 0), ((30, -30), 270), ((30, 30), 90))
    run(layout, [layout.net(0, 1), layout.net(2, 3)], crossing=crossing(), batch_option=-1, bend90_cost=50.0,
        crossing_cost=1.0, inner_model=inner)
    routes = layout.route_references()
    assert len(routes) == 4  # both nets cut in two by their shared crossing
    assert all(r.component.active_model == {"optical": inner} for r in routes)
    assert all(r.component.active_model["optical"] is inner for r in routes)
    others = [r for r in layout.top.references if r not in routes]
    assert all(r.component.active_model is None for r in others)


def test_small_lateral_offset_takes_an_s_bend():
    layout = Layout(((0, 0), 180), ((40, 2), 0))
    factories = SectionFactories()
    result = run(layout, [layout.net(0, 1)], factories)
    net = result["routes"][0]
    assert net["success"] and net["num_bends_90"] == 0 and net["accepted_s_bend"] > 0
    (route,) = layout.route_references()
    assert "s_bend" in [r.component.name for r in route.component.references]
    assert ("s_bend", pytest.approx(6.0), 2.0) in factories.calls  # g * ceil(sqrt((4r - o) o) / g)


def test_every_call_asks_the_factories_again():
    factories = SectionFactories()
    calls = []
    for _ in range(2):
        layout = Layout(((0, 0), 180), ((40, 2), 0))
        run(layout, [layout.net(0, 1)], factories, straight_kwargs={"tag": 1})
        calls.append(list(factories.calls))
        factories.calls.clear()
    assert calls[0] and calls[0] == calls[1]


def test_net_reorder_routes_the_same_nets():
    results = []
    for reorder in (False, True):
        layout = Layout(((0, 0), 180), ((60, 0), 0), ((0, 30), 180), ((60, 30), 0))
        result = run(layout, [layout.net(0, 1), layout.net(2, 3)], net_reorder=reorder)
        results.append([(n["net_key"], n["success"]) for n in result["routes"]])
    assert results == [[(0, True), (1, True)]] * 2


class NoneFactories(SectionFactories):
    def straight(self, endpoint, port_spec, **kwargs):
        super().straight(endpoint, port_spec)
        return None


@pytest.mark.parametrize("factories, error, message", [
    (SectionFactories(fail_on="straight"), RuntimeError, "straight factory failed"),
    (SectionFactories(fail_on="s_bend"), RuntimeError, "S-bend factory failed"),
    (NoneFactories(), TypeError, "Route section factory must return a Component instance."),
], ids=["straight raises", "s_bend raises", "straight returns None"])
def test_failing_factory_leaves_the_component_as_it_was(factories, error, message):
    # Three nets: the first two are built before the third asks for a section that fails.
    layout = Layout(((0, 0), 180), ((40, 2), 0), ((0, 30), 180), ((60, 30), 0), ((0, 60), 180), ((60, 62), 0))
    before = layout.snapshot()
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        run(layout, [layout.net(0, 1), layout.net(2, 3), layout.net(4, 5)], factories)
    assert factories.calls
    assert layout.snapshot() == before


class FailingAt(SectionFactories):
    """Raises at call number `at` (0-based) of either factory."""

    def __init__(self, at):
        super().__init__()
        self.at = at

    def straight(self, endpoint, port_spec, **kwargs):
        self._check()
        return super().straight(endpoint, port_spec)

    def s_bend(self, length, offset, port_spec, **kwargs):
        self._check()
        return super().s_bend(length, offset, port_spec)

    def _check(self):
        if len(self.calls) == self.at:
            self.calls.append(("failed",))
            raise ValueError("failing factory call")


def test_a_factory_failing_at_any_call_adds_nothing():
    # Every factory call of a run with S bends, bends, a crossing and end straightening fails in
    # turn: in the router's set-up, in port congestion avoidance, in the search, in straightening or
    # while building. The first failure is the error raised, whatever ran after it.
    def layout_and_nets():
        # Ports off the routing grid ask for S bends to reach it.
        layout = Layout(((0, 0.3), 180), ((60, 0), 0), ((30.4, -30), 270), ((32, 30), 90), ((0, 40.2), 180),
                        ((55, 43), 0))
        return layout, [layout.net(0, 1), layout.net(2, 3), layout.net(4, 5)]

    given = dict(crossing=crossing(), batch_option=-1, bend90_cost=50.0, crossing_cost=1.0,
                 obstacles=[veltrix.Rectangle((10, 10), (20, 20))], refine=True)
    counting = SectionFactories()
    layout, nets = layout_and_nets()
    result = run(layout, nets, counting, **given)
    assert result["successful_nets"] == 3 and len(layout.route_references()) >= 3
    assert counting.count("straight") and counting.count("s_bend")

    for at in range(len(counting.calls)):
        layout, nets = layout_and_nets()
        before = layout.snapshot()
        with pytest.raises(ValueError, match="^failing factory call$"):
            run(layout, nets, FailingAt(at), **given)
        assert layout.snapshot() == before, at


def crossing_off_the_collision_layers():
    x = crossing()
    drawn_elsewhere = veltrix.Component("crossing", TECHNOLOGY)
    for name, port in x.ports.items():
        drawn_elsewhere.add_port(port, name)
    drawn_elsewhere.add((9, 0), veltrix.Rectangle((-1.5, -0.25), (1.5, 0.25)))
    return drawn_elsewhere


def test_a_collected_warning_is_issued_once_per_call():
    # The collector is reported after the router, each obstacle, each net and the build; its
    # warning is new only once.
    message = ("Crossing contains no polygons in the provided 'collision_layers'. Collisions cannot be "
               "calculated for this route section.")
    given = dict(crossing=crossing_off_the_collision_layers(), batch_option=-1,
                 obstacles=[veltrix.Rectangle((10, 10), (12, 12)), veltrix.Rectangle((10, -12), (12, -10))])
    layout = Layout(((0, 0), 180), ((40, 2), 0), ((0, 20), 180), ((40, 20), 0))
    nets = [layout.net(0, 1), layout.net(2, 3)]
    for _ in range(2):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = run(layout, nets, **given)
        assert [str(w.message) for w in caught] == [message]
        assert all(w.category is RuntimeWarning for w in caught)
        assert result["successful_nets"] == 2

    # Made an error by the filter, it fails the call before anything is built.
    layout = Layout(((0, 0), 180), ((40, 2), 0))
    before = layout.snapshot()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="^Crossing contains no polygons"):
            run(layout, [layout.net(0, 1)], **given)
    assert layout.snapshot() == before


def test_a_short_run_prints_no_progress(capfd):
    layout = Layout(((0, 0), 180), ((40, 0), 0))
    run(layout, [layout.net(0, 1)], show_progress=True)
    assert capfd.readouterr().out == ""


def test_progress_line_of_a_run_past_one_second(capfd):
    # The first S bend takes over a second to make, so the first net completes after the line's
    # first deadline, whatever the machine's speed.
    class SlowFirstSBend(SectionFactories):
        def s_bend(self, length, offset, port_spec, **kwargs):
            if not self.calls:
                time.sleep(1.1)
            return super().s_bend(length, offset, port_spec)

    layout = Layout(((0, 0), 180), ((40, 2), 0), ((0, 20), 180), ((40, 20), 0))
    capfd.readouterr()
    result = run(layout, [layout.net(0, 1), layout.net(2, 3)], SlowFirstSBend(), show_progress=True)
    assert result["successful_nets"] == 2
    shown = capfd.readouterr().out
    first = "\rRouting: round 1, 1/2 nets (1 remaining) \\"
    last = "\rRouting: round 1, 2/2 nets (0 remaining)  \n"
    line = r"\rRouting: round 1, [12]/2 nets \([01] remaining\) "
    assert shown.startswith(first) and shown.endswith(last), repr(shown)
    assert re.fullmatch(f"({line}[-\\\\|/])+{line} \n", shown), repr(shown)


def test_ctrl_c_ends_a_long_search_and_leaves_the_component_as_it_was():
    # The target sits inside a closed wall and the search may range far around it, so the search
    # alone would run for many minutes. The source port lies off the routing grid: the router asks
    # for an S bend to reach the grid as the search begins, and that call starts a process that
    # sends SIGINT, which reaches the run while the search is under way.
    run = run_limited("""
        import os, signal, subprocess, sys
        signal.signal(signal.SIGINT, signal.default_int_handler)
        import veltrix
        from veltrix import extension
        from route_sections import TECHNOLOGY, SectionFactories, place, route_auto_arguments, terminal

        class Signalling(SectionFactories):
            def s_bend(self, length, offset, port_spec, **kwargs):
                if not self.calls:
                    self.killer = subprocess.Popen(
                        [sys.executable, "-c", f"import os, signal; os.kill({os.getpid()}, signal.SIGINT)"])
                return super().s_bend(length, offset, port_spec)

        top = veltrix.Component("top", TECHNOLOGY)
        source = place(terminal(), (0, 0.4), 180)
        target = place(terminal(), (300, 100), 0)
        top.add(source, target)
        walls = [veltrix.Rectangle((250, 50), (350, 51)), veltrix.Rectangle((250, 150), (350, 151)),
                 veltrix.Rectangle((250, 50), (251, 151)), veltrix.Rectangle((349, 50), (350, 151))]
        factories = Signalling()
        arguments = route_auto_arguments(top, [((source, "P0", 0), (target, "P0", 0))], factories, obstacles=walls,
                                         max_iterations=10**12, search_margin=2000.0)
        try:
            extension._route_auto(*arguments)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", [r.component.name for r in top.references], len(factories.calls))
        factories.killer.wait()
    """, seconds=120)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["interrupted ['terminal', 'terminal'] 1"]
