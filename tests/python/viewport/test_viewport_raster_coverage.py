"""The image a raster draws of one axis-aligned rectangle, derived from the sampling rules alone.

The grid box is the content rectangle grown by one pixel; a world x has the sample coordinate
X = (x - grid x0) * (2 / world units per pixel), two samples per pixel and axis, sample k centred at
k + 0.5. The rectangle fills the samples whose centres lie in [X0, X1) x [Y0, Y1), clipped to the
grid. Its outline is its four sides, counter-clockwise from the low corner, each marking the samples
whose centre lies within R = max(dpr, 0.5) samples of it; in filled mode the centre is first moved
along the side's left normal by U = 0.25 min(1, max(R - 1, 0)), or 0.5 U + 0.25 for a side running
in +x or +y. A fill sample has the layer colour at the solid opacity, an outline sample the layer
colour opaque over it, and each pixel averages its 2 x 2 samples."""

import math
import random

import pytest

from veltrix import Component, Rectangle
from veltrix.extension import _ViewportScene

from raster_packets import STATUS_EMPTY, STATUS_IMAGE, read_raster

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

LAYER = (1, 0)


def nearest(value):
    return math.floor(value + 0.5)


def off_tie(value):
    return abs(value - round(value)) > 1e-6


def random_request(rng):
    """A random window, viewport, content rectangle, DPR and a rectangle of at least 1.5 pixels around
    the content, on the 0.001 µm grid, none of whose sides lies on a sample centre."""
    while True:
        x0, y0 = rng.uniform(-50, 50), rng.uniform(-50, 50)
        x1, y1 = x0 + rng.uniform(5, 200), y0 + rng.uniform(5, 200)
        vw, vh = rng.randint(1, 96), rng.randint(1, 96)
        cw, ch = rng.randint(1, min(vw, 64)), rng.randint(1, min(vh, 64))
        px, py = rng.randint(0, vw - cw), rng.randint(0, vh - ch)
        sx, sy = (x1 - x0) / vw, (y1 - y0) / vh
        gx0, gy0 = x0 + px * sx - sx, y0 + py * sy - sy
        gx1, gy1 = x0 + (px + cw) * sx + sx, y0 + (py + ch) * sy + sy
        w = round(rng.uniform(1.5 * sx, 1.3 * (gx1 - gx0) + 2 * sx), 3)
        h = round(rng.uniform(1.5 * sy, 1.3 * (gy1 - gy0) + 2 * sy), 3)
        bx0 = round(rng.uniform(gx0 - w, gx1), 3)
        by0 = round(rng.uniform(gy0 - h, gy1), 3)
        box = (bx0, by0, round(bx0 + w, 3), round(by0 + h, 3))
        if box[2] - box[0] < 1.5 * sx or box[3] - box[1] < 1.5 * sy:
            continue
        request = dict(viewport_world_x0=x0, viewport_world_y0=y0, viewport_world_x1=x1, viewport_world_y1=y1,
                       content_width=cw, content_height=ch, viewport_width=vw, viewport_height=vh,
                       viewport_pixel_x=px, viewport_pixel_y=py, effective_dpr=rng.uniform(0.05, 2.0),
                       generation=0, max_depth=0, hidden_layers=None)
        edges = [(box[0] - gx0) * (2 / sx), (box[2] - gx0) * (2 / sx),
                 (box[1] - gy0) * (2 / sy), (box[3] - gy0) * (2 / sy)]
        if all(off_tie(edge - 0.5) for edge in edges):
            return box, request, edges


def fill_samples(edges, columns, rows):
    """Samples whose centres lie in the rectangle, clipped to the sample grid."""
    X0, X1, Y0, Y1 = edges
    k0, k1 = max(math.ceil(X0 - 0.5), 0), min(math.ceil(X1 - 0.5), 2 * columns)
    j0, j1 = max(math.ceil(Y0 - 0.5), 0), min(math.ceil(Y1 - 0.5), 2 * rows)
    return {(k, j) for k in range(k0, k1) for j in range(j0, j1)}


def outline_samples(edges, columns, rows, radius, shifted):
    """Samples within `radius` of a side, or None when one lies too close to that distance to call."""
    X0, X1, Y0, Y1 = edges
    corners = [(X0, Y0), (X1, Y0), (X1, Y1), (X0, Y1)]
    marked = set()
    for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        u = 0.25 * min(1.0, max(0.0, radius - 1.0))
        if (dx > 0 and dy == 0) or (dy > 0 and dx == 0):
            u = 0.5 * u + 0.25
        ox, oy = (-dy * u / length, dx * u / length) if shifted else (0.0, 0.0)
        reach = radius + 1
        k_range = range(max(0, math.floor(min(ax, bx) - reach)), min(2 * columns, math.ceil(max(ax, bx) + reach)))
        j_range = range(max(0, math.floor(min(ay, by) - reach)), min(2 * rows, math.ceil(max(ay, by) + reach)))
        for j in j_range:
            for k in k_range:
                qx, qy = k + 0.5 + ox, j + 0.5 + oy
                t = min(1.0, max(0.0, ((qx - ax) * dx + (qy - ay) * dy) / (length * length)))
                distance = math.hypot(qx - ax - t * dx, qy - ay - t * dy)
                if abs(distance - radius) < 1e-7:
                    return None
                if distance <= radius:
                    marked.add((k, j))
    return marked


def expected_pixels(columns, rows, fill, outline, colour, solid):
    """RGBA bytes by grid row: filled samples at the solid opacity, outline samples opaque over them."""
    red, green, blue, _ = colour
    filled = tuple((channel * solid + 127) // 255 for channel in (red, green, blue)) + (solid,)
    opaque = (red, green, blue, 255)
    pixels = bytearray()
    for r in range(rows):
        for c in range(columns):
            total = [0, 0, 0, 0]
            for sample in ((2 * c, 2 * r), (2 * c + 1, 2 * r), (2 * c, 2 * r + 1), (2 * c + 1, 2 * r + 1)):
                value = opaque if sample in outline else filled if sample in fill else (0, 0, 0, 0)
                total = [t + v for t, v in zip(total, value)]
            pixels.extend((t + 2) // 4 for t in total)
    return bytes(pixels)


@pytest.mark.parametrize("seed", range(24))
def test_a_rectangle_draws_the_samples_of_the_sampling_rules(seed, technology):
    rng = random.Random(seed)
    drawn = 0
    while drawn < 4:
        box, request, edges = random_request(rng)
        component = Component("block", technology)
        component.add(LAYER, Rectangle(box[:2], box[2:]))
        scene = _ViewportScene.from_component(component)
        colour = scene.layers()[0]["color"]
        solid = min(max(nearest(255 * (colour[3] / 255) ** 0.3), 0), 255)
        columns, rows = request["content_width"] + 2, request["content_height"] + 2
        radius = max(request["effective_dpr"], 0.5)
        fill = fill_samples(edges, columns, rows)
        for mode in ("outline", "filled"):
            outline = outline_samples(edges, columns, rows, radius, mode == "filled")
            if outline is None:
                break
            raster = read_raster(scene.raster(display_mode=mode, **request))
            shown = outline | (fill if mode == "filled" else set())
            if not shown:
                assert raster.status == STATUS_EMPTY, (seed, box, request, mode)
                continue
            assert raster.status == STATUS_IMAGE, (seed, box, request, mode)
            expected = expected_pixels(columns, rows, fill if mode == "filled" else set(), outline, colour, solid)
            assert raster.pixels == expected, (seed, box, request, mode)
        else:
            drawn += 1
