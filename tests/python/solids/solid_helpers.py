"""Shared pieces of the solid tests: a unit tetrahedron, a cube mesh, and the storage routes
through which solids are written and read back."""

import veltrix
import veltrix.extension as ext
from veltrix import Polyhedron, VxfStream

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


def through_write_vxf(objects, tmp_path):
    path = tmp_path / "solids.vxf"
    veltrix.write_vxf(path, *objects)
    return list(veltrix.load_full_vxf(path))


def through_stream(objects, tmp_path):
    path = tmp_path / "solids.vxf"
    stream = VxfStream(path, "w")
    for obj in objects:
        stream.write(obj)
    stream.close()
    reader = VxfStream(str(path))
    try:
        return reader.data()
    finally:
        reader.close()


def through_store(objects, tmp_path):
    _, data = ext._export(*objects)
    loaded, _ = ext._import(byte_repr=data)
    return loaded


ROUTES = [through_write_vxf, through_stream, through_store]
