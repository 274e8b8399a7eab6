"""The Properties type: value mapping, item and attribute access, iteration, equality, copies."""

import copy

import numpy as np
import pytest

from veltrix import Properties


def test_reads_and_deletion_by_attribute():
    p = Properties(int_value=1, byte_string=b"text")
    assert p["int_value"] == 1
    del p.int_value
    assert repr(p) == 'Properties(**{"byte_string": b"text"})'
    assert p.byte_string == b"text"
    assert str(p) == "Properties with 1 value"


@pytest.mark.parametrize(
    "value, expected",
    [
        ("abc", b"abc"),
        (2.5, 2.5),
        (True, 1),
        (5, 5),
        ([5], 5),
        ([1, 2], (1, 2)),
        ([[1, 2]], (1, 2)),
        ([], ()),
        ([1, "a", b"b", [2, 3.5]], (1, b"a", b"b", (2, 3.5))),
        ((1.5, "x"), (1.5, b"x")),
        (range(3), (0, 1, 2)),
    ],
)
def test_value_mapping(value, expected):
    p = Properties()
    p["k"] = value
    assert p["k"] == expected
    assert type(p["k"]) is type(expected)


def test_numpy_integers_become_doubles():
    p = Properties(a=np.int64(3), b=np.array([1, 2], dtype=np.int32))
    assert p.a == 3.0 and isinstance(p.a, float)
    assert p.b == (1.0, 2.0) and all(isinstance(v, float) for v in p.b)


@pytest.mark.parametrize("value", [[[1, [2]]], {}, None, object(), [1, {}]])
def test_unconvertible_values(value):
    p = Properties(keep=1)
    with pytest.raises(TypeError, match="Only objects of type int, float, str, bytes, or sequences"):
        p["k"] = value
    assert list(p) == ["keep"]


def test_integer_out_of_range_overflows_and_leaves_map():
    p = Properties()
    with pytest.raises(OverflowError):
        p["big"] = 2**70
    assert len(p) == 0


def test_missing_keys():
    p = Properties(a=1)
    with pytest.raises(KeyError, match="Key not found in properties."):
        p["missing"]
    assert p.get("missing") is None
    assert p.get("missing", 7) == 7
    assert p.get("a", 7) == 1
    del p["missing"]
    assert list(p) == ["a"]


def test_missing_attributes_follow_the_attribute_protocol():
    p = Properties(a=1)
    with pytest.raises(AttributeError, match="Key not found in properties."):
        p.missing
    assert not hasattr(p, "missing") and hasattr(p, "a")
    assert getattr(p, "missing", None) is None and getattr(p, "a", None) == 1
    with pytest.raises(AttributeError, match="Key not found in properties."):
        del p.missing
    del p.a
    assert len(p) == 0


@pytest.mark.parametrize("other", [np.zeros(2), np.zeros(()), {"a": 1}, None, 1, "a"])
def test_comparison_with_other_objects_is_left_to_them(other):
    p = Properties(a=1)
    assert p.__eq__(other) is NotImplemented and p.__ne__(other) is NotImplemented
    assert not np.any(p == other) and np.all(p != other)
    assert not np.any(other == p) and np.all(other != p)


@pytest.mark.parametrize("name", ["keys", "get", "copy", "add_gds_property", "__class__", "__init__"])
def test_attribute_names_of_the_type_are_not_keys(name):
    p = Properties()
    with pytest.raises(AttributeError, match=f"^'{name}' is an attribute of Properties"):
        setattr(p, name, 5)
    with pytest.raises(AttributeError, match=f"^'{name}' is an attribute of Properties"):
        delattr(p, name)
    assert len(p) == 0
    # Such a key is still an item, and never hides the attribute.
    p[name] = 5
    assert p[name] == 5 and list(p.keys()) == [name]
    attribute = getattr(p, name)
    if name == "__class__":
        assert attribute is Properties
    else:
        assert attribute.__self__ is p and attribute.__name__ == name
    assert p.get(name) == 5 and p.copy() == p


def test_key_type_and_initializer_errors():
    with pytest.raises(RuntimeError, match="Only keyword arguments are allowed in initializer."):
        Properties({"a": 1})
    p = Properties()
    with pytest.raises(TypeError, match="Property keys must be of type 'str'."):
        p[1]
    with pytest.raises(TypeError, match="Property keys must be of type 'str'."):
        p[1] = 2


def test_iteration_is_a_snapshot():
    p = Properties(a=1, b=2)
    it = iter(p)
    assert type(it).__name__ == "_Iterator"
    p.c = 3
    assert list(it) == ["a", "b"]
    assert "c" in p and "z" not in p
    assert list(p.keys()) == ["a", "b", "c"]
    assert len(p) == 3


def test_equality():
    assert Properties(a=1) != Properties(a=1.0)
    assert Properties(a=[1, 2]) == Properties(a=(1, 2))
    assert Properties(a=1, b=2) == Properties(b=2, a=1)
    assert Properties(a=1) != {"a": 1}
    assert Properties(a=float("nan")) != Properties(a=float("nan"))
    with pytest.raises(TypeError):
        hash(Properties())
    with pytest.raises(TypeError):
        Properties() < Properties()


@pytest.mark.parametrize("make_copy", [lambda p: p.copy(), copy.copy, copy.deepcopy])
def test_copies_are_independent(make_copy):
    p = Properties(a=1)
    q = make_copy(p)
    assert q == p and q is not p
    q.a = 2
    assert p.a == 1


def test_gds_properties():
    p = Properties()
    assert p.add_gds_property(5, "x") is p
    assert p["S_GDS_PROPERTY"] == (5, b"x")
    p.add_gds_property(attribute=6, value=b"y")
    assert p["S_GDS_PROPERTY"] == ((5, b"x"), (6, b"y"))
    with pytest.raises(ValueError, match="Argument 'attribute' cannot be negative."):
        p.add_gds_property(-1, "z")
    with pytest.raises(TypeError, match="Argument 'value' must be a str or bytes instance."):
        p.add_gds_property(1, 2)


def test_repr_is_printable_for_any_bytes():
    p = Properties()
    p["q\"\\"] = b"\xff\t"
    assert repr(p) == 'Properties(**{"q\\"\\\\": b"\\xff\\x09"})'
    assert repr(Properties()) == "Properties()"
    assert str(Properties()) == "Properties with 0 values"


def test_reinitialising_replaces_contents():
    p = Properties(a=1)
    p.__init__(b=2)
    assert list(p) == ["b"]


def test_uninitialised_object_raises_instead_of_crashing():
    p = Properties.__new__(Properties)
    with pytest.raises(RuntimeError):
        len(p)
    with pytest.raises(RuntimeError):
        repr(p)
