"""Bytes and text forms of solver objects: the data-only encoding the native core stores."""

import json
import math
import pickle

import numpy as np
import pytest

import solvane
from veltrix import _solvane_bridge as bridge

OBJECTS = [
    solvane.DEFAULT_MEDIUM,
    solvane.PEC,
    solvane.material_library["cSi"]["Measured293K"],
    solvane.material_library["Cu"]["Bulk"],
    solvane.ConstantMedium(permittivity=4.2, name="oxyde – ünïcode"),
    solvane.Box(size=(1, math.inf, 2)).rotated(0.5, 1).translated(1, 2, 3),
    solvane.Structure(
        geometry=solvane.ClipOperation(
            operation="difference",
            geometry_a=solvane.SlabPolygon(slab_bounds=(0, 0.22), vertices=np.array(
                [(0, 0), (2, 0), (2, 1), (0, 1)])),
            geometry_b=solvane.Cylinder(radius=0.2, length=0.22, center=(1, 0.5, 0.11))),
        medium=solvane.material_library["SiO2"]["LowLoss"]),
]


@pytest.mark.parametrize("obj", OBJECTS, ids=lambda o: type(o).__name__)
def test_round_trip(obj):
    data = bridge._solvane_to_bytes(obj)
    assert type(data) is bytes and data[:2] == b"\0\0"
    rebuilt = bridge._solvane_from_bytes(data)
    assert rebuilt == obj and type(rebuilt) is type(obj)
    assert bridge._solvane_to_bytes(rebuilt) == data  # stable bytes: the core compares media by them
    for view in (bytearray(data), memoryview(data)):
        assert bridge._solvane_from_bytes(view) == obj


def test_bytes_are_compact_sorted_utf8_json_of_the_dict_form():
    obj = solvane.ConstantMedium(permittivity=2.0, name="é")
    data = bridge._solvane_to_bytes(obj)
    text = data[2:].decode("utf-8")
    assert text == json.dumps(obj.to_dict(), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    assert text == '{"conductivity":0.0,"name":"é","permittivity":2.0,"type":"ConstantMedium"}'


def test_equal_objects_give_equal_bytes():
    a = solvane.Box(center=(0, 0, 0), size=(1, 2, 3))
    b = solvane.Box(size=np.array([1.0, 2.0, 3.0]))
    assert bridge._solvane_to_bytes(a) == bridge._solvane_to_bytes(b)
    assert bridge._solvane_to_bytes(a) != bridge._solvane_to_bytes(solvane.Box(size=(1, 2, 4)))


@pytest.mark.parametrize("obj", [1.5, {"type": "Box"}, "Box", None, object()])
def test_only_solver_models_are_serialised(obj):
    with pytest.raises(TypeError):
        bridge._solvane_to_bytes(obj)


GOOD = bridge._solvane_to_bytes(solvane.PEC)


@pytest.mark.parametrize("data", [
    b"",
    b"\0",
    GOOD[2:],                                         # no prefix
    b"\0\1" + GOOD[2:],
    GOOD[:-1],                                        # truncated
    GOOD + b"x",
    b"\0\0[1, 2]",                                    # not an object
    b"\0\0null",
    b"\0\0\xff\xfe",                                  # not UTF-8
    b'\0\0{"type": "Box", "size": [1, NaN, 1]}',      # not strict JSON
    b'\0\0{"type": "Box", "size": [1, 1, 1], "size": [2, 2, 2]}',
    b'\0\0{"type": "builtins.eval", "source": "1"}',
    b'\0\0{"type": "Box", "size": [1, -1, 1]}',
    b"\0\0" + b'{"a":' * 100000 + b"1" + b"}" * 100000,  # nesting deeper than the interpreter allows
    pickle.dumps(solvane.PEC),
])
def test_invalid_or_corrupted_data_is_refused(data):
    with pytest.raises(ValueError, match="invalid or corrupted"):
        bridge._solvane_from_bytes(data)


@pytest.mark.parametrize("data", ["\0\0{}", 12, None])
def test_non_bytes_arguments_are_refused(data):
    with pytest.raises(TypeError):
        bridge._solvane_from_bytes(data)


def test_no_pickle_is_ever_loaded(monkeypatch):
    def forbidden(*args, **kwargs):
        raise AssertionError("pickle must not be used")

    monkeypatch.setattr(pickle, "loads", forbidden)
    monkeypatch.setattr(pickle, "dumps", forbidden)
    obj = OBJECTS[-1]
    assert bridge._solvane_from_bytes(bridge._solvane_to_bytes(obj)) == obj
    with pytest.raises(ValueError):
        bridge._solvane_from_bytes(b"\x80\x04\x95" + b"\0" * 8)


def test_text_form_is_the_repr():
    box = solvane.Box(size=(1, 2, 3))
    assert bridge._solvane_to_str(box) == repr(box) == "Box(center=(0.0, 0.0, 0.0), size=(1.0, 2.0, 3.0))"
