"""Seeded random hierarchies for the invariant tests of the viewer's requests, and everything the tests
need to know about them computed from the description alone: the world transform of every occurrence,
the polygons it shows and the boxes of its visible content.

A design is a list of cells, the first one the top cell; a cell holds shapes (a layer and the vertices
of a rectangle or a star-shaped polygon, on a 0.01 µm grid) and references to cells further down the
list (origin, rotation, mirror, columns, rows and spacing). Hidden content is given as a filter of
layers, cell names and reference paths (tuples of reference indices from the top cell), so the tests
can map it to the IDs of any scene opened from the design."""

import math
import random
from dataclasses import dataclass, field

from veltrix import Component, Polygon, Rectangle, Reference

LAYERS = [(1, 0), (2, 0), (3, 0), (4, 1)]
ROTATIONS = [0.0, 90.0, 180.0, 270.0, 0.0, 30.0, 135.0]
# A layout file keeps the columns, rows and steps of an array only when its rotation maps the axes
# onto themselves; under a quarter turn or any other angle it stores the same instances as a lattice
# of other steps (or as single placements), whose repetition indices the tests could not map back.
ARRAY_ROTATIONS = [0.0, 180.0]
# A tiny shape of every layer far from everything in the top cell, so that a design without some of
# its shapes still has all layers and keeps their order, which a raster paints in.
KEEPER_ORIGIN = 5000.0
KEEPERS = [(layer, (KEEPER_ORIGIN + 2 * n, KEEPER_ORIGIN, KEEPER_ORIGIN + 2 * n + 1, KEEPER_ORIGIN + 1))
           for n, layer in enumerate(LAYERS)]


def snap(value):
    return round(value * 100) / 100


@dataclass
class Ref:
    child: int
    origin: tuple
    rotation: float
    x_reflection: bool
    columns: int
    rows: int
    spacing: tuple

    def instances(self):
        """(repetition index, origin) of every instance, in repetition index order."""
        return [(row * self.columns + column,
                 (self.origin[0] + column * self.spacing[0], self.origin[1] + row * self.spacing[1]))
                for row in range(self.rows) for column in range(self.columns)]

    def linear(self):
        angle = math.radians(self.rotation)
        mirror = -1.0 if self.x_reflection else 1.0
        return (math.cos(angle), -mirror * math.sin(angle), math.sin(angle), mirror * math.cos(angle))


@dataclass
class Cell:
    name: str
    shapes: list = field(default_factory=list)  # (layer, vertices, is rectangle)
    refs: list = field(default_factory=list)


@dataclass
class Filter:
    layers: frozenset = frozenset()
    cells: frozenset = frozenset()  # names
    paths: frozenset = frozenset()  # tuples of reference indices from the top cell

    def hides_path(self, path):
        return any(path[:len(hidden)] == hidden for hidden in self.paths)


NO_FILTER = Filter()


def random_polygon(rng):
    cx, cy = rng.uniform(-10, 10), rng.uniform(-10, 10)
    count = rng.randint(3, 7)
    start = rng.uniform(0, 2 * math.pi)
    angles = sorted(rng.uniform(0.15, 1.0) for _ in range(count))
    total = sum(angles)
    vertices, angle = [], start
    for step in angles:
        radius = rng.uniform(0.8, 4.0)
        vertices.append((snap(cx + radius * math.cos(angle)), snap(cy + radius * math.sin(angle))))
        angle += 2 * math.pi * step / total
    return vertices


def random_rectangle(rng):
    x, y = snap(rng.uniform(-10, 8)), snap(rng.uniform(-10, 8))
    w, h = snap(rng.uniform(0.6, 6)), snap(rng.uniform(0.6, 6))
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def random_design(seed, max_occurrences=400):
    """A random hierarchy of 3 to 6 cells; every cell but the top is placed at least once."""
    rng = random.Random(seed)
    while True:
        count = rng.randint(3, 6)
        cells = [Cell(f"c{seed}_{k}") for k in range(count)]
        for k, cell in enumerate(cells):
            for _ in range(rng.randint(0 if k < count - 1 else 1, 4)):
                rectangle = rng.random() < 0.6
                vertices = random_rectangle(rng) if rectangle else random_polygon(rng)
                cell.shapes.append((rng.choice(LAYERS), vertices, rectangle))
            if k + 1 < count:
                children = [rng.randint(k + 1, count - 1) for _ in range(rng.randint(0, 3))]
                if not any(c == k + 1 for c in children):
                    children.append(k + 1)
                for child in children:
                    array = rng.random() < 0.35
                    cell.refs.append(Ref(
                        child, (snap(rng.uniform(-25, 25)), snap(rng.uniform(-25, 25))),
                        rng.choice(ARRAY_ROTATIONS if array else ROTATIONS),
                        rng.random() < 0.3, rng.randint(2, 3) if array else 1, rng.randint(1, 3) if array else 1,
                        (snap(rng.uniform(-12, 12)), snap(rng.uniform(-12, 12))) if array else (0.0, 0.0)))
        design = cells
        if sum(1 for _ in occurrences(design)) <= max_occurrences:
            return design


def component_of(design, technology, flt=NO_FILTER, keepers=True):
    """The design as components; hidden content is left out (cells on a hidden path get their own
    copies), and the top cell keeps one far-away shape of every layer."""
    shared = {}
    copies = [0]

    def build(index, hidden_suffixes):
        cell = design[index]
        if not hidden_suffixes and index in shared:
            return shared[index]
        name = cell.name
        if hidden_suffixes:
            copies[0] += 1
            name = f"{cell.name}_v{copies[0]}"
        component = Component(name, technology)
        for layer, vertices, rectangle in cell.shapes:
            if layer in flt.layers:
                continue
            component.add(layer, Rectangle(vertices[0], vertices[2]) if rectangle else Polygon(vertices))
        for k, ref in enumerate(cell.refs):
            child = design[ref.child]
            if (k,) in hidden_suffixes or child.name in flt.cells:
                continue
            suffixes = {path[1:] for path in hidden_suffixes if len(path) > 1 and path[0] == k}
            component.add(Reference(build(ref.child, frozenset(suffixes)), ref.origin, ref.rotation,
                                    x_reflection=ref.x_reflection, columns=ref.columns, rows=ref.rows,
                                    spacing=ref.spacing))
        if index == 0 and keepers:
            for layer, box in KEEPERS:
                component.add(layer, Rectangle(box[:2], box[2:]))
        if not hidden_suffixes:
            shared[index] = component
        return component

    return build(0, frozenset(flt.paths))


# --- transforms and boxes --------------------------------------------------------------------------

IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def compose(parent, linear, origin):
    a, b, c, d, tx, ty = parent
    la, lb, lc, ld = linear
    return (a * la + b * lc, a * lb + b * ld, c * la + d * lc, c * lb + d * ld,
            a * origin[0] + b * origin[1] + tx, c * origin[0] + d * origin[1] + ty)


def apply(t, point):
    return (t[0] * point[0] + t[1] * point[1] + t[4], t[2] * point[0] + t[3] * point[1] + t[5])


def bbox(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


def corners(box):
    x0, y0, x1, y1 = box
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def transform_box(t, box):
    return bbox([apply(t, p) for p in corners(box)])


def union(a, b):
    if a is None:
        return b
    if b is None:
        return a
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def overlaps(a, b, tolerance=0.0):
    return (a[0] <= b[2] + tolerance and b[0] <= a[2] + tolerance
            and a[1] <= b[3] + tolerance and b[1] <= a[3] + tolerance)


# --- occurrences -----------------------------------------------------------------------------------

@dataclass
class Occurrence:
    cell: int
    transform: tuple
    path: tuple  # ((reference index, repetition index), ...) from the top cell
    local_box: tuple = None  # box of the visible content in the cell's coordinates, None when empty

    @property
    def refs(self):
        return tuple(k for k, _ in self.path)


def occurrences(design, flt=NO_FILTER, keepers=True):
    """Every visible cell occurrence, depth first, with the box of its visible content (the top
    cell's far-away shapes that keep the layers included, unless `keepers` is false)."""
    found = []

    def visit(index, transform, path):
        occurrence = Occurrence(index, transform, path)
        found.append(occurrence)
        cell = design[index]
        box = None
        if not path and keepers:
            for layer, keeper in KEEPERS:
                if layer not in flt.layers:
                    box = union(box, keeper)
        for layer, vertices, _ in cell.shapes:
            if layer not in flt.layers:
                box = union(box, bbox(vertices))
        for k, ref in enumerate(cell.refs):
            child_path = tuple(p for p, _ in path) + (k,)
            if design[ref.child].name in flt.cells or flt.hides_path(child_path):
                continue
            for repetition, origin in ref.instances():
                child = visit(ref.child, compose(transform, ref.linear(), origin), path + ((k, repetition),))
                if child.local_box is not None:
                    box = union(box, transform_box(compose(IDENTITY, ref.linear(), origin), child.local_box))
        occurrence.local_box = box
        return occurrence

    visit(0, IDENTITY, ())
    return found


def shape_occurrences(design, flt=NO_FILTER):
    """(occurrence, shape index) of every visible shape."""
    return [(occurrence, k) for occurrence in occurrences(design, flt)
            for k, (layer, _, _) in enumerate(design[occurrence.cell].shapes) if layer not in flt.layers]


# --- points and polygons ---------------------------------------------------------------------------

def segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def inside(polygon, p):
    """Even-odd test of a point strictly off the boundary."""
    result = False
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y0 > p[1]) != (y1 > p[1]) and p[0] < x0 + (p[1] - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def boundary_distance(polygon, p):
    return min(segment_distance(p, a, b) for a, b in zip(polygon, polygon[1:] + polygon[:1]))
