"""S, Y, Z and MNA matrices and Python-defined circuit models come back equal through vxf files, vxf
streams and JSON store documents; a port without object stays among the ports it came from."""

import pytest

from veltrix import Component, LumpedModel, MNAMatrix, Model, SMatrix, YMatrix, ZMatrix, basic_technology, extension
from storage_routes import ROUTES, exported_document

FREQUENCIES = [3e9, 1e9, 2e9]  # stored in their given order


class StoredAttenuator(Model):
    def __init__(self, loss=0.5):
        super().__init__(loss=loss)

    def start(self, component, frequencies, **kwargs):
        n = len(frequencies)
        return SMatrix(frequencies, {("A@0", "B@0"): [self.parametric_kwargs["loss"]] * n})


class StoredSeries(LumpedModel):
    def __init__(self, g0=0.01, port_map=None):
        super().__init__(g0=g0, port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        g = [self.parametric_kwargs["g0"]] * len(frequencies)
        return MNAMatrix(frequencies, {("a", "a"): g, ("a", "b"): [-x for x in g], ("b", "b"): g})


@pytest.fixture(autouse=True)
def registered_classes():
    """Stored models are rebuilt from the classes of the registry; the registry is left as found."""
    extension.register_model_class(StoredAttenuator, StoredSeries)
    yield
    for name in ("StoredAttenuator", "StoredSeries"):
        extension._model_registry.pop(name, None)


def s_matrix():
    # The port only the element keys name has no object and sits among the 3D ports.
    return SMatrix(FREQUENCIES, {("A@0", "B@0"): [0.5, 0.25j, -1 + 1j], ("B@0", "A@0"): [0.1, 0.2, 0.3]})


def terminal_matrix(kind):
    return kind(FREQUENCIES, {("a", "a"): [1, 2j, 3], ("a", "b"): [-1, -2j, -3]})


OBJECTS = [
    ("s matrix", s_matrix),
    ("y matrix", lambda: terminal_matrix(YMatrix)),
    ("z matrix", lambda: terminal_matrix(ZMatrix)),
    ("mna matrix", lambda: terminal_matrix(MNAMatrix)),
    ("model", lambda: StoredAttenuator(loss=0.25)),
    ("lumped model", lambda: StoredSeries(g0=0.02, port_map={"P1": ("a", 50), "P2": ("b", "a", complex(75, -1))})),
    ("matrices and a model in a value", lambda: [s_matrix(), {"z": terminal_matrix(ZMatrix), "m": StoredAttenuator()}]),
]


@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
@pytest.mark.parametrize("label, factory", OBJECTS, ids=[label for label, _ in OBJECTS])
def test_round_trip(route, label, factory, tmp_path):
    original = factory()
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is type(original)
    assert loaded == original


@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_lumped_model_keeps_its_port_map(route, tmp_path):
    original = StoredSeries(port_map={"P1": ("a", 50), "P2": ("b", "a", complex(75, -1))})
    (loaded,) = route([original], tmp_path)
    assert loaded.port_map == original.port_map


def test_json_forms():
    _, s_entry = exported_document(s_matrix())
    assert s_entry["type"] == 27
    assert s_entry["frequencies"] == FREQUENCIES
    assert [entry[0] for entry in s_entry["ports"]] == ["A", "B"]
    _, y_entry = exported_document(terminal_matrix(YMatrix))
    assert sorted(y_entry) == ["elements", "frequencies", "properties", "terminals", "type", "type_version"]
    assert y_entry["type"] == 34
    _, model_entry = exported_document(StoredSeries(port_map={"P1": ("a", 50)}))
    assert model_entry["type"] == 24
    assert model_entry["base_class"] == "LumpedModel"
    assert model_entry["port_map"] == {"P1": {"signal_terminal": "a", "reference_terminal": None,
                                              "impedance": [50.0, 0.0]}}


@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_component_keeps_its_models(route, tmp_path):
    component = Component("device", basic_technology())
    model = StoredAttenuator(loss=0.75)
    component.add_model(model, "attenuator")
    (loaded,) = route([component], tmp_path)
    assert loaded.models["attenuator"] == model
    assert loaded.active_model_name == component.active_model_name == "attenuator"


def test_time_stepper_set_up_without_a_stepper():
    # Neither the models nor the configuration name a stepper.
    component = Component("device", basic_technology())
    model = StoredAttenuator()
    component.add_model(model, "attenuator")
    with pytest.raises(RuntimeError, match="^No default time stepper provided.$"):
        model.setup_time_stepper(component, 1e-12)
    with pytest.raises(RuntimeError, match="^No default time stepper provided.$"):
        StoredSeries(port_map={"P1": ("a", 50)}).setup_time_stepper(component, 1e-12, carrier_frequency=1e9)
    with pytest.raises(RuntimeError, match="^No default time stepper provided.$"):
        component.setup_time_stepper(1e-12)
