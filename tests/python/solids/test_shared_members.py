"""The members the three solid types share: medium, properties and identifier, copies, the solver
structure, the operators, and the behaviour of objects whose constructor never ran."""

import copy
import inspect

import pytest
import solvane

import veltrix.extension as ext
from veltrix import ConstructiveSolid, Extruded, Polygon, Polyhedron, Properties
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES, unit_box

KINDS = ["polyhedron", "extruded", "constructive"]


def make(kind, medium):
    if kind == "polyhedron":
        return Polyhedron(medium, TETRA_VERTICES, TETRA_TRIANGLES)
    if kind == "extruded":
        return Extruded(medium, Polygon([(0, 0), (1, 0), (0, 1)]), (0, 1))
    return ConstructiveSolid(unit_box(medium), unit_box(medium, origin=(0.5, 0, 0)), "*")


@pytest.mark.parametrize("kind", KINDS)
def test_properties_and_identifier(kind, medium):
    solid = make(kind, medium)
    props = solid.properties
    assert solid.properties is props and len(props) == 0
    solid.properties = Properties(a=1, b=2.5)
    assert props["a"] == 1 and props["b"] == 2.5
    solid.properties = solid.properties
    assert props["a"] == 1
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'\.$"):
        solid.properties = {"a": 2}
    assert props["a"] == 1
    solid._id = "0123456789abcdef0123456789ABCDEF"
    assert solid._id == "01234567-89ab-cdef-0123-456789abcdef"
    with pytest.raises(RuntimeError):
        solid._id = "not an identifier"
    assert solid._id == "01234567-89ab-cdef-0123-456789abcdef"


@pytest.mark.parametrize("kind", KINDS)
def test_medium_holds_any_object(kind, medium):
    solid = make(kind, medium)
    assert solid.medium is medium
    other = solvane.ConstantMedium(permittivity=5)
    solid.medium = other
    assert solid.medium is other and solid.to_solvane().medium is other
    # Without a medium a solid could be neither stored nor converted: the attribute stays.
    with pytest.raises(TypeError, match=r"^The 'medium' attribute cannot be deleted\.$"):
        del solid.medium
    assert solid.medium is other and solid.to_solvane().medium is other
    restored = ext._import(byte_repr=ext._export(solid)[1])[0][0]
    assert restored.medium == other


@pytest.mark.parametrize("kind, signature", [
    ("polyhedron", "(self)"), ("extruded", "(self, deep=False)"), ("constructive", "(self, deep=False)"),
])
def test_copy_methods(kind, signature, medium):
    solid = make(kind, medium)
    solid.properties["tag"] = kind
    cls = type(solid)
    assert str(inspect.signature(cls.copy)) == signature
    assert str(inspect.signature(cls.to_solvane)) == "(self)"
    for clone in (solid.copy(), copy.copy(solid), copy.deepcopy(solid), solid.__deepcopy__(None, extra=1)):
        assert type(clone) is cls and clone is not solid
        assert clone._id != solid._id and clone.properties == solid.properties
        assert clone.medium is medium
        assert clone.to_solvane() == solid.to_solvane()


@pytest.mark.parametrize("kind", KINDS)
def test_operators_combine_every_kind(kind, medium):
    solid = make(kind, medium)
    other = unit_box(medium, origin=(3, 3, 3))
    for result, symbol in ((solid + other, "+"), (solid - other, "-"), (solid ^ other, "^")):
        assert type(result) is ConstructiveSolid and result.operation == symbol
        assert result.medium is medium
    assert (other * solid).operation == "*"


@pytest.mark.parametrize("cls", [Polyhedron, Extruded, ConstructiveSolid])
def test_objects_whose_constructor_never_ran(cls, tetra):
    bare = cls.__new__(cls)
    message = r"^Object is not initialized\.$"
    actions = [lambda: bare.medium, lambda: bare.properties, lambda: bare._id, lambda: bare.copy(),
               lambda: copy.deepcopy(bare), lambda: bare.to_solvane(), lambda: repr(bare), lambda: str(bare),
               lambda: bare == bare]
    for action in actions:
        with pytest.raises(RuntimeError, match=message):
            action()
    with pytest.raises(RuntimeError, match=message):
        bare.medium = None
    with pytest.raises(RuntimeError, match=r"^Operation can only be performed between 3D structures\.$"):
        bare + tetra
    with pytest.raises(TypeError, match=r"^All items in 'operand2' must be 3D structures\.$"):
        ConstructiveSolid(tetra, [bare], "+")
