"""The Expression type: construction, calls, attributes, equality and copies."""

import copy
import math

import numpy as np
import pytest

from veltrix import Expression


def test_single_entry_calls():
    e = Expression("u", "2 * u")
    assert e(1.5) == 3.0 and isinstance(e(1.5), float)
    assert e() == 0.0
    assert e(u=1.5) == 3.0


def test_named_chain():
    e = Expression("u", [("a", 2), ("b", "u^(a - 1)"), "a * b"])
    result = e(3)
    assert isinstance(result, np.ndarray) and result.dtype == np.float64
    assert result.tolist() == [2.0, 3.0, 6.0]
    assert e.expressions == [("a", 2.0), ("b", "u^(a - 1)"), ("unnamed_2", "a * b")]
    assert e.parameters == ["u"]


def test_generated_names_can_be_referenced():
    assert Expression("u", ["2*u", "unnamed_0 + 1"])(1).tolist() == [2.0, 3.0]


def test_two_parameters():
    e = Expression(["x", "y"], ["sqrt(x^2 + y^2)", "atan2(y, x)"])
    expected = [math.sqrt(2), math.atan2(-1, 1)]
    assert e(1, -1) == pytest.approx(expected)
    assert e(1, y=-1) == pytest.approx(expected)
    with pytest.raises(KeyError, match="Parameter 'x' is already set."):
        e(1, x=2)
    with pytest.raises(RuntimeError, match="Expression has only 2 parameters, but 3 arguments were provided."):
        e(1, 2, 3)
    with pytest.raises(KeyError, match="'z' is not a valid parameter name."):
        e(z=1)


def test_argument_conversion():
    e = Expression("u", "u")
    with pytest.raises(TypeError, match="Keyword argument values must be floats."):
        e(u="a")
    with pytest.raises(TypeError):
        e("a")
    # Calls are scalar: NumPy scalars and 0-d arrays convert like numbers, longer arrays do not.
    assert e(np.float32(2.5)) == 2.5
    assert e(np.array(2.5)) == 2.5
    with pytest.raises(TypeError):
        e(np.array([1.0, 2.0]))


def test_no_parameters_and_no_entries():
    e = Expression([], "1 + 1")
    assert e() == 2.0
    with pytest.raises(KeyError):
        e(a=1)
    empty = Expression("u", [])
    assert empty(1).shape == (0,)
    assert Expression("u", "")(5) == 0.0
    assert Expression("u", "").expressions == [("unnamed_0", 0.0)]
    assert len(Expression("u", ("a", "u")).expressions) == 1


@pytest.mark.parametrize(
    "parameter, expression, message",
    [
        ("u", ("a", "b", "c"), "Argument 'expression' must be a string, a 2-tuple or a list of those."),
        ("u", [["u"]], "Argument 'expression' must be a string, a 2-tuple or a list of those."),
        ("u", 5, "Argument 'expression' must be a string, a 2-tuple or a list of those."),
        ("u", (1, "u"), "Expression tuples must contain a name string as first item."),
        ("u", ("a", None), "Expression tuples must contain an expression string or float value as second item."),
        (["u", 3], "u", "Item 'parameter\\[1\\]' is not a string."),
        (5, "u", "Argument 'parameter' must be a string or sequence of strings."),
    ],
)
def test_constructor_type_errors(parameter, expression, message):
    with pytest.raises(TypeError, match=message):
        Expression(parameter, expression)


@pytest.mark.parametrize("text", ["1 +/ 2", "later + 1", "(u"])
def test_compile_errors_leave_object_unchanged(text):
    e = Expression("u", "u + 1")
    with pytest.raises(RuntimeError, match="Compilation error near position"):
        e.__init__("u", text)
    assert e(1) == 2.0


def test_compile_error_message():
    with pytest.raises(RuntimeError) as info:
        Expression("x", "max(1 2)")
    assert str(info.value) == 'Compilation error near position 7 in expression "max(1 2)".'


def test_deep_nesting_is_a_compile_error():
    with pytest.raises(RuntimeError, match="Compilation error near position"):
        Expression("u", "(" * 5000 + "u" + ")" * 5000)


def test_text_forms():
    e = Expression("u", [("a", 2), ("b", "u^(a - 1)"), ("c", "a * b")])
    assert repr(e) == 'Expression(parameter=u, expression=[("a", 2), ("b", "u^(a - 1)"), ("c", "a * b")])'
    assert str(e) == "a = 2\nb = u^(a - 1)\nc = a * b"
    r = Expression(["x", "y"], ("r", "sqrt(x^2 + y^2)"))
    assert repr(r) == 'Expression(parameter=[x, y], expression=("r", "sqrt(x^2 + y^2)"))'
    assert repr(Expression("u", [])) == "Expression(parameter=u, expression=)"


def test_equality():
    assert Expression("u", "2 * u") == Expression("u", "2 * u")
    assert Expression("u", "2 * u") != Expression("u", "2*u")
    assert Expression("v", "2 * v") != Expression("u", "2 * u")
    assert Expression("u", ("a", 1)) == Expression("u", ("a", 1.0))
    nan = Expression("u", ("a", math.nan))
    assert nan == nan
    assert nan != nan.copy()
    assert Expression("u", "u").__eq__(5) is NotImplemented
    with pytest.raises(TypeError):
        hash(Expression("u", "u"))


@pytest.mark.parametrize("make_copy", [lambda e: e.copy(), copy.copy, lambda e: e.__deepcopy__({}), copy.deepcopy])
def test_copies(make_copy):
    e = Expression("u", [("a", 2), "a * u"])
    e.properties.note = "x"
    c = make_copy(e)
    assert c is not e and c == e
    assert c._id != e._id
    assert c(3).tolist() == e(3).tolist()
    assert c.properties == e.properties and c.properties is not e.properties


def test_shared_members():
    e = Expression("u", "u")
    p = e.properties
    assert e.properties is p
    e._id = "{0123ABCD-4567-89AB-CDEF-0123456789AB}"
    assert e._id == "0123abcd-4567-89ab-cdef-0123456789ab"
    with pytest.raises(RuntimeError, match="invalid uuid string"):
        e._id = "0123abcd-4567-89ab-cdef0123456789ab"
    with pytest.raises(TypeError, match="Value must be an instance of 'Properties'."):
        e.properties = {}


def test_uninitialised_object_raises():
    e = Expression.__new__(Expression)
    with pytest.raises(RuntimeError):
        e(1)
    with pytest.raises(RuntimeError):
        repr(e)
