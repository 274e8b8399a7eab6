"""Frequencies spread over the kernel's threads: `_connect_s_matrices`, the conversions between S, Y
and Z matrices and the lumped S matrix give the same bits on one thread and on several, and
`_connect_s_matrices`, which reads NumPy arrays where they are, leaves them as they were."""

import numpy as np
import pytest

from veltrix import (MNAMatrix, YMatrix, ZMatrix, extension, s_to_y_matrix, s_to_z_matrix, y_to_s_matrix,
                     y_to_z_matrix, z_to_s_matrix, z_to_y_matrix)
from veltrix.extension import _kernel_threads

from network_builders import s_matrix, terminal_matrix

THREADS = [1, 2, 8]


@pytest.fixture(autouse=True)
def default_threads():
    yield
    _kernel_threads(0)


def on_threads(call):
    """The result of `call` on each thread count of THREADS."""
    results = []
    for threads in THREADS:
        _kernel_threads(threads)
        results.append(call())
    return results


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def assert_same_elements(results):
    first = results[0]
    assert first
    for other in results[1:]:
        assert list(other) == list(first)
        for key in first:
            assert same_bits(np.asarray(other[key]), np.asarray(first[key])), key


# --- _connect_s_matrices -------------------------------------------------------------------------

def ring_of_couplers(rng, count, ports, frequencies):
    """`count` instances of `ports` port-modes with random values, the right half of each joined to
    the left half of the next and, from four ports on, the last closed onto the first on lane 0; the
    arrays are of several kinds (complex, real, strided) and one value is a list."""
    half = ports // 2
    s_dict = {}
    for i in range(count):
        names = [f"P{p}@0" for p in range(ports)]
        for a in names:
            for b in names:
                values = rng.uniform(-0.5, 0.5, frequencies) + 1j * rng.uniform(-0.5, 0.5, frequencies)
                s_dict[(i, a), (i, b)] = values
    s_dict[(0, "P0@0"), (0, "P0@0")] = np.real(s_dict[(0, "P0@0"), (0, "P0@0")])
    s_dict[(1, "P0@0"), (1, "P0@0")] = np.repeat(s_dict[(1, "P0@0"), (1, "P0@0")], 2)[::2]
    s_dict[(1, "P1@0"), (1, "P0@0")] = list(s_dict[(1, "P1@0"), (1, "P0@0")])
    connections = [((i, f"P{half + lane}", 1), (i + 1, f"P{lane}", 1)) for i in range(count - 1)
                   for lane in range(half)]
    if ports >= 4:
        connections.append(((count - 1, f"P{half}", 1), (0, "P0", 1)))
    return s_dict, connections


@pytest.mark.parametrize("count, ports, frequencies",
                         [(3, 2, 1), (8, 2, 1000), (6, 4, 129), (5, 6, 300), (3, 10, 64)])
def test_connect_gives_the_same_bits_on_any_thread_count(count, ports, frequencies):
    s_dict, connections = ring_of_couplers(np.random.default_rng(ports * frequencies), count, ports, frequencies)
    assert_same_elements(on_threads(lambda: extension._connect_s_matrices(s_dict, connections, count)))


def test_connect_leaves_the_arrays_it_reads_as_they_were():
    s_dict, connections = ring_of_couplers(np.random.default_rng(5), 6, 4, 300)
    before = {key: np.array(value, copy=True) for key, value in s_dict.items()}
    for threads in THREADS:
        _kernel_threads(threads)
        result = extension._connect_s_matrices(s_dict, connections, 6)
        for key, value in s_dict.items():
            assert same_bits(np.asarray(value), before[key])
        # Results are new arrays, never the inputs themselves.
        for key, value in result.items():
            assert key not in s_dict or value is not s_dict[key]


def test_untouched_entries_come_back_as_copies_of_the_arrays_read_in_place():
    values = np.arange(6, dtype=complex) * (1 - 2j)
    s_dict = {((0, "A@0"), (0, "B@0")): values, ((1, "C@0"), (1, "D@0")): values[::-1]}
    result = extension._connect_s_matrices(s_dict, [], 2)
    assert same_bits(result[(0, "A@0"), (0, "B@0")], values)
    assert same_bits(result[(1, "C@0"), (1, "D@0")], values[::-1].copy())
    result[(0, "A@0"), (0, "B@0")][0] = 99
    assert values[0] == 0


# --- conversions and the lumped S matrix ---------------------------------------------------------

def random_terminal_values(rng, ports, frequencies, unit):
    """Diagonally dominant, neither symmetric nor real: the Y or Z values of a lossy network."""
    shape = (frequencies, ports, ports)
    m = unit * (rng.uniform(-1, 1, shape) + 1j * rng.uniform(-1, 1, shape))
    m[:, np.arange(ports), np.arange(ports)] += unit * (ports + 1)
    return m


SIZES = [(1, 5), (2, 5000), (8, 400), (16, 60), (48, 7)]


@pytest.mark.parametrize("ports, count", SIZES)
def test_conversions_give_the_same_bits_on_any_thread_count(ports, count):
    rng = np.random.default_rng(ports + count)
    names = [f"T{i}" for i in range(ports)]
    frequencies = np.linspace(1e9, 2e10, count)
    impedances = {name: complex(20 + 7 * i, i % 3) for i, name in enumerate(names)}
    z = terminal_matrix(ZMatrix, frequencies, names, random_terminal_values(rng, ports, count, 50.0))
    y = terminal_matrix(YMatrix, frequencies, names, random_terminal_values(rng, ports, count, 0.02))
    s = s_matrix(frequencies, names, 0.9 * random_terminal_values(rng, ports, count, 1.0) / (ports + 2))
    calls = [lambda: z_to_s_matrix(z, impedances), lambda: y_to_s_matrix(y, impedances),
             lambda: s_to_y_matrix(s, impedances), lambda: s_to_z_matrix(s, impedances),
             lambda: y_to_z_matrix(y), lambda: z_to_y_matrix(z)]
    for call in calls:
        results = on_threads(call)
        assert_same_elements([result.elements for result in results])


@pytest.mark.parametrize("ports, count", SIZES)
def test_lumped_s_matrices_give_the_same_bits_on_any_thread_count(ports, count):
    rng = np.random.default_rng(ports * count)
    nodes = [f"n{i}" for i in range(ports + 1)]
    mna = terminal_matrix(MNAMatrix, np.linspace(1e9, 2e10, count), nodes,
                          random_terminal_values(rng, ports + 1, count, 0.02))
    # The first port across two nodes, the others to ground.
    port_map = {f"P{i}": (nodes[i], nodes[-1], 50.0) if i == 0 else (nodes[i], complex(50, i % 2))
                for i in range(ports)}
    results = on_threads(lambda: extension._mna_to_s(mna, port_map))
    assert_same_elements([result.elements for result in results])
