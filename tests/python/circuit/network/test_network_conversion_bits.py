"""The conversions between S, Y and Z matrices and the lumped S matrix keep their exact results:
digests of the returned elements (key order, dtype and every byte), recorded once on fixed inputs of
2 to 64 ports, come back on any thread count and without a warning.

The digests hold for this build's arithmetic on x86-64; a change of one unit in the last place of
any value fails them."""

import hashlib
import warnings

import numpy as np
import pytest

from veltrix import (MNAMatrix, YMatrix, ZMatrix, extension, s_to_y_matrix, s_to_z_matrix, y_to_s_matrix,
                     y_to_z_matrix, z_to_s_matrix, z_to_y_matrix)
from veltrix.extension import _kernel_threads

from network_builders import s_matrix, terminal_matrix

CONVERSIONS = ["z_to_s", "y_to_s", "s_to_y", "s_to_z", "y_to_z", "z_to_y", "mna_to_s"]

# Computed by the conversions as they were before their frequencies were staged in blocks.
RECORDED = {
    (2, 1000): [
        'dc6d52cbe94417d9122be0a8', '6b2f9338a6e8559f340f9a6d', '34f8ab97695f1d2361b0d086', 'fa2b134c99bbe8b9cfe40e87',
        '36383e44f68316639fcf9c43', '0f47fc141e298188af6ff0c4', 'b4b73c0eae994f465b3876ed'],
    (3, 257): [
        '4d0ca2d3e6a34afd8f914a14', 'fe4e25176f6c7c45dcec2be4', '428ef95b64e84c65b32609de', '4811a932ac28a47c88f32ba5',
        'ea82dc73d440a8bdbc6c229e', 'aedfb3323c7285c484e44371', '3040477d27057879c30774b2'],
    (8, 255): [
        'ea913308939e8a079ca1d80f', 'f50474604bf4707a07520eb0', '4041cb6b1bb28920c5e2aa2f', 'df2d5f8636616afb01a5ec35',
        '8a6ed5c49fccc85fa8398ebe', 'b6fd13a6fd1d8ebb036b50f9', '7da6f326fc36171ab0aa155a'],
    (8, 600): [
        '10c4e1daf8ff1cb90e3de3d7', '10ccba78307e62ed58145af7', 'a328b6f405dd67cfbb0da786', '1d04410c3551cf6fe928a73b',
        '8642806f980d0af241637f99', '83e9cb301eba912afa3b3a69', '13d526179268d6fe820c0d51'],
    (16, 65): [
        '1d745716340d1396d3bbf6cb', 'e23e88180aae77c0b8d67128', 'eae1dc4f86277e95bb46935e', '0a271a874b72ea3faf708988',
        '6963d19f33bd0dbd5859e26a', '22fa88a02fe94f052e7d984d', '81ab25c71ba760b713f01c47'],
    (64, 5): [
        '5822984827fd701076f0e717', 'd43c02354257619c374f684f', 'ed23bf57fbf5d7aac6e208f5', '8fca8f235376eadb295db905',
        '4c28ab2b0908faa38c7a362b', 'cd804c05799daeb80d21efbc', '3bb78f1e7e094977d6e22193'],
    (64, 17): [
        'bd3cfa0b7549228b95b07b80', 'd79e2cc8a8ee907b6bab8167', '8a7acdc8c0cdca7104af34a9', '6dec0eb8f9f2b6105d27549c',
        'c702cac5300112b09be212be', '4463d66921b2584f3209570f', '187b8b20e1279d0944b7a7cc'],
}


@pytest.fixture(autouse=True)
def default_threads():
    yield
    _kernel_threads(0)


def dominant(rng, ports, count, unit):
    shape = (count, ports, ports)
    m = unit * (rng.normal(size=shape) + 1j * rng.normal(size=shape))
    m[:, np.arange(ports), np.arange(ports)] += unit * 1.5 * ports
    return m


def digest(elements):
    h = hashlib.sha256()
    for key, value in elements.items():
        value = np.asarray(value)
        h.update(repr(key).encode())
        h.update(value.dtype.str.encode())
        h.update(value.tobytes())
    return h.hexdigest()[:24]


def calls(ports, count):
    rng = np.random.default_rng(1000 * ports + count)
    names = [f"T{i}" for i in range(ports)]
    frequencies = np.linspace(1e9, 2e10, count)
    impedances = {name: complex(20 + 7 * i, i % 3) for i, name in enumerate(names)}
    z = terminal_matrix(ZMatrix, frequencies, names, dominant(rng, ports, count, 50.0))
    y = terminal_matrix(YMatrix, frequencies, names, dominant(rng, ports, count, 0.02))
    s = s_matrix(frequencies, names, 0.9 * dominant(rng, ports, count, 1.0) / (3 * ports))
    nodes = [f"n{i}" for i in range(ports + 1)]
    mna = terminal_matrix(MNAMatrix, frequencies, nodes, dominant(rng, ports + 1, count, 0.02))
    port_map = {f"P{i}": (nodes[i], nodes[-1], 50.0) if i == 0 else (nodes[i], complex(50, i % 2))
                for i in range(ports)}
    return [lambda: z_to_s_matrix(z, impedances), lambda: y_to_s_matrix(y, impedances),
            lambda: s_to_y_matrix(s, impedances), lambda: s_to_z_matrix(s, impedances),
            lambda: y_to_z_matrix(y), lambda: z_to_y_matrix(z), lambda: extension._mna_to_s(mna, port_map)]


@pytest.mark.parametrize("ports, count", list(RECORDED))
@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_results_keep_their_recorded_bits(ports, count, threads):
    _kernel_threads(threads)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        found = [digest(call().elements) for call in calls(ports, count)]
    assert caught == []
    assert dict(zip(CONVERSIONS, found)) == dict(zip(CONVERSIONS, RECORDED[ports, count]))
