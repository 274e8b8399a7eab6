"""Port lists and mode counts for the fuzzer: every Touchstone input that loads is read again through
`SMatrix.load_snp` with drawn port lists (names repeated, counts of zero or past every bound, items of
the wrong kind), and its values are joined by `_connect_s_matrices` with drawn connections (mode counts
up to 2^64 - 1, unknown ports, huge instance indices). The oracle: no crash, no hang (the fuzzer's
watchdog), every refusal one of the documented exception types, and every result what the call
promises: one element per pair of port-modes from `load_snp`, no joined port-mode left in a
connection's result."""

import warnings

import numpy as np

import veltrix
from veltrix import extension

# Refusals the two calls document; anything else is a fault.
DOCUMENTED = (RuntimeError, ValueError, TypeError, OverflowError)
COUNTS = [0, 1, 1, 2, 3, 2**31, 2**32 - 1, 2**32, 2**40, 2**63, 2**64 - 1, 2**64, -1]
NAMES = ["P0", "P1", "A", "B", "", "@", "P@0", "é", "A@1"]
INSTANCES = [0, 1, 2, 2**62, 2**64 - 1, 2**64, -1]


def port_item(rng):
    draw = rng.random()
    if draw < 0.5:
        return rng.choice(NAMES)
    if draw < 0.9:
        return (rng.choice(NAMES), rng.choice(COUNTS))
    return rng.choice([None, 3, ("A",), ("A", 1, 2), ("A", 1.0), (b"A", 1), [["A"], 1]])


def port_list(rng, ports):
    """Mostly lists that fit the file (unique names, counts adding up), else anything."""
    if rng.random() < 0.5:
        names = [f"Q{i}" for i in range(ports)]
        items = [name if rng.random() < 0.5 else (name, 1) for name in names]
        if items and rng.random() < 0.5:
            i = rng.randrange(len(items))
            items[i] = rng.choice([items[0], (f"Q{i}", rng.choice(COUNTS)), rng.choice(NAMES)])
        return items
    return [port_item(rng) for _ in range(rng.randrange(5))]


def check_loaded(matrix, ports, file_ports):
    names = [item if isinstance(item, str) else item[0] for item in ports]
    modes = sum(1 if isinstance(item, str) else item[1] for item in ports) if ports else file_ports
    if len(set(names)) != len(names) or any(not isinstance(item, str) and item[1] == 0 for item in ports):
        raise AssertionError(f"load_snp accepted the port list {ports!r}")
    if len(matrix.elements) != modes * modes:
        raise AssertionError(f"load_snp with {ports!r} kept {len(matrix.elements)} of {modes * modes} elements")


def connection_half(rng, instances, names):
    return (rng.choice(instances + INSTANCES[:2]) if rng.random() < 0.9 else rng.choice(INSTANCES),
            rng.choice(names + ["Z"]), rng.choice(COUNTS))


def check_joined(result, s_dict, connections):
    """No port-mode that a connection joined comes back."""
    joined = set()
    for (ia, pa, _), (ib, pb, count) in connections:
        for instance, name in {half for key in s_dict for half in key}:
            port, _, mode = name.rpartition("@")
            if mode.isdigit() and str(int(mode)) == mode and int(mode) < count and (
                    (instance, port) in ((ia, pa), (ib, pb))):
                joined.add((instance, name))
    for key, values in result.items():
        if joined.intersection(key):
            raise AssertionError(f"_connect_s_matrices kept the joined port-mode of {key!r}")
        if values.dtype != np.complex128 or values.ndim != 1:
            raise AssertionError(f"_connect_s_matrices gave {values.dtype} values of shape {values.shape}")


def exercise(rng, path):
    """The drawn calls on one Touchstone input that `load_snp` reads."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        s, _ = veltrix.load_snp(path)
        for _ in range(3):
            ports = port_list(rng, s.shape[1])
            try:
                matrix = veltrix.SMatrix.load_snp(path, ports)
            except DOCUMENTED:
                continue
            check_loaded(matrix, ports, s.shape[1])
        if not 0 < s.shape[1] <= 8:
            return
        count = rng.randint(1, 3)
        names = [f"P{i}" for i in range(s.shape[1])]
        s_dict = {((k, f"{a}@0"), (k, f"{b}@0")): s[:, r, c]
                  for k in range(count) for c, a in enumerate(names) for r, b in enumerate(names)}
        connections = [(connection_half(rng, list(range(count)), names), connection_half(rng, list(range(count)), names))
                       for _ in range(rng.randrange(4))]
        num_instances = count if rng.random() < 0.8 else rng.choice(INSTANCES)
        try:
            result = extension._connect_s_matrices(s_dict, connections, num_instances)
        except DOCUMENTED:
            return
        check_joined(result, s_dict, connections)
