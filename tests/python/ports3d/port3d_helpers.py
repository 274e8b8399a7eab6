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
