"""Waveguide sections and end devices for `_route_auto`, drawn with the package's own Path API, and
the call's 33 arguments with workable defaults; shared by the tests, the benchmark and the demo."""

import math

import veltrix

CORE = (2, 0)  # the layer every section draws its waveguide on
WIDTH = 0.5
RADIUS = 5.0
CROSSING_ARM = 1.5  # port distance of the crossing from its centre
TECHNOLOGY = veltrix.basic_technology()  # explicit, so that no default technology is made


def strip_spec():
    return veltrix.PortSpec("Strip", WIDTH, (-1, 1), path_profiles=[(WIDTH, 0, CORE)])


def _two_port(name, path, start, start_direction, end, end_direction, spec):
    # The port whose name sorts first is where a section starts, as the router expects.
    c = veltrix.Component(name, TECHNOLOGY)
    if path is not None:
        c.add(CORE, path)
    c.add_port(veltrix.Port(start, start_direction, spec), "P0")
    c.add_port(veltrix.Port(end, end_direction, spec), "P1")
    return c


class SectionFactories:
    """The straight and S-bend factories of a `_route_auto` call; every call is recorded, so that
    tests can count them and see the sizes asked for."""

    def __init__(self, fail_on=None):
        self.calls = []
        self.fail_on = fail_on  # "straight" or "s_bend": that factory raises RuntimeError

    def straight(self, endpoint, port_spec, **kwargs):
        self.calls.append(("straight", tuple(endpoint)))
        if self.fail_on == "straight":
            raise RuntimeError("straight factory failed")
        x, y = endpoint
        direction = math.degrees(math.atan2(y, x))
        path = veltrix.Path((0, 0), WIDTH).segment((x, y)) if (x, y) != (0, 0) else None
        return _two_port("straight", path, (0, 0), direction, (x, y), direction + 180, port_spec)

    def s_bend(self, length, offset, port_spec, **kwargs):
        self.calls.append(("s_bend", length, offset))
        if self.fail_on == "s_bend":
            raise RuntimeError("S-bend factory failed")
        path = veltrix.Path((0, 0), WIDTH).s_bend((length, offset)) if length > 0 else None
        return _two_port("s_bend", path, (0, 0), 0, (length, offset), 180, port_spec)

    def count(self, kind):
        return sum(1 for call in self.calls if call[0] == kind)


def bend90(radius=RADIUS):
    """Left turn: enters along +x at the origin, leaves along +y at (radius, radius)."""
    path = veltrix.Path((0, 0), WIDTH).turn(90, radius)
    return _two_port("bend", path, (0, 0), 0, (radius, radius), 270, strip_spec())


def crossing(arm=CROSSING_ARM):
    c = veltrix.Component("crossing", TECHNOLOGY)
    c.add(CORE, veltrix.Rectangle((-arm, -WIDTH / 2), (arm, WIDTH / 2)),
          veltrix.Rectangle((-WIDTH / 2, -arm), (WIDTH / 2, arm)))
    spec = strip_spec()
    for name, center, direction in (("C0", (-arm, 0), 0), ("C1", (arm, 0), 180), ("C2", (0, -arm), 90),
                                    ("C3", (0, arm), 270)):
        c.add_port(veltrix.Port(center, direction, spec), name)
    return c


def terminal(length=2.0):
    """A device end: a waveguide stub whose port "P0" at the origin is entered along +x."""
    c = veltrix.Component("terminal", TECHNOLOGY)
    c.add(CORE, veltrix.Path((0, 0), WIDTH).segment((length, 0)))
    c.add_port(veltrix.Port((0, 0), 0, strip_spec()), "P0")
    return c


def place(component, origin, rotation=0):
    """A reference to `component` whose port leaves in direction `rotation` + 180 degrees."""
    return veltrix.Reference(component, origin, rotation)


ARGUMENT_NAMES = (
    "component", "nets", "bend", "bend45", "crossing", "straight_fn", "straight_kwargs", "s_bend_fn",
    "s_bend_kwargs", "route_spec", "obstacles", "batch_option", "net_reorder", "radius", "grid_size",
    "max_iterations", "step_cost", "bend90_cost", "bend45_cost", "crossing_cost", "occupancy_cost",
    "occupancy_level", "axis_occupancy_cost", "collision_layers", "collision_offset", "inner_model",
    "search_margin", "max_reroute_rounds", "reroute_history_cost", "s_bends", "refine", "show_progress",
    "matching")


def route_auto_arguments(component, nets, factories, **given):
    """The 33 positional arguments of `_route_auto` in their order; `given` overrides by name."""
    values = dict(
        component=component, nets=nets, bend=bend90(), bend45=None, crossing=None,
        straight_fn=factories.straight, straight_kwargs={}, s_bend_fn=factories.s_bend, s_bend_kwargs={},
        route_spec=strip_spec(), obstacles=[], batch_option=0, net_reorder=False, radius=RADIUS,
        grid_size=1.0, max_iterations=200000, step_cost=1.0, bend90_cost=5.0, bend45_cost=3.0,
        crossing_cost=20.0, occupancy_cost=0.0, occupancy_level=0, axis_occupancy_cost=0.0,
        collision_layers=[CORE], collision_offset=0.5, inner_model=None, search_margin=-1.0,
        max_reroute_rounds=3, reroute_history_cost=1.0, s_bends=True, refine=True, show_progress=False,
        matching=None)
    unknown = set(given) - set(values)
    if unknown:
        raise KeyError(f"not arguments of _route_auto: {sorted(unknown)}")
    values.update(given)
    return tuple(values[name] for name in ARGUMENT_NAMES)
