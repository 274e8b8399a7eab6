"""The store functions: _export, _import, _dependencies and _store_type."""

import json

import pytest
import solvane

import veltrix.extension as ext
from veltrix import Expression, Properties, RandomVariable, config

FIXED_ID = "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"


def default_config():
    config.grid = 0.001
    config.tolerance = 0.005
    config.default_mesh_refinement = 20.0
    config.default_time_steppers = {}
    config.default_kwargs = {}


@pytest.mark.without_default_technology
def test_export_document_bytes():
    default_config()
    expression = Expression("u", "2*u")
    expression._id = FIXED_ID.upper()
    stored, data = ext._export(expression, filename=None)
    assert stored == {FIXED_ID: expression} and stored[FIXED_ID] is expression
    assert data == (
        b'{"config":{"default_kwargs":{"type":"dict","values":[]},"default_technology":null,'
        b'"default_time_steppers":{"type":"dict","values":[]},"grid":100,"mesh_refinement":20.0,"tolerance":500},'
        b'"data":{"' + FIXED_ID.encode() + b'":{"expressions":[{"name":"unnamed_0","value":"2*u","variant":"str"}],'
        b'"parameters":["u"],"properties":null,"type":4,"type_version":"0.0"}},"properties":null,'
        b'"top_content":[["' + FIXED_ID.encode() + b'",4]],"type":1,"type_version":"0.0"}'
    )


def test_export_to_a_file_writes_the_same_document(tmp_path):
    # Wrapped objects keep their identifiers from one export to the next; values and solver
    # objects get new holders each time.
    objects = (Properties(a=1), Expression("u", "u + 1"), RandomVariable("w", value_range=(0, 1)))
    stored, data = ext._export(*objects)
    path = tmp_path / "document.json"
    assert ext._export(*objects, filename=path) == stored
    assert path.read_bytes() == data
    assert [p.name for p in tmp_path.iterdir()] == ["document.json"]


@pytest.mark.without_default_technology
def test_export_keys_are_object_identifiers():
    props, expression = Properties(), Expression("u", "u")
    stored, _ = ext._export(props, expression, 5, {"x": 1})
    assert list(stored)[1] == expression._id
    assert list(stored.values()) == [props, expression, 5, {"x": 1}]
    assert list(stored.values())[0] is props


@pytest.mark.without_default_technology
def test_export_stores_plain_values_as_native_and_solver_objects_as_media():
    medium = solvane.ConstantMedium(permittivity=2.0)
    stored, data = ext._export({"a": 1}, 7, medium)
    document = json.loads(data)
    kinds = [kind for _, kind in document["top_content"]]
    assert kinds == [5, 5, 6]
    assert [document["data"][key]["type"] for key, _ in document["top_content"]] == [5, 5, 6]
    assert list(stored.values()) == [{"a": 1}, 7, medium]


@pytest.mark.parametrize("kwargs", [{"mode": "w"}, {"filename": None, "mode": "w"}, {"file": "x.json"}])
def test_export_accepts_only_filename(kwargs, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(RuntimeError, match="^Only 'filename' is accepted as a keyword argument.$"):
        ext._export(1, **kwargs)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.without_default_technology
def test_dependencies_list_without_writing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    props = Properties(k=1)
    result = ext._dependencies(props, [props, 2])
    assert len(result) == 2
    values = list(result.values())
    assert values[0] is props and values[1] == [props, 2]
    assert all(len(key) == 36 for key in result)
    assert list(tmp_path.iterdir()) == []
    with pytest.raises(TypeError):
        ext._dependencies(filename="x.json")


def test_dependencies_stop_at_an_unstorable_object():
    with pytest.raises(TypeError, match="^Parameter type not supported for serialization"):
        ext._dependencies(1, object())


@pytest.mark.without_default_technology
def test_import_from_file_and_bytes(tmp_path):
    path = tmp_path / "document.json"
    stored = ext._export(Properties(a=2), "text", filename=path)
    for objects, configuration in (ext._import(filename=path), ext._import(byte_repr=path.read_bytes())):
        assert objects == list(stored.values())
        assert set(configuration) == {"grid", "tolerance", "mesh_refinement", "default_time_steppers",
                                      "default_kwargs"}


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({}, RuntimeError, r"^One \(and only one\) of 'filename' or 'byte_repr' must be set.$"),
        ({"filename": "x.json", "byte_repr": b"{}"}, RuntimeError,
         r"^One \(and only one\) of 'filename' or 'byte_repr' must be set.$"),
        ({"byte_repr": "{}"}, TypeError, "^Argument 'byte_repr' must be a bytes instance.$"),
        ({"filename": None, "byte_repr": b"{}"}, TypeError, None),
    ],
)
def test_import_arguments(kwargs, error, message):
    with pytest.raises(error, match=message):
        ext._import(**kwargs)


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", None),
        (b"{", None),
        (b"[]", None),
        (b'{"type": 2, "data": {}, "top_content": [], "config": {}, "properties": null}',
         "^Expected type 'VeltrixStore', found 'Properties'.$"),
    ],
)
def test_import_of_documents_that_are_not_stores(data, message):
    with pytest.raises(RuntimeError, match=message):
        ext._import(byte_repr=data)


def test_import_of_a_missing_file(tmp_path):
    path = tmp_path / "missing.json"
    with pytest.raises(RuntimeError, match=f"^Unable to open '{path}'.$"):
        ext._import(filename=path)


# Every kind of the table is readable now that path-length matching groups are stored; entries
# listed under a code that stands for no stored object load nothing.
@pytest.mark.parametrize("kind", [0, 1, 37, 255])
def test_import_skips_top_level_kinds_of_no_stored_object(kind):
    _, data = ext._export(Properties(a=1))
    document = json.loads(data)
    document["top_content"][0][1] = kind
    loaded, _ = ext._import(byte_repr=json.dumps(document).encode())
    assert loaded == []


def test_import_of_an_entry_listed_under_another_kind():
    _, data = ext._export(Properties(a=1))
    document = json.loads(data)
    document["top_content"][0][1] = 26
    with pytest.raises(RuntimeError, match="^Expected type 'Component', found 'Properties'.$"):
        ext._import(byte_repr=json.dumps(document).encode())


def test_import_of_a_missing_entry():
    _, data = ext._export(Properties(a=1))
    document = json.loads(data)
    document["top_content"][0][0] = "missing-id"
    with pytest.raises(RuntimeError, match="^Properties not found in data: missing-id$"):
        ext._import(byte_repr=json.dumps(document).encode())


@pytest.mark.parametrize(
    "type_id, expected",
    [("Component", 26), (26, "Component"), ("Store", 1), (1, "Store"), (True, "Store"),
     ("PathLengthMatching", 36), (36, "PathLengthMatching"), ("Medium", 6), (2, "Properties")],
)
def test_store_type(type_id, expected):
    assert ext._store_type(type_id) == expected
    assert type(ext._store_type(type_id=type_id)) is type(expected)


@pytest.mark.parametrize("type_id", ["Void", "", "component", "Component ", 0, False, -1, 37, 257])
def test_store_type_invalid(type_id):
    with pytest.raises(ValueError, match="^Invalid 'type_id'.$"):
        ext._store_type(type_id)


@pytest.mark.parametrize("type_id", [2.0, None, b"Component", [26]])
def test_store_type_wrong_type(type_id):
    with pytest.raises(TypeError, match="^Expected str or int type.$"):
        ext._store_type(type_id)


def test_store_type_overflow():
    with pytest.raises(OverflowError):
        ext._store_type(2**70)
