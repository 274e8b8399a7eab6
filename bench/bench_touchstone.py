"""Touchstone files beside scikit-rf's `Network` I/O: reading (`load_snp` against `skrf.Network(path)`)
files of 2 to 64 ports, both the version 1 files scikit-rf writes and the version 2 files we write, and
writing (`SMatrix.write_snp` against `Network.write_touchstone`), in MB/s of the file.

Every network has random non-reciprocal S parameters. A check before timing makes sure both tools read
the same values from a file. Speeds are in MB/s of each tool's own file (scikit-rf writes version 1
files, with its default full-precision numbers). The write rows have no target; they show the speed
beside the peer.

Target: reading at least 3x scikit-rf's speed.
"""

import os
import tempfile

import numpy as np
import skrf
import veltrix

from timing import best_time

READ_TARGET = 3.0
SIZES = [(2, 20_000), (4, 5_000), (16, 500), (64, 40)]


def network(ports, count, seed=0):
    rng = np.random.default_rng(seed)
    s = 0.4 * (rng.normal(size=(count, ports, ports)) + 1j * rng.normal(size=(count, ports, ports)))
    f = np.linspace(1e9, 1e11, count)
    return skrf.Network(frequency=skrf.Frequency.from_f(f, unit="Hz"), s=s, z0=50, name=f"bench{ports}")


def smatrix(net):
    """The same network as an S matrix over ports P0 ... PN-1 (port-mode names sort as the file's order
    only up to 10 ports; the values then sit at other positions, which costs the writer nothing)."""
    names = [f"P{i}@0" for i in range(net.nports)]
    elements = {(names[c], names[r]): net.s[:, r, c] for r in range(net.nports) for c in range(net.nports)}
    return veltrix.SMatrix(net.f, elements)


def check_same(path):
    s, f = veltrix.load_snp(path)
    theirs = skrf.Network(path)
    assert np.array_equal(f, theirs.f), path
    assert np.allclose(s, theirs.s, rtol=1e-15, atol=0), path


def _row(name, size, ours_mb, theirs_mb, ours, theirs, target):
    """Speeds in MB/s of each tool's own file; `speed` is ours over theirs."""
    ratio = (ours_mb / ours) / (theirs_mb / theirs)
    passed = target is None or ratio >= target
    shown = f"{target:6.1f}x" if target is not None else f"{'-':>7}"
    line = (f"{name:<34} {size:>14} {ours * 1e3:10.1f} {theirs * 1e3:12.1f} {ours_mb / ours:9.1f} "
            f"{theirs_mb / theirs:9.1f} {ratio:7.2f}x {shown}")
    print(line + ("" if passed else "  MISSED"), flush=True)
    return passed


def run_table():
    print(f"{'Touchstone files':<34} {'size':>14} {'veltrix ms':>10} {'scikit-rf ms':>12} {'our MB/s':>9} "
          f"{'skrf MB/s':>9} {'speed':>8} {'target':>7}", flush=True)
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        for ports, count in SIZES:
            net = network(ports, count)
            matrix = smatrix(net)
            size = f"{ports} x {count:,}"
            net.write_touchstone(os.path.join(folder, "theirs"), form="ri")
            theirs_path = os.path.join(folder, f"theirs.s{ports}p")
            ours_path = os.path.join(folder, f"ours.s{ports}p")
            matrix.write_snp(ours_path)
            for label, path in (("read version 1 (skrf's file)", theirs_path), ("read version 2 (our file)", ours_path)):
                check_same(path)
                megabytes = os.path.getsize(path) / 1e6
                ours = best_time(lambda: veltrix.load_snp(path), 3)
                theirs = best_time(lambda: skrf.Network(path), 3)
                ok = _row(label, size, megabytes, megabytes, ours, theirs, READ_TARGET) and ok
            ours = best_time(lambda: matrix.write_snp(ours_path), 3)
            theirs = best_time(lambda: net.write_touchstone(os.path.join(folder, "theirs"), form="ri"), 3)
            _row("write (ours 2.0, skrf's 1.0)", size, os.path.getsize(ours_path) / 1e6,
                 os.path.getsize(theirs_path) / 1e6, ours, theirs, None)
    return ok


def cases():
    return []
