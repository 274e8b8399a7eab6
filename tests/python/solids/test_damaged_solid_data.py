"""Stored solids whose data is damaged or hostile are refused with a clear error, and reading them
never runs code: media come back only through the solver's data-only encoding."""

import base64
import os
import pickle

import pytest
import solvane

from veltrix import ConstructiveSolid, Extruded, Polygon, Polyhedron, Rectangle
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES, reloaded_with_edit, unit_box
from storage_routes import exported_document


def solids(medium):
    """One solid of each kind, the last one holding the other two."""
    p = Polyhedron(medium, TETRA_VERTICES, TETRA_TRIANGLES)
    e = Extruded(medium, Polygon([(0, 0), (1, 0), (0, 1)]), (0, 1))
    return {"polyhedron": p, "extruded": e, "constructive": ConstructiveSolid(p, e, "-")}


@pytest.mark.parametrize("index, message", [
    (4, "Triangle index 4 is out of range for 4 vertices."),
    (2**64 - 1, "Triangle index 18446744073709551615 is out of range for 4 vertices."),
])
def test_triangle_index_beyond_the_vertices_is_refused(tetra, index, message):
    def damage(entry):
        entry["triangles"][-1] = index

    with pytest.raises(RuntimeError) as error:
        reloaded_with_edit(tetra, damage)
    assert str(error.value) == message


def test_vertices_cut_short_are_refused(medium):
    box = unit_box(medium)

    def damage(entry):
        del entry["vertices"][-3:]

    with pytest.raises(RuntimeError, match=r"^Triangle index 7 is out of range for 7 vertices\.$"):
        reloaded_with_edit(box, damage)


class _RunsCode:
    """A pickle of this object would create `path` when unpickled."""

    def __init__(self, path):
        self.path = path

    def __reduce__(self):
        return (open, (str(self.path), "w"))


@pytest.mark.parametrize("kind", ["polyhedron", "extruded", "constructive"])
@pytest.mark.parametrize("form", ["pickle", "foreign type"])
def test_media_are_read_as_data_only(medium, tmp_path, kind, form):
    marker = tmp_path / "ran"
    if form == "pickle":
        stored = base64.b64encode(pickle.dumps(_RunsCode(marker))).decode()
    else:
        stored = {"type": "builtins.open", "file": str(marker), "mode": "w"}

    def replace_medium(entry):
        entry["medium"]["medium"] = stored

    with pytest.raises(ValueError, match=r"^Solvane data is invalid or corrupted: "):
        reloaded_with_edit(solids(medium)[kind], replace_medium)
    assert not os.path.exists(marker)


@pytest.mark.parametrize("kind", ["polyhedron", "extruded", "constructive"])
def test_stored_media_round_trip_through_their_data_form(kind):
    medium = solvane.ConstantMedium(permittivity=3.5, name="stored")
    seen = []

    def inspect(entry):
        seen.append(entry["medium"]["medium"])

    loaded = reloaded_with_edit(solids(medium)[kind], inspect)
    assert seen == [medium.to_dict()]
    assert loaded.medium == medium and loaded.medium is not medium


def test_operand_that_is_not_a_solid_is_refused(medium):
    _, rectangle = exported_document(Rectangle(center=(0, 0), size=(1, 1)))

    def planar_operand(entry):
        entry["operands"][1] = [rectangle]

    with pytest.raises(RuntimeError, match=r"^Expected 3D structure type, found 'Rectangle'\.$"):
        reloaded_with_edit(solids(medium)["constructive"], planar_operand)
