"""MaskSpec: construction from operands and its simplification, attributes, layer queries, equality,
copies, and the arithmetic of masks (+, -, *, ^, ** and unary minus)."""

import copy
from decimal import Decimal

import numpy as np
import pytest

import veltrix
from veltrix import MaskSpec, Properties

BOUNDS = "MaskSpec(operand1=[], operand2=[], operation='+')"
OPERAND_ERROR = "Operation can only be performed between MaskSpec instances and layers."
DILATION_ERROR = "Dilation operation can only be performed between MaskSpec instances and a number."

# Layer names are looked up in the default technology, made (with a warning) when none is set.
pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology:RuntimeWarning")


def layer(number, **kwargs):
    return MaskSpec((number, 0), **kwargs)


def units(length):
    return round(length * 100000)


# --- construction and simplification ----------------------------------------------------------------

def test_signature():
    assert MaskSpec.__text_signature__ == "(operand1=None, operand2=None, operation='+', dilation=0, translation=(0, 0))"


@pytest.mark.parametrize("kwargs", [{}, {"dilation": 1.5}, {"operation": "-"}, {"operand1": None, "operand2": None},
                                    {"translation": (1, 2)}])
def test_without_operands_is_the_full_bounds(kwargs):
    # Without operands, operation, dilation and translation are not applied.
    mask = MaskSpec(**kwargs)
    assert repr(mask) == BOUNDS and str(mask) == "()"
    assert mask.operand1 == [] and mask.operand2 == [] and mask.layer is None
    assert mask.dilation == 0 and list(mask.translation) == [0, 0]
    assert mask == MaskSpec()


def test_single_layer_is_a_layer_node():
    mask = MaskSpec((1, 0))
    assert mask.layer == (1, 0)
    assert mask.operand1 == [] and mask.operand2 == []
    assert repr(mask) == "MaskSpec((1, 0))" and str(mask) == "(1, 0)"


def test_second_operand_alone_becomes_that_layer():
    # The bounds must be given explicitly to subtract from them.
    assert repr(MaskSpec(None, (2, 0), "-")) == "MaskSpec((2, 0))"
    inverted = MaskSpec(MaskSpec(), (2, 0), "-")
    assert repr(inverted) == f"MaskSpec(operand1=[{BOUNDS}], operand2=[MaskSpec((2, 0))], operation='-')"
    assert str(inverted) == "() - (2, 0)"


def test_none_operand_is_as_if_absent():
    assert MaskSpec((1, 0), None) == MaskSpec((1, 0))
    assert MaskSpec(None, (1, 0)) == MaskSpec((1, 0))


def test_duplicates_collapse_into_the_layer():
    assert repr(MaskSpec([(1, 0), (1, 0)])) == "MaskSpec((1, 0))"


def test_operands_of_every_kind():
    # A 2-tuple is one layer, a list of tuples several, and masks and layers mix.
    assert MaskSpec(((1, 0), (2, 0))).operand1 == [layer(1), layer(2)]
    mixed = MaskSpec([layer(1, dilation=0.5), (2, 0)], iter([(3, 0)]), "*")
    assert mixed.operand1 == [layer(1, dilation=0.5), layer(2)]
    assert mixed.operand2 == [layer(3)]
    assert mixed.operation == "*"


def test_single_operand_folds_when_dilations_agree():
    assert repr(MaskSpec(layer(1, dilation=0.2), dilation=0.1)) == "MaskSpec((1, 0), dilation=0.3)"
    refused = MaskSpec(layer(1, dilation=0.2), dilation=-0.1)
    assert repr(refused) == "MaskSpec(operand1=[MaskSpec((1, 0), dilation=0.2)], operand2=[], operation='+', " \
                            "dilation=-0.1)"
    # A single boolean operand folds into its own operation.
    difference = layer(1) - (2, 0)
    assert repr(MaskSpec([difference, difference])) == repr(difference)
    assert repr(MaskSpec([MaskSpec(), MaskSpec()])) == BOUNDS


def test_intersection_removes_duplicates_without_folding():
    mask = MaskSpec([(1, 0), (1, 0)], (2, 0), "*")
    assert repr(mask) == "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0))], operation='*')"


@pytest.mark.parametrize("value", [0.29, -0.29, 0.57, 1e-5, -0.00123, 1.15])
def test_constructor_operator_and_attribute_convert_a_dilation_alike(value):
    # 0.29 is 28999.999... units in binary: truncating it would lose a grid unit. Each value here
    # is a whole number of units as written in decimal.
    expected = int(Decimal(repr(value)) * 100000)
    set_later = MaskSpec([(1, 0), (2, 0)])
    set_later.dilation = value
    for mask in (MaskSpec([(1, 0), (2, 0)], dilation=value), layer(1) ** value, set_later):
        assert units(mask.dilation) == expected


def test_translation():
    assert list(MaskSpec((1, 0), translation=(1, 2)).translation) == [1.0, 2.0]
    assert list(MaskSpec((1, 0), translation=1 - 2j).translation) == [1.0, -2.0]
    # Rounded to the nearest unit.
    assert list(MaskSpec((1, 0), translation=(0.000015, -0.000015)).translation) == [2e-05, -2e-05]
    mask = MaskSpec((1, 0))
    mask.translation = 3j
    assert list(mask.translation) == [0.0, 3.0]
    with pytest.raises(TypeError, match=r"^'translation' cannot be 'None'\.$"):
        mask.translation = None
    assert mask.translation.dtype == np.float64


@pytest.mark.parametrize("operation", ["", "--", "+*", "/", "union"])
def test_operation_errors(operation):
    message = r"^Argument 'operation' must be one of '\+', '\*', '-', or '\^'\.$"
    with pytest.raises(ValueError, match=message):
        MaskSpec(operation=operation)  # checked even without operands
    mask = MaskSpec([(1, 0), (2, 0)])
    with pytest.raises(ValueError, match=message):
        mask.operation = operation
    assert mask.operation == "+"


@pytest.mark.parametrize("operand, message", [
    (5, "Operands must be either a layer, a MaskSpec, or an iterable of those."),
    ([(1, 0), 5], "All items in 'operands' must be MaskSpec instances or layers."),
    ([(1, 0), (-1, 0)], "All items in 'operands' must be MaskSpec instances or layers."),
    ("no such layer name", "All items in 'operands' must be MaskSpec instances or layers."),
])
def test_operand_errors(operand, message):
    with pytest.raises(TypeError) as error:
        MaskSpec(operand)
    assert str(error.value) == message
    with pytest.raises(TypeError) as error:
        MaskSpec((1, 0), operand, "-")
    assert str(error.value) == message


# --- attributes --------------------------------------------------------------------------------------

def test_operand_lists_are_copies():
    spec = MaskSpec([(1, 0), (2, 0)], (3, 0), "*")
    spec.operand1[0].dilation = 1
    assert spec.operand1 == [layer(1), layer(2)]
    assert spec.operand1[0] is not spec.operand1[0]


def test_operand_setters_simplify():
    spec = MaskSpec([(1, 0), (2, 0)])
    spec.operation = "-"
    spec.operand2 = [(3, 0)]
    assert str(spec) == "((1, 0) + (2, 0)) - (3, 0)"
    spec.operand1 = (1, 0)
    assert str(spec) == "(1, 0) - (3, 0)"
    spec.operand1 = []
    assert repr(spec) == "MaskSpec((3, 0))"
    with pytest.raises(TypeError):
        spec.operand1 = 5
    assert repr(spec) == "MaskSpec((3, 0))"


def test_layer_is_read_only():
    with pytest.raises(AttributeError):
        MaskSpec((1, 0)).layer = (2, 0)
    assert MaskSpec([(1, 0), (2, 0)]).layer is None


def test_dilation_setter_errors():
    spec = layer(1, dilation=0.5)
    with pytest.raises(TypeError):
        spec.dilation = "x"
    assert spec.dilation == 0.5


def test_get_layers_and_uses_translation():
    assert MaskSpec().get_layers() == set()
    spec = MaskSpec([(1, 0), layer(2) - (3, 0)], (1, 0), "^")
    assert spec.get_layers() == {(1, 0), (2, 0), (3, 0)}
    assert spec.uses_translation() is False
    deep = MaskSpec([MaskSpec([layer(1, translation=(0, 1)), (2, 0)], (4, 0), "*"), (5, 0)], (3, 0), "-")
    assert deep.uses_translation() is True
    assert MaskSpec(translation=(1, 0)).uses_translation() is False  # dropped without operands


def test_properties_and_identifier():
    spec = MaskSpec((1, 0))
    assert len(spec.properties) == 0
    spec.properties = Properties(a=1)
    assert spec.properties == Properties(a=1)
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'\.$"):
        spec.properties = 1
    assert len(spec._id) == 36
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        spec._id = "x"


# --- equality and copies ------------------------------------------------------------------------------

@pytest.mark.parametrize("a, b", [
    (lambda: MaskSpec([(1, 0), (2, 0)]), lambda: MaskSpec([(2, 0), (1, 0)])),
    (lambda: MaskSpec([(1, 0), (2, 0)], (3, 0), "*"), lambda: MaskSpec([(2, 0), (1, 0), (2, 0)], (3, 0), "*")),
    (lambda: MaskSpec([(1, 0), (2, 0)], (3, 0), "-"), lambda: MaskSpec([(2, 0), (1, 0)], [(3, 0), (3, 0)], "-")),
    (lambda: layer(1, dilation=0.1, translation=(1, 0)), lambda: layer(1, dilation=0.1, translation=(1, 0))),
])
def test_equal_masks(a, b):
    first, second = a(), b()
    first.properties["only"] = "here"
    assert first == second and not (first != second)


@pytest.mark.parametrize("a, b", [
    (lambda: MaskSpec([(1, 0), (2, 0)]), lambda: MaskSpec([(1, 0), (2, 0)], dilation=0.1)),
    (lambda: layer(1), lambda: layer(1, translation=(0, 1e-5))),
    (lambda: layer(1), lambda: layer(2)),
    (lambda: layer(1), lambda: MaskSpec((1, 1))),
    (lambda: MaskSpec((1, 0), (2, 0), "*"), lambda: MaskSpec((1, 0), (2, 0), "^")),
    (lambda: MaskSpec((1, 0), (2, 0), "-"), lambda: MaskSpec((2, 0), (1, 0), "-")),
    (lambda: layer(1), lambda: MaskSpec()),
])
def test_different_masks(a, b):
    assert a() != b() and not (a() == b())


def test_a_repeated_operand_counts_once_in_equality():
    # Extending a difference does not simplify: the subtracted layer is listed twice.
    twice = layer(1) - (2, 0) - (2, 0)
    assert twice.operand2 == [layer(2), layer(2)]
    assert twice == layer(1) - (2, 0)
    assert twice != layer(1) - (3, 0) - (2, 0)


def test_equal_masks_in_another_order_are_one_operand():
    # Duplicates are found by hash and equality: the hash does not depend on the operand order.
    first = MaskSpec([(1, 0), (2, 0), (3, 0)], dilation=0.1)
    second = MaskSpec([(3, 0), (1, 0), (2, 0)], dilation=0.1)
    union = MaskSpec([first, second, (4, 0)])
    assert union.operand1 == [first, layer(4)] or union.operand1 == [layer(4), first]
    assert repr(MaskSpec([first, second])) == repr(first)


def test_comparison_with_other_objects_and_no_hash():
    spec = MaskSpec((1, 0))
    assert spec.__eq__((1, 0)) is NotImplemented
    assert spec.__lt__(spec) is NotImplemented
    with pytest.raises(TypeError):
        spec <= spec
    with pytest.raises(TypeError, match="unhashable"):
        hash(spec)


@pytest.mark.parametrize("make_copy", [lambda s: s.copy(), copy.copy, copy.deepcopy, lambda s: s.__deepcopy__({})])
def test_copies(make_copy):
    spec = MaskSpec([layer(1, dilation=0.1), (2, 0)], (3, 0), "-", translation=(1, 1))
    spec.properties["k"] = 1
    duplicate = make_copy(spec)
    assert type(duplicate) is MaskSpec
    assert duplicate == spec and duplicate is not spec and repr(duplicate) == repr(spec)
    assert duplicate.properties == spec.properties and duplicate._id != spec._id
    duplicate.operation = "*"
    assert spec.operation == "-"


# --- arithmetic -------------------------------------------------------------------------------------------

def test_layer_operands_from_either_side():
    assert repr(layer(1) + (2, 0)) == \
        "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0))], operand2=[], operation='+')"
    assert repr((2, 0) + layer(1)) == \
        "MaskSpec(operand1=[MaskSpec((2, 0)), MaskSpec((1, 0))], operand2=[], operation='+')"
    assert str((0, 0) - layer(1)) == "(0, 0) - (1, 0)"
    assert str((0, 0) * layer(1)) == "(0, 0) * (1, 0)"
    assert str((0, 0) ^ layer(1)) == "(0, 0) ^ (1, 0)"


@pytest.mark.parametrize("operator", [
    lambda a, b: a + b, lambda a, b: b + a, lambda a, b: a - b, lambda a, b: b - a,
    lambda a, b: a * b, lambda a, b: b * a, lambda a, b: a ^ b, lambda a, b: b ^ a,
])
@pytest.mark.parametrize("other", [5, [(1, 0), (2, 0)], None, (1, 2, 3), "no such layer name"])
def test_operator_errors(operator, other):
    with pytest.raises(RuntimeError) as error:
        operator(layer(1), other)
    assert str(error.value) == OPERAND_ERROR


def test_operands_are_not_changed():
    a, b = layer(1), layer(2)
    before = repr(a), repr(b)
    for result in (a + b, a - b, a * b, a ^ b, a ** 0.1, -a):
        assert isinstance(result, MaskSpec) and result is not a
    assert (repr(a), repr(b)) == before


def test_a_chain_of_unions_is_one_union():
    chain = layer(1) + (2, 0) + (3, 0)
    assert chain.operand1 == [layer(1), layer(2), layer(3)] and chain.operand2 == []
    assert str(chain) == "(1, 0) + (2, 0) + (3, 0)"
    # A dilated mask stays one operand.
    dilated = layer(1) + layer(2) ** 0.1 + (3, 0)
    assert dilated.operand1 == [layer(1), layer(2, dilation=0.1), layer(3)]
    nested = (layer(1) + (2, 0)) + ((3, 0) + layer(4))
    assert len(nested.operand1) == 4


def test_intersection_and_symmetric_difference_keep_two_lists():
    product = (layer(1) + (2, 0)) * (3, 0)
    assert product.operand1 == [layer(1), layer(2)] and product.operand2 == [layer(3)]
    assert str(product) == "((1, 0) + (2, 0)) * (3, 0)"
    xor = layer(1) ^ (layer(2) * (3, 0))
    assert xor.operand1 == [layer(1)] and xor.operand2 == [layer(2) * (3, 0)] and xor.operation == "^"


def test_subtracting_from_a_difference_extends_what_it_subtracts():
    result = layer(1) - (2, 0) - (3, 0)
    assert result.operation == "-"
    assert result.operand1 == [layer(1)] and result.operand2 == [layer(2), layer(3)]
    assert str(result) == "(1, 0) - ((2, 0) + (3, 0))"
    # A dilated difference is kept whole.
    nested = (layer(1) - (2, 0)) ** 0.1 - (3, 0)
    assert nested.operand1 == [(layer(1) - (2, 0)) ** 0.1] and nested.operand2 == [layer(3)]


def test_dilations_of_one_sign_add_up():
    assert repr((layer(1) ** 0.1) ** 0.2) == "MaskSpec((1, 0), dilation=0.3)"
    assert repr((layer(1) ** -0.1) ** -0.2) == "MaskSpec((1, 0), dilation=-0.3)"
    assert repr(pow(layer(1), 0.1, 7)) == "MaskSpec((1, 0), dilation=0.1)"  # third argument ignored


@pytest.mark.parametrize("make", [
    lambda: MaskSpec(dilation=0.1),
    lambda: MaskSpec([MaskSpec()], dilation=-0.1),
    lambda: MaskSpec([MaskSpec(), MaskSpec()], operation="*", dilation=0.2),
    lambda: MaskSpec() ** 0.1,
    lambda: MaskSpec([MaskSpec()], translation=(1, 2)) ** -0.3,
], ids=["constructor", "lone operand", "repeated operand", "power", "translated power"])
def test_full_bounds_take_no_dilation(make, tmp_path):
    # Whichever way they are made, as the setter and the stored forms make them.
    mask = make()
    assert mask.dilation == 0 and mask.get_layers() == set()
    veltrix.write_vxf(tmp_path / "mask.vxf", mask)
    (again,) = veltrix.load_full_vxf(tmp_path / "mask.vxf", set_config=False)
    assert repr(again) == repr(mask)


def test_dilations_of_opposite_signs_stay_apart():
    grown_then_shrunk = (layer(1) ** 0.1) ** -0.1
    assert repr(grown_then_shrunk) == \
        "MaskSpec(operand1=[MaskSpec((1, 0), dilation=0.1)], operand2=[], operation='+', dilation=-0.1)"
    assert str(grown_then_shrunk) == "((1, 0)**0.1)**(-0.1)"


def test_dilation_by_zero_is_none():
    assert (layer(1) ** 0).dilation == 0


@pytest.mark.parametrize("operation", [lambda: 2 ** layer(1), lambda: layer(1) ** layer(2), lambda: layer(1) ** "x",
                                       lambda: layer(1) ** None])
def test_dilation_errors(operation):
    with pytest.raises(RuntimeError) as error:
        operation()
    assert str(error.value) == DILATION_ERROR


def test_inversion():
    inverted = -layer(1)
    assert inverted.operation == "-"
    assert inverted.operand1 == [MaskSpec()] and inverted.operand2 == [layer(1)]
    assert str(inverted) == "() - (1, 0)"
    union = -(layer(1) + (2, 0))
    assert union.operand1 == [MaskSpec()] and union.operand2 == [layer(1), layer(2)]


def test_inverting_twice_gives_back_the_mask():
    assert repr(-(-layer(1))) == "MaskSpec((1, 0))"
    moved = layer(1, dilation=0.5, translation=(1, 0))
    assert -(-moved) == moved
    assert repr(-(-moved)) == "MaskSpec((1, 0), dilation=0.5, translation=(1, 0))"
    pair = layer(1) + (2, 0)
    assert -(-pair) == pair


def test_inverting_a_dilated_inversion_negates_its_dilation():
    inverted = (-layer(1)) ** 0.25
    assert repr(-inverted) == "MaskSpec((1, 0), dilation=-0.25)"


def test_dilation_must_be_a_finite_length():
    with pytest.raises(ValueError):
        layer(1) ** float("inf")
    with pytest.raises(ValueError):
        MaskSpec((1, 0), dilation=float("nan"))
    with pytest.raises(OverflowError):
        layer(1) ** 1e15


def test_initialising_again_gives_a_new_tree():
    mask = MaskSpec((1, 0))
    holder = mask + (2, 0)
    mask.__init__((3, 0))
    assert repr(mask) == "MaskSpec((3, 0))"
    assert holder.get_layers() == {(1, 0), (2, 0)}
    with pytest.raises(TypeError):
        mask.__init__(5)
    assert repr(mask) == "MaskSpec((3, 0))"


def test_uninitialised_object():
    mask = MaskSpec.__new__(MaskSpec)
    for use in (repr, lambda s: s.operand1, lambda s: s.copy(), lambda s: s.get_layers()):
        with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
            use(mask)
    with pytest.raises(RuntimeError, match=f"^{OPERAND_ERROR}$"):
        layer(1) + mask
