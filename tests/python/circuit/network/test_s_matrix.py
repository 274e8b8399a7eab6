"""The SMatrix type: construction from frequencies, elements and ports with its errors, the read-only
views, element lookup by port-mode pair, comparison (ports included), copies, texts, the analysis
methods, the time delay and Touchstone files."""

import copy
import math
import uuid
import warnings

import numpy as np
import pytest
import skrf

from veltrix import GaussianPort, Port, PortSpec, Properties, SMatrix

F = [1.9e14, 2.0e14, 2.1e14]


def spec():
    return PortSpec("Strip", 0.5, (-1, 1))


def planar(direction=0, x=0):
    return Port((x, 0), direction, spec())


def beam(input_vector=(0, 0, 1)):
    return GaussianPort((0, 0, 5), input_vector, 2.5)


def transmission(t=0.5 + 0.5j, r=0.1):
    return {("P0@0", "P1@0"): [t] * len(F), ("P1@0", "P0@0"): [t] * len(F), ("P0@0", "P0@0"): [r] * len(F)}


# --- construction --------------------------------------------------------------------------------

def test_arguments_by_position_and_keyword():
    a = SMatrix(F, transmission(), {"P0": None, "P1": None})
    b = SMatrix(frequencies=F, elements=transmission(), ports={"P0": None, "P1": None})
    assert a == b and a is not b
    assert a.frequencies.dtype == np.float64 and a.frequencies.tolist() == F
    assert list(a.elements) == sorted(transmission())
    assert all(v.dtype == np.complex128 for v in a.elements.values())
    assert a[("P0@0", "P1@0")].tolist() == [0.5 + 0.5j] * 3


def test_ports_keep_the_given_objects_and_their_kind():
    port, gaussian = planar(), beam()
    s = SMatrix(F, {("A@0", "B@0"): np.ones(3), ("C@1", "A@0"): np.ones(3)}, {"A": port, "G": gaussian, "N": None})
    ports = s.ports
    # Planar ports first, then 3D ports and names without port object, each group by name.
    assert list(ports) == ["A", "B", "C", "G", "N"]
    assert ports["A"] is port and ports["G"] is gaussian
    assert ports["B"] is None and ports["C"] is None and ports["N"] is None


def test_an_empty_matrix_is_valid():
    s = SMatrix([], {})
    assert s.frequencies.tolist() == [] and s.wavelengths.tolist() == []
    assert s.elements == {} and s.ports == {}
    assert str(s) == "S matrix with 0 ports"
    assert repr(s) == "SMatrix(frequencies=[], elements={}, ports={})"


@pytest.mark.parametrize("key, port", [
    ("P0@0", "P0"),
    ("P0@01", "P0"),
    ("a@b@2", "a@b"),
    ("P0@x", "P0@x"),
    ("@0", "@0"),
    ("P@", "P@"),
    ("P0@" + "9" * 20, "P0@" + "9" * 20),
    ("A", "A"),
])
def test_element_keys_name_their_ports(key, port):
    s = SMatrix([1.0], {(key, key): [1]})
    assert list(s.ports) == [port] and s.ports[port] is None


def test_a_given_port_is_not_replaced_by_element_keys():
    port = planar()
    s = SMatrix(F, {("P0@0", "P0@1"): [1, 2, 3]}, {"P0": port})
    assert s.ports == {"P0": port} and s.ports["P0"] is port


def test_a_repeated_element_keeps_its_first_values():
    class Key(tuple):
        """A key equal to no other, so that the dict holds the pair twice."""
        __hash__ = object.__hash__

        def __eq__(self, other):
            return self is other

    s = SMatrix([1.0], {Key(("A", "B")): [1], Key(("A", "B")): [2]})
    assert {k: v.tolist() for k, v in s.elements.items()} == {("A", "B"): [1]}


NOT_A_PORT = object()


@pytest.mark.parametrize("args, error, message", [
    ((None, {}), TypeError, "'frequencies' cannot be 'None'."),
    ((F, {}, [("P0", None)]), TypeError, "Argument 'ports' must be a mapping of port names to port instances."),
    ((F, {}, {1: None}), TypeError, "Keys in 'ports' must be strings."),
    ((F, {}, {"P0": NOT_A_PORT}), TypeError, "'ports[P0]' must be a port instance or None."),
    ((F, {}, {"P0": spec()}), TypeError, "'ports[P0]' must be a port instance or None."),
    ((F, [("A", "B")]), TypeError, "Argument 'elements' must be a mapping of port tuples to value arrays."),
    ((F, {("A", "B", "C"): [1, 2, 3]}), TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    ((F, {("A", 1): [1, 2, 3]}), TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    ((F, {5: [1, 2, 3]}), TypeError, "Keys in 'elements' must be sequences of 2 strings: input, output."),
    ((F, {("A", "B"): None}), TypeError, "'elements['A', 'B']' cannot be 'None'."),
    ((F, {("A", "B"): [1, 2]}), ValueError,
     "elements['A', 'B'] has length 2, but 'frequencies' has length 3: same size expected."),
])
def test_construction_errors(args, error, message):
    with pytest.raises(error) as raised:
        SMatrix(*args)
    assert str(raised.value) == message


def test_a_failed_reinitialisation_keeps_the_matrix():
    s = SMatrix(F, transmission())
    before = s.elements
    with pytest.raises(ValueError):
        s.__init__(F, {("A", "B"): [1]})
    assert s.elements.keys() == before.keys()
    s.__init__([1.0], {("A", "B"): [2j]})
    assert s.frequencies.tolist() == [1.0] and s[("A", "B")].tolist() == [2j]


@pytest.mark.parametrize("use", [lambda s: s.frequencies, lambda s: s[("A", "B")], repr, lambda s: s.copy(),
                                 lambda s: s.apply_time_delay(1), lambda s: s == SMatrix([], {})])
def test_an_uninitialised_object_raises(use):
    with pytest.raises(RuntimeError) as raised:
        use(SMatrix.__new__(SMatrix))
    assert str(raised.value) == "Object is not initialized."


def test_the_type_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Derived", (SMatrix,), {})


# --- views and lookup ----------------------------------------------------------------------------

def test_wavelengths_in_micrometres():
    s = SMatrix([299792458e6, 0.0, -1.5e14], {})
    assert s.wavelengths.tolist() == [1.0, math.inf, 299792458000000.0 / -1.5e14]


def test_views_are_copies():
    s = SMatrix(F, transmission())
    s.frequencies[0] = 0
    s.elements[("P0@0", "P1@0")][0] = 0
    s[("P0@0", "P1@0")][0] = 0
    assert s.frequencies[0] == F[0] and s[("P0@0", "P1@0")][0] == 0.5 + 0.5j


def test_lookup_gives_zeros_for_known_ports_and_refuses_unknown_ones():
    s = SMatrix(F, transmission(), {"P0": None, "P1": planar()})
    assert s[("P0@3", "P1@0")].tolist() == [0, 0, 0]
    assert s[["P1", "P0@0"]].dtype == np.complex128
    with pytest.raises(KeyError) as raised:
        s[("P0@0", "P9@0")]
    assert raised.value.args == ("'P9' is not a valid port name.",)
    with pytest.raises(TypeError) as raised:
        s["P0@0"]
    assert str(raised.value) == "Keys in 'elements' must be sequences of 2 strings: input, output."
    with pytest.raises(TypeError):
        len(s)
    with pytest.raises(TypeError):
        s[("P0@0", "P1@0")] = [0, 0, 0]


# --- comparison and copies -----------------------------------------------------------------------

def test_equality_compares_frequencies_values_and_ports_only():
    s = SMatrix(F, transmission(), {"P0": planar(), "P1": None})
    same = SMatrix(F, transmission(), {"P0": planar(), "P1": None})
    same.properties = Properties()
    same.properties["label"] = "other"
    assert s == same and not s != same and s._id != same._id
    differing = [
        SMatrix([1.0, 2.0, 3.0], transmission(), {"P0": planar(), "P1": None}),
        SMatrix(F, transmission(t=0.5), {"P0": planar(), "P1": None}),
        SMatrix(F, {**transmission(), ("P1@0", "P1@0"): [0, 0, 0]}, {"P0": planar(), "P1": None}),
        SMatrix(F, transmission(), {"P0": planar(x=1), "P1": None}),
        SMatrix(F, transmission(), {"P0": None, "P1": None}),
        SMatrix(F, transmission(), {"P0": planar(), "P1": None, "P2": None}),
    ]
    for other in differing:
        assert s != other and not s == other


@pytest.mark.parametrize("direction, equal", [(360, True), (-720, True), (180, False), (1e-9, False)])
def test_planar_port_directions_compare_modulo_a_turn(direction, equal):
    a = SMatrix([], {}, {"P": planar(0)})
    b = SMatrix([], {}, {"P": planar(direction)})
    assert (a == b) is equal


@pytest.mark.parametrize("vector, equal", [((0, 0, 1), True), ((0, 1e-12, 1), False)])
def test_3d_port_input_vectors_compare_exactly(vector, equal):
    assert (SMatrix([], {}, {"G": beam()}) == SMatrix([], {}, {"G": beam(vector)})) is equal


def test_a_matrix_equals_itself_even_with_nan_values():
    s = SMatrix([1.0], {("A", "B"): [math.nan]})
    assert s == s and not s != s
    assert s != s.copy()
    assert SMatrix([math.nan], {}) != SMatrix([math.nan], {})


def test_other_types_fall_back_to_the_default_comparison():
    s = SMatrix([], {})
    assert (s == 1) is False and (s != "x") is True
    with pytest.raises(TypeError):
        s < s


@pytest.mark.parametrize("make_copy", [SMatrix.copy, copy.copy, copy.deepcopy, lambda s: s.__deepcopy__({}, 1, x=2)])
def test_copies_have_their_own_values_and_share_the_ports(make_copy):
    port = planar()
    s = SMatrix(F, transmission(), {"P0": port, "P1": None})
    c = make_copy(s)
    assert type(c) is SMatrix and c is not s and c == s
    assert c.ports["P0"] is port
    c.apply_time_delay(1e-15)
    assert c != s and s[("P0@0", "P1@0")].tolist() == [0.5 + 0.5j] * 3


def test_properties_and_identity():
    s = SMatrix([], {})
    assert s.properties is s.properties
    source = Properties()
    source["x"] = 1
    s.properties = source
    source["x"] = 2
    assert s.properties["x"] == 1
    identity = str(uuid.uuid4())
    s._id = identity.upper()
    assert s._id == identity
    for attribute, value, error, message in [("properties", 1, TypeError, "Value must be an instance of 'Properties'."),
                                             ("_id", "not a uuid", RuntimeError, "invalid uuid string")]:
        with pytest.raises(error) as raised:
            setattr(s, attribute, value)
        assert str(raised.value) == message
    for attribute in ("properties", "_id"):
        with pytest.raises(TypeError):
            delattr(s, attribute)


# --- texts ---------------------------------------------------------------------------------------

def test_texts():
    s = SMatrix([1.93414e14], {("P0@0", "P0@0"): [0], ("P0@0", "P1@0"): [1j]})
    assert repr(s) == ("SMatrix(frequencies=[1.93414e+14], elements={('P0@0', 'P0@0'): [0j], ('P0@0', 'P1@0'): "
                       "[1j]}, ports={'P0': None, 'P1': None})")
    assert str(s) == "S matrix with 2 ports"
    assert str(SMatrix([1.0], {("A@0", "A@0"): [1]})) == "S matrix with 1 ports"


# --- analysis and the time delay -----------------------------------------------------------------

def test_time_delay_multiplies_by_the_phase_of_the_delay():
    values = np.array([1 + 1j, -0.5, 2j])
    s = SMatrix(F, {("A", "B"): values, ("B", "A"): values[::-1]})
    delay = 1.234e-15
    assert s.apply_time_delay(delay) is s
    factor = np.exp(1j * (delay * np.array(F)) * 6.283185307179586)
    np.testing.assert_allclose(s[("A", "B")], values * factor, rtol=1e-14)
    np.testing.assert_allclose(s[("B", "A")], values[::-1] * factor, rtol=1e-14)
    empty = SMatrix([], {("A", "B"): []})
    assert empty.apply_time_delay(1.0) is empty and empty[("A", "B")].size == 0
    with pytest.raises(TypeError):
        s.apply_time_delay("1")


def test_delays_are_estimated_per_element():
    f = np.array([1.0, 2.0, 3.0, 4.0])
    tau = 0.3
    s = SMatrix(f, {("A@0", "B@0"): np.exp(2j * np.pi * f * tau), ("B@0", "A@0"): np.exp(-2j * np.pi * f * tau)})
    for lossless in (False, True):
        delays = s.estimate_delays(lossless=lossless)
        assert list(delays) == [("A@0", "B@0"), ("B@0", "A@0")]
        assert delays[("A@0", "B@0")] == pytest.approx(tau, rel=1e-12)
        assert delays[("B@0", "A@0")] == 0  # a phase that falls gives no negative delay
    assert s.estimate_delays() == s.estimate_delays(False)


def test_phase_estimate_returns_a_new_matrix():
    s = SMatrix([1.0, 2.0, 4.0], {("A", "B"): [1, 1, 0.25]})
    estimated = s.estimate_phase()
    assert estimated is not s and s[("A", "B")].tolist() == [1, 1, 0.25]
    np.testing.assert_allclose(estimated[("A", "B")], [1, np.exp(1.97705j), 0.25 * np.exp(1.97705j)], rtol=1e-5)


def test_symmetrisation_in_place():
    s = SMatrix([1.0], {("A", "A"): [5], ("A", "B"): [1], ("B", "A"): [3j], ("A", "C"): [2]})
    assert s.force_symmetric() is s
    assert {k: v.tolist() for k, v in s.elements.items()} == {
        ("A", "A"): [5], ("A", "B"): [0.5 + 1.5j], ("B", "A"): [0.5 + 1.5j], ("A", "C"): [2], ("C", "A"): [2]}


# --- Touchstone files ----------------------------------------------------------------------------

def non_reciprocal():
    return SMatrix(F, {("P0@0", "P1@0"): [0.9, 0.8j, -0.7], ("P1@0", "P0@0"): [0.1, 0.2, 0.3j],
                       ("P0@0", "P0@0"): [0.05, 0.05, 0.05]})


def test_written_files_read_back_and_in_scikit_rf(tmp_path):
    s = non_reciprocal()
    path = tmp_path / "two.s2p"
    assert s.write_snp(path) is s
    loaded = SMatrix.load_snp(str(path), ports=["P0", "P1"])
    assert loaded.frequencies.tolist() == F
    for key in [("P0@0", "P1@0"), ("P1@0", "P0@0"), ("P0@0", "P0@0"), ("P1@0", "P1@0")]:
        np.testing.assert_allclose(loaded[key], s[key], rtol=1e-15, atol=0)
    # Output in the row, input in the column.
    network = skrf.Network(str(path))
    np.testing.assert_array_equal(network.f, F)
    np.testing.assert_array_equal(network.s[:, 1, 0], s[("P0@0", "P1@0")])
    np.testing.assert_array_equal(network.s[:, 0, 1], s[("P1@0", "P0@0")])


def test_load_names_ports_with_their_modes(tmp_path):
    path = tmp_path / "three.s3p"
    values = np.arange(27).reshape(3, 3, 3) * (1 + 0.5j)
    skrf.Network(frequency=skrf.Frequency.from_f(F, unit="Hz"), s=values).write_touchstone(str(path))
    assert path.exists()
    loaded = SMatrix.load_snp(path, ports=("A", ("B", 2)))
    assert list(loaded.ports) == ["A", "B"]
    names = ["A@0", "B@0", "B@1"]
    for i, a in enumerate(names):
        for j, b in enumerate(names):
            np.testing.assert_allclose(loaded[(a, b)], values[:, j, i], rtol=1e-15)


@pytest.mark.parametrize("ports, error, message", [
    (5, TypeError, "'ports' must be a sequence of strings."),
    (["A", 5], TypeError, "'ports[1]' is not a string or tuple[string, int]."),
    (["A", ("B", 1, 2)], TypeError, "'ports[1]' is not a string or tuple[string, int]."),
    ([("B", 1.0)], TypeError, "'ports[0]' is not a string or tuple[string, int]."),
    ([(1, 1)], TypeError, "'ports[0]' is not a string or tuple[string, int]."),
])
def test_load_port_errors(tmp_path, ports, error, message):
    path = tmp_path / "x.s1p"
    with pytest.raises(error) as raised:
        SMatrix.load_snp(path, ports)
    assert str(raised.value) == message


@pytest.mark.parametrize("count", [-1, 2 ** 32, 2 ** 64])
def test_mode_counts_out_of_range_fail_before_reading(tmp_path, count):
    with pytest.raises(OverflowError):
        SMatrix.load_snp(tmp_path / "absent.s2p", [("A", count)])


def test_reader_and_writer_errors_raise(tmp_path):
    with pytest.raises(RuntimeError):
        SMatrix.load_snp(tmp_path / "absent.s2p")
    with pytest.raises(RuntimeError):
        non_reciprocal().write_snp(tmp_path / "missing directory" / "x.s2p")
    with pytest.raises(TypeError):
        non_reciprocal().write_snp(5)
