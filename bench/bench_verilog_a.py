"""Verilog-A export beside scikit-rf's SPICE export: one 8-port pole-residue model of 200 poles
(100 conjugate pairs) written by `TimeStepper.write_verilog_a` and by scikit-rf's
`VectorFitting.write_spice_subcircuit_s` of the same poles and residues.

Our side is timed from the set-up stepper to the written file (option checks, port list, the
emission of every pole state through `_VerilogABuilder.pole_residue`, the module text and the file
replacement); scikit-rf's from the fitted object to its written netlist. scikit-rf works in the
exp(+j w t) convention and we in exp(-i w t), so our model holds the conjugated poles and residues.

Target: under 50 ms for our export; scikit-rf's time is shown for information.
"""

import pathlib
import tempfile
import warnings

import numpy as np
import skrf
from skrf.vectorFitting import VectorFitting

from veltrix import Component, PoleResidueMatrix, basic_technology, extension

from timing import best_time

TARGET_MS = 50.0
PORTS = 8
PAIRS = 100
REPEAT = 5


def _model(rng):
    w = 2 * np.pi * np.linspace(1e9, 100e9, PAIRS)
    poles = -0.01 * w + 1j * w
    residues = (rng.normal(size=(PORTS * PORTS, PAIRS)) + 1j * rng.normal(size=(PORTS * PORTS, PAIRS))) * 1e8
    constants = rng.normal(size=PORTS * PORTS) * 0.1
    return poles, residues, constants


def _names():
    return [f"P{i}@0" for i in range(PORTS)]


def _pole_residue_matrix(poles, residues, constants):
    # Both members of every pair, in our time convention; the feed-through is the last entry.
    ours = np.concatenate([np.conj(poles), poles])
    names = _names()
    elements = {}
    for i in range(PORTS):
        for j in range(PORTS):
            r = residues[i * PORTS + j]
            elements[(names[j], names[i])] = list(np.concatenate([np.conj(r), r])) + [constants[i * PORTS + j]]
    return PoleResidueMatrix(list(ours), elements)


class _Fitted(extension.TimeStepper):
    """Exports its pole-residue matrix between all of its ports."""

    def __init__(self, matrix=None):
        super().__init__()
        self.keys = tuple(_names())
        self.matrix = matrix

    def _emit_verilog_a(self, builder, inputs, carrier):
        return builder.pole_residue(inputs, list(self.keys), self.matrix, [True] * PORTS, "fit")


def _scikit_rf(poles, residues, constants):
    frequencies = skrf.Frequency.from_f(np.linspace(1e9, 100e9, 10), unit="Hz")
    network = skrf.Network(frequency=frequencies, s=np.zeros((10, PORTS, PORTS), dtype=complex), z0=50)
    fitting = VectorFitting(network)
    fitting.poles = poles
    fitting.residues = residues
    fitting.constant_coeff = constants
    fitting.proportional_coeff = np.zeros(PORTS * PORTS)
    return fitting


def run_table():
    rng = np.random.default_rng(2026)
    poles, residues, constants = _model(rng)
    stepper = _Fitted(_pole_residue_matrix(poles, residues, constants))
    stepper.setup(Component("device", basic_technology()), 1e-12, show_progress=False)
    fitting = _scikit_rf(poles, residues, constants)
    with tempfile.TemporaryDirectory() as folder:
        ours_path = pathlib.Path(folder) / "fitted.va"
        spice_path = pathlib.Path(folder) / "fitted.sp"
        ours = best_time(lambda: stepper.write_verilog_a(ours_path), REPEAT)
        if "analog begin" not in ours_path.read_text(encoding="ascii"):
            raise AssertionError("write_verilog_a wrote no module")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            reference = best_time(lambda: fitting.write_spice_subcircuit_s(str(spice_path)), REPEAT)
        if not spice_path.stat().st_size:
            raise AssertionError("scikit-rf wrote no netlist")
    passed = ours * 1e3 < TARGET_MS
    print(f"{'operation':<40} {'size':>16} {'veltrix ms':>10} {'scikit-rf ms':>22} {'target':>8}", flush=True)
    size = f"{PORTS} ports x {2 * PAIRS}"
    ratio = f"{reference * 1e3:10.2f} ({reference / ours:7.2f}x)"
    line = (f"{'write_verilog_a / write_spice_subcircuit_s':<40} {size:>16} {ours * 1e3:10.2f} {ratio:>22} "
            f"{TARGET_MS:>5.0f} ms")
    print(line + ("" if passed else "  MISSED"), flush=True)
    return passed


def cases():
    return []
