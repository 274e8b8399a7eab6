"""The Polyhedron type: mesh arguments, the closed-mesh rule, attributes, comparison, copies, PLY
output and storage."""

import copy

import numpy as np
import pytest
import solvane
import trimesh

from veltrix import Polyhedron, Properties
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES, unit_box
from storage_routes import ROUTES, VXF_ROUTES

OPEN_MESSAGE = "Created polyhedron is invalid. Make sure the mesh is closed and non-overlapping."
ASSIGNED_MESSAGE = "Polyhedron is invalid. Make sure the mesh is closed and non-overlapping."


def test_tetrahedron_attributes_and_text(tetra, medium):
    assert tetra.medium is medium
    np.testing.assert_array_equal(tetra.vertices, TETRA_VERTICES)
    assert tetra.vertices.dtype == np.float64 and tetra.vertices.shape == (4, 3)
    assert tetra.triangles.dtype == np.uint64 and tetra.triangles.tolist() == [list(t) for t in TETRA_TRIANGLES]
    assert str(tetra) == "Polyhedron with 4 vertices and 4 triangles"
    assert repr(tetra).startswith("Polyhedron(vertices=[(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], "
                                  "triangles=[(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)], medium=")


@pytest.mark.parametrize("vertices, triangles", [
    (TETRA_VERTICES, TETRA_TRIANGLES[:3]),                      # odd count
    (TETRA_VERTICES, TETRA_TRIANGLES[:2]),                      # even, but edges unmatched
    (TETRA_VERTICES, TETRA_TRIANGLES[:3] + [(0, 2, 3)]),        # one face turned inside out
    (TETRA_VERTICES, [(0, 1, 2), (0, 1, 2)]),                   # the same orientation twice
])
def test_open_meshes_are_refused(medium, vertices, triangles):
    with pytest.raises(RuntimeError) as error:
        Polyhedron(medium, vertices, triangles)
    assert str(error.value) == OPEN_MESSAGE


@pytest.mark.parametrize("vertices, triangles", [
    (TETRA_VERTICES, [(0, 1, 2), (0, 2, 1)]),  # one triangle with both orientations
    ([], []),
])
def test_degenerate_closed_meshes_are_accepted(medium, vertices, triangles):
    p = Polyhedron(medium, vertices, triangles)
    assert len(p.triangles) == len(triangles)
    assert p.vertices.shape == (len(vertices), 3)


@pytest.mark.parametrize("vertices", [
    np.array(TETRA_VERTICES, dtype=np.float64),
    np.array(TETRA_VERTICES, dtype=np.int64),
    np.array(TETRA_VERTICES, dtype=np.float32),
    TETRA_VERTICES,
    [np.array(v) for v in TETRA_VERTICES],
    tuple(list(v) for v in TETRA_VERTICES),
], ids=["float64", "int64", "float32", "tuples", "rows", "lists"])
@pytest.mark.parametrize("triangles", [
    TETRA_TRIANGLES,
    np.array(TETRA_TRIANGLES, dtype=np.uint64),
    np.array(TETRA_TRIANGLES, dtype=np.int64),
    [np.array(t, dtype=np.int32) for t in TETRA_TRIANGLES],
], ids=["lists", "uint64", "int64", "int32-rows"])
def test_argument_forms_give_the_same_polyhedron(tetra, medium, vertices, triangles):
    assert Polyhedron(medium, vertices, triangles) == tetra


@pytest.mark.parametrize("vertices, triangles, error, message", [
    (np.zeros((4, 2)), TETRA_TRIANGLES, RuntimeError, "Error parsing item 'vertices[0]'."),
    ([(0, 0, 0), (1, 0)], [], RuntimeError, "Error parsing item 'vertices[1]'."),
    ([(0, 0, 0), (1, 0, "a")], [], RuntimeError, "Error parsing item 'vertices[1]'."),
    (5, [], TypeError, "'vertices' must be a sequence."),
    (None, [], TypeError, "'vertices' cannot be 'None'."),
    (TETRA_VERTICES, [(0, 2, 1), (0, -1, 3)], RuntimeError, "Error parsing item 'triangles[1]'."),
    (TETRA_VERTICES, [(0, 2, 1.0)], RuntimeError, "Error parsing item 'triangles[0]'."),
    (TETRA_VERTICES, [(0, 2)], RuntimeError, "Error parsing item 'triangles[0]'."),
    (TETRA_VERTICES, np.array([[0, 2, -1]]), RuntimeError, "Error parsing item 'triangles[0]'."),
    (TETRA_VERTICES, None, TypeError, "'triangles' cannot be 'None'."),
    (TETRA_VERTICES, TETRA_TRIANGLES[:3] + [(0, 3, 4)], ValueError,
     "Triangle index 4 is out of range for 4 vertices."),
    ([(0, 0, float("nan"))], [], ValueError, "Lengths and coordinates must be finite numbers."),
    ([(0, 0, float("inf"))], [], ValueError, "Lengths and coordinates must be finite numbers."),
    ([(0, 0, 1e300)], [], OverflowError, "Length or coordinate value out of range."),
])
def test_argument_errors(medium, vertices, triangles, error, message):
    with pytest.raises(error) as raised:
        Polyhedron(medium, vertices, triangles)
    assert str(raised.value) == message


def test_coordinates_are_rounded_to_the_database_unit(medium):
    p = Polyhedron(medium, [(0.123456, -0.000004, 0.000005)], [])
    assert p.vertices.tolist() == [[12346 * 1e-5, 0.0, 1 * 1e-5]]


def test_assigning_own_arrays_changes_nothing(tetra):
    before = copy.copy(tetra)
    tetra.vertices = tetra.vertices
    tetra.triangles = tetra.triangles
    assert tetra == before


def test_mesh_assignments(tetra):
    tetra.vertices = np.array(TETRA_VERTICES) * 2
    assert tetra.vertices.max() == 2
    with pytest.raises(RuntimeError) as error:
        tetra.triangles = TETRA_TRIANGLES[:2]
    assert str(error.value) == ASSIGNED_MESSAGE
    # The open mesh is refused before the change: the closed one stays.
    assert tetra.triangles.tolist() == [list(t) for t in TETRA_TRIANGLES]
    tetra.vertices = TETRA_VERTICES
    assert tetra.vertices.max() == 1


@pytest.mark.parametrize("attribute, value, error, message", [
    ("vertices", TETRA_VERTICES[:3], ValueError, "Triangle index 3 is out of range for 3 vertices."),
    ("triangles", TETRA_TRIANGLES[:3] + [(0, 3, 7)], ValueError, "Triangle index 7 is out of range for 4 vertices."),
    ("vertices", TETRA_VERTICES[:3] + [(0, 0)], RuntimeError, "Error parsing item 'vertices[3]'."),
    ("triangles", [(0, 2, 1), (0, 1, -3)], RuntimeError, "Error parsing item 'triangles[1]'."),
    ("vertices", None, TypeError, "'vertices' cannot be 'None'."),
    ("vertices", [(float("nan"), 0, 0)] * 4, ValueError, "Lengths and coordinates must be finite numbers."),
])
def test_refused_assignments_leave_the_mesh_unchanged(tetra, attribute, value, error, message):
    before = copy.copy(tetra)
    with pytest.raises(error) as raised:
        setattr(tetra, attribute, value)
    assert str(raised.value) == message
    assert tetra == before


def test_medium_accepts_any_object(tetra):
    marker = object()
    tetra.medium = marker
    assert tetra.medium is marker
    tetra.medium = None
    assert tetra.medium is None
    with pytest.raises(TypeError, match=r"^The 'medium' attribute cannot be deleted\.$"):
        del tetra.medium
    assert tetra.medium is None


def test_equality(tetra, medium):
    same = Polyhedron(solvane.ConstantMedium(permittivity=2.25), TETRA_VERTICES, TETRA_TRIANGLES)
    assert tetra == same and not tetra != same
    rotated_faces = Polyhedron(medium, TETRA_VERTICES, TETRA_TRIANGLES[1:] + TETRA_TRIANGLES[:1])
    other_medium = Polyhedron(solvane.ConstantMedium(permittivity=4.0), TETRA_VERTICES, TETRA_TRIANGLES)
    assert tetra != rotated_faces and tetra != other_medium
    assert tetra.__eq__(5) is NotImplemented and tetra != 5
    with pytest.raises(TypeError):
        tetra < same
    with pytest.raises(TypeError):
        hash(tetra)


def test_equality_with_a_medium_the_solver_cannot_serialize_raises(medium):
    a = Polyhedron(None, TETRA_VERTICES, TETRA_TRIANGLES)
    b = Polyhedron(None, TETRA_VERTICES, TETRA_TRIANGLES)
    assert a == a
    with pytest.raises(TypeError):
        a == b


def test_copies(tetra, medium):
    tetra.properties["name"] = "t"
    for clone in (tetra.copy(), copy.copy(tetra), copy.deepcopy(tetra), tetra.__deepcopy__({}, 1)):
        assert type(clone) is Polyhedron and clone == tetra and clone is not tetra
        assert clone._id != tetra._id and clone.properties == tetra.properties
        assert clone.medium is medium
    clone = tetra.copy()
    clone.vertices = np.array(TETRA_VERTICES) + 1
    np.testing.assert_array_equal(tetra.vertices, TETRA_VERTICES)
    with pytest.raises(TypeError):
        tetra.copy(True)


def test_properties_and_id(tetra):
    props = tetra.properties
    assert tetra.properties is props
    tetra.properties = Properties(a=1)
    assert props["a"] == 1
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'\.$"):
        tetra.properties = {"a": 1}
    tetra._id = "{0123456789ABCDEF0123456789ABCDEF}"
    assert tetra._id == "01234567-89ab-cdef-0123-456789abcdef"


def test_uninitialised_and_reinitialised_objects(medium):
    bare = Polyhedron.__new__(Polyhedron)
    for action in (lambda: bare.vertices, lambda: bare.medium, lambda: bare.copy(), lambda: repr(bare)):
        with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
            action()
    p = Polyhedron(medium, TETRA_VERTICES, TETRA_TRIANGLES)
    solid = p + unit_box(medium, origin=(5, 5, 5))
    p.__init__(medium, [], [])
    # The replaced mesh lives on inside the solid, with a wrapper of its own.
    (held,) = [m for m in solid.operand1 if len(m.vertices) == 4]
    assert held is not p and len(p.vertices) == 0


def test_write_ply_gives_a_closed_mesh(tmp_path, medium):
    box = unit_box(medium, origin=(1, 2, 3), size=2)
    path = tmp_path / "box.ply"
    assert box.write_ply(path) is box
    text = path.read_text()
    assert text.startswith("ply\nformat ascii 1.0\nelement vertex 8\n")
    mesh = trimesh.load(path, process=False)
    assert mesh.is_watertight and mesh.is_winding_consistent
    assert mesh.volume == pytest.approx(8.0)
    np.testing.assert_allclose(mesh.vertices, box.vertices)
    np.testing.assert_array_equal(mesh.faces, box.triangles)
    assert box.write_ply(str(tmp_path / "as_text.ply")) is box
    assert box.write_ply(bytes(tmp_path / "as_bytes.ply")) is box
    assert (tmp_path / "as_text.ply").read_text() == (tmp_path / "as_bytes.ply").read_text() == text


def test_write_ply_failure(tmp_path, tetra):
    target = tmp_path / "missing" / "t.ply"
    with pytest.raises(RuntimeError) as error:
        tetra.write_ply(target)
    assert str(error.value) == f"Error writing '{target}'."
    with pytest.raises(TypeError):
        tetra.write_ply(5)


class EmptyPath:
    def __fspath__(self):
        return ""


@pytest.mark.parametrize("name", ["", b"", EmptyPath()])
def test_write_ply_refuses_an_empty_file_name(tmp_path, monkeypatch, tetra, name):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=r"^Argument 'filename' must not be empty\.$"):
        tetra.write_ply(name)
    assert list(tmp_path.iterdir()) == []


def test_to_solvane(tetra, medium):
    structure = tetra.to_solvane()
    assert isinstance(structure, solvane.Structure) and structure.medium == medium
    geometry = structure.geometry
    assert isinstance(geometry, solvane.TriangleMesh)
    assert len(geometry.triangles) == 4
    assert geometry.bounds == ((0, 0, 0), (1, 1, 1))


def test_to_solvane_removes_degenerate_faces_when_the_solver_refuses_them(medium):
    # A flat pair of collinear triangles closes on itself but encloses nothing; the solver's mesh
    # refuses zero-area triangles, so the second attempt drops them.
    vertices = TETRA_VERTICES + [(2, 2, 2), (3, 3, 3), (4, 4, 4)]
    triangles = TETRA_TRIANGLES + [(4, 5, 6), (4, 6, 5)]
    p = Polyhedron(medium, vertices, triangles)
    geometry = p.to_solvane().geometry
    assert len(geometry.triangles) == 4 and geometry.bounds == ((0, 0, 0), (1, 1, 1))


def test_to_solvane_passes_solver_errors_on(medium):
    empty = Polyhedron(medium, [], [])
    with pytest.raises(ValueError):
        empty.to_solvane()
    not_a_medium = Polyhedron("glass", TETRA_VERTICES, TETRA_TRIANGLES)
    with pytest.raises(TypeError):
        not_a_medium.to_solvane()


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_round_trips(route, tmp_path, medium):
    box = unit_box(medium, origin=(0.5, -1, 2.25), size=1.5)
    box.properties["tag"] = 7
    loaded = route([box, {"again": box}], tmp_path)
    assert len(loaded) == 2
    first, second = loaded
    assert type(first) is Polyhedron and first == box and first is not box
    assert first.properties == box.properties and first.medium == medium
    # vxf holds objects by location, so one record serves both; the JSON store writes solids
    # inside values in place.
    if route not in VXF_ROUTES:
        assert second["again"] == first
    else:
        assert second["again"] is first
