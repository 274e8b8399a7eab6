"""Helpers of the layout file tests: a varied hierarchy and comparisons of flattened geometry."""

import itertools

import veltrix
from veltrix import Component, Label, Path, Polygon, Rectangle, Reference

ORIENTATIONS = list(itertools.product((0, 90, 180, 270), (False, True)))


def make_varied_layout(technology):
    """A top cell over a leaf cell: rectangles, a polygon with a hole, paths of each end kind, labels,
    single references and arrays at all eight orientations."""
    leaf = Component("LEAF", technology)
    leaf.add((1, 0), Rectangle((0, 0), (2, 1)))
    leaf.add((2, 0), Polygon([(0, 0), (10, 0), (10, 10), (0, 10)], [[(2, 2), (2, 4), (4, 4), (4, 2)]]))
    for i, caps in enumerate((0, 0.5, "round", (0.2, 0.7))):
        path = Path((0, 20 + 5 * i), 0.5, caps=caps)
        path.segment([(8, 20 + 5 * i), (8, 23 + 5 * i)])
        leaf.add((3, 0), path)
    leaf.add((4, 0), Label("leaf label", (1, 1)))
    top = Component("TOP", technology)
    top.add((1, 0), Rectangle((-5, -5), (-1, -2)))
    top.add(Reference(leaf, (-40, 0)))
    for i, (rotation, reflected) in enumerate(ORIENTATIONS):
        top.add(Reference(leaf, (100 * i, 200), rotation, 1, reflected, columns=2, rows=3, spacing=(40, 50)))
    top.add((4, 0), Label("top", (3, -7), anchor="SE", rotation=90))
    return top


def flat_area_difference(a, b, layer):
    """Area of the symmetric difference of two lists of structures on one layer."""
    difference = veltrix.boolean(a, b, "^")
    return sum(p.area() for p in difference)


def assert_same_flat_geometry(original, loaded, layers=None):
    """Both components cover exactly the same area on every layer, references flattened."""
    layers = layers or sorted(set(original.layers()) | set(loaded.layers()))
    for layer in layers:
        ours = original.get_structures(layer)
        theirs = loaded.get_structures(layer)
        assert flat_area_difference(ours, theirs, layer) < 1e-9, layer


def flat_labels(component):
    """(text, rounded x, rounded y) of every label of the hierarchy."""
    found = []
    for label in (label for labels in component.get_labels().values() for label in labels):
        x, y = label.origin
        found.append((label.text, round(x, 3), round(y, 3)))
    return sorted(found)
