"""Every kind that can be stored comes back equal through vxf files, vxf streams and JSON store
documents, and objects stored once come back as one object."""

import json
import math
import re

import numpy as np
import pytest
import solvane

import veltrix
import veltrix.extension as ext
from veltrix import Expression, Interpolator, Properties, RandomVariable, VxfStream
from storage_routes import ROUTES, VXF_ROUTES, through_write_vxf
from vxf_layout import encode_varint, trailer


def with_properties(obj, **entries):
    for key, value in entries.items():
        obj.properties[key] = value
    return obj


# (label, factory): factories, so that every route gets fresh objects. The JSON form of Python
# values has no sets; they are in VXF_ONLY.
STORED = [
    ("properties", lambda: Properties(a=1, b="x", c=[1, 2.5, "y"])),
    ("empty properties", lambda: Properties()),
    ("expression", lambda: Expression("u", [("a", 2), "a * u + 1"])),
    ("expression with properties", lambda: with_properties(Expression("u", "2 * u"), note="doubled")),
    ("interpolator", lambda: Interpolator([0, 1, 2], [0.0, 10.0, 20.0])),
    ("random variable", lambda: RandomVariable("w", value=1.5, stdev=0.1)),
    ("discrete random variable", lambda: RandomVariable("w", values=[1, 2, 3])),
    ("none", lambda: None),
    ("booleans", lambda: (True, False)),
    ("integers", lambda: [0, -1, 2**63 - 1, -(2**63)]),
    ("floats", lambda: [1.5, -0.0, 1e-300, -2.5e300]),
    ("infinities", lambda: [math.inf, -math.inf]),
    ("complex", lambda: complex(1, -2)),
    ("text", lambda: "ünïcode ✓"),
    ("bytes", lambda: b"\x00\xff\x10"),
    ("empty containers", lambda: ((), [], {})),
    ("nested containers", lambda: {"a": [1, (2, [3, {"b": None}])], 4: {5: 6}}),
    ("pattern", lambda: re.compile(r"a+b", re.IGNORECASE)),
    ("solver medium", lambda: solvane.ConstantMedium(permittivity=2.25)),
    ("solver geometry", lambda: solvane.Box(center=(1, 2, 3), size=(1, 2, 3))),
    ("solver object in a value", lambda: {"medium": solvane.ConstantMedium(permittivity=4.0)}),
    ("veltrix objects in a value", lambda: [Properties(k=1), Expression("x", "x^2")]),
]

VXF_ONLY = [
    ("sets", lambda: (set(), {1, "a", (2, 3)})),
]


def same(a, b):
    """Equal values of the same types, all the way down (NaN-free values)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, float) and a == 0:
        return math.copysign(1, a) == math.copysign(1, b)
    return a == b


CASES = [pytest.param(route, factory, id=f"{label}-{route.__name__}")
         for route in ROUTES for label, factory in STORED]
CASES += [pytest.param(route, factory, id=f"{label}-{route.__name__}")
          for route in VXF_ROUTES for label, factory in VXF_ONLY]


@pytest.mark.parametrize("route, factory", CASES)
def test_round_trip(route, factory, tmp_path):
    original = factory()
    loaded = route([original], tmp_path)
    assert len(loaded) == 1
    assert same(loaded[0], original), (loaded[0], original)
    if isinstance(original, (Properties, Expression, Interpolator, RandomVariable)):
        assert loaded[0] is not original
    if isinstance(original, (Expression, Interpolator, RandomVariable)):
        assert loaded[0].properties == original.properties


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("value", [lambda: re.compile(b"ab+"), lambda: {"p": [re.compile(b"ab+")]}],
                         ids=["alone", "in a value"])
def test_a_bytes_pattern_is_refused_by_name(route, value, tmp_path):
    # The stored forms hold a pattern's text; a bytes pattern has none.
    with pytest.raises(TypeError, match=re.escape("Compiled bytes pattern not supported for serialization: "
                                                  "re.compile(b'ab+').")):
        route([value()], tmp_path)


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_many_objects_keep_their_order(route, tmp_path):
    objects = [factory() for _, factory in STORED]
    loaded = route(objects, tmp_path)
    assert len(loaded) == len(objects)
    assert all(same(a, b) for a, b in zip(loaded, objects))


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_nan_survives(route, tmp_path):
    (value,) = route([float("nan")], tmp_path)
    assert math.isnan(value)


# Bézier sections whose first control lies on the path's end: the control still shapes the curve.
BEZIER_PATHS = [
    ("two controls from the start", lambda: veltrix.Path((0, 0), 1).bezier([(0, 0), (1, 1)])),
    ("four controls from the start", lambda: veltrix.Path((0, 0), 1).bezier([(0, 0), (1, 1), (2, 0), (3, 1)])),
    ("repeated control", lambda: veltrix.Path((0, 0), 1).segment((1, 0)).bezier([(2, 0), (2, 0), (3, 1)])),
    # Not a Bezier section, but kept the same way: a segment run that ends on its start.
    ("closed segment run", lambda: veltrix.Path((0, 0), 1).segment([(10, 0), (10, 10), (0, 10), (0, 0)])),
]


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("factory", [pytest.param(f, id=label) for label, f in BEZIER_PATHS])
def test_bezier_sections_keep_their_controls(route, factory, tmp_path):
    original = factory()
    (loaded,) = route([original], tmp_path)
    assert loaded == original
    assert loaded.size == original.size
    assert loaded.area() == original.area()
    assert np.array_equal(loaded.spine(), original.spine())


def test_object_referred_to_twice_in_a_file_comes_back_as_one(tmp_path):
    props = Properties(k=1)
    variable = RandomVariable("w", values=[1, 2])
    first, second, third = through_write_vxf([props, [props, props], {"v": variable, "again": variable}], tmp_path)
    assert first is second[0] is second[1]
    assert third["v"] is third["again"]
    assert first is not props and first == props


def test_object_written_twice_explicitly_is_one_record(tmp_path):
    props = Properties(k=1)
    path = tmp_path / "twice.vxf"
    VxfStream(path, "w").write(props).write(props).close()
    assert VxfStream(path).data() == [props]
    assert len(veltrix.load_full_vxf(path)) == 1


@pytest.mark.without_default_technology
def test_store_top_level_object_given_twice_comes_back_as_one():
    expression = Expression("u", "u + 1")
    stored, data = ext._export(expression, expression)
    assert list(stored) == [expression._id]
    (first, second), _ = ext._import(byte_repr=data)
    assert first is second and first == expression


def test_explicit_medium_record_holds_the_solver_bytes(tmp_path):
    medium = solvane.ConstantMedium(permittivity=2.25)
    path = tmp_path / "medium.vxf"
    veltrix.write_vxf(path, medium)
    data = path.read_bytes()
    serialized = veltrix._solvane_to_bytes(medium)
    # Kind 6, no properties (location 0), then the length and the solver's bytes.
    record = b"\x06\x00" + encode_varint(len(serialized)) + serialized
    assert data[26:26 + len(record)] == record
    assert trailer(data)["explicit"] == [(26, 6)]


@pytest.mark.without_default_technology
def test_medium_json_object():
    medium = solvane.ConstantMedium(permittivity=2.25, name="glass")
    stored, data = ext._export(medium)
    ((key, value),) = stored.items()
    assert value is medium
    entry = json.loads(data)["data"][key]
    assert entry == {"medium": medium.to_dict(), "properties": None, "type": 6, "type_version": "0.0"}


@pytest.mark.without_default_technology
def test_medium_json_of_another_kind_is_refused():
    _, data = ext._export(solvane.ConstantMedium())
    document = json.loads(data)
    ((key, entry),) = document["data"].items()
    entry["type"] = 7
    with pytest.raises(RuntimeError, match=r"^Expected type 'Medium', found 'LayerSpec'\.$"):
        ext._import(byte_repr=json.dumps(document).encode())
