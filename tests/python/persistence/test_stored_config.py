"""The configuration record stored with designs: read back from vxf files and store documents,
corrected, applied on request, and applied all or nothing."""

import json
import warnings

import pytest

import veltrix
import veltrix.extension as ext
from veltrix import VxfStream, config
from vxf_layout import HEADER_SIZE, config_block, encode_signed, encode_varint, with_config

UNITS = 100000

KEYS = {"grid", "tolerance", "mesh_refinement", "default_technology", "default_time_steppers", "default_kwargs"}


def configured(grid=0.001, tolerance=0.005, refinement=20.0, time_steppers=None, kwargs=None):
    config.grid = grid
    config.tolerance = tolerance
    config.default_mesh_refinement = refinement
    config.default_time_steppers = time_steppers or {}
    config.default_kwargs = kwargs or {}


def current():
    return (config.grid, config.tolerance, config.default_mesh_refinement, config.default_time_steppers,
            config.default_kwargs)


def saved_file(tmp_path, *objects):
    path = tmp_path / "saved.vxf"
    veltrix.write_vxf(path, *objects)
    return path


# --- vxf -------------------------------------------------------------------------------------------

def read_through_stream(path, set_config):
    stream = VxfStream(path, set_config=set_config)
    result = stream.config
    stream.close()
    return result


def read_through_load_vxf(path, set_config):
    veltrix.load_vxf(path, set_config=set_config)


def read_through_load_full_vxf(path, set_config):
    veltrix.load_full_vxf(path, set_config=set_config)


READERS = [read_through_stream, read_through_load_vxf, read_through_load_full_vxf]


@pytest.mark.without_default_technology
def test_stored_configuration_is_read_and_applied(tmp_path):
    configured(0.002, 0.01, 12.5, {"*": "stepper"}, {"radius": 5, "Path": {"width": 0.5}})
    path = saved_file(tmp_path, 1)
    configured()
    stream = VxfStream(path, set_config=False)
    assert stream.config == {"grid": 0.002, "tolerance": 0.01, "mesh_refinement": 12.5, "default_technology": None,
                             "default_time_steppers": {"*": "stepper"},
                             "default_kwargs": {"radius": 5, "Path": {"width": 0.5}}}
    stream.close()
    assert stream.config is None
    assert current() == (0.001, 0.005, 20.0, {}, {})
    result = read_through_stream(path, True)
    assert current() == (0.002, 0.01, 12.5, {"*": "stepper"}, {"radius": 5, "Path": {"width": 0.5}})
    assert config.default_kwargs is result["default_kwargs"]


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize(
    "grid, tolerance, refinement, expected",
    [
        (1, 0, -1.0, (4e-05, 0.005, 20.0)),
        (2, -5, 0.0, (4e-05, 0.005, 20.0)),
        (-7, -3, -0.5, (4e-05, 0.005, 20.0)),
        (4, 1, 1e-9, (4e-05, 1e-05, 1e-9)),
        (250, 700, 3.5, (0.0025, 0.007, 3.5)),
        # The setter refuses a NaN refinement too; an infinite one it takes.
        (250, 700, float("nan"), (0.0025, 0.007, 20.0)),
        (250, 700, float("inf"), (0.0025, 0.007, float("inf"))),
    ],
)
def test_stored_values_are_corrected(reader, grid, tolerance, refinement, expected, tmp_path):
    configured()
    path = saved_file(tmp_path, "value")
    path.write_bytes(with_config(path.read_bytes(), grid=grid, tolerance=tolerance, refinement=refinement))
    unchanged = current()
    result = reader(path, False)
    if result is not None:
        assert (result["grid"], result["tolerance"], result["mesh_refinement"]) == expected
    assert current() == unchanged
    reader(path, True)
    assert (config.grid, config.tolerance, config.default_mesh_refinement) == expected


def test_every_key_is_returned(tmp_path):
    path = saved_file(tmp_path)
    assert set(read_through_stream(path, False)) == KEYS


# (patch of the block, message): each leaves the configuration as it was, whichever reader runs.
DAMAGED_BLOCKS = [
    (dict(kwargs=0), "Native required, but no location provided. Invalid vxf file."),
    (dict(time_steppers=0), "Native required, but no location provided. Invalid vxf file."),
    (dict(kwargs=HEADER_SIZE), "'default_kwargs' must be a dictionary."),
    (dict(time_steppers=HEADER_SIZE), "'default_time_steppers' must be a dictionary."),
    (dict(kwargs=HEADER_SIZE + 1), "Native not found in data: unknown location 0x1b"),
    # A location that holds another kind of record.
    (dict(technology=HEADER_SIZE), "Expected type 'Technology <= 0' , found 'Native == 0'."),
]


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("patch, message", DAMAGED_BLOCKS)
def test_damaged_record_applies_nothing(reader, patch, message, tmp_path):
    configured(kwargs={"kept": True})
    # The explicitly written value is the first record, at the end of the header.
    path = saved_file(tmp_path, 42)
    path.write_bytes(with_config(path.read_bytes(), grid=800, tolerance=900, refinement=7.0, **patch))
    before = current()
    with pytest.raises(RuntimeError) as error:
        reader(path, True)
    assert str(error.value) == message
    assert current() == before


@pytest.mark.parametrize("reader", READERS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("grid, tolerance", [(2**63 - 1, 900), (800, 2**63 - 1)])
def test_lengths_no_setter_holds_are_refused(reader, grid, tolerance, tmp_path):
    configured()
    path = saved_file(tmp_path, 42)
    path.write_bytes(with_config(path.read_bytes(), grid=grid, tolerance=tolerance, refinement=7.0))
    before = current()
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted vxf data: the configuration's grid or tolerance "
                                           r"is out of range\.$"):
        reader(path, True)
    assert current() == before
    with pytest.raises(OverflowError, match=r"^Value out of range\.$"):
        config.grid = (2**63 - 1) / UNITS


def test_truncated_block_is_refused(tmp_path):
    configured()
    path = saved_file(tmp_path)
    data = path.read_bytes()
    # A block holding the grid alone.
    start, _ = config_block(data)
    damaged = bytearray(data[:start] + encode_varint(1) + encode_signed(800))
    damaged[10:18] = len(damaged).to_bytes(8, "little")
    path.write_bytes(bytes(damaged))
    with pytest.raises(RuntimeError, match="^Invalid or corrupted vxf data: unexpected end of data.$"):
        VxfStream(path)
    assert config.grid == 0.001


# --- JSON store documents ---------------------------------------------------------------------------

def document_with(stored_config):
    """A store document holding one value, with the given "config" value."""
    _, data = ext._export(1)
    document = json.loads(data)
    document["config"] = stored_config
    return json.dumps(document).encode()


def import_config(stored_config, set_config):
    objects, result = ext._import(byte_repr=document_with(stored_config), set_config=set_config)
    assert objects == [1]
    return result


@pytest.mark.without_default_technology
def test_document_written_with_the_configuration(tmp_path):
    configured(0.002, 0.01, 12.5, {"*": "stepper"}, {"radius": 5})
    _, data = ext._export()
    stored = json.loads(data)["config"]
    assert {k: stored[k] for k in ("grid", "tolerance", "mesh_refinement", "default_technology")} == {
        "grid": 200, "tolerance": 1000, "mesh_refinement": 12.5, "default_technology": None}
    configured()
    _, result = ext._import(byte_repr=data, set_config=True)
    assert result == {"grid": 0.002, "tolerance": 0.01, "mesh_refinement": 12.5,
                      "default_time_steppers": {"*": "stepper"}, "default_kwargs": {"radius": 5}}
    assert current() == (0.002, 0.01, 12.5, {"*": "stepper"}, {"radius": 5})


@pytest.mark.parametrize(
    "stored, expected, applied",
    [
        ({"grid": 250.9}, {"grid": 0.0025}, {"grid": 0.0025}),
        ({"grid": 1.9}, {"grid": 4e-05}, {"grid": 4e-05}),
        ({"grid": -3}, {"grid": 4e-05}, {"grid": 4e-05}),
        ({"tolerance": 0}, {"tolerance": 0.005}, {"tolerance": 0.005}),
        ({"tolerance": -3.7}, {"tolerance": 0.005}, {"tolerance": 0.005}),
        ({"tolerance": 30}, {"tolerance": 0.0003}, {"tolerance": 0.0003}),
        ({"mesh_refinement": 5}, {"mesh_refinement": 5.0}, {"default_mesh_refinement": 5.0}),
        ({"mesh_refinement": -2.0}, {"mesh_refinement": 20.0}, {"default_mesh_refinement": 20.0}),
        ({"mesh_refinement": "NaN"}, {"mesh_refinement": 20.0}, {"default_mesh_refinement": 20.0}),
        ({"mesh_refinement": "Infinity"}, {"mesh_refinement": float("inf")},
         {"default_mesh_refinement": float("inf")}),
        ({"default_technology": None}, {}, {}),
        ({"default_kwargs": {"type": "dict", "values": [["a", 1]]}}, {"default_kwargs": {"a": 1}},
         {"default_kwargs": {"a": 1}}),
        ({"unknown": 3}, {}, {}),
        ([1, 2], {}, {}),
        (None, {}, {}),
    ],
)
def test_document_configuration_members(stored, expected, applied):
    configured(0.003, 0.02, 9.0)
    before = current()
    assert import_config(stored, False) == expected
    assert current() == before
    assert import_config(stored, True) == expected
    for name, value in applied.items():
        assert getattr(config, name) == value
    untouched = {"grid", "tolerance", "default_mesh_refinement", "default_time_steppers", "default_kwargs"} - set(applied)
    for name, value in zip(("grid", "tolerance", "default_mesh_refinement", "default_time_steppers",
                            "default_kwargs"), before):
        if name in untouched:
            assert getattr(config, name) == value


@pytest.mark.parametrize(
    "bad, message",
    [
        ({"default_kwargs": [1, 2]}, "^'default_kwargs' must be a dictionary.$"),
        ({"default_time_steppers": "text"}, "^'default_time_steppers' must be a dictionary.$"),
        ({"default_technology": 5}, "type must be string, but is number"),
        ({"default_technology": "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"},
         "^Technology not found in data: 0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10$"),
        ({"grid": "100"}, "type must be number, but is string"),
        ({"mesh_refinement": [1]}, "type must be number, but is array"),
        ({"mesh_refinement": "nan"}, r"^Invalid or corrupted JSON data in 'config': member 'mesh_refinement': "
                                     r"type must be number, but is string$"),
        # No length the setters take converts to these.
        ({"grid": 2**63 - 1}, r"^Invalid or corrupted JSON data in 'config': member 'grid': Value out of range\.$"),
        ({"tolerance": 2**63 - 1},
         r"^Invalid or corrupted JSON data in 'config': member 'tolerance': Value out of range\.$"),
    ],
)
def test_document_configuration_applied_all_or_nothing(bad, message):
    configured(kwargs={"kept": True})
    before = current()
    stored = {"grid": 800, "tolerance": 900, "mesh_refinement": 7.0, **bad}
    with pytest.raises(RuntimeError, match=message):
        import_config(stored, True)
    assert current() == before


def test_infinite_refinement_is_stored_as_text():
    configured(refinement=float("inf"))
    _, data = ext._export()
    assert json.loads(data)["config"]["mesh_refinement"] == "Infinity"
    configured()
    _, result = ext._import(byte_repr=data, set_config=True)
    assert result["mesh_refinement"] == config.default_mesh_refinement == float("inf")


@pytest.mark.parametrize("stored", [
    {"grid": 2, "tolerance": 0, "mesh_refinement": "NaN"},
    {"grid": -(2**62), "tolerance": -1, "mesh_refinement": -0.0},
    {"grid": 2**62, "tolerance": 2**62, "mesh_refinement": "Infinity"},
    {"grid": 4, "tolerance": 1, "mesh_refinement": 1e-300},
])
def test_applied_values_lie_in_the_ranges_of_the_setters(stored):
    """Whatever a document holds, the values applied are ones the setters take back unchanged,
    without refusal or warning."""
    configured()
    import_config(stored, True)
    applied = (config.grid, config.tolerance, config.default_mesh_refinement)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        config.grid, config.tolerance, config.default_mesh_refinement = applied
    assert (config.grid, config.tolerance, config.default_mesh_refinement) == applied
