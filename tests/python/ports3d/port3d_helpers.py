"""Independent oracles of the 3D port tests: lengths as the ports store them, and the placement of
port centres on half the grid."""

import math


def user(value):
    """A user length as the ports give it back: grid units times 1e-5."""
    return round(value * 1e5) * 1e-5


def half_grid_snap(units, grid_units):
    """A coordinate in grid units on the nearest multiple of half the grid, exact halves toward
    +infinity."""
    half, quarter = int(grid_units / 2), int(grid_units / 4)
    r = units + quarter if units > 0 else units - quarter + 1
    return r - int(math.fmod(r, half))


def plane_angles(vector):
    """The axis-aligned plane of an input vector: (normal axis, direction, theta, phi), angles in
    degrees. The normal is the axis of the largest component (y over x only when strictly larger,
    z only when strictly larger than both); theta is the tilt from it and phi the azimuth about it,
    measured from the first toward the second of the other two axes, turned by 180 degrees for a
    negative direction."""
    length = math.sqrt(sum(c * c for c in vector))
    v = [c / length for c in vector]
    axis = 1 if abs(v[1]) > abs(v[0]) else 0
    if abs(v[2]) > abs(v[axis]):
        axis = 2
    a, b = [i for i in range(3) if i != axis]
    c = v[axis]
    direction = "+" if c > 0 else "-"
    if math.hypot(v[a], v[b]) < 1e-16:
        return axis, direction, 0.0, 0.0
    theta = math.degrees(math.acos(min(abs(c), 1.0)))
    phi = math.degrees(math.atan2(v[b], v[a])) + (180.0 if c < 0 else 0.0)
    return axis, direction, theta, phi
