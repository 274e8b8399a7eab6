"""Outline (Path.to_polygon) of a path made of one Bézier section with 3·10^3 control points.

A Bézier section asks for at least one step per control point, and each point of the curve is
evaluated by de Casteljau's algorithm, which takes a number of steps quadratic in the control count:
the outline costs about n³ operations for n controls. The outline must stay the same vertex for
vertex, and so must that arithmetic. There is no reference tool for the curve, so the row reports
our time only.
"""

import numpy as np
import veltrix

from timing import Case

CONTROLS = 3_000
WIDTH = 1.0


def wandering_controls(count):
    """Control points heading east with random steps up and down, a unit apart on average."""
    rng = np.random.default_rng(count)
    steps = rng.uniform((0.5, -1.0), (1.5, 1.0), size=(count, 2))
    return [tuple(p) for p in np.cumsum(steps, axis=0)]


def bezier_case(count):
    path = veltrix.Path((0, 0), WIDTH).bezier(wandering_controls(count))

    def outline():
        path.caps = (0, 0)  # drops the cached outline and nothing else
        return path.to_polygon()

    return Case("path outline, one Bézier section", f"{count:,} controls", outline, repeat=1)


def cases():
    return [bezier_case(CONTROLS)]
