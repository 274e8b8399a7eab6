"""The six conversions between S, Y and Z matrices: the impedances argument, worked values, the
errors of the core, and agreement with scikit-rf's conversions on random passive networks."""

import re

import numpy as np
import pytest
import skrf

from veltrix import (MNAMatrix, SMatrix, YMatrix, ZMatrix, s_to_y_matrix, s_to_z_matrix, y_to_s_matrix,
                     y_to_z_matrix, z_to_s_matrix, z_to_y_matrix)

from network_builders import s_matrix, terminal_matrix

S_FUNCTIONS = [s_to_y_matrix, y_to_s_matrix, s_to_z_matrix, z_to_s_matrix]


# --- dense views -------------------------------------------------------------------------------
# A Y or Z element keyed (a, b) is row a, column b; an S element keyed (input p, output q) is row q,
# column p, as in scikit-rf's s[f, output, input].


def dense_of_terminal_matrix(m, names):
    return np.stack([np.stack([m[a, b] for b in names], axis=-1) for a in names], axis=-2)


def dense_of_s_matrix(s, names):
    return np.stack([np.stack([s[f"{p}@0", f"{q}@0"] for p in names], axis=-1) for q in names], axis=-2)


def random_passive_z(rng, ports, frequencies):
    """Impedance matrices whose Hermitian part is positive definite (a passive network), neither
    symmetric nor Hermitian (so not reciprocal), around 50 ohms."""
    shape = (frequencies, ports, ports)
    a = rng.normal(size=shape) + 1j * rng.normal(size=shape)
    b = rng.normal(size=shape)
    z = a @ np.conj(np.swapaxes(a, 1, 2)) + 0.5 * np.eye(ports) + 1j * (b + np.swapaxes(b, 1, 2))
    return 20.0 * z


def relative_error(ours, reference):
    """Largest, over frequencies, of the norm of the difference relative to the reference's norm."""
    difference = np.linalg.norm(ours - reference, axis=(1, 2))
    return float(np.max(difference / np.linalg.norm(reference, axis=(1, 2))))


def names_of(count):
    return [f"P{i}" for i in range(count)]


# --- the impedances argument ---------------------------------------------------------------------


def one_terminal_y(values, frequencies=None):
    frequencies = frequencies or [1e9 * (i + 1) for i in range(len(values))]
    return YMatrix(frequencies, {("a", "a"): values})


@pytest.mark.parametrize("impedances, reference", [
    ((), 50), ((None,), 50), ((25,), 25), ((25.0 + 0j,), 25), (({"a": 75},), 75), ((np.float32(30),), 30),
], ids=["absent", "None", "int", "complex", "dict", "numpy scalar"])
def test_reference_impedance_forms(impedances, reference):
    y = one_terminal_y([0.01, 0.04])
    s = y_to_s_matrix(y, *impedances)
    expected = (1 - reference * np.array([0.01, 0.04])) / (1 + reference * np.array([0.01, 0.04]))
    assert np.allclose(s["a@0", "a@0"], expected, rtol=1e-14, atol=0)


def test_impedances_are_taken_by_keyword():
    y = one_terminal_y([0.01])
    s = y_to_s_matrix(y_matrix=y, impedances=100)
    assert np.allclose(s["a@0", "a@0"], [0], atol=1e-15)


def test_a_matched_load_reflects_nothing_and_an_open_one_everything():
    matched = y_to_s_matrix(one_terminal_y([1 / 50, 1 / 50, 1 / 50]))
    assert list(matched.elements) == [("a@0", "a@0")]
    assert np.allclose(matched["a@0", "a@0"], 0, atol=1e-15)
    assert matched.frequencies.tolist() == [1e9, 2e9, 3e9]
    assert matched.ports == {"a": None}
    opened = y_to_s_matrix(one_terminal_y([0, 0]))
    assert opened["a@0", "a@0"].tolist() == [1, 1]


def test_a_dict_gives_exactly_its_entries():
    y = YMatrix([1e9], {("a", "a"): [0.02], ("b", "b"): [0.02]})
    with pytest.raises(RuntimeError, match=re.escape("Missing impedance for terminal 'b'.")):
        y_to_s_matrix(y, {"a": 50})
    s = y_to_s_matrix(y, {"a": 50, "b": 50, "unused": -1})
    assert np.allclose(s["b@0", "b@0"], 0, atol=1e-15)


@pytest.mark.parametrize("impedance", [-50, 1j * 50, 0])
def test_reference_impedances_need_a_positive_real_part(impedance):
    y = YMatrix([1e9], {("b", "b"): [0.02], ("a", "a"): [0.02]})
    message = "Reference impedance for terminal 'a' must have a positive real part."
    with pytest.raises(RuntimeError, match=re.escape(message)):
        y_to_s_matrix(y, impedance)
    with pytest.raises(RuntimeError, match=re.escape(message.replace("'a'", "'b'"))):
        y_to_s_matrix(y, {"a": 50, "b": impedance})


@pytest.mark.parametrize("impedances, message", [
    ("50", "'impedances' must be a number (float or complex) or a dict mapping terminal names to numbers."),
    ([50], "'impedances' must be a number (float or complex) or a dict mapping terminal names to numbers."),
    ({1: 50}, "'impedances' dict keys must be strings (terminal names)."),
    ({"a": "50"}, "'impedances' dict values must be numbers (float or complex)."),
    ({"a": None}, "'impedances' dict values must be numbers (float or complex)."),
])
def test_impedances_of_the_wrong_type(impedances, message):
    y = one_terminal_y([0.02])
    z = ZMatrix([1e9], {("a", "a"): [50]})
    s = y_to_s_matrix(y)
    for function, matrix in [(y_to_s_matrix, y), (z_to_s_matrix, z), (s_to_y_matrix, s), (s_to_z_matrix, s)]:
        with pytest.raises(TypeError, match=re.escape(message)):
            function(matrix, impedances)


def test_s_inputs_look_impedances_up_by_port_name():
    s = y_to_s_matrix(YMatrix([1e9], {("in", "in"): [0.02], ("out", "out"): [0.01]}), {"in": 25, "out": 75})
    with pytest.raises(RuntimeError, match=re.escape("Missing impedance for terminal 'out'.")):
        s_to_y_matrix(s, {"in": 25})
    y = s_to_y_matrix(s, {"in": 25, "out": 75})
    assert np.allclose(y["in", "in"], [0.02], rtol=1e-14) and np.allclose(y["out", "out"], [0.01], rtol=1e-14)


# --- argument types ------------------------------------------------------------------------------


ALL_FUNCTIONS = [
    (y_to_z_matrix, YMatrix, "'y_matrix' must be a YMatrix instance."),
    (z_to_y_matrix, ZMatrix, "'z_matrix' must be a ZMatrix instance."),
    (s_to_y_matrix, SMatrix, "'s_matrix' must be an SMatrix instance."),
    (y_to_s_matrix, YMatrix, "'y_matrix' must be a YMatrix instance."),
    (s_to_z_matrix, SMatrix, "'s_matrix' must be an SMatrix instance."),
    (z_to_s_matrix, ZMatrix, "'z_matrix' must be a ZMatrix instance."),
]


@pytest.mark.parametrize("function, kind, message", ALL_FUNCTIONS, ids=lambda x: getattr(x, "__name__", ""))
def test_each_function_takes_only_its_own_matrix_type(function, kind, message):
    samples = {
        YMatrix: YMatrix([1e9], {("a", "a"): [0.02]}),
        ZMatrix: ZMatrix([1e9], {("a", "a"): [50]}),
        MNAMatrix: MNAMatrix([1e9], {("a", "a"): [0.02]}),
        SMatrix: SMatrix([1e9], {("a@0", "a@0"): [0.5]}),
    }
    for other, value in list(samples.items()) + [(None, None), (str, "a")]:
        if other is kind:
            function(value)
            continue
        with pytest.raises(TypeError, match=re.escape(message)):
            function(value)


@pytest.mark.parametrize("function, kind, message", ALL_FUNCTIONS, ids=lambda x: getattr(x, "__name__", ""))
def test_a_matrix_that_was_never_initialised_is_null(function, kind, message):
    word = {YMatrix: "Y matrix", ZMatrix: "Z matrix", SMatrix: "S matrix"}[kind]
    with pytest.raises(RuntimeError, match=re.escape(f"{word} is null.")):
        function(kind.__new__(kind))


# --- shapes of results and failures of the core -------------------------------------------------


def test_results_are_dense_and_keep_frequencies_and_terminal_objects():
    y = YMatrix([1e9, 2e9], {("a", "b"): [-0.01, -0.01], ("a", "a"): [0.03, 0.03], ("b", "b"): [0.02, 0.02]})
    before = repr(y)
    z = y_to_z_matrix(y)
    assert sorted(z.elements) == [("a", "a"), ("a", "b"), ("b", "a"), ("b", "b")]
    s = y_to_s_matrix(y)
    assert sorted(s.elements) == [("a@0", "a@0"), ("a@0", "b@0"), ("b@0", "a@0"), ("b@0", "b@0")]
    assert s.ports == {"a": None, "b": None}
    back = s_to_y_matrix(s)
    assert back.terminals == {"a": None, "b": None} and back.frequencies.tolist() == [1e9, 2e9]
    assert np.allclose(dense_of_terminal_matrix(back, ["a", "b"]), dense_of_terminal_matrix(y, ["a", "b"]),
                       rtol=1e-13, atol=1e-16)
    assert repr(y) == before
    assert y_to_s_matrix(y) is not s


def test_a_non_reciprocal_network_fixes_the_orientation_of_s():
    # An isolator-like admittance: current into 'b' depends on the voltage at 'a', not the reverse.
    y = YMatrix([1e9], {("a", "a"): [0.02], ("b", "b"): [0.02], ("b", "a"): [-0.04]})
    s = y_to_s_matrix(y)
    # Transmission from input a to output b (element keyed (a, b)) is Y_ba-driven; b to a is none.
    assert np.allclose(s["a@0", "b@0"], [1], atol=1e-15)
    assert np.allclose(s["b@0", "a@0"], [0], atol=1e-15)


def test_a_singular_matrix_reports_its_frequency_index():
    y = one_terminal_y([0.02, 0])
    message = ("Y matrix is singular at frequency index 1. Cannot invert. "
               "(Check for floating nodes or missing ground reference.)")
    with pytest.raises(RuntimeError, match=re.escape(message)):
        y_to_z_matrix(y)
    with pytest.raises(RuntimeError, match=re.escape(message.replace("Y matrix", "Z matrix"))):
        z_to_y_matrix(ZMatrix([1e9, 2e9], {("a", "a"): [50, 0]}))
    s = SMatrix([1e9, 2e9, 3e9], {("a@0", "a@0"): [0, 0, -1]})
    with pytest.raises(RuntimeError, match=re.escape(
            "Singular matrix in s_to_y_matrix at frequency index 2: (I + S) is not invertible. "
            "(Check for floating subcircuits.)")):
        s_to_y_matrix(s)
    s = SMatrix([1e9, 2e9], {("a@0", "a@0"): [1, 0]})
    with pytest.raises(RuntimeError, match=re.escape(
            "Singular matrix in s_to_z_matrix at frequency index 0: (I - S) is not invertible. "
            "(Check for floating subcircuits.)")):
        s_to_z_matrix(s)
    with pytest.raises(RuntimeError, match=re.escape(
            "Singular matrix in z_to_s_matrix at frequency index 0: (Z + Zr) is not invertible. "
            "(Check for floating subcircuits.)")):
        z_to_s_matrix(ZMatrix([1e9], {("a", "a"): [-50]}))
    with pytest.raises(RuntimeError, match=re.escape(
            "Singular matrix in y_to_s_matrix at frequency index 0: (I + Zr*Y) is not invertible. "
            "(Check for floating subcircuits.)")):
        y_to_s_matrix(one_terminal_y([-0.02]))


def test_multi_mode_ports_do_not_convert():
    s = SMatrix([1e9], {("P@0", "P@0"): [0.1], ("P@1", "P@1"): [0.1]})
    with pytest.raises(RuntimeError, match=re.escape("S matrix has multi-mode ports; cannot convert to Y matrix.")):
        s_to_y_matrix(s)
    with pytest.raises(RuntimeError, match=re.escape("S matrix has multi-mode ports; cannot convert to Z matrix.")):
        s_to_z_matrix(s)


def test_matrices_without_frequencies_or_terminals():
    y = YMatrix([], {("a", "b"): []})
    for function in [y_to_z_matrix, y_to_s_matrix]:
        result = function(y)
        assert result.frequencies.size == 0
    assert s_to_y_matrix(y_to_s_matrix(y)).frequencies.size == 0
    for frequencies in [[], [1e9]]:
        for function, matrix, message in [
            (y_to_z_matrix, YMatrix(frequencies, {}), "Y matrix has no terminals."),
            (y_to_s_matrix, YMatrix(frequencies, {}), "Y matrix has no terminals."),
            (z_to_y_matrix, ZMatrix(frequencies, {}), "Z matrix has no terminals."),
            (z_to_s_matrix, ZMatrix(frequencies, {}), "Z matrix has no terminals."),
            (s_to_y_matrix, SMatrix(frequencies, {}), "S matrix has no ports."),
            (s_to_z_matrix, SMatrix(frequencies, {}), "S matrix has no ports."),
        ]:
            with pytest.raises(RuntimeError, match=re.escape(message)):
                function(matrix)


# --- agreement with scikit-rf -------------------------------------------------------------------


@pytest.fixture(params=[1, 2, 5], ids=lambda n: f"{n} ports")
def network(request):
    rng = np.random.default_rng(request.param)
    ports = request.param
    frequencies = list(np.linspace(1e9, 10e9, 7))
    z = random_passive_z(rng, ports, len(frequencies))
    return frequencies, names_of(ports), z, rng


def check_all_four(frequencies, names, z_dense, ours_impedances, reference_z0, s_def, similarity=None):
    """Our four S conversions beside scikit-rf's. `similarity` (a per-port real vector d) states
    that ours equals diag(d)^-1 S_skrf diag(d)."""
    d = np.ones(len(names)) if similarity is None else similarity
    scale = np.outer(1 / d, d)
    y_dense = np.linalg.inv(z_dense)

    reference = skrf.network.z2s(z_dense, reference_z0, s_def=s_def) * scale
    s = z_to_s_matrix(terminal_matrix(ZMatrix, frequencies, names, z_dense), ours_impedances)
    assert relative_error(dense_of_s_matrix(s, names), reference) < 1e-12
    s = y_to_s_matrix(terminal_matrix(YMatrix, frequencies, names, y_dense), ours_impedances)
    assert relative_error(dense_of_s_matrix(s, names), reference) < 1e-12

    s_ours = s_matrix(frequencies, names, reference)
    s_theirs = reference / scale
    z = s_to_z_matrix(s_ours, ours_impedances)
    assert relative_error(dense_of_terminal_matrix(z, names),
                          skrf.network.s2z(s_theirs, reference_z0, s_def=s_def)) < 1e-12
    y = s_to_y_matrix(s_ours, ours_impedances)
    assert relative_error(dense_of_terminal_matrix(y, names),
                          skrf.network.s2y(s_theirs, reference_z0, s_def=s_def)) < 1e-12
    assert relative_error(dense_of_terminal_matrix(y, names), y_dense) < 1e-11


def test_real_reference_impedances_agree_with_every_definition_of_scikit_rf(network):
    frequencies, names, z, rng = network
    z0 = rng.uniform(10, 100, len(names))
    for s_def in ["power", "pseudo", "traveling"]:
        check_all_four(frequencies, names, z, dict(zip(names, z0)), z0, s_def)
    check_all_four(frequencies, names, z, 50, 50, "power")
    check_all_four(frequencies, names, z, None, np.full(len(names), 50.0), "power")


def test_one_complex_reference_impedance_agrees_with_pseudo_waves(network):
    frequencies, names, z, _ = network
    check_all_four(frequencies, names, z, 40 - 15j, 40 - 15j, "pseudo")


def test_complex_reference_impedances_per_port_differ_from_pseudo_waves_by_a_real_scaling(network):
    # Ours normalises by sqrt(Re z) alone; scikit-rf's pseudo waves by sqrt(Re z) / |z|. The two S
    # matrices are related by the real diagonal similarity diag(Re z / |z|).
    frequencies, names, z, rng = network
    z0 = rng.uniform(20, 80, len(names)) + 1j * rng.uniform(-30, 30, len(names))
    check_all_four(frequencies, names, z, dict(zip(names, z0)), z0, "pseudo", similarity=z0.real / np.abs(z0))


def test_complex_reference_impedances_are_not_power_waves():
    # Power waves conjugate the reference in the numerator: with a complex reference a matched
    # load reflects nothing there, but not under the travelling-wave convention used here.
    z0 = 40 - 15j
    z = np.full((1, 1, 1), np.conj(z0))
    ours = z_to_s_matrix(ZMatrix([1e9], {("a", "a"): z[:, 0, 0]}), z0)["a@0", "a@0"]
    assert abs(skrf.network.z2s(z, z0, s_def="power")[0, 0, 0]) < 1e-15
    assert np.isclose(ours[0], (np.conj(z0) - z0) / (np.conj(z0) + z0), rtol=1e-14)
