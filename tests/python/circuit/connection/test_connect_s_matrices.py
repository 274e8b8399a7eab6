"""_connect_s_matrices: joining instance S matrices port-mode by port-mode, checked against closed forms
of small circuits and against scikit-rf's connect and innerconnect on random networks; argument errors,
the checks made before the elimination and the warning of a zero denominator."""

import warnings

import numpy as np
import pytest
import skrf
from limited_child import GIB, run_limited

from veltrix import extension

connect = extension._connect_s_matrices


def elements(instance, matrix, names):
    """s_dict entries of one instance from dense values (frequency, output, input)."""
    return {((instance, a), (instance, b)): matrix[:, j, i]
            for i, a in enumerate(names) for j, b in enumerate(names) if np.any(matrix[:, j, i])}


def two_port(instance, forward, backward=None, names=("P0@0", "P1@0")):
    """Transmission only: `forward` from the first port into the second, `backward` the other way."""
    backward = forward if backward is None else backward
    return {((instance, names[0]), (instance, names[1])): np.asarray(forward, complex),
            ((instance, names[1]), (instance, names[0])): np.asarray(backward, complex)}


def recorded(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, caught


FREQUENCIES = np.linspace(190e12, 200e12, 7)


# --- closed forms --------------------------------------------------------------------------------

def test_without_connections_the_input_comes_back_as_arrays():
    s_dict = {((0, "A@0"), (0, "B@0")): [1, 2.5], ((1, "C@0"), (1, "C@0")): (0.5j, -1 + 1j),
              ((0, "B@0"), (0, "A@0")): np.array([3, 4], dtype=np.int32)}
    result = connect(s_dict, [], 2)
    assert set(result) == set(s_dict)
    for key, values in s_dict.items():
        assert result[key].dtype == np.complex128 and result[key].shape == (2,)
        assert result[key].tolist() == [complex(v) for v in values]


def test_results_come_in_key_order():
    rng = np.random.default_rng(3)
    s_dict = {}
    for instance in (2, 0, 1):
        s_dict.update(elements(instance, rng.random((1, 2, 2)), ["b@0", "a@0"]))
    result = connect(s_dict, [((2, "a", 1), (0, "b", 1))], 3)
    assert list(result) == sorted(result)


@pytest.mark.parametrize("t_forward, t_backward, u_forward, u_backward", [
    (0.5, 0.5, 0.8, 0.8),                                        # two attenuators
    (np.exp(0.3j), np.exp(0.3j), np.exp(-1.1j), np.exp(-1.1j)),  # two phase shifters
    (0.9 * np.exp(2j), 0.1j, 0.7, -0.2),                         # non-reciprocal blocks
])
def test_two_cascaded_transmissions_multiply(t_forward, t_backward, u_forward, u_backward):
    # Port 1 of each instance is joined: the free ports are 0 of instance 0 and 0 of instance 1.
    phase = np.exp(1j * FREQUENCIES / FREQUENCIES[0])
    t_f, t_b, u_f, u_b = (value * phase for value in (t_forward, t_backward, u_forward, u_backward))
    s_dict = {**two_port(0, t_f, t_b), **two_port(1, u_f, u_b)}
    result = connect(s_dict, [((0, "P1", 1), (1, "P1", 1))], 2)
    a, b = (0, "P0@0"), (1, "P0@0")
    assert set(result) == {(a, b), (b, a), (a, a), (b, b)}
    np.testing.assert_allclose(result[(a, b)], t_f * u_b, rtol=1e-14)
    np.testing.assert_allclose(result[(b, a)], u_f * t_b, rtol=1e-14)
    assert not result[(a, a)].any() and not result[(b, b)].any()


def test_a_reflection_between_two_mirrors_sums_the_round_trips():
    # Instance 0: a partial mirror (r from A, -r from B, t through); instance 1: a line of transmission
    # g; instance 2: a full mirror m at its end. Seen from B the termination is g m g, and from A the
    # reflection is r + t t (g m g) / (1 + r (g m g)).
    r, t, g, m = -0.6, 0.8, 0.9 * np.exp(0.7j), -1.0
    mirror = {((0, "A@0"), (0, "A@0")): [r], ((0, "B@0"), (0, "B@0")): [-r],
              ((0, "A@0"), (0, "B@0")): [t], ((0, "B@0"), (0, "A@0")): [t]}
    line = two_port(1, [g])
    end = {((2, "M@0"), (2, "M@0")): [m]}
    result = connect({**mirror, **line, **end},
                     [((0, "B", 1), (1, "P0", 1)), ((1, "P1", 1), (2, "M", 1))], 3)
    loop = g * g * m
    expected = r + t * t * loop / (1 - (-r) * loop)
    assert list(result) == [((0, "A@0"), (0, "A@0"))]
    np.testing.assert_allclose(result[((0, "A@0"), (0, "A@0"))], [expected], rtol=1e-14)


def ring(tau, loss, with_ring_inside):
    """A coupler (a, b, c, d: a->b and d->c through tau, a->c and d->b across i*kappa, reciprocal)
    closed by a ring waveguide (x, y, transmission `loss` both ways): either a second instance joined
    twice, or folded into the coupler's instance and joined to itself."""
    kappa = np.sqrt(1 - tau * tau)
    coupler = {}
    for (i, o), v in {("a", "b"): tau, ("a", "c"): 1j * kappa, ("d", "b"): 1j * kappa, ("d", "c"): tau}.items():
        coupler[((0, f"{i}@0"), (0, f"{o}@0"))] = np.asarray(v * np.ones_like(loss), complex)
        coupler[((0, f"{o}@0"), (0, f"{i}@0"))] = np.asarray(v * np.ones_like(loss), complex)
    r = 0 if with_ring_inside else 1
    waveguide = two_port(r, loss, names=("x@0", "y@0"))
    return {**coupler, **waveguide}, [((0, "c", 1), (r, "x", 1)), ((0, "d", 1), (r, "y", 1))], r + 1


@pytest.mark.parametrize("with_ring_inside", [False, True], ids=["ring instance", "feedback on one instance"])
def test_a_ring_resonator_is_an_all_pass_filter(with_ring_inside):
    tau = 0.95
    loss = 0.98 * np.exp(1j * np.linspace(0, 2 * np.pi, 9))
    s_dict, connections, count = ring(tau, loss, with_ring_inside)
    result = connect(s_dict, connections, count)
    a, b = (0, "a@0"), (0, "b@0")
    expected = (tau - loss) / (1 - tau * loss)
    assert set(result) == {(a, a), (a, b), (b, a), (b, b)}
    np.testing.assert_allclose(result[(a, b)], expected, rtol=1e-13)
    np.testing.assert_allclose(result[(b, a)], expected, rtol=1e-13)
    np.testing.assert_allclose(result[(a, a)], 0, atol=1e-16)


def test_a_connection_without_modes_only_joins_the_groups():
    s_dict = {**two_port(0, [0.5]), **two_port(1, [0.25]), **two_port(2, [2.0])}
    # Instances 0 and 1 become one group without any element changing.
    result = connect(s_dict, [((0, "P1", 1), (1, "P0", 0))], 3)
    assert {k: v.tolist() for k, v in result.items()} == {k: v.tolist() for k, v in s_dict.items()}
    # A later step inside that group rewrites every pair of its port-modes, those of instance 1
    # included, with zeros where nothing couples.
    result = connect(s_dict, [((0, "P1", 1), (1, "P0", 0)), ((0, "P1", 1), (2, "P0", 1))], 3)
    ends = [(0, "P0@0"), (1, "P0@0"), (1, "P1@0"), (2, "P1@0")]
    assert set(result) == {(y, x) for y in ends for x in ends}
    assert result[((0, "P0@0"), (2, "P1@0"))].tolist() == [1.0]
    assert result[((1, "P0@0"), (1, "P1@0"))].tolist() == [0.25]
    assert result[((0, "P0@0"), (1, "P1@0"))].tolist() == [0]


def test_joining_a_port_without_entries_terminates_the_other_side():
    s_dict = {**two_port(0, [0.5, 0.6]), ((0, "P1@0"), (0, "P1@0")): np.array([0.1, 0.2], complex)}
    result = connect(s_dict, [((0, "P1", 1), (1, "Z", 1))], 2)
    a = (0, "P0@0")
    assert {k: v.tolist() for k, v in result.items()} == {(a, a): [0, 0]}


def test_several_modes_join_mode_by_mode():
    # Port P1 of instance 0 carries two modes that pass straight through to P0 of instance 1.
    s_dict = {**two_port(0, [0.5], names=("P0@0", "P1@0")), **two_port(0, [0.25j], names=("P0@1", "P1@1")),
              **two_port(1, [2.0], names=("P0@0", "P1@0")), **two_port(1, [-4.0], names=("P0@1", "P1@1"))}
    result = connect(s_dict, [((0, "P1", 7), (1, "P0", 2))], 2)
    assert result[((0, "P0@0"), (1, "P1@0"))].tolist() == [1.0]
    assert result[((0, "P0@1"), (1, "P1@1"))].tolist() == [-1j]
    assert result[((0, "P0@0"), (1, "P1@1"))].tolist() == [0]
    assert not any(name.startswith("P1") and instance == 0 for key in result for instance, name in key)


@pytest.mark.parametrize("port, modes, name, joined", [
    ("P1", 1, "P1@0", True),
    ("a@b", 1, "a@b@0", True),        # the last '@' separates the mode
    ("", 1, "@0", True),
    ("é", 1, "é@0", True),
    ("P1", 1, "P1@1", False),         # a mode beyond the count
    ("P1", 2, "P1@01", False),        # a connection never writes a leading zero
    ("P1", 1, "P1@00", False),
    ("P1", 1, "P1@", False),
    ("P1", 1, "P1", False),
    ("P1", 1, "P1@0 ", False),
    ("P1", 1, "P1@+0", False),
    ("P", 1, "P1@0", False),
])
def test_a_connection_joins_the_names_it_spells(port, modes, name, joined):
    # Instance 0 passes 0.5 from P0@0 into `name`; instance 1 passes 0.25 from P0@0 on to P1@0.
    s_dict = {**two_port(0, [0.5], names=("P0@0", name)), **two_port(1, [0.25])}
    result = connect(s_dict, [((0, port, modes), (1, "P0", 1))], 2)
    ends = [(0, "P0@0"), (1, "P1@0")] if joined else [(0, "P0@0"), (0, name), (1, "P1@0")]
    assert set(result) == {(a, b) for a in ends for b in ends}
    assert result[((0, "P0@0"), (1, "P1@0"))].tolist() == [0.125 if joined else 0]
    if not joined:
        assert result[((0, "P0@0"), (0, name))].tolist() == [0.5]


def test_keys_of_equal_text_are_one_key_and_the_first_stays():
    # A str subclass hashed by identity makes a second dict key of the same text.
    class Name(str):
        __hash__ = object.__hash__

    s_dict = {((0, "P0@0"), (0, "P1@0")): [0.5], ((0, "P1@0"), (0, "P0@0")): [0.5],
              ((0, Name("P0@0")), (0, Name("P1@0"))): [9.0], **two_port(1, [0.25])}
    assert len(s_dict) == 5
    result = connect(s_dict, [((0, "P1", 1), (1, "P0", 1))], 2)
    assert result[((0, "P0@0"), (1, "P1@0"))].tolist() == [0.125]


def test_a_zero_denominator_warns_and_gives_non_finite_values():
    # Two full reflectors face each other: the loop gain is exactly one.
    s_dict = {((0, "A@0"), (0, "A@0")): [1.0, 0.5], ((0, "X@0"), (0, "A@0")): [0.5, 0.5],
              ((0, "A@0"), (0, "X@0")): [0.5, 0.5], ((1, "B@0"), (1, "B@0")): [1.0, 1.0]}
    result, caught = recorded(lambda: connect(s_dict, [((0, "A", 1), (1, "B", 1))], 2))
    assert [(w.category, str(w.message)) for w in caught] == [
        (RuntimeWarning, "Zero denominator joining port-mode 'A@0' of instance 0 with 'B@0' of instance 1: "
                         "the connected S matrix is not finite.")]
    value = result[((0, "X@0"), (0, "X@0"))]
    assert not np.isfinite(value[0]) and value[1] == pytest.approx(0.5 * 0.5 * 1 / (1 - 0.5))
    _, caught = recorded(lambda: connect(s_dict, [((0, "A", 1), (1, "Z", 1))], 2))
    assert caught == []


# --- scikit-rf as the reference ------------------------------------------------------------------

class Tracked:
    """A scikit-rf network with the (instance, port-mode) name of each of its ports. Joined ports are
    first moved to the end of the first network and to the start of the second (or to the end, for a
    loop), so that the order of the ports left over needs no knowledge of the peer's conventions."""

    def __init__(self, network, names):
        self.network, self.names = network, list(names)

    def reordered(self, names):
        order = [self.names.index(n) for n in names]
        s = self.network.s[:, order][:, :, order]
        return Tracked(skrf.Network(frequency=self.network.frequency, s=s), names)

    def others(self, names):
        return [n for n in self.names if n not in names]

    def joined(self, mine, other, theirs):
        a = self.reordered(self.others(mine) + mine)
        b = other.reordered(theirs + other.others(theirs))
        count = len(mine)
        network = skrf.network.connect(a.network, len(a.names) - count, b.network, 0, num=count)
        return Tracked(network, a.names[:-count] + b.names[count:])

    def looped(self, first, second):
        a = self.reordered(self.others([first, second]) + [first, second])
        n = len(a.names)
        return Tracked(skrf.network.innerconnect(a.network, n - 2, n - 1), a.names[:-2])


def random_instance(rng, index, ports, frequencies):
    """Random values of magnitude below 1 / (number of port-modes), so that no loop comes near a zero
    denominator; each port of m modes takes m consecutive network ports."""
    names = [(index, f"{port}@{mode}") for port, modes in ports for mode in range(modes)]
    shape = (frequencies, len(names), len(names))
    s = (rng.uniform(-1, 1, shape) + 1j * rng.uniform(-1, 1, shape)) / (len(names) * np.sqrt(2))
    frequency = skrf.Frequency.from_f(np.linspace(1e9, 2e9, frequencies), unit="Hz")
    return elements(index, s, [name for _, name in names]), Tracked(skrf.Network(frequency=frequency, s=s), names)


def assert_same_elements(result, reference):
    names = reference.names
    expected = {(a, b): reference.network.s[:, j, i] for i, a in enumerate(names) for j, b in enumerate(names)}
    assert set(result) == set(expected)
    scale = max(np.abs(v).max() for v in expected.values())
    for key, values in expected.items():
        np.testing.assert_allclose(result[key], values, rtol=1e-12, atol=1e-12 * scale, err_msg=str(key))


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_a_chain_with_a_loop_agrees_with_scikit_rf(seed):
    rng = np.random.default_rng(seed)
    d0, n0 = random_instance(rng, 0, [("A", 1), ("B", 2), ("C", 1)], 11)
    d1, n1 = random_instance(rng, 1, [("D", 2), ("E", 1), ("F", 1)], 11)
    d2, n2 = random_instance(rng, 2, [("G", 1), ("H", 1)], 11)
    connections = [((0, "B", 2), (1, "D", 2)), ((1, "E", 1), (2, "G", 1)), ((2, "H", 1), (0, "C", 1))]
    result = connect({**d0, **d1, **d2}, connections, 3)

    reference = n0.joined([(0, "B@0"), (0, "B@1")], n1, [(1, "D@0"), (1, "D@1")])
    reference = reference.joined([(1, "E@0")], n2, [(2, "G@0")])
    reference = reference.looped((2, "H@0"), (0, "C@0"))
    assert reference.names == [(0, "A@0"), (1, "F@0")]
    assert_same_elements(result, reference)


@pytest.mark.parametrize("seed", [4, 5])
def test_a_mesh_of_four_ports_agrees_with_scikit_rf(seed):
    # Four 4-port instances on a square, each joined to both neighbours: two loops.
    rng = np.random.default_rng(seed)
    s_dict, networks = {}, []
    for index in range(4):
        d, n = random_instance(rng, index, [("W", 1), ("N", 1), ("E", 1), ("S", 1)], 6)
        s_dict.update(d)
        networks.append(n)
    connections = [((0, "E", 1), (1, "W", 1)), ((1, "S", 1), (2, "N", 1)), ((2, "W", 1), (3, "E", 1)),
                   ((3, "N", 1), (0, "S", 1))]
    result = connect(s_dict, connections, 4)

    reference = networks[0]
    for (a, p, _), (b, q, _) in connections[:3]:
        reference = reference.joined([(a, f"{p}@0")], networks[b], [(b, f"{q}@0")])
    reference = reference.looped((3, "N@0"), (0, "S@0"))
    assert_same_elements(result, reference)


def test_two_ports_of_one_instance_agree_with_innerconnect():
    rng = np.random.default_rng(7)
    s_dict, network = random_instance(rng, 0, [("P0", 1), ("P1", 1), ("P2", 1), ("P3", 1)], 5)
    result = connect(s_dict, [((0, "P3", 1), (0, "P1", 1))], 1)
    assert_same_elements(result, network.looped((0, "P3@0"), (0, "P1@0")))


# --- arguments -----------------------------------------------------------------------------------

GOOD_KEY = ((0, "A@0"), (0, "B@0"))
GOOD_CONNECTION = ((0, "A", 1), (0, "B", 1))


@pytest.mark.parametrize("args, error, message", [
    (({}, []), RuntimeError, "Expected 3 arguments."),
    (({}, [], 1, 2), RuntimeError, "Expected 3 arguments."),
    (([], [], 1), TypeError, "Argument 's_dict' must be a dictionary."),
    (({"AB": [1]}, [], 1), TypeError, "'s_dict' key must be 2-tuples."),
    (({((0, "A@0"), (0, "B@0"), (0, "C@0")): [1]}, [], 1), TypeError, "'s_dict' key must be 2-tuples."),
    (({((0, "A@0"), (0, "B@0", 1)): [1]}, [], 1), TypeError, "'s_dict' key elements must be 2-tuples."),
    (({((0, "A@0"), "B@"): [1]}, [], 1), TypeError, "'s_dict' key elements must be 2-tuples."),
    (({GOOD_KEY: 1.0}, [], 1), TypeError, "'s_dict' value must be a sequence."),
    # A value that is no sequence is reported even when the key failed first.
    (({(0, 1): 1.0}, [], 1), TypeError, "'s_dict' value must be a sequence."),
    (({GOOD_KEY: [1]}, 5, 1), TypeError, "Argument 'connections' must be a sequence."),
    (({GOOD_KEY: [1]}, [(GOOD_CONNECTION[0],)], 1), TypeError, "'connections' items must be 2-tuples."),
    (({GOOD_KEY: [1]}, [[(0, "A", 1), (0, "B", 1)]], 1), TypeError, "'connections' items must be 2-tuples."),
    (({GOOD_KEY: [1]}, [((0, "A", 1), (0, "B"))], 1), TypeError, "'connections' must be tuples of 3-tuples."),
    (({GOOD_KEY: [1]}, [GOOD_CONNECTION], -1), TypeError,
     "Argument 'num_instances' must be a non-negative integer."),
    (({GOOD_KEY: [1]}, [GOOD_CONNECTION], 1.0), TypeError,
     "Argument 'num_instances' must be a non-negative integer."),
])
def test_argument_errors(args, error, message):
    with pytest.raises(error) as raised:
        connect(*args)
    assert str(raised.value) == message


@pytest.mark.parametrize("s_dict, connections, error", [
    ({((-1, "A@0"), (0, "B@0")): [1]}, [], OverflowError),
    ({((0, 5), (0, "B@0")): [1]}, [], TypeError),
    ({GOOD_KEY: [1, "x"]}, [], TypeError),
    ({GOOD_KEY: [1]}, [((0, "A", -1), (0, "B", 1))], OverflowError),
    ({GOOD_KEY: [1]}, [((0, "A", 1), (0, b"B", 1))], TypeError),
    ({GOOD_KEY: [1]}, [((0.0, "A", 1), (0, "B", 1))], TypeError),
])
def test_conversions_fail_with_the_interpreters_error(s_dict, connections, error):
    with pytest.raises(error):
        connect(s_dict, connections, 1)


@pytest.mark.parametrize("s_dict, connections", [
    ({((0, "A@0"), (2, "B@0")): [1]}, []),
    ({GOOD_KEY: [1]}, [((0, "A", 1), (2, "B", 1))]),
    ({GOOD_KEY: [1]}, [((7, "A", 1), (0, "B", 1))]),
])
def test_instance_indices_must_be_below_the_instance_count(s_dict, connections):
    with pytest.raises(ValueError) as raised:
        connect(s_dict, connections, 2)
    index = max(i for key in list(s_dict) + [(c[0][:2], c[1][:2]) for c in connections] for i, _ in key)
    assert str(raised.value) == f"Instance index {index} must be smaller than 'num_instances' (2)."


def test_an_instance_count_beyond_the_indices_used_is_accepted():
    s_dict = {**two_port(0, [0.5]), **two_port(1, [0.25])}
    result = connect(s_dict, [((0, "P1", 1), (1, "P0", 1))], 10 ** 15)
    assert result[((0, "P0@0"), (1, "P1@0"))].tolist() == [0.125]


def test_all_values_must_have_the_length_of_the_first_non_empty_one():
    s_dict = {((0, "A@0"), (0, "A@0")): [], ((0, "A@0"), (0, "B@0")): [1, 2, 3], ((0, "B@0"), (0, "A@0")): [1, 2]}
    with pytest.raises(ValueError) as raised:
        connect(s_dict, [], 1)
    assert str(raised.value) == ("'s_dict' value for ((0, 'A@0'), (0, 'A@0')) has length 0, but the first "
                                 "non-empty value has length 3: same size expected.")
    result = connect({((0, "A@0"), (0, "A@0")): [], ((0, "B@0"), (0, "B@0")): ()}, [GOOD_CONNECTION], 1)
    assert result == {}


def test_values_read_complex_numbers_and_real_numbers():
    class Level:
        def __float__(self):
            return 0.25

    s_dict = {GOOD_KEY: [1, 2.5, 1 + 2j, np.float32(0.5), np.complex128(3j), Level(), True]}
    result = connect(s_dict, [], 1)
    assert result[GOOD_KEY].tolist() == [1, 2.5, 1 + 2j, 0.5, 3j, 0.25, 1]
    arrays = {GOOD_KEY: np.array([1, 2], np.int8), ((0, "B@0"), (0, "A@0")): np.array([1j, 2], np.complex64)}
    result = connect(arrays, [], 1)
    assert result[GOOD_KEY].tolist() == [1, 2] and result[((0, "B@0"), (0, "A@0"))].tolist() == [1j, 2]


class Tagged(np.ndarray):
    pass


def complex_layouts(values):
    """The same complex128 values in the layouts an array can have."""
    values = np.asarray(values, np.complex128)
    strided = np.zeros(2 * len(values), np.complex128)
    strided[::2] = values
    unaligned = np.frombuffer(b"\0" + values.tobytes(), np.complex128, len(values), 1)
    read_only = values.copy()
    read_only.flags.writeable = False
    return {"contiguous": values, "strided": strided[::2], "swapped": values.astype(">c16"),
            "unaligned": unaligned, "read-only": read_only, "subclass": values.view(Tagged)}


@pytest.mark.parametrize("layout", list(complex_layouts([0])))
def test_complex_arrays_of_any_layout_read_the_same(layout):
    forward = complex_layouts([0.5 + 0.25j, -1j, 3.0])[layout]
    s_dict = {((0, "P0@0"), (0, "P1@0")): forward, ((0, "P1@0"), (0, "P0@0")): forward,
              **two_port(1, [2.0, 2.0, 2.0])}
    alone = connect(s_dict, [], 2)
    assert alone[((0, "P0@0"), (0, "P1@0"))].tolist() == [0.5 + 0.25j, -1j, 3.0]
    assert type(alone[((0, "P0@0"), (0, "P1@0"))]) is np.ndarray
    joined = connect(s_dict, [((0, "P1", 1), (1, "P0", 1))], 2)
    assert joined[((0, "P0@0"), (1, "P1@0"))].tolist() == [1.0 + 0.5j, -2j, 6.0]


# --- work bounded by the data ------------------------------------------------------------------

def test_a_huge_mode_count_joins_only_the_modes_present():
    # Only mode 0 exists: the remaining 2^40 - 1 steps would join port-modes without entries.
    s_dict = {**two_port(0, [0.5], names=("A@0", "B@0")), **two_port(1, [0.25], names=("A@0", "B@0"))}
    lists = {key: value.tolist() for key, value in s_dict.items()}
    run = run_limited(f"""
        from veltrix import extension
        s_dict = {lists!r}
        one = extension._connect_s_matrices(s_dict, [((0, "B", 1), (1, "A", 1))], 2)
        huge = extension._connect_s_matrices(s_dict, [((0, "B", 2**40), (1, "A", 2**40))], 2)
        print(sorted((k, v.tolist()) for k, v in one.items()) == sorted((k, v.tolist()) for k, v in huge.items()))
    """, seconds=30)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["True"]


def test_modes_with_gaps_join_like_every_mode_in_turn():
    # Modes 0 and 3 exist on the first instance, modes 1 and 3 on the second: the steps of the modes
    # without entries change nothing, so a count of 4 and a count of 2^20 agree.
    rng = np.random.default_rng(7)
    s_dict = {**elements(0, rng.random((2, 3, 3)) * 0.5, ["x@0", "P@0", "P@3"]),
              **elements(1, rng.random((2, 3, 3)) * 0.5, ["y@0", "Q@3", "Q@1"])}
    four = connect(s_dict, [((0, "P", 4), (1, "Q", 4))], 2)
    huge = connect(s_dict, [((0, "P", 4), (1, "Q", 2 ** 20))], 2)
    assert set(four) == set(huge) == {(a, b) for a in [(0, "x@0"), (1, "y@0")] for b in [(0, "x@0"), (1, "y@0")]}
    for key in four:
        np.testing.assert_array_equal(four[key], huge[key])


def test_instance_indices_near_the_largest_count_need_no_table_of_that_size():
    big = 2 ** 62
    lists = {key: value.tolist() for key, value in {**two_port(big, [0.5]), **two_port(0, [0.25])}.items()}
    run = run_limited(f"""
        from veltrix import extension
        s_dict = {lists!r}
        result = extension._connect_s_matrices(s_dict, [(({big}, "P1", 1), (0, "P0", 1))], {big} + 1)
        print(result[(({big}, "P0@0"), (0, "P1@0"))].tolist())
    """, seconds=30, memory=2 * GIB)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["[(0.125+0j)]"]


def test_many_connections_merge_groups_in_little_time():
    # A million instances joined in a chain by connections without modes: a merge that relabels
    # every instance would take minutes.
    run = run_limited("""
        from veltrix import extension
        n = 1_000_000
        s_dict = {((i, "A@0"), (i, "B@0")): [0.5] for i in range(0, n, 5000)}
        connections = [((i, "B", 0), (i + 1, "A", 0)) for i in range(n - 1)]
        result = extension._connect_s_matrices(s_dict, connections, n)
        print(len(result), result[((0, "A@0"), (0, "B@0"))].tolist())
    """, seconds=60)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["200 [(0.5+0j)]"]


def test_a_signal_interrupts_a_long_elimination():
    # 600 port-modes of one instance joined in 300 pairs take seconds; the handler's exception must
    # end the call while it runs, not once the whole elimination is done (when Python would run the
    # handler anyway). The child installs its own handler and sets the alarm as the call begins; a
    # profile hook tells whether the call was still running when the handler ran.
    run = run_limited("""
        import signal, sys
        from veltrix import extension
        names = [f"P{i}@0" for i in range(600)]
        s_dict = {((0, a), (0, b)): [0.001] for a in names for b in names}
        connections = [((0, f"P{2 * i}", 1), (0, f"P{2 * i + 1}", 1)) for i in range(300)]
        call = {"state": "not started"}

        class Stop(Exception):
            pass

        def watch(frame, event, function):
            if function is extension._connect_s_matrices:
                if event == "c_call":
                    call["state"] = "running"
                    signal.setitimer(signal.ITIMER_REAL, 0.001)
                else:
                    call["state"] = "returned"

        script = sys._getframe().f_code

        def stop(signum, frame):
            if frame.f_code is not script:
                signal.setitimer(signal.ITIMER_REAL, 0.001)  # in the hook before the call: once more
                return
            raise Stop(call["state"])

        signal.signal(signal.SIGALRM, stop)
        sys.setprofile(watch)
        try:
            extension._connect_s_matrices(s_dict, connections, 1)
            print("finished")
        except Stop as stopped:
            print("stopped while", stopped.args[0])
        signal.setitimer(signal.ITIMER_REAL, 0)
        sys.setprofile(None)
        # The module works on after an interruption.
        print(extension._connect_s_matrices({((0, "A@0"), (0, "B@0")): [0.5]}, [], 1)[((0, "A@0"), (0, "B@0"))].tolist())
    """, seconds=300)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["stopped while running", "[(0.5+0j)]"]
