"""Shared pieces of the solid tests: a unit tetrahedron, a cube mesh, and stored documents edited
before they are read back."""

import json

import veltrix.extension as ext
from veltrix import Polyhedron
from storage_routes import exported_document

# The unit tetrahedron with outward faces.
TETRA_VERTICES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
TETRA_TRIANGLES = [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)]


def unit_box(medium, origin=(0, 0, 0), size=1.0):
    """A closed cube mesh (12 outward triangles) with its lowest corner at `origin`."""
    x, y, z = origin
    s = size
    vertices = [(x + i * s, y + j * s, z + k * s) for k in (0, 1) for j in (0, 1) for i in (0, 1)]
    triangles = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
                 (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]
    return Polyhedron(medium, vertices, triangles)


def reloaded_with_edit(obj, edit):
    """`obj` stored as a JSON store document, its entry changed in place by `edit(entry)`, and the
    document read back; for data that the Python types themselves would refuse to make."""
    document, entry = exported_document(obj)
    edit(entry)
    (loaded,), _ = ext._import(byte_repr=json.dumps(document).encode())
    return loaded
