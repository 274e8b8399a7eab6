"""The YMatrix, ZMatrix and MNAMatrix types: construction and its errors, reading back, subscription,
equality, copies, text forms, symmetrisation and the Y/Z inversions."""

import copy
import re

import numpy as np
import pytest

from veltrix import MNAMatrix, Properties, Rectangle, Terminal, YMatrix, ZMatrix

KINDS = [YMatrix, ZMatrix, MNAMatrix]
WORDS = {YMatrix: "Y matrix", ZMatrix: "Z matrix", MNAMatrix: "MNA matrix"}


def terminal():
    return Terminal((1, 0), Rectangle(size=(1, 1)))


@pytest.fixture(params=KINDS, ids=lambda kind: kind.__name__)
def kind(request):
    return request.param


# --- construction and reading back -------------------------------------------------------------


def test_elements_name_their_terminals_and_absent_pairs_read_as_zero(kind):
    m = kind([1e9], {("a", "b"): [1]})
    assert m.terminals == {"a": None, "b": None}
    for key in [("b", "a"), ("a", "a")]:
        value = m[key]
        assert value.dtype == np.complex128 and value.tolist() == [0j]
    assert m["a", "b"].tolist() == [1 + 0j]
    with pytest.raises(KeyError, match=re.escape("'c' is not a valid terminal name.")):
        m["a", "c"]
    with pytest.raises(KeyError, match=re.escape("'c' is not a valid terminal name.")):
        m["c", "a"]


def test_attributes_are_new_copies_in_key_order(kind):
    frequencies = np.array([1e9, 2e9, 3e9])
    values = {("b", "a"): [1, 2j, 3], ("a", "b"): np.array([4, 5, 6j])}
    m = kind(frequencies, values)
    assert m.frequencies.dtype == np.float64 and m.frequencies.tolist() == frequencies.tolist()
    assert np.allclose(m.wavelengths, 299792458000000.0 / frequencies, rtol=0, atol=0)
    elements = m.elements
    assert list(elements) == [("a", "b"), ("b", "a")]
    for key, value in values.items():
        assert elements[key].dtype == np.complex128 and elements[key].tolist() == list(np.asarray(value, complex))
    elements[("a", "b")][0] = 99
    m.frequencies[0] = 99
    assert m["a", "b"][0] == 4 and m.frequencies[0] == 1e9


def test_terminal_objects_are_shared_and_listed_in_name_order(kind):
    t = terminal()
    m = kind([1e9], {("x", "a"): [1]}, {"z": t, "b": None, "a": None})
    assert list(m.terminals) == ["a", "b", "x", "z"]
    assert m.terminals["z"] is t
    # A terminal named only in 'terminals' stays and is counted.
    assert str(m) == f"{WORDS[kind]} with 4 terminals"


def test_no_frequencies_and_no_elements_make_an_empty_matrix(kind):
    m = kind([], {})
    assert m.elements == {} and m.terminals == {} and m.frequencies.size == 0
    assert str(m) == f"{WORDS[kind]} with 0 terminals"
    m = kind([], {("a", "b"): []})
    assert m["a", "b"].size == 0 and list(m.terminals) == ["a", "b"]


def test_the_first_of_two_keys_for_one_pair_is_kept(kind):
    m = kind([1e9], {("a", "b"): [1], "ab": [2]})
    assert m["a", "b"].tolist() == [1]
    m = kind([1e9], {"ab": [2], ("a", "b"): [1]})
    assert m["ab"].tolist() == [2] and m[["a", "b"]].tolist() == [2]


def test_an_existing_terminal_is_not_replaced():
    t = terminal()
    m = YMatrix([1e9], {("a", "a"): [1]}, {"a": t})
    assert m.terminals["a"] is t


def _value_name(kind):
    return f"{kind.__name__} elements['a', 'b']"


CONSTRUCTOR_ERRORS = [
    ("frequencies None", lambda k: k(None, {}), TypeError, "'frequencies' cannot be 'None'."),
    ("frequencies not numbers", lambda k: k(["x"], {}), RuntimeError, "Error parsing item 'frequencies[0]'."),
    ("terminals not a dict", lambda k: k([1], {}, [("a", None)]), TypeError,
     "Argument 'terminals' must be a mapping of terminal names to terminal instances."),
    ("terminal key not a str", lambda k: k([1], {}, {1: None}), TypeError, "Keys in 'terminals' must be strings."),
    ("terminal value not a terminal", lambda k: k([1], {}, {"t": 5}), TypeError,
     "'terminals[t]' must be a Terminal instance or None."),
    ("elements not a dict", lambda k: k([1], [(("a", "b"), [1])]), TypeError,
     "Argument 'elements' must be a mapping of terminal tuples to value arrays."),
    ("element key of three", lambda k: k([1], {("a", "b", "c"): [1]}), TypeError,
     "Keys in 'elements' must be sequences of 2 strings: terminal1, terminal2."),
    ("element key of a number", lambda k: k([1], {("a", 2): [1]}), TypeError,
     "Keys in 'elements' must be sequences of 2 strings: terminal1, terminal2."),
    ("element key not a sequence", lambda k: k([1], {5: [1]}), TypeError,
     "Keys in 'elements' must be sequences of 2 strings: terminal1, terminal2."),
    ("element value None", lambda k: k([1], {("a", "b"): None}), TypeError,
     lambda k: f"'{_value_name(k)}' cannot be 'None'."),
    ("element value not numbers", lambda k: k([1], {("a", "b"): ["x"]}), RuntimeError,
     lambda k: f"Error parsing item '{_value_name(k)}[0]'."),
    ("element value of the wrong length", lambda k: k([1, 2, 3], {("a", "b"): [1, 2]}), ValueError,
     lambda k: f"{_value_name(k)} has length 2, but 'frequencies' has length 3: same size expected."),
]


@pytest.mark.parametrize("make, error, message", [case[1:] for case in CONSTRUCTOR_ERRORS],
                         ids=[case[0] for case in CONSTRUCTOR_ERRORS])
def test_constructor_errors(kind, make, error, message):
    text = message(kind) if callable(message) else message
    with pytest.raises(error, match=re.escape(text)):
        make(kind)


def test_missing_arguments_are_refused(kind):
    with pytest.raises(TypeError):
        kind([1e9])


def test_a_failed_init_leaves_a_live_matrix_as_it_was(kind):
    m = kind([1e9, 2e9], {("a", "b"): [1, 2]}, {"t": None})
    before = (repr(m), m._id)
    for arguments in [([5e9], {("c", "c"): [1], ("d", "d"): None}),
                      ([5e9], {("c", "c"): [1]}, {"x": 3}),
                      ([5e9, 6e9], {("c", "c"): [1]})]:
        with pytest.raises((TypeError, ValueError)):
            m.__init__(*arguments)
        assert (repr(m), m._id) == before


def test_init_again_replaces_the_matrix(kind):
    m = kind([1e9], {("a", "b"): [1]})
    m.__init__([2e9], {("c", "c"): [3]})
    assert m.frequencies.tolist() == [2e9] and list(m.terminals) == ["c"]


def test_an_uninitialised_matrix_refuses_work(kind):
    m = kind.__new__(kind)
    for operation in [repr, str, lambda x: x.frequencies, lambda x: x["a", "b"], lambda x: x.copy(),
                      lambda x: x.force_symmetric(), lambda x: x == x, lambda x: x.properties]:
        with pytest.raises(RuntimeError, match="Object is not initialized."):
            operation(m)


# --- the type itself ---------------------------------------------------------------------------


def test_the_types_are_final_unhashable_mappings_without_length_or_assignment(kind):
    m = kind([1e9], {("a", "b"): [1]})
    with pytest.raises(TypeError):
        type("Derived", (kind,), {})
    with pytest.raises(TypeError):
        hash(m)
    with pytest.raises(TypeError):
        len(m)
    with pytest.raises(TypeError):
        m["a", "b"] = [2]
    with pytest.raises(AttributeError):
        m.extra = 1
    with pytest.raises(AttributeError):
        m.frequencies = [1]


# --- equality and copies -----------------------------------------------------------------------


def test_a_copy_is_equal_and_stays_equal_when_its_identity_changes(kind):
    m = kind([1e9, 2e9], {("a", "b"): [1, 2j]}, {"t": terminal()})
    for c in [m.copy(), copy.copy(m), copy.deepcopy(m)]:
        assert c is not m and type(c) is kind and c == m and not (c != m)
        c.properties = Properties(tag=1)
        c._id = "00112233-4455-6677-8899-aabbccddeeff"
        assert c == m and c._id != m._id
        assert c.terminals["t"] is m.terminals["t"]


@pytest.mark.parametrize("change", [
    lambda k: k([1e9, 3e9], {("a", "b"): [1, 2j]}),
    lambda k: k([1e9, 2e9], {("a", "b"): [1, 2]}),
    lambda k: k([1e9, 2e9], {("b", "a"): [1, 2j]}),
    lambda k: k([1e9, 2e9], {("a", "b"): [1, 2j]}, {"c": None}),
    lambda k: k([1e9, 2e9], {("a", "b"): [1, 2j]}, {"a": Terminal((1, 0), Rectangle(size=(2, 1)))}),
], ids=["frequency", "value", "key", "terminal", "terminal object"])
def test_matrices_that_differ_are_unequal(kind, change):
    m = kind([1e9, 2e9], {("a", "b"): [1, 2j]})
    other = change(kind)
    assert m != other and not (m == other)


def test_equal_terminal_objects_make_equal_matrices(kind):
    a = kind([1e9], {("a", "b"): [1]}, {"a": terminal()})
    b = kind([1e9], {("a", "b"): [1]}, {"a": terminal()})
    assert a == b


def test_nan_values_are_equal_only_to_the_same_object(kind):
    m = kind([1e9], {("a", "b"): [complex(np.nan, 0)]})
    assert m == m
    assert m != m.copy()


def test_kinds_never_compare_equal():
    y = YMatrix([1e9], {("a", "b"): [1]})
    z = ZMatrix([1e9], {("a", "b"): [1]})
    mna = MNAMatrix([1e9], {("a", "b"): [1]})
    assert y != z and z != mna and y != mna
    assert y.__eq__(z) is NotImplemented
    assert y.__lt__(y.copy()) is NotImplemented


def test_properties_are_copied_in_and_identity_is_kept(kind):
    m = kind([1e9], {})
    p = Properties(a=1)
    m.properties = p
    p.a = 2
    assert m.properties.a == 1 and m.properties is m.properties
    m._id = "{00112233445566778899AABBCCDDEEFF}"
    assert m._id == "00112233-4455-6677-8899-aabbccddeeff"
    with pytest.raises(TypeError, match="Value must be an instance of 'Properties'."):
        m.properties = {"a": 1}
    with pytest.raises(RuntimeError, match="invalid uuid string"):
        m._id = "0011"
    with pytest.raises(TypeError):
        m._id = 5
    for name in ["properties", "_id"]:
        with pytest.raises(TypeError):
            delattr(m, name)


# --- text forms --------------------------------------------------------------------------------


def test_repr_of_a_one_element_matrix():
    m = YMatrix([1e9], {("in", "in"): [0.01]})
    assert repr(m) == "YMatrix(frequencies=[1e+09], elements={('in', 'in'): [0.01+0j]}, terminals={'in': None})"


def test_repr_names_the_kind_and_lists_terminals_with_their_own_text(kind):
    t = terminal()
    m = kind([0.02, 1e9], {("a", "b"): [0.5 + 0.25j, 1 - 2j], ("b", "a"): [2j, 0]}, {"t": t})
    assert repr(m) == (f"{kind.__name__}(frequencies=[0.02, 1e+09], elements={{('a', 'b'): [0.5+0.25j, 1-2j], "
                       f"('b', 'a'): [2j, 0j]}}, terminals={{'a': None, 'b': None, 't': {t!r}}})")


# --- symmetrisation ----------------------------------------------------------------------------


def test_force_symmetric_averages_pairs_and_fills_missing_ones(kind):
    m = kind([1e9, 2e9], {("a", "b"): [2, 1], ("b", "a"): [4, 1j], ("a", "c"): [1j, 5], ("c", "c"): [7, 8]})
    assert m.force_symmetric() is m
    assert m["a", "b"].tolist() == [3, 0.5 + 0.5j] and m["b", "a"].tolist() == [3, 0.5 + 0.5j]
    assert m["c", "a"].tolist() == [1j, 5] and m["a", "c"].tolist() == [1j, 5]
    assert m["c", "c"].tolist() == [7, 8]
    assert list(m.elements) == [("a", "b"), ("a", "c"), ("b", "a"), ("c", "a"), ("c", "c")]


# --- inversions --------------------------------------------------------------------------------


def test_to_z_and_back_inverts_at_every_frequency():
    rng = np.random.default_rng(3)
    names = ["n1", "n2", "n3"]
    f = [1e9, 2e9, 5e9]
    dense = rng.normal(size=(3, 3, 3)) + 1j * rng.normal(size=(3, 3, 3)) + 4 * np.eye(3)
    t = terminal()
    y = YMatrix(f, {(a, b): dense[:, i, j] for i, a in enumerate(names) for j, b in enumerate(names)}, {"n1": t})
    z = y.to_z_matrix()
    assert type(z) is ZMatrix and z.frequencies.tolist() == f and z.terminals["n1"] is t
    expected = np.linalg.inv(dense)
    for i, a in enumerate(names):
        for j, b in enumerate(names):
            assert np.allclose(z[a, b], expected[:, i, j], rtol=1e-12, atol=0)
    back = z.to_y_matrix()
    assert type(back) is YMatrix
    for key, value in y.elements.items():
        assert np.allclose(back[key], value, rtol=1e-12, atol=1e-12)


def test_inversion_reports_a_singular_frequency_and_a_matrix_without_terminals():
    y = YMatrix([1e9, 2e9], {("a", "a"): [0.02, 0]})
    message = ("Y matrix is singular at frequency index 1. Cannot invert. "
               "(Check for floating nodes or missing ground reference.)")
    with pytest.raises(RuntimeError, match=re.escape(message)):
        y.to_z_matrix()
    with pytest.raises(RuntimeError, match=re.escape("Z matrix has no terminals.")):
        ZMatrix([1e9], {}).to_y_matrix()


def test_only_y_and_z_matrices_convert():
    assert hasattr(YMatrix, "to_z_matrix") and not hasattr(YMatrix, "to_y_matrix")
    assert hasattr(ZMatrix, "to_y_matrix") and not hasattr(ZMatrix, "to_z_matrix")
    assert not hasattr(MNAMatrix, "to_y_matrix") and not hasattr(MNAMatrix, "to_z_matrix")
