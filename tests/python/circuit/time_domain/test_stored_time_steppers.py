"""Time steppers come back equal through vxf files, vxf streams and JSON store documents, alone,
inside models and in the stored configuration; a stored stepper is rebuilt only by its registered
class."""

import json

import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Model, Properties, config
from veltrix.monte_carlo import RandomVariable
from storage_routes import ROUTES, VXF_ROUTES, classes_registered, exported_document


class StoredDelay(ext.TimeStepper):
    def __init__(self, delay=1, taps=(1.0,)):
        super().__init__(delay=delay, taps=taps)
        self.keys = ("P0@0", "P1@0")


class Holder(Model):
    pass


@pytest.fixture(autouse=True)
def registered():
    with classes_registered(steppers=(StoredDelay,), models=(Holder,)):
        yield


def stepper():
    result = StoredDelay(delay=3, taps=[0.5, 0.25j])
    result.properties.origin = 7
    return result


@pytest.mark.parametrize("route", ROUTES)
def test_steppers_come_back_equal(route, tmp_path):
    original = stepper()
    original.random_variables = [RandomVariable("delay", value=3)]
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is StoredDelay and loaded is not original
    assert loaded == original and loaded.properties.origin == 7
    assert loaded.parametric_kwargs == {"delay": 3, "taps": [0.5, 0.25j]}
    assert [v.name for v in loaded.random_variables] == ["delay"]


@pytest.mark.parametrize("route", ROUTES)
def test_models_keep_their_steppers(route, tmp_path):
    model = Holder(gain=2)
    model.time_stepper = stepper()
    bare = Holder(gain=1)
    loaded, loaded_bare = route([model, bare], tmp_path)
    assert loaded.time_stepper == model.time_stepper and loaded == model
    with pytest.raises(RuntimeError, match=r"^No default time stepper defined.$"):
        loaded_bare.time_stepper


@pytest.mark.parametrize("route", VXF_ROUTES)
def test_a_shared_stepper_stays_shared_in_vxf(route, tmp_path):
    shared = stepper()
    first, second = Holder(a=1), Holder(a=2)
    first.time_stepper = second.time_stepper = shared
    loaded_first, loaded_second = route([first, second], tmp_path)
    assert loaded_first.time_stepper is loaded_second.time_stepper


def test_json_form():
    document, entry = exported_document(stepper())
    assert set(entry) == {"name", "parametric_data", "properties", "type", "type_version"}
    assert (entry["name"], entry["type"], entry["type_version"]) == ("StoredDelay", 31, "0.0")
    model = Holder()
    model.time_stepper = stepper()
    _, model_entry = exported_document(model)
    assert model_entry["time_stepper"] == entry  # embedded whole, not referred to


def reload(document):
    loaded, _ = ext._import(byte_repr=json.dumps(document).encode())
    return loaded


def test_json_of_another_type_is_refused():
    document, entry = exported_document(stepper())
    entry["type"] = 30
    with pytest.raises(RuntimeError, match=r"^Expected type 'TimeStepper', found 'TimeSeries'.$"):
        reload(document)


@pytest.mark.parametrize("route", ROUTES)
def test_only_registered_classes_are_rebuilt(route, tmp_path):
    class Unknown(ext.TimeStepper):
        pass

    with pytest.raises(RuntimeError, match=r"^TimeStepper class 'Unknown' not found in register: use the "
                                           r"'register_time_stepper_class' function to register the class before "
                                           r"loading a vxf file.$"):
        route([Unknown(a=1)], tmp_path)
    ext._time_stepper_registry["StoredDelay"] = lambda **kwargs: Model(**kwargs)
    with pytest.raises(RuntimeError, match=r"^Object created by 'StoredDelay' must be an instance of 'TimeStepper'.$"):
        route([stepper()], tmp_path)


def test_a_stepper_holding_a_model_whose_key_is_not_utf8_is_refused(tmp_path):
    # The model's keys become Python texts only when used; the file is refused when read instead.
    matrix = veltrix.PoleResidueMatrix([-1e12], {("P0@0", "qzqz"): [1e12, 0.0]})
    path = tmp_path / "stepper.vxf"
    veltrix.write_vxf(path, StoredDelay(delay=veltrix.TimeDomainModel(matrix, 1e-12)))
    path.write_bytes(path.read_bytes().replace(b"qzqz", b"qz\xffz"))
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted vxf data: pole-residue matrix element key that "
                                           r"is not UTF-8\.$"):
        veltrix.load_full_vxf(path, set_config=False)


@pytest.mark.parametrize("stored, damaged", [
    (lambda: StoredDelay(delay=3), (b"delay", b"dela\xff")),  # a keyword name
    (lambda: StoredDelay(taps=["qzqz"]), (b"qzqz", b"qz\xffz")),  # a text value
])
def test_a_stepper_record_holding_text_that_is_not_utf8_is_refused(tmp_path, stored, damaged):
    path = tmp_path / "stepper.vxf"
    veltrix.write_vxf(path, stored())
    data = path.read_bytes()
    assert data.count(damaged[0]) == 1
    path.write_bytes(data.replace(*damaged))
    with pytest.raises(RuntimeError, match=r"invalid or corrupted"):
        veltrix.load_full_vxf(path, set_config=False)


def test_the_stored_configuration_keeps_default_steppers(tmp_path):
    saved = config.default_time_steppers
    try:
        default = stepper()
        config.default_time_steppers = {"*": default}
        path = tmp_path / "config.vxf"
        veltrix.write_vxf(path, Properties(a=1))
        config.default_time_steppers = {}
        veltrix.load_full_vxf(path, set_config=True)
        restored = config.default_time_steppers["*"]
        assert type(restored) is StoredDelay and restored == default and restored is not default
        assert Model().time_stepper is restored
        config.default_time_steppers = {"*": default}
        _, data = ext._export(Properties(a=1))
        config.default_time_steppers = {}
        ext._import(byte_repr=data, set_config=True)
        assert config.default_time_steppers["*"] == default
    finally:
        config.default_time_steppers = saved
