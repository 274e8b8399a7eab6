"""`max_depth` read alike by the raster, the pick and the query: a limit of n shows the top cell and
the levels below it down to depth n - 1, the top cell's own geometry always, and 0 shows all."""

import pytest

from veltrix import Component, Rectangle, Reference
from veltrix.extension import _ViewportScene

from query_packets import read_query
from raster_packets import STATUS_IMAGE, raster_of, read_raster

LEVELS = 4
WINDOW = (-1.0, -1.0, 4 * LEVELS + 1.0, 3.0)
SIZE = (4 * LEVELS + 2, 4)  # one pixel per µm


@pytest.fixture
def chain(technology):
    """A chain of LEVELS cells, each placing the next at (4, 0); every cell holds a 2 x 2 square at its
    own origin on its own layer, so the square at x = 4 d + 1 belongs to depth d."""
    below = None
    for depth in reversed(range(LEVELS)):
        cell = Component(f"level{depth}", technology)
        cell.add((depth + 1, 0), Rectangle((0, 0), (2, 2)))
        if below is not None:
            cell.add(Reference(below, (4, 0)))
        below = cell
    return _ViewportScene.from_component(below)


def shown(limit, depth):
    return limit == 0 or depth < limit


@pytest.mark.parametrize("limit", range(LEVELS + 2))
def test_every_request_shows_the_levels_the_limit_keeps(chain, limit):
    raster = read_raster(raster_of(chain, WINDOW, SIZE, max_depth=limit))
    assert raster.status == STATUS_IMAGE, limit  # the top cell's square at least
    for depth in range(LEVELS):
        column = 4 * depth + 1 + 1  # the border pixel, then one pixel per µm from x = -1
        assert bool(raster.alpha(column + 1, 2)) == shown(limit, depth), (limit, depth)
        hit = chain.pick(4 * depth + 1.0, 1.0, max_depth=limit)
        assert (hit is not None) == shown(limit, depth), (limit, depth)
        if hit is not None:
            assert hit["layer"] == (depth + 1, 0) and hit["depth"] == depth
    # The query's resident instances: one occurrence of each level's cell that the limit shows.
    query = read_query(chain.query(*WINDOW, viewport_width=400.0, viewport_height=100.0, max_depth=limit))
    assert sum(count for _, count in query.slots) == sum(shown(limit, d) for d in range(LEVELS)), limit
