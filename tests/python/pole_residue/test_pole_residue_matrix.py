"""The PoleResidueMatrix type: construction from poles, residues, ports and delays with its errors, the
read-only views, evaluation into an SMatrix, comparison, copies and the argument checks of its
methods; stored models come back equal through vxf files, streams and JSON documents."""

import copy
import math
import sys
import uuid

import numpy as np
import pytest

from veltrix import FiberPort, GaussianPort, PoleResidueMatrix, Port, PortSpec, Properties, SMatrix
from storage_routes import ROUTES, exported_document

C0 = 299792458.0


def planar(x=0):
    return Port((x, 0), 0, PortSpec("Strip", 0.5, (-1, 1)))


def beam():
    return GaussianPort((0, 0, 5), (0, 0, 1), 2.5)


def two_port():
    return PoleResidueMatrix(
        [-1e12 + 2e13j, -1e12 - 2e13j],
        {("P0@0", "P1@0"): [1e12, 1e12, 0.1], ("P1@0", "P0@0"): [2e12j, -2e12j, 0]},
        ports={"P0": planar(), "G": beam()},
        delays={("P0@0", "P1@0"): 1e-12},
    )


# --- construction --------------------------------------------------------------------------------

def test_one_pole_one_element_and_a_port_without_object():
    m = PoleResidueMatrix([-1.0], {("P0", "P0"): [2.0, 0.0]})
    assert m.poles.dtype == np.complex128 and m.poles.tolist() == [-1]
    assert list(m.residues) == [("P0", "P0")]
    assert m.residues[("P0", "P0")].dtype == np.complex128
    assert m.residues[("P0", "P0")].tolist() == [2, 0]
    assert m.ports == {"P0": None}
    assert m.frequency_scaling == 6.283185307179586
    assert m.delays == {}
    assert str(m) == "Pole-residue matrix with 1 poles and 1 ports"
    assert repr(m).startswith("PoleResidueMatrix(poles=[-1+0j], residues={('P0', 'P0'): [2+0j, 0j]}")


def test_arguments_by_keyword_and_the_given_port_objects():
    port, gaussian = planar(), beam()
    m = PoleResidueMatrix(poles=np.array([-1 + 1j]), residues={("A@0", "B@0"): np.ones(2)}, frequency_scaling=1.5,
                          ports={"A": port, "G": gaussian, "N": None}, delays=2e-12)
    # Planar ports first, then 3D ports and names without object, each group by name.
    assert list(m.ports) == ["A", "B", "G", "N"]
    assert m.ports["A"] is port and m.ports["G"] is gaussian and m.ports["B"] is None
    assert m.frequency_scaling == 1.5
    assert m.delays == {("A@0", "B@0"): 2e-12}


@pytest.mark.parametrize("name, port", [
    ("P0@1", "P0"), ("P1@0", "P1"), ("a@b@2", "a@b"), ("P0@x", "P0@x"), ("P@", "P@"), ("@0", "@0"),
    ("P0@" + "9" * 20, "P0@" + "9" * 20),
])
def test_ports_that_only_residue_keys_name(name, port):
    m = PoleResidueMatrix([], {(name, name): [1]})
    assert m.ports == {port: None}


def test_delays():
    residues = {("a", "b"): [1, 0], ("b", "a"): [2, 0]}
    assert PoleResidueMatrix([-1], residues, delays=0.0).delays == {("a", "b"): 0.0, ("b", "a"): 0.0}
    assert PoleResidueMatrix([-1], residues, delays={}).delays == {}
    # Keys need not name elements; a number of any kind is a delay.
    assert PoleResidueMatrix([-1], residues, delays={("x", "y"): 1}).delays == {("x", "y"): 1.0}


@pytest.mark.parametrize("kwargs, error, message", [
    ({"residues": {("P0", "P0"): [2.0]}}, ValueError, "residues['P0', 'P0'] has length 1, but 2 expected."),
    ({"residues": {("P0", "P0"): [2.0, 0, 0]}}, ValueError, "residues['P0', 'P0'] has length 3, but 2 expected."),
    ({"residues": [1]}, TypeError, "Argument 'residues' must be a mapping of port tuples to value arrays."),
    ({"residues": {("P0",): [1, 0]}}, TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    ({"residues": {("P0", 1): [1, 0]}}, TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    ({"residues": {("a", "b"): None}}, TypeError, "'residues['a', 'b']' cannot be 'None'."),
    ({"poles": None}, TypeError, "'poles' cannot be 'None'."),
    ({"poles": "x"}, RuntimeError, "Error parsing item 'poles[0]'."),
    ({"ports": []}, TypeError, "Argument 'ports' must be a mapping of port names to port instances."),
    ({"ports": {1: None}}, TypeError, "Keys in 'ports' must be strings."),
    ({"ports": {"A": 5}}, TypeError, "'ports[A]' must be a port instance or None."),
    ({"delays": -1e-12}, ValueError, "Delays cannot be negative."),
    ({"delays": "x"}, TypeError, "Argument 'delays' must be a mapping of port tuples to values, or a single number."),
    ({"delays": {("a", "b"): "x"}}, RuntimeError, "Error parsing item 'delays['a', 'b']'."),
    ({"delays": {("a", "b"): -1.0}}, ValueError, "Delays cannot be negative (negative value in 'delays['a', 'b']')."),
    ({"delays": {"ab": 1.0, 5: 1.0}}, TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    # A delay that is no finite number makes the time and the frequency domain disagree.
    ({"delays": math.nan}, ValueError, "Argument 'delays' must be finite."),
    ({"delays": math.inf}, ValueError, "Argument 'delays' must be finite."),
    ({"delays": -math.inf}, ValueError, "Delays cannot be negative."),
    ({"delays": {("a", "b"): math.nan}}, ValueError, "Delays must be finite (value in 'delays['a', 'b']')."),
    ({"delays": {("a", "b"): math.inf}}, ValueError, "Delays must be finite (value in 'delays['a', 'b']')."),
    ({"frequency_scaling": 0.0}, ValueError, "Argument 'frequency_scaling' must be a positive, finite number."),
    ({"frequency_scaling": -1.0}, ValueError, "Argument 'frequency_scaling' must be a positive, finite number."),
    ({"frequency_scaling": math.nan}, ValueError, "Argument 'frequency_scaling' must be a positive, finite number."),
    ({"frequency_scaling": math.inf}, ValueError, "Argument 'frequency_scaling' must be a positive, finite number."),
])
def test_construction_errors(kwargs, error, message):
    arguments = {"poles": [-1.0], "residues": {("P0", "P0"): [2.0, 0.0]}} | kwargs
    with pytest.raises(error) as info:
        PoleResidueMatrix(**arguments)
    assert str(info.value) == message


def test_failed_init_keeps_the_previous_model():
    m = PoleResidueMatrix([-1.0], {("P0", "P0"): [2.0, 0.0]})
    with pytest.raises(ValueError):
        m.__init__([-1.0], {("P0", "P0"): [2.0]})
    assert m.residues[("P0", "P0")].tolist() == [2, 0]


def test_an_uninitialised_object_and_deletions_are_refused():
    m = PoleResidueMatrix.__new__(PoleResidueMatrix)
    for use in (lambda: m.poles, lambda: m([1.0]), lambda: m.copy(), lambda: str(m), lambda: m.is_passive()):
        with pytest.raises(RuntimeError, match="not initialized"):
            use()
    model = two_port()
    for attribute in ("properties", "_id"):
        with pytest.raises(TypeError):
            delattr(model, attribute)
    with pytest.raises(AttributeError):
        model.poles = []
    with pytest.raises(TypeError):
        class Derived(PoleResidueMatrix):
            pass


# --- evaluation ----------------------------------------------------------------------------------

def test_evaluation_of_one_pole():
    m = PoleResidueMatrix([-C0], {("P0", "P0"): [2 * C0, 0]})
    f = C0 / 1.55
    s = m(f)
    assert isinstance(s, SMatrix)
    assert s.frequencies.tolist() == [f]
    expected = 2 * C0 / (C0 - 1j * 2 * math.pi * f)
    assert s[("P0", "P0")][0] == pytest.approx(expected, rel=1e-12)
    assert s == m([f]) == m(np.array([f]))
    assert m(1) == m([1.0])


def test_evaluation_keeps_ports_and_applies_delays():
    m = two_port()
    s = m([1e14, 2e14])
    assert s.ports["P0"] is m.ports["P0"] and s.ports["G"] is m.ports["G"]
    undelayed = PoleResidueMatrix(m.poles, m.residues, ports={"P0": m.ports["P0"], "G": m.ports["G"]})([1e14, 2e14])
    factor = np.exp(2j * np.pi * np.array([1e14, 2e14]) * 1e-12)
    assert np.allclose(s[("P0@0", "P1@0")], undelayed[("P0@0", "P1@0")] * factor, rtol=1e-12)
    assert np.array_equal(s[("P1@0", "P0@0")], undelayed[("P1@0", "P0@0")])


@pytest.mark.parametrize("argument, error, message", [
    ([], RuntimeError, "Argument 'frequencies' cannot be empty."),
    (None, TypeError, "'frequencies' cannot be 'None'."),
    ("x", RuntimeError, "Error parsing item 'frequencies[0]'."),
    ([1j], RuntimeError, "Expected real values. 'frequencies[0]' is complex."),
])
def test_evaluation_errors(argument, error, message):
    with pytest.raises(error) as info:
        two_port()(argument)
    assert str(info.value) == message


def test_rms_error():
    m = two_port()
    data = m([1e14, 2e14, 3e14])
    assert m.get_rms_error(data) == 0.0
    # An element the data lack counts with its full magnitude.
    partial = SMatrix(data.frequencies, {("P0@0", "P1@0"): data[("P0@0", "P1@0")]})
    expected = math.sqrt(np.sum(np.abs(data[("P1@0", "P0@0")]) ** 2) / 3 / 2)
    assert m.get_rms_error(partial) == pytest.approx(expected, rel=1e-12)
    with pytest.raises(TypeError, match="^Argument 's_matrix' must be an SMatrix instance.$"):
        m.get_rms_error([1.0])
    # Data of other ports share no element with the model: no error would compare the two.
    other = SMatrix(data.frequencies, {("Q0@0", "Q1@0"): data[("P0@0", "P1@0")]})
    with pytest.raises(ValueError) as info:
        m.get_rms_error(other)
    assert str(info.value) == "Argument 's_matrix' has no element in common with the model: the error would not " \
                              "compare them."
    # With nothing on one side there is nothing to mismatch: the defined values stay.
    assert math.isnan(PoleResidueMatrix([-1.0], {}).get_rms_error(SMatrix(data.frequencies, {})))
    assert PoleResidueMatrix([-1.0], {}).get_rms_error(partial) == pytest.approx(
        math.sqrt(np.sum(np.abs(data[("P0@0", "P1@0")]) ** 2) / 3))


def test_passivity_argument_checks():
    m = two_port()
    with pytest.raises(ValueError, match="^Argument 'max_iterations' must be positive.$"):
        m.enforce_passivity([1e9], max_iterations=0)
    with pytest.raises(RuntimeError, match="^Argument 'frequencies' cannot be empty.$"):
        m.enforce_passivity([])
    with pytest.raises(TypeError, match="must be a sequence of numbers"):
        m.enforce_passivity(1e9)
    # Nothing was corrected.
    assert {k: v.tolist() for k, v in m.residues.items()} == {k: v.tolist() for k, v in two_port().residues.items()}


def test_passivity_is_enforced_in_place():
    m = PoleResidueMatrix([-1e9 + 6e9j, -1e9 - 6e9j], {("A@0", "A@0"): [3e9, 3e9, 0]})
    frequencies = np.linspace(0.5e9, 1.5e9, 30)
    poles = m.poles.tolist()
    untouched = m.copy()
    assert not m.is_passive()
    assert np.abs(m(frequencies)[("A@0", "A@0")]).max() > 1
    assert m.enforce_passivity(frequencies) is True
    assert m.is_passive() and np.abs(m(frequencies)[("A@0", "A@0")]).max() <= 1
    assert m.poles.tolist() == poles
    assert not untouched.is_passive()  # a copy has residues of its own


# --- comparison, copies, properties and identity -------------------------------------------------

def test_comparison():
    a = two_port()
    assert a == a and not a != a
    b = PoleResidueMatrix(a.poles, a.residues, ports=a.ports, delays=5e-12)
    assert a == b  # delays take no part
    assert a != PoleResidueMatrix(a.poles, a.residues, frequency_scaling=1.0, ports=a.ports)
    assert a != PoleResidueMatrix(a.poles * 2, a.residues, ports=a.ports)
    assert a != PoleResidueMatrix(a.poles, a.residues)  # ports differ
    moved = {"P0": planar(x=1), "G": a.ports["G"]}
    assert a != PoleResidueMatrix(a.poles, a.residues, ports=moved)
    with_nan = PoleResidueMatrix([math.nan], {("a", "b"): [1, 0]})
    assert with_nan == with_nan and with_nan != with_nan.copy()
    assert (a == 5) is False and a != "x"
    with pytest.raises(TypeError):
        a < a


def test_copies_share_ports_and_get_a_new_identity():
    original = two_port()
    original.properties.tag = 1
    for duplicate in (original.copy(), copy.copy(original), copy.deepcopy(original)):
        assert duplicate == original and duplicate is not original
        assert duplicate.delays == original.delays
        assert duplicate.ports["P0"] is original.ports["P0"]
        assert duplicate._id != original._id
        assert duplicate.properties.tag == 1
        duplicate.properties.tag = 2
        assert original.properties.tag == 1


def test_properties_and_identity():
    m = two_port()
    assert isinstance(m.properties, Properties) and m.properties is m.properties
    given = Properties()
    given.value = 1.5
    m.properties = given
    given.value = 2.5
    assert m.properties.value == 1.5
    with pytest.raises(TypeError, match="^Value must be an instance of 'Properties'.$"):
        m.properties = {}
    assert uuid.UUID(m._id).version == 4
    m._id = "{" + str(uuid.UUID(int=7)).upper() + "}"
    assert m._id == str(uuid.UUID(int=7))
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        m._id = "not an id"


def test_views_are_new_copies_and_models_hold_no_cycles():
    m = two_port()
    m.poles[0] = 0
    m.residues[("P0@0", "P1@0")][0] = 0
    assert m.poles[0] == -1e12 + 2e13j
    assert m.residues[("P0@0", "P1@0")][0] == 1e12
    # Nothing but the name (and the call's argument) refers to a new model: it is freed as soon as
    # the name goes.
    model = PoleResidueMatrix([-1], {("a", "b"): [1, 0]})
    count = sys.getrefcount(model)
    assert count == 2


# --- stored forms --------------------------------------------------------------------------------

@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_round_trip(route, tmp_path):
    original = two_port()
    original.properties.tag = 7
    (loaded, in_value) = route([original, [two_port(), {"m": PoleResidueMatrix([], {("a", "b"): [1j]})}]], tmp_path)
    for model, source in ((loaded, original), (in_value[0], two_port())):
        assert type(model) is PoleResidueMatrix
        assert model == source
        assert model.delays == source.delays
        assert list(model.ports) == list(source.ports)
    assert loaded.properties.tag == 7
    assert in_value[1]["m"].residues == {("a", "b"): [1j]}


@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_a_port_without_object_stays_among_the_3d_ports(route, tmp_path):
    # The constructor files it there; a model read back must still compare equal.
    original = PoleResidueMatrix([-1], {("P0", "P1"): [1, 0]}, ports={"P1": planar()})
    (loaded,) = route([original], tmp_path)
    assert loaded == original
    assert repr(loaded) == repr(original)


def test_json_form():
    _, entry = exported_document(two_port())
    assert sorted(entry) == ["delays", "frequency_scaling", "poles", "ports", "properties", "residues", "type",
                             "type_version"]
    assert entry["type"] == 28
    assert entry["poles"] == [[-1e12, 2e13], [-1e12, -2e13]]
    assert entry["delays"] == [[["P0@0", "P1@0"], 1e-12]]
    assert entry["residues"][0] == [["P0@0", "P1@0"], [[1e12, 0], [1e12, 0], [0.1, 0]]]
    assert [port[0] for port in entry["ports"]] == ["P0", "G", "P1"]
