"""The ConstructiveSolid type and the operators that build constructive solids from any solids."""

import copy

import pytest
import solvane

from veltrix import ConstructiveSolid, Extruded, Polygon, Polyhedron, Rectangle
from solid_helpers import unit_box
from storage_routes import ROUTES, through_write_vxf

OPERATION_MESSAGE = "Argument 'operation' must be one of '+', '*', '-', or '^'."
OPERAND_MESSAGE = "Operation can only be performed between 3D structures."


@pytest.fixture
def boxes(medium):
    """Three disjoint unit cubes p, q and r."""
    return tuple(unit_box(medium, origin=(2 * i, 0, 0)) for i in range(3))


def members(solid_list):
    return {id(s) for s in solid_list}


def test_constructor(boxes, medium):
    p, q, r = boxes
    s = ConstructiveSolid(p, [q, r], "-")
    assert s.operation == "-" and s.operand1 == [p] and members(s.operand2) == members([q, r])
    assert s.operand1[0] is p and s.medium is p.medium
    assert str(s) == "ConstructiveSolid from 1 - 2 operands"
    assert repr(s).startswith("ConstructiveSolid(operation='-', operand1=[Polyhedron(")
    glass = solvane.ConstantMedium(permittivity=4)
    assert ConstructiveSolid((x for x in (p, q)), [], "+", glass).medium is glass
    assert len(ConstructiveSolid([p, p, p], r, "*").operand1) == 1


def test_medium_comes_from_the_first_structure_met(boxes):
    p, q, _ = boxes
    q.medium = solvane.ConstantMedium(permittivity=7)
    assert ConstructiveSolid([], [q, p], "^").medium is q.medium
    assert ConstructiveSolid(p, q, "+").medium is p.medium


@pytest.mark.parametrize("operand1, operand2, operation, error, message", [
    ("box", [], "+", TypeError, "All items in 'operand1' must be 3D structures."),
    (5, [], "+", TypeError, "Argument 'operand1' must be either a 3D structure or an iterable of those."),
    ("box", 5, "+", TypeError, "All items in 'operand1' must be 3D structures."),
    ("box", 5, "x", ValueError, OPERATION_MESSAGE),
    ("box", "box", "+-", ValueError, OPERATION_MESSAGE),
    ("box", "box", "", ValueError, OPERATION_MESSAGE),
    ("cube", [Polygon([(0, 0), (1, 0), (0, 1)])], "+", TypeError, "All items in 'operand2' must be 3D structures."),
    ([], [], "+", ValueError, "ConstructiveSolid requires at least 1 operand."),
    ([], (), "*", ValueError, "ConstructiveSolid requires at least 1 operand."),
])
def test_constructor_errors(boxes, operand1, operand2, operation, error, message):
    def resolve(value):
        return boxes[0] if value == "cube" else value
    with pytest.raises(error) as raised:
        ConstructiveSolid(resolve(operand1), resolve(operand2), operation)
    assert str(raised.value) == message


def test_iteration_errors_pass_through(boxes):
    def failing():
        yield boxes[0]
        raise KeyError("boom")
    with pytest.raises(KeyError):
        ConstructiveSolid(failing(), [], "+")


def test_attributes(boxes):
    p, q, r = boxes
    s = ConstructiveSolid(p, q, "*")
    for symbol in "+*-^":
        s.operation = symbol
        assert s.operation == symbol
    for bad in ("", "**", "/"):
        with pytest.raises(ValueError, match="^" + OPERATION_MESSAGE.replace("*", r"\*").replace("+", r"\+")
                           .replace("^", r"\^").replace(".", r"\.").replace("(", r"\(") + "$"):
            s.operation = bad
    with pytest.raises(TypeError):
        s.operation = 1
    assert s.operation == "^"
    medium = s.medium
    s.operand1 = [q, r]
    s.operand2 = []
    assert members(s.operand1) == members([q, r]) and s.operand2 == [] and s.medium is medium
    with pytest.raises(TypeError, match="^All items in 'operand2' must be 3D structures.$"):
        s.operand2 = [p, 1]
    assert s.operand2 == []
    for name in ("operation", "operand1", "operand2"):
        with pytest.raises(TypeError, match=f"^The '{name}' attribute cannot be deleted\\.$"):
            delattr(s, name)
    with pytest.raises(TypeError, match=r"^The 'medium' attribute cannot be deleted\.$"):
        del s.medium
    assert s.medium is medium


def test_operands_that_would_contain_the_solid_are_refused(boxes):
    p, q, r = boxes
    inner = p + q
    outer = ConstructiveSolid(inner, r, "-")  # the operators would open the union up
    message = r"^A constructive solid cannot contain itself as an operand\.$"
    for attribute, value in (("operand1", [inner]), ("operand2", inner), ("operand1", [p, outer]),
                             ("operand2", [outer * r])):
        with pytest.raises(RuntimeError, match=message):
            setattr(inner, attribute, value)
    assert members(inner.operand1) == members([p, q]) and inner.operand2 == []
    # Without a cycle the same solids are fine as operands of another solid.
    assert members(ConstructiveSolid(outer, inner, "+").operand1) == members([outer])


def test_operators_with_equal_operands(boxes, medium):
    p, q, _ = boxes
    twin = unit_box(medium)
    for a, b in ((p, p), (p, twin)):
        assert a + b is a and a * b is a
        assert a - b is None and a ^ b is None


def test_operators_with_zero_and_other_objects(boxes):
    p, q, r = boxes
    assert 0 + p is p and p + 0 is p and False + p is p
    total = sum([p, q, r])
    assert total.operation == "+" and members(total.operand1) == members([p, q, r])
    for other in (1, None, Rectangle(center=(0, 0), size=(1, 1)), 2**80):
        with pytest.raises(RuntimeError, match="^" + OPERAND_MESSAGE + "$"):
            p + other
        with pytest.raises(RuntimeError, match="^" + OPERAND_MESSAGE + "$"):
            other - p
    with pytest.raises(TypeError):
        -p
    with pytest.raises(TypeError):
        p / q


def test_operand_sets_of_the_operators(boxes):
    p, q, r = boxes
    union = (p + q) + r
    assert union.operation == "+" and members(union.operand1) == members([p, q, r]) and union.operand2 == []
    assert (p + q) - (p + q + r) is None
    difference = (p + q) - q
    assert difference.operation == "-" and difference.operand1 == [p] and difference.operand2 == [q]
    left = p + q
    assert left * (q + p) is left  # two unions of the same members with equal media are equal
    q_apart = unit_box(solvane.ConstantMedium(permittivity=9), origin=(2, 0, 0))
    union = (p + q_apart) * (q_apart + p)  # the media differ: a new union of the same members
    assert union.operation == "+" and members(union.operand1) == members([p, q_apart]) and union.operand2 == []
    meet = (p + q) * r
    assert meet.operation == "*" and members(meet.operand1) == members([p, q]) and meet.operand2 == [r]
    kept = (p * q) + r
    assert kept.operation == "+" and len(kept.operand1) == 2
    assert any(isinstance(m, ConstructiveSolid) and m.operation == "*" for m in kept.operand1)
    assert (p + q) ^ (q + p) is None
    difference = q - r
    flipped = p ^ difference
    assert flipped.operation == "^" and flipped.operand1 == [p] and flipped.operand2[0] is difference
    # A difference whose subtrahend is empty opens up like a union.
    opened = ConstructiveSolid([p, q], [], "-") + r
    assert opened.operation == "+" and members(opened.operand1) == members([p, q, r])


def test_operator_results_share_structures_and_the_left_medium(boxes):
    p, q, _ = boxes
    q.medium = solvane.ConstantMedium(permittivity=9)
    s = p + q
    assert s.medium is p.medium
    p.vertices = p.vertices + 10
    (moved,) = [m for m in s.operand1 if m is p]
    assert moved.vertices.min() == 10


def test_copies_share_or_copy_operands(boxes):
    p, q, r = boxes
    s = (p + q) - r
    shallow = s.copy()
    assert shallow == s and shallow is not s and members(shallow.operand1) == members(s.operand1)
    assert copy.copy(s).operand2[0] is r
    for deep in (s.copy(deep=True), copy.deepcopy(s)):
        assert deep == s  # members are new objects with the same content
        assert members(deep.operand1).isdisjoint(members([p, q])) and deep.operand2[0] is not r
        assert sorted(m.vertices.min() for m in deep.operand1) == sorted(m.vertices.min() for m in (p, q))
    shared = ConstructiveSolid([p], [p * q], "+")
    deep = shared.copy(True)
    (inner,) = [m for m in deep.operand2 if isinstance(m, ConstructiveSolid)]
    assert deep.operand1[0] in inner.operand1 and any(m is deep.operand1[0] for m in inner.operand1)


def test_equality(boxes, medium):
    p, q, r = boxes
    assert ConstructiveSolid(p, q, "-") == ConstructiveSolid([p], [q], "-")
    assert ConstructiveSolid(p, q, "-") != ConstructiveSolid(p, q, "^")
    # Operands compare by content, one for one.
    assert ConstructiveSolid(p, q, "-") == ConstructiveSolid(p, unit_box(medium, origin=(2, 0, 0)), "-")
    assert ConstructiveSolid(p, q, "-") != ConstructiveSolid(p, unit_box(medium, origin=(2, 1, 0)), "-")
    assert ConstructiveSolid([p, q], [], "+") != ConstructiveSolid([p, unit_box(medium)], [], "+")
    s = p + q
    assert s.__eq__(p) is NotImplemented
    with pytest.raises(TypeError):
        s > s
    with pytest.raises(TypeError):
        {s}


def test_operand_order_does_not_depend_on_construction_order(boxes):
    p, q, r = boxes
    assert (p + q + r).operand1 == (r + q + p).operand1 == (q + r + p).operand1


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_round_trips(route, tmp_path, boxes, medium):
    p, q, r = boxes
    face = Polygon([(0, 0), (1, 0), (1, 1), (0, 1)])
    e = Extruded(medium, face, (0, 1), axis="x")
    overlapping = unit_box(medium, origin=(0.5, 0.5, 0.5))
    nested = ((p + e) * overlapping) ^ r
    nested.properties["tag"] = 1
    (loaded,) = route([nested], tmp_path)
    assert type(loaded) is ConstructiveSolid and loaded.operation == "^" and loaded.properties == nested.properties
    (inner,) = loaded.operand1
    assert inner.operation == "*" and inner.operand2 == [overlapping]
    assert sorted(type(m).__name__ for m in inner.operand1) == ["Extruded", "Polyhedron"]
    assert loaded.operand2 == [r]
    assert loaded.to_solvane() == nested.to_solvane()
    assert loaded == nested


def test_solid_used_twice_is_stored_once(tmp_path, boxes):
    p, q, r = boxes
    a = p + q
    b = p - r
    la, lb = through_write_vxf([a, b], tmp_path)
    (shared,) = [m for m in la.operand1 if m == p]
    assert lb.operand1[0] is shared


def test_nesting_is_bounded(boxes):
    p, q, r = boxes
    solid = p
    for _ in range(400):
        solid = ConstructiveSolid(solid, q, "+")
    message = "Constructive solids can be nested at most 400 levels deep."
    with pytest.raises(RuntimeError, match=message):
        ConstructiveSolid(solid, q, "+")
    holder = ConstructiveSolid(q, r, "*")
    with pytest.raises(RuntimeError, match=message):
        holder.operand2 = solid
    assert holder.operand2 == [r]
    # The deepest solid accepted still works as a whole.
    assert repr(solid).count("ConstructiveSolid(") == 400
    assert solid.copy(deep=True) == solid == copy.deepcopy(solid)


def test_walks_refuse_solids_deepened_afterwards(boxes):
    p, q, r = boxes
    innermost = ConstructiveSolid(p, q, "+")
    solid = innermost
    for _ in range(399):
        solid = ConstructiveSolid(solid, q, "+")
    deeper = ConstructiveSolid(r, q, "+")
    for _ in range(10):
        deeper = ConstructiveSolid(deeper, q, "+")
    innermost.operand1 = deeper  # fine for innermost itself, too deep for the solids holding it
    message = "Constructive solids can be nested at most 400 levels deep."
    for walk in (repr, lambda s: s.copy(deep=True), copy.deepcopy, lambda s: s == s.copy(deep=True),
                 lambda s: s.to_solvane()):
        with pytest.raises(RuntimeError, match=message):
            walk(solid)
