"""Joining instance S matrices (`_connect_s_matrices`) beside scikit-rf's `connect` and `innerconnect`:
chains of 100 and 1,000 instances at 1,000 frequencies, of two-ports (one joined port per step) and
of four-port couplers (two joined ports per step), and such a chain closed into a ring on one lane.

Every instance is a lossy waveguide-like block: strong transmission with a frequency-dependent phase
and weak random reflections and cross-coupling, so the cascaded values stay of order one and the two
tools can be compared. A check before timing makes sure both give the same elements between the free
ports. The veltrix time includes copying the elements in and the result dict out; the instances' data
are built beforehand for both tools.

Each workload is timed on the kernel's default thread count and on one thread, one row each with its
thread count. Target: at most 0.1x scikit-rf's time on the default count, at most 0.5x on one thread.
The call reads the instances' arrays where they are (complex128, contiguous) and copies only what it
returns; the elimination runs over blocks of frequencies on the kernel's threads.
"""

import numpy as np
import skrf
from veltrix import extension

from timing import best_time, default_then_single_thread, _ms

FREQUENCIES = 1000
TARGET = 0.1
ONE_THREAD_TARGET = 0.5


def block(rng, names, f):
    """Dense S values (frequency, output, input) of one instance: the pairs (names[2i], names[2i+1])
    pass through, everything else couples weakly."""
    n = len(names)
    phase = np.exp(1j * 2 * np.pi * f / f[0] * rng.uniform(0.5, 1.5))
    s = 0.02 * (rng.uniform(-1, 1, (len(f), n, n)) + 1j * rng.uniform(-1, 1, (len(f), n, n)))
    half = n // 2
    for i in range(half):
        s[:, half + i, i] += 0.95 * phase
        s[:, i, half + i] += 0.95 * phase
    return s


class Workload:
    """Instances of one kind, each as s_dict entries and as a scikit-rf network."""

    def __init__(self, count, ports, seed=0):
        rng = np.random.default_rng(seed)
        f = np.linspace(190e12, 200e12, FREQUENCIES)
        frequency = skrf.Frequency.from_f(f, unit="Hz")
        self.count = count
        self.left = [f"L{i}" for i in range(ports // 2)]
        self.right = [f"R{i}" for i in range(ports // 2)]
        names = [f"{p}@0" for p in self.left + self.right]
        self.s_dict, self.networks = {}, []
        for index in range(count):
            s = block(rng, names, f)
            for i, a in enumerate(names):
                for j, b in enumerate(names):
                    self.s_dict[((index, a), (index, b))] = np.ascontiguousarray(s[:, j, i])
            self.networks.append(skrf.Network(frequency=frequency, s=s))
        self.connections = [((i, r, 1), (i + 1, l, 1)) for i in range(count - 1)
                            for r, l in zip(self.right, self.left)]

    def ours(self):
        return extension._connect_s_matrices(self.s_dict, self.connections, self.count)

    def reference(self):
        """Network ports stay ordered left lanes of the first instance, then right lanes of the last."""
        lanes = len(self.left)
        network = self.networks[0]
        for other in self.networks[1:]:
            network = skrf.network.connect(network, lanes, other, 0, num=lanes)
        return network

    def free_ports(self):
        return [(0, f"{p}@0") for p in self.left] + [(self.count - 1, f"{p}@0") for p in self.right]

    def check(self):
        result = self.ours()
        network = self.reference()
        names = self.free_ports()
        assert len(result) == len(names) ** 2
        for i, a in enumerate(names):
            for j, b in enumerate(names):
                expected = network.s[:, j, i]
                assert np.allclose(result[(a, b)], expected, rtol=1e-9, atol=1e-12), (a, b)


class Ring(Workload):
    """A ring of four-port couplers: each instance's right side joined to the next one's left side,
    and a loop closing the ring on lane 0 only, so that two ports stay free."""

    def __init__(self, count, seed=0):
        super().__init__(count, 4, seed=seed)
        self.connections.append(((count - 1, "R0", 1), (0, "L0", 1)))

    def reference(self):
        network = self.networks[0]
        for other in self.networks[1:]:
            network = skrf.network.connect(network, 2, other, 0, num=2)
        # Ports: L0, L1 (first instance), R0, R1 (last instance); close R0 onto L0.
        return skrf.network.innerconnect(network, 0, 2)

    def free_ports(self):
        return [(0, "L1@0"), (self.count - 1, "R1@0")]


ROWS = [
    ("chain of 2-ports", lambda: Workload(100, 2)),
    ("chain of 2-ports", lambda: Workload(1000, 2)),
    ("chain of 4-port couplers", lambda: Workload(100, 4)),
    ("chain of 4-port couplers", lambda: Workload(1000, 4)),
    ("ring of 4-port couplers", lambda: Ring(100)),
    ("ring of 4-port couplers", lambda: Ring(1000)),
]


def run_table():
    ok = True
    print(f"{'operation':<34} {'size':>16} {'threads':>7} {'veltrix ms':>10} {'scikit-rf ms':>20} {'target':>10}",
          flush=True)
    for name, make in ROWS:
        workload = make()
        workload.check()
        theirs = best_time(workload.reference, 3 if workload.count <= 100 else 1)
        for threads, target in default_then_single_thread(TARGET, ONE_THREAD_TARGET):
            ours = best_time(workload.ours, 3)
            passed = ours <= target * theirs
            ok = ok and passed
            size = f"{workload.count} x {FREQUENCIES}"
            line = (f"{name:<34} {size:>16} {threads:>7} {_ms(ours)} {_ms(theirs)} ({theirs / ours:6.2f}x) "
                    f"{'<= ' + str(target) + 'x':>10}")
            print(line + ("" if passed else "  MISSED"), flush=True)
    return ok


def cases():
    return []
