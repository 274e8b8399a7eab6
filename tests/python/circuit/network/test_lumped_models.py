"""Lumped models: the port map, the three roads from an MNA stamp to an S matrix, and their faults."""

import copy
import gc
import math
import weakref

import numpy
import pytest

from veltrix import Component, LumpedModel, MNAMatrix, Model, Port, basic_technology, extension
from runners import MnaRunner

FREQUENCIES = [1e9, 2e9, 3e9]
Z0 = 50.0


def conductance(frequencies, g0=0.01):
    """A series conductance growing with frequency, so that each frequency has its own S matrix."""
    return [g0 * f / 1e9 for f in frequencies]


def series_stamp(frequencies, g0=0.01):
    g = conductance(frequencies, g0)
    minus = [-x for x in g]
    return MNAMatrix(frequencies, {("a", "a"): g, ("a", "b"): minus, ("b", "a"): minus, ("b", "b"): g})


def closed_form(frequencies, z0=Z0, g0=0.01):
    """Reflection and transmission of a series conductance G between two ports of impedance z0."""
    g = numpy.array(conductance(frequencies, g0))
    return 1 / (1 + 2 * g * z0), 2 * g * z0 / (1 + 2 * g * z0)


class SeriesConductance(LumpedModel):
    def __init__(self, g0=0.01, port_map=None):
        super().__init__(g0=g0, port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        self.seen = (component, list(frequencies), kwargs)
        return series_stamp(frequencies, self.parametric_kwargs["g0"])


PORTS = {"P1": ("a", Z0), "P2": ("b", Z0)}


class Polled(LumpedModel):
    """Its `start_mna` returns what the class attribute `result` makes of the frequencies."""

    result = None

    def __init__(self, port_map=None):
        super().__init__(port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        return type(self).result(list(frequencies))


def polled(result):
    return type("Polled", (Polled,), {"result": staticmethod(result)})(port_map=PORTS)


@pytest.fixture
def component():
    technology = basic_technology()
    strip = technology.ports["Strip"]
    c = Component("resistor", technology)
    c.add_port(Port((0, 0), 0, strip), "P1")
    c.add_port(Port((10, 0), 180, strip), "P2")
    return c


def assert_series_s_matrix(s, frequencies=FREQUENCIES):
    reflection, transmission = closed_form(frequencies)
    assert s.frequencies.tolist() == list(frequencies)
    assert sorted(s.elements) == [("P1@0", "P1@0"), ("P1@0", "P2@0"), ("P2@0", "P1@0"), ("P2@0", "P2@0")]
    for key, expected in [(("P1@0", "P1@0"), reflection), (("P2@0", "P2@0"), reflection),
                          (("P1@0", "P2@0"), transmission), (("P2@0", "P1@0"), transmission)]:
        numpy.testing.assert_allclose(s.elements[key], expected, rtol=1e-12, atol=1e-15)


# --- port map ------------------------------------------------------------------------------------------


@pytest.mark.parametrize("given, read", [
    ({"P1": ("node1", 50)}, {"P1": ("node1", 50.0)}),
    ({"P1": ("sig", "ref", 50 + 5j)}, {"P1": ("sig", "ref", 50 + 5j)}),
    ({"P1": ("n", complex(50, 0))}, {"P1": ("n", 50.0)}),
    ({"P1": ("sig", "", 50.0)}, {"P1": ("sig", "", 50.0)}),
    ({"b": ("y", 1), "a": ("x", 2)}, {"a": ("x", 2.0), "b": ("y", 1.0)}),
])
def test_port_map_reads_back_in_port_order(given, read):
    value = LumpedModel(port_map=given).port_map
    assert value == read
    assert list(value) == sorted(read)
    assert [type(v[-1]) for v in value.values()] == [type(v[-1]) for v in read.values()]


def test_a_nan_imaginary_impedance_reads_back_as_complex():
    (impedance,) = [v[-1] for v in LumpedModel(port_map={"P": ("n", complex(50, math.nan))}).port_map.values()]
    assert isinstance(impedance, complex) and math.isnan(impedance.imag)


@pytest.mark.parametrize("value, error, message", [
    ({"P1": ("a", "a", 50)}, ValueError, "A differential port_map entry must use distinct signal and reference terminals."),
    ({"P1": ("", "", 50)}, ValueError, "A differential port_map entry must use distinct signal and reference terminals."),
    ({"P1": ("a", None, 50)}, TypeError, "Differential port_map entries must use a non-empty reference terminal string."),
    ({"P1": ("a", 5, 50)}, TypeError, "'port_map' reference terminal must be a string or None."),
    ({"P1": ("a", "50")}, TypeError, "'port_map' impedance must be a number (float or complex)."),
    ({"P1": ["a", 50]}, TypeError, "'port_map' values must be tuples of (signal_terminal, impedance) or "
                                   "(signal_terminal, reference_terminal, impedance)."),
    ({"P1": (3, 50)}, TypeError, "'port_map' signal terminal must be a string."),
    ({1: ("a", 50)}, TypeError, "'port_map' keys must be strings (port names)."),
    ([("P1", ("a", 50))], TypeError, "'port_map' must be a dict."),
])
def test_port_map_errors_leave_the_map_unchanged(value, error, message):
    model = LumpedModel(port_map=PORTS)
    with pytest.raises(error) as raised:
        model.port_map = value
    assert str(raised.value) == message
    assert model.port_map == PORTS
    with pytest.raises(error):
        LumpedModel(port_map=value)


def test_port_map_clearing_and_the_stored_keywords():
    model = LumpedModel(port_map=PORTS, tag=1)
    assert model.parametric_kwargs == {"tag": 1}
    model.__init__(port_map=None, tag=2)
    assert model.port_map == PORTS and model.parametric_kwargs == {"tag": 2}
    model.update(tag=3)
    assert model.port_map == PORTS and model.parametric_kwargs == {"tag": 3}
    for clear in ({}, None):
        model.port_map = PORTS
        model.port_map = clear
        assert model.port_map is None
    model.port_map = PORTS
    del model.port_map
    assert model.port_map is None


# --- the LumpedModel type -------------------------------------------------------------------------------


@pytest.mark.parametrize("class_name, model_name", [
    ("RCFilterLumpedModel", "RCFilter"), ("LumpedModel", "LumpedModel"), ("LumpedModelX", "LumpedModelX"),
    ("XLumpedModel", "X"), ("RCFilter", "RCFilter")])
def test_default_names_drop_a_lumped_model_suffix(component, class_name, model_name):
    assert component.add_model(type(class_name, (LumpedModel,), {})()) == model_name


def test_repr_equality_and_copies():
    class RCFilter(LumpedModel):
        def __init__(self, resistance, capacitance, port_map=None):
            super().__init__(resistance=resistance, capacitance=capacitance, port_map=port_map)

    ports = {"in": ("in", 50.0), "out": ("out", 50.0)}
    model = RCFilter(resistance=50.0, capacitance=1e-12, port_map=ports)
    assert repr(model) == ("RCFilter(resistance=50.0, capacitance=1e-12, port_map={'in': ('in', 50.0), "
                           "'out': ('out', 50.0)})")
    assert str(model) == "RCFilter"
    assert isinstance(model, Model)
    assert model == RCFilter(resistance=50.0, capacitance=1e-12, port_map=ports)
    assert model != RCFilter(resistance=50.0, capacitance=1e-12, port_map={**ports, "out": ("out", 75.0)})
    assert model.__eq__(3) is NotImplemented

    model.properties.label = "source"
    for result in (copy.copy(model), copy.deepcopy(model)):
        assert type(result) is RCFilter and result == model
        assert result.port_map == ports and result._id != model._id
        assert not hasattr(result.properties, "label")

    model.parametric_kwargs = None
    with pytest.raises(RuntimeError, match=r"^Invalid 'parametric_kwargs' in lumped model.$"):
        repr(model)
    with pytest.raises(RuntimeError, match="^Missing parametric data in lumped model.$"):
        copy.copy(model)


class UninitializedLumped(LumpedModel):
    def __init__(self):
        pass


@pytest.mark.parametrize("member, use", [
    ("update", lambda m, c: m.update()),
    ("port_map", lambda m, c: m.port_map),
    ("time_stepper", lambda m, c: m.time_stepper),
    ("properties", lambda m, c: m.properties),
    ("_id", lambda m, c: m._id),
    ("__copy__", lambda m, c: copy.copy(m)),
    ("__deepcopy__", lambda m, c: copy.deepcopy(m)),
    ("setup_time_stepper", lambda m, c: m.setup_time_stepper(c, 1e-12)),
    ("start", lambda m, c: m.start(c, FREQUENCIES)),
    ("s_matrix", lambda m, c: m.s_matrix(c, FREQUENCIES)),
])
def test_members_of_an_uninitialized_lumped_model(component, member, use):
    with pytest.raises(RuntimeError) as raised:
        use(UninitializedLumped(), component)
    assert str(raised.value) == (f"LumpedModel instance is not initialized in '{member}'. Ensure derived __init__ "
                                 "calls super().__init__(...).")
    model = UninitializedLumped()
    assert repr(model) == "UninitializedLumped(<uninitialized>)"
    assert (model == LumpedModel()) is False and (model != LumpedModel()) is True


# --- S matrices ---------------------------------------------------------------------------------------


def test_s_matrix_of_a_series_conductance_through_the_component(component, capfd):
    model = SeriesConductance(port_map=PORTS)
    component.add_model(model)
    s = component.s_matrix(FREQUENCIES, model_kwargs={"detail": 1})
    assert_series_s_matrix(s)
    assert s.ports["P1"] is component.ports["P1"] and s.ports["P2"] is component.ports["P2"]
    assert model.seen == (component, FREQUENCIES, {"detail": 1})
    assert capfd.readouterr().out == "Starting...\rProgress: 100% \n"


def test_s_matrix_of_the_model_itself(component):
    assert_series_s_matrix(SeriesConductance(port_map=PORTS).s_matrix(component, FREQUENCIES, show_progress=False))
    with pytest.raises(RuntimeError, match="^LumpedModel port_map is empty. Must specify terminal-to-port mapping.$"):
        SeriesConductance().s_matrix(component, FREQUENCIES)


def test_the_runner_converts_once_with_the_port_map_of_its_first_read(component):
    model = SeriesConductance(port_map=PORTS)
    runner = model.start(component, FREQUENCIES)
    assert type(runner).__name__ == "LumpedModelRunner"
    assert runner.status == {"message": "success", "progress": 100.0}
    assert runner.mna_matrix is runner.mna_matrix
    model.port_map = {"P1": ("a", 2 * Z0), "P2": ("b", Z0)}
    model.port_map = PORTS
    s = runner.s_matrix
    assert runner.s_matrix is s
    assert_series_s_matrix(s)
    model.port_map = {"P1": ("a", 2 * Z0), "P2": ("b", Z0)}
    assert runner.s_matrix is s

    changed = model.start(component, FREQUENCIES)
    model.port_map = {"P1": ("a", 2 * Z0), "P2": ("b", 2 * Z0)}
    reflection, _ = closed_form(FREQUENCIES, z0=2 * Z0)
    numpy.testing.assert_allclose(changed.s_matrix.elements[("P1@0", "P1@0")], reflection, rtol=1e-12)


def test_start_through_the_run_protocol_of_models(component):
    model = SeriesConductance(port_map=PORTS)
    with pytest.raises(RuntimeError, match="^LumpedModel.start\\(\\) requires a non-empty port_map.$"):
        SeriesConductance().start(component, FREQUENCIES)
    assert model.estimate_cost(component, FREQUENCIES) == 0.0
    assert model.seen[2] == {"cost_estimation": True}
    assert_series_s_matrix(Model.s_matrix(model, component, FREQUENCIES, show_progress=False))


def test_a_polled_mna_runner(component, capfd):
    running = [{"message": "running", "progress": p} for p in (42.9, 150, -5)]
    model = polled(lambda f: MnaRunner(running + [{"message": "success", "progress": 100}], series_stamp(f)))
    assert_series_s_matrix(model.s_matrix(component, FREQUENCIES))
    assert capfd.readouterr().out == (
        "Starting...\rProgress: 42% \\\rProgress: 100% |\rProgress: 0% /\rProgress: 100% \n")

    pending = polled(lambda f: MnaRunner([{"message": "running", "progress": 10}])).start(component, FREQUENCIES)
    assert pending.status == {"message": "running", "progress": 10}
    assert pending.s_matrix is None and pending.mna_matrix is None


@pytest.mark.parametrize("status, message", [
    ({"message": "error", "progress": 0, "error": "boom"}, "LumpedModel run resulted in error: boom"),
    ({"message": "error", "progress": 0}, "LumpedModel run resulted in error."),
    ({"message": "Success", "progress": 100},
     "LumpedModel status 'message' must be one of 'success', 'error', or 'running' (found 'Success')."),
    ({"message": "success"}, "LumpedModel status dictionary must contain keys 'message' and 'progress'."),
    ({"message": "success", "progress": 100},
     "start_mna() must return an MNAMatrix or a runner with an 'mna_matrix' attribute."),
])
def test_failed_mna_runs(component, status, message):
    model = polled(lambda f: MnaRunner([status]))
    with pytest.raises(RuntimeError) as raised:
        model.s_matrix(component, FREQUENCIES, show_progress=False)
    assert str(raised.value) == message


def test_the_error_of_start_mna_reaches_the_caller(component):
    class Broken(LumpedModel):
        def start_mna(self, component, frequencies, **kwargs):
            raise ValueError("stamp failed at 2 GHz")

    model = Broken(port_map=PORTS)
    component.add_model(model)
    for call in (lambda: component.s_matrix(FREQUENCIES, show_progress=False),
                 lambda: model.s_matrix(component, FREQUENCIES, show_progress=False),
                 lambda: model.start(component, FREQUENCIES)):
        with pytest.raises(ValueError, match="^stamp failed at 2 GHz$"):
            call()

    class Raising:
        @property
        def mna_matrix(self):
            raise ValueError("not readable")

    runner = polled(lambda f: Raising()).start(component, FREQUENCIES)
    for read in (lambda: runner.mna_matrix, lambda: runner.s_matrix):
        with pytest.raises(ValueError, match="^not readable$"):
            read()

    with pytest.raises(NotImplementedError, match="must implement a 'start_mna' method"):
        LumpedModel(port_map=PORTS).s_matrix(component, FREQUENCIES, show_progress=False)


def test_mna_to_s(component):
    s = extension._mna_to_s(series_stamp(FREQUENCIES), PORTS)
    assert_series_s_matrix(s)
    assert s.ports == {"P1": None, "P2": None}
    with pytest.raises(TypeError, match="^Argument 'mna' must be an 'MNAMatrix' instance.$"):
        extension._mna_to_s({}, PORTS)
    with pytest.raises(RuntimeError, match="^Port map is empty. Must specify terminal-to-port mapping.$"):
        extension._mna_to_s(series_stamp(FREQUENCIES), None)
    with pytest.raises(TypeError, match="^'port_map' must be a dict.$"):
        extension._mna_to_s(series_stamp(FREQUENCIES), [])


def test_lumped_models_are_collected_once_nothing_holds_them(component):
    model = SeriesConductance(port_map=PORTS)
    alive = weakref.ref(model)
    runner = model.start(component, FREQUENCIES)
    del model
    gc.collect()
    assert alive() is not None, "a runner keeps its model"
    del runner
    gc.collect()
    assert alive() is None
