"""Numbers that are not finite, where the constructors accept them, come back from every stored form
with the same value; JSON documents hold them as the texts "NaN", "Infinity" and "-Infinity"."""

import json
import math

import pytest

import veltrix.extension as ext
from veltrix import Expression, Label, Path, Properties, RandomVariable
from storage_routes import ROUTES, exported_document

NAN = math.nan
INF = math.inf


def same_number(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


def same_numbers(a, b):
    return len(a) == len(b) and all(same_number(x, y) for x, y in zip(a, b))


def label_numbers(label):
    return [label.rotation, label.scaling]


def cap_numbers(path):
    return list(path.caps)


def property_numbers(properties):
    return [properties["single"], *properties["array"]]


def variable_numbers(variable):
    return list(variable.value_spec["values"])


# (label, factory, the numbers that must come back, how to get them from an object)
CASES = [
    ("label rotation", lambda: Label("r", rotation=NAN), label_numbers),
    ("label scaling", lambda: Label("s", rotation=-INF, scaling=INF), label_numbers),
    ("path caps", lambda: Path((0, 0), 1, caps=(NAN, -INF)), cap_numbers),
    ("properties", lambda: Properties(single=NAN, array=[INF, -INF, NAN]), property_numbers),
    # A fixed or normal variable refuses a value that is not finite; discrete values are its own.
    ("random variable", lambda: RandomVariable("w", values=[NAN, 1.0]), variable_numbers),
    ("random variable of infinite value", lambda: RandomVariable("w", values=[-INF, INF]), variable_numbers),
]


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("factory, numbers", [pytest.param(f, n, id=label) for label, f, n in CASES])
def test_numbers_come_back(route, factory, numbers, tmp_path):
    original = factory()
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is type(original)
    assert same_numbers(numbers(loaded), numbers(original)), (loaded, original)


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_expression_constants_come_back(route, tmp_path):
    original = Expression("u", [("a", NAN), ("b", -INF), "u + 1"])
    (loaded,) = route([original], tmp_path)
    assert repr(loaded) == repr(original)
    assert same_numbers(list(loaded(1.0)), [NAN, -INF, 2.0])


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_native_values_come_back(route, tmp_path):
    original = [NAN, INF, -INF, complex(NAN, -INF), "NaN", {"x": (INF,)}]
    (loaded,) = route([original], tmp_path)
    assert math.isnan(loaded[0]) and loaded[1:3] == [INF, -INF]
    assert math.isnan(loaded[3].real) and loaded[3].imag == -INF
    # A text spelled like a stored number stays a text.
    assert loaded[4] == "NaN" and loaded[5] == {"x": (INF,)}


def stored_entry(obj):
    return exported_document(obj)[1]


def test_document_texts_of_the_numbers():
    entry = stored_entry(Label("t", rotation=NAN, scaling=-INF))
    assert (entry["rotation"], entry["scaling"]) == ("NaN", "-Infinity")
    assert stored_entry(Path((0, 0), 1, caps=INF))["cap_extensions"] == ["Infinity", "Infinity"]
    values = stored_entry(Properties(p=NAN))["data"][0]["values"]
    assert values == [{"value": "NaN", "variant": "double"}]
    assert stored_entry(RandomVariable("w", values=[NAN, 1.0]))["value_spec"]["values"][0] == \
        {"type": "float", "value": "NaN"}


@pytest.mark.parametrize("text", ["nan", "inf", "Infinite", "", "1.5"])
def test_other_texts_are_no_numbers(text):
    document, entry = exported_document(Label("t"))
    entry["rotation"] = text
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted JSON data in 'Label': member 'rotation': "
                                           r"type must be number, but is string$"):
        ext._import(byte_repr=json.dumps(document).encode())
