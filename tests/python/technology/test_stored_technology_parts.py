"""Layer, mask and extrusion specifications come back equal through vxf files, vxf streams and JSON
store documents, and the default technology comes back with the stored configuration."""

import json
import math
import warnings

import pytest
import solvane

import veltrix
import veltrix.extension as ext
from veltrix import ExtrusionSpec, LayerSpec, MaskSpec, Properties, Technology, basic_technology, config
from solid_helpers import reloaded_with_edit
from storage_routes import ROUTES, through_write_vxf


def with_properties(obj, **entries):
    for key, value in entries.items():
        obj.properties[key] = value
    return obj


def glass():
    return solvane.ConstantMedium(permittivity=2.25)


def silicon():
    return solvane.ConstantMedium(permittivity=12.0)


def nested_mask():
    return (((MaskSpec((1, 0)) + (2, 0)) ** -0.1 - MaskSpec((3, 0), translation=(1, -2))) * (4, 7)) ^ -MaskSpec((9, 9))


# (label, factory): factories, so that every route gets fresh objects.
STORED = [
    ("layer spec", lambda: LayerSpec((1, 0), "core")),
    ("layer spec with every field", lambda: with_properties(
        LayerSpec((3, 5), 'with "quotes"', (1, 2, 3, 4), "xx", conductive=True, device_marker=True,
                  min_width=0.5, min_spacing=1e-5), note="kept")),
    ("layer spec of the largest numbers", lambda: LayerSpec((2**32 - 1, 2**32 - 1), "", "#ffffff00", "solid")),
    ("full-bounds mask", lambda: MaskSpec()),
    ("layer mask", lambda: MaskSpec((1, 0), dilation=0.25, translation=(-1, 2))),
    ("nested mask", lambda: with_properties(nested_mask(), k=[1, 2])),
    ("eroded then grown mask", lambda: (MaskSpec((1, 0)) ** -0.1) ** 0.2),
    ("extrusion spec", lambda: ExtrusionSpec(None, glass(), (0, 0.25))),
    ("extrusion spec with every field", lambda: with_properties(
        ExtrusionSpec(nested_mask(), {"optical": glass(), "electrical": silicon()}, (-1, 0.5), 10, "middle"),
        k=1)),
    ("extrusion spec with a reference height", lambda: ExtrusionSpec(MaskSpec((1, 0)), glass(), (0, 1), -5, 0.3)),
    ("extrusion spec with an electrical medium only",
     lambda: ExtrusionSpec(MaskSpec((1, 0)), {"electrical": silicon()}, (0, 1), 0, "bottom")),
]


def same_fields(a, b):
    """Equal objects that also agree on what equality leaves out: properties and the text forms."""
    return a == b and a.properties == b.properties and repr(a) == repr(b) and str(a) == str(b)


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("factory", [pytest.param(f, id=label) for label, f in STORED])
def test_round_trip(route, factory, tmp_path):
    original = factory()
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is type(original) and loaded is not original
    assert same_fields(loaded, original), (loaded, original)


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_extrusion_spec_fields_come_back(route, tmp_path):
    original = ExtrusionSpec(nested_mask(), {"optical": glass(), "electrical": silicon()}, (-1, 0.5), 10, 0.1)
    (loaded,) = route([original], tmp_path)
    assert list(loaded.limits) == [-1, 0.5] and loaded.reference == 0.1 and loaded.sidewall_angle == 10
    assert loaded.mask_spec == original.mask_spec and repr(loaded.mask_spec) == repr(original.mask_spec)
    assert loaded.medium == {"optical": glass(), "electrical": silicon()}
    assert loaded.get_medium("electrical") == silicon()


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("angle", [math.nan, math.inf, -math.inf])
def test_angles_that_are_not_finite_come_back(route, angle, tmp_path):
    (loaded,) = route([ExtrusionSpec(None, glass(), (0, 1), angle)], tmp_path)
    assert loaded.sidewall_angle == angle or (math.isnan(angle) and math.isnan(loaded.sidewall_angle))


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_several_kinds_keep_their_order(route, tmp_path):
    objects = [factory() for _, factory in STORED]
    loaded = route(objects, tmp_path)
    assert len(loaded) == len(objects)
    assert all(same_fields(a, b) for a, b in zip(loaded, objects))


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_extrusion_of_a_loaded_spec(route, tmp_path):
    original = ExtrusionSpec(MaskSpec((1, 0)), glass(), (0, 1), 15, "middle")
    (loaded,) = route([original], tmp_path)
    rectangle = veltrix.Rectangle((0, 0), (3, 2))
    assert loaded.extrude(rectangle) == original.extrude(rectangle)


def test_json_form_of_a_layer_spec():
    spec = LayerSpec((3, 5), "core", (1, 2, 3, 4), "xx", conductive=True, min_width=0.5)
    _, data = ext._export(spec)
    entry = json.loads(data)["data"][spec._id]
    assert entry == {"type": 7, "type_version": "0.0", "layer": [3, 5], "description": "core",
                     "color": [1, 2, 3, 4], "pattern": "xx", "conductive": 1, "device_marker": 0,
                     "min_width": 50000, "min_spacing": 0, "properties": None}


# --- the default technology with the stored configuration -------------------------------------------

@pytest.fixture
def default_technology():
    """A technology of its own as the default; the previous default is put back afterwards."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # made on first use when none is set
        previous = config.default_technology
    technology = basic_technology()
    technology.name = "stored default"
    config.default_technology = technology
    yield technology
    config.default_technology = previous


def test_default_technology_comes_back_from_a_vxf_file(default_technology, tmp_path):
    path = tmp_path / "design.vxf"
    veltrix.write_vxf(path, Properties(a=1))
    stream = veltrix.VxfStream(path, set_config=False)
    try:
        stored = stream.config["default_technology"]
    finally:
        stream.close()
    assert isinstance(stored, Technology) and stored is not default_technology
    assert stored == default_technology and stored.name == "stored default"
    config.default_technology = basic_technology()
    assert veltrix.load_full_vxf(path, set_config=True) == (Properties(a=1),)
    assert config.default_technology.name == "stored default"


def test_default_technology_comes_back_from_a_store_document(default_technology):
    _, data = ext._export(Properties(a=1))
    (loaded,), result = ext._import(byte_repr=data, set_config=False)
    assert loaded == Properties(a=1)
    assert result["default_technology"] == default_technology
    assert config.default_technology is default_technology
    replaced = basic_technology()
    config.default_technology = replaced
    ext._import(byte_repr=data, set_config=True)
    assert config.default_technology is not replaced
    assert config.default_technology.name == "stored default"


# --- stored layer specifications that the type itself would not make ---------------------------------

def edited(key, value):
    def edit(entry):
        entry[key] = value
    return edit


def stored_layer_spec():
    return LayerSpec((1, 0), "x", pattern="xx", conductive=True)


@pytest.mark.parametrize("edit, message", [
    (edited("conductive", True), "Invalid or corrupted JSON data in 'LayerSpec': Expected integer 0 or 1."),
    (edited("device_marker", 2), "Invalid or corrupted JSON data in 'LayerSpec': Expected integer 0 or 1."),
    (edited("type", 8), "Expected type 'LayerSpec', found 'MaskSpec'."),
])
def test_refused_layer_spec_documents(edit, message):
    with pytest.raises(RuntimeError) as error:
        reloaded_with_edit(stored_layer_spec(), edit)
    assert str(error.value) == message


@pytest.mark.parametrize("pattern", ["nope", 5, None])
def test_unknown_stored_pattern_is_solid(pattern):
    assert reloaded_with_edit(stored_layer_spec(), edited("pattern", pattern)).pattern == "solid"


def test_missing_flags_are_false():
    def edit(entry):
        del entry["conductive"], entry["device_marker"], entry["min_width"], entry["min_spacing"]
    loaded = reloaded_with_edit(stored_layer_spec(), edit)
    assert loaded.conductive is False and loaded.device_marker is False and loaded.min_width is None


def test_color_bytes_are_truncated_to_their_low_bits():
    loaded = reloaded_with_edit(stored_layer_spec(), edited("color", [1.9, 256, -1, True]))
    assert [int(c) for c in loaded.color] == [1, 0, 255, 1]


@pytest.mark.parametrize("member", ["min_width", "min_spacing"])
def test_negative_stored_minimum_is_none_in_json_as_in_vxf(member, tmp_path):
    # The constructor refuses a negative minimum and vxf stores one as none.
    loaded = reloaded_with_edit(stored_layer_spec(), edited(member, -5))
    assert getattr(loaded, member) is None
    (again,) = through_write_vxf([loaded], tmp_path)
    assert again == loaded and getattr(again, member) is None
