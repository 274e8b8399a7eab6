"""Network-matrix conversions beside scikit-rf: Z to S and S to Z (against `skrf.network.z2s` and
`s2z`), and the S matrix of a lumped network from its MNA matrix (against `skrf.network.y2s` of
the same nodal admittance matrix), for 2 to 64 ports and 10^3 to 10^5 frequencies.

Our side is timed from a built matrix object to the returned matrix object (the conversion and the
making of the result), scikit-rf's from a (frequencies, ports, ports) array to an array, both with
one BLAS thread. Inputs are random passive networks, the same numbers for both tools; a check
before timing makes sure both give the same matrix. The largest port count is run at the smaller
frequency counts only: one 64-port matrix over 10^5 frequencies is 6.5 GB of complex values.

Our side is timed on the kernel's default thread count and on one thread (frequencies are spread
over the threads), one row each with its thread count. Target: at most 0.1x scikit-rf's time on the
default count, at most 0.5x on one thread (ratio shown as scikit-rf's time over ours).
"""

import numpy as np
import skrf

from veltrix import SMatrix, ZMatrix, extension, s_to_z_matrix, z_to_s_matrix

from timing import best_time, default_then_single_thread

TARGET = 0.1
ONE_THREAD_TARGET = 0.5
Z0 = 50.0
SIZES = [(2, 1_000), (2, 100_000), (8, 10_000), (16, 10_000), (64, 1_000)]
REPEAT = 3


def _random_passive_z(rng, ports, frequencies):
    shape = (frequencies, ports, ports)
    a = rng.normal(size=shape) + 1j * rng.normal(size=shape)
    b = rng.normal(size=shape)
    return 20.0 * (a @ np.conj(np.swapaxes(a, 1, 2)) + 0.5 * np.eye(ports) + 1j * (b + np.swapaxes(b, 1, 2)))


def _names(ports):
    return [f"P{i}" for i in range(ports)]


def _z_matrix(kind, frequencies, z):
    names = _names(z.shape[1])
    return kind(frequencies, {(a, b): z[:, i, j] for i, a in enumerate(names) for j, b in enumerate(names)})


def _s_matrix(frequencies, s):
    # Element (input p, output q) is row q, column p.
    names = _names(s.shape[1])
    return SMatrix(frequencies, {(f"{p}@0", f"{q}@0"): s[:, j, i] for j, q in enumerate(names)
                                 for i, p in enumerate(names)})


def _dense_s(s, ports):
    names = _names(ports)
    return np.stack([np.stack([s[f"{p}@0", f"{q}@0"] for p in names], axis=-1) for q in names], axis=-2)


def _dense_terminal(m, ports):
    names = _names(ports)
    return np.stack([np.stack([m[a, b] for b in names], axis=-1) for a in names], axis=-2)


def _assert_close(ours, reference, what):
    error = np.max(np.linalg.norm(ours - reference, axis=(1, 2)) / np.linalg.norm(reference, axis=(1, 2)))
    if not error < 1e-9:
        raise AssertionError(f"{what}: results differ from scikit-rf's (relative error {error:.3g})")


class _Row:
    def __init__(self, operation, ports, frequencies, ours, skrf_time, note="", threads=None, target=TARGET):
        self.operation = operation
        self.size = f"{ports} x {frequencies:.0e}".replace("e+0", "e")
        self.ours = ours
        self.skrf = skrf_time
        self.note = note
        self.threads = threads
        self.target = target

    def passed(self):
        return self.ours is not None and self.skrf is not None and self.ours <= self.target * self.skrf


def _ms(seconds):
    return f"{seconds * 1e3:10.2f}"


def _timed_rows(operation, ports, count, ours, theirs):
    """One row on the default thread count and one on a single thread, against one scikit-rf time."""
    skrf_time = best_time(theirs, REPEAT)
    for threads, target in default_then_single_thread(TARGET, ONE_THREAD_TARGET):
        yield _Row(operation, ports, count, best_time(ours, REPEAT), skrf_time, threads=threads, target=target)


def _rows():
    rng = np.random.default_rng(2024)
    have_mna_to_s = hasattr(extension, "_mna_to_s") and hasattr(extension, "MNAMatrix")
    for ports, count in SIZES:
        frequencies = np.linspace(1e9, 100e9, count)
        z = _random_passive_z(rng, ports, count)
        y = np.linalg.inv(z)
        s = skrf.network.z2s(z, Z0)
        z_object = _z_matrix(ZMatrix, frequencies, z)
        s_object = _s_matrix(frequencies, s)

        _assert_close(_dense_s(z_to_s_matrix(z_object, Z0), ports), s, "z_to_s_matrix")
        yield from _timed_rows("z_to_s_matrix / z2s", ports, count, lambda: z_to_s_matrix(z_object, Z0),
                               lambda: skrf.network.z2s(z, Z0))

        _assert_close(_dense_terminal(s_to_z_matrix(s_object, Z0), ports), skrf.network.s2z(s, Z0), "s_to_z_matrix")
        yield from _timed_rows("s_to_z_matrix / s2z", ports, count, lambda: s_to_z_matrix(s_object, Z0),
                               lambda: skrf.network.s2z(s, Z0))

        if not have_mna_to_s:
            yield _Row("lumped S (_mna_to_s) / y2s", ports, count, None, None, "not in this build")
            continue
        # A network of nodes only: its MNA matrix is its nodal admittance matrix, each port a node
        # against ground.
        mna = _z_matrix(extension.MNAMatrix, frequencies, y)
        port_map = {name: (name, Z0) for name in _names(ports)}
        _assert_close(_dense_s(extension._mna_to_s(mna, port_map), ports), skrf.network.y2s(y, Z0), "_mna_to_s")
        yield from _timed_rows("lumped S (_mna_to_s) / y2s", ports, count,
                               lambda: extension._mna_to_s(mna, port_map), lambda: skrf.network.y2s(y, Z0))


def run_table():
    ok = True
    print(f"{'operation':<30} {'ports x freqs':>14} {'threads':>7} {'veltrix ms':>10} {'scikit-rf ms':>22} "
          f"{'target':>8}", flush=True)
    for row in _rows():
        if row.ours is None:
            print(f"{row.operation:<30} {row.size:>14} {'-':>7} {'-':>10} {'-':>22} {TARGET:>7.1f}x  ({row.note})",
                  flush=True)
            continue
        passed = row.passed()
        ok = ok and passed
        reference = f"{_ms(row.skrf)} ({row.skrf / row.ours:7.2f}x)"
        line = (f"{row.operation:<30} {row.size:>14} {row.threads:>7} {_ms(row.ours)} {reference:>22} "
                f"{row.target:>7.1f}x")
        print(line + ("" if passed else "  MISSED"), flush=True)
    return ok


def cases():
    return []
