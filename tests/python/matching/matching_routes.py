"""Route components laid by the package's own `_route` for `_match_geometry`: sections drawn with the
Path API, a reshape that lays a route through the matcher's waypoints, stubs made from the ports the
matcher hands over, and the call's 16 arguments with workable defaults; shared by the tests and the
benchmark."""

import math

import veltrix
from veltrix import extension

CORE = (2, 0)
WIDTH = 0.5
TECHNOLOGY = veltrix.basic_technology()


def strip_spec():
    return veltrix.PortSpec("Strip", WIDTH, (-1, 1), path_profiles=[(WIDTH, 0, CORE)])


def _section(path, end, end_direction):
    c = veltrix.Component("section", TECHNOLOGY)
    c.add(CORE, path)
    c.add_port(veltrix.Port((0, 0), 0, strip_spec()), "P0")
    c.add_port(veltrix.Port(end, end_direction, strip_spec()), "P1")
    return c


class Sections:
    """The section factories of `_route` for one bend radius. `calls` counts every factory call of
    the process, for the benchmark's count of Python calls."""

    calls = 0

    def __init__(self, radius):
        self.radius = radius

    def straight(self, length, **kwargs):
        Sections.calls += 1
        return _section(veltrix.Path((0, 0), WIDTH).segment((length, 0)), (length, 0), 180)

    def bend(self, angle, **kwargs):
        Sections.calls += 1
        t = math.radians(angle)
        end = (self.radius * math.sin(abs(t)), math.copysign(self.radius * (1 - math.cos(t)), angle))
        return _section(veltrix.Path((0, 0), WIDTH).turn(angle, self.radius), end, angle + 180)

    def s_bend(self, length, offset, **kwargs):
        Sections.calls += 1
        return _section(veltrix.Path((0, 0), WIDTH).s_bend((length, offset)), (length, offset), 180)


def lay(component, radius, waypoints=(), directions=None):
    """Lays `component` anew from "P0" to "P1" through (x, y) waypoints, directions automatic unless
    given."""
    if component.references:
        component.remove(*component.references)
    directions = directions or [-1] * len(waypoints)
    s = Sections(radius)
    extension._route(component, radius, [(x, y, d) for (x, y), d in zip(waypoints, directions)], s.straight, {},
                     s.bend, {}, s.s_bend, {})


def route(p0, p1, radius, waypoints=(), name="route"):
    c = veltrix.Component(name, TECHNOLOGY)
    c.add_port(veltrix.Port(p0, 0, strip_spec()), "P0")
    c.add_port(veltrix.Port(p1, 180, strip_spec()), "P1")
    lay(c, radius, waypoints)
    return c


def lay_through(component, radius, points):
    """The matcher's waypoints are midpoints of a Manhattan path's segments that start along x: each
    corner takes its along coordinate from one midpoint and its across coordinate from the next, and
    each midpoint is passed with its segment's direction."""
    corners = [tuple(component.ports["P0"].center)]
    for i in range(len(points) - 1):
        (x0, y0), (x1, y1) = points[i], points[i + 1]
        corners.append((x1, y0) if i % 2 == 0 else (x0, y1))
    corners.append(tuple(component.ports["P1"].center))
    directions = []
    for i in range(len(points)):
        (ax, ay), (bx, by) = corners[i], corners[i + 1]
        directions.append(round(math.degrees(math.atan2(by - ay, bx - ax)) / 90) % 4 * 90)
    lay(component, radius, points, directions)


def length(component):
    return extension._route_length(component, None, None)


class Callbacks:
    """The four callables of `_match_geometry`, each call recorded; `restore` lays a route as it was
    when the object was made."""

    def __init__(self, routes, radius):
        self.routes = routes
        self.radius = radius
        self.saved = [list(r.references) for r in routes]
        self.calls = {"measure": 0, "make_section": 0, "reshape": 0, "restore": []}

    def measure(self, component):
        self.calls["measure"] += 1
        return length(component)

    def make_section(self, port1, port2, radius):
        # The matcher's ports face out of the section; the route function wants them facing in.
        self.calls["make_section"] += 1
        c = veltrix.Component("stub", TECHNOLOGY)
        for port, name in ((port1, "P0"), (port2, "P1")):
            c.add_port(veltrix.Port(tuple(port.center), (port.input_direction + 180) % 360, port.spec), name)
        c.parametric_function = "route"
        return c

    def reshape(self, component, points):
        self.calls["reshape"] += 1
        lay_through(component, self.radius, points)

    def restore(self, index):
        self.calls["restore"].append(index)
        route = self.routes[index]
        route.remove(*route.references)
        route.add(*self.saved[index])


def arguments(routes, targets, radius, callbacks=None, parametric=None, host=None, obstacles=(), tolerance=0.001,
              straight_index=1.0, spacing=5.0, bends=0, census_index=1.0, min_gap=0.0):
    callbacks = callbacks or Callbacks(routes, radius)
    return [routes, targets, [radius] * len(routes), parametric or [0] * len(routes), host, list(obstacles),
            callbacks.measure, callbacks.make_section, callbacks.reshape, callbacks.restore, tolerance,
            straight_index, spacing, bends, census_index, min_gap]


def fan(count, radius=2.0, pitch=10.0, rise=30.0, span=None):
    """`count` routes along x from (0, pitch k) to (span, pitch k + rise), the upper ones jogging up
    first so that none crosses another: an ordered fan for the bus ride. The default span leaves
    room for the bus's staggered risers."""
    span = span if span is not None else 300.0 + 20.0 * count
    jog = lambda k: span / 2 + 1.5 * pitch * (count / 2 - k)  # noqa: E731
    return [route((0, pitch * k), (span, pitch * k + rise), radius, [(jog(k), pitch * k + rise / 2)], name=f"r{k}")
            for k in range(count)]
