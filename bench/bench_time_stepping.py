"""The time-domain stepping loop on its three roads, for a cw_laser feeding an mzm driven by an
electrical input: 10^6 samples through a batched native series function, a per-sample native step
and a Python `step_single` doing the same physics. Target: the native series road at least 100x the
Python road.

The two native functions are compiled at run time with the system `cc` (laser_modulator.c beside
this file, built in a private temporary directory) and call the library's "cw_laser" and "mzm"
kernels, whose addresses and state arrays come from the `_native_step` tuples of steppers bound to
them. Before timing, the three roads are checked to give the same samples on a short run.
"""

import cmath
import ctypes
import math
import pathlib
import subprocess
import tempfile

import numpy as np
from veltrix import TimeSeries, TimeStepper

from timing import best_time

SAMPLES = 1_000_000
CHECK_SAMPLES = 2_000
TARGET = 100.0
TIME_STEP = 1e-12
SOURCE = pathlib.Path(__file__).resolve().parent / "laser_modulator.c"


def laser_arrays():
    """1 mW, 0.1 rad per sample of carrier offset, no noise, no sweep, no reflection."""
    state = np.zeros(13)
    state[0] = 1e-3
    state[2] = 0.1
    return state, np.zeros(2, complex)


def modulator_arrays():
    """A push-pull modulator biased at quadrature: V_pi of 2 V per arm pair, drive smoothing 0.3,
    a little loss (10^-0.05 per arm)."""
    state = np.zeros(14)
    state[0] = 1.0
    state[1] = 0.3
    state[2] = math.pi / 2
    state[3] = math.pi / 4
    state[6] = -0.05
    state[9] = state[10] = 0.5
    return state, None


def bit_pattern(samples, samples_per_bit=8, seed=7):
    bits = np.random.default_rng(seed).integers(0, 2, samples // samples_per_bit + 1)
    return np.repeat(2.0 * bits - 1.0, samples_per_bit)[:samples].astype(complex)


def drive(samples):
    return TimeSeries({"drive": bit_pattern(samples)}, TIME_STEP)


class Kernel(TimeStepper):
    """A stepper whose body is one library kernel."""


def kernel_stepper(kernel, keys, arrays):
    stepper = Kernel()
    state, cstate = arrays
    stepper.bind_native(kernel, keys, state=state, cstate=cstate)
    return stepper


def array_address(array):
    return None if array is None else array.ctypes.data


class ChainContext(ctypes.Structure):
    """The `chain` record of laser_modulator.c."""

    _fields_ = [("laser", ctypes.c_void_p), ("laser_state", ctypes.c_void_p), ("laser_cstate", ctypes.c_void_p),
                ("modulator", ctypes.c_void_p), ("modulator_state", ctypes.c_void_p),
                ("modulator_cstate", ctypes.c_void_p)]


class NativeChain(TimeStepper):
    """The laser and modulator as one stepper whose body is the compiled chain, bound by address
    (the per-sample road)."""

    def __init__(self, library):
        super().__init__()
        self.laser = kernel_stepper("cw_laser", ("L@0",), laser_arrays())
        self.modulator = kernel_stepper("mzm", ("A@0", "B@0", "V@0"), modulator_arrays())
        laser = self.laser._native_step
        modulator = self.modulator._native_step
        self._context = ChainContext(laser[0], array_address(laser[2]), array_address(laser[3]),
                                     modulator[0], array_address(modulator[2]), array_address(modulator[3]))
        context = ctypes.addressof(self._context)
        self.bind_native(function_address(library.chain_step), ("drive", "out"), context=context)
        self._series = (function_address(library.chain_series), context, None, None)

    def reset(self):
        super().reset()
        self.laser.reset()
        self.modulator.reset()


class NativeSeriesChain(NativeChain):
    """The same chain offering its batched function, which the stepping loop prefers."""

    @property
    def _native_series(self):
        return self._series


class PythonChain(TimeStepper):
    """The same laser and modulator written out in Python."""

    def __init__(self):
        super().__init__()
        self.keys = ("drive", "out")
        self.reset()

    def reset(self):
        super().reset()
        self.laser, _ = laser_arrays()
        self.modulator, _ = modulator_arrays()
        self.field = None
        self.phase = self.laser[8]
        self.smoothed = self.modulator[12]

    def emit(self):
        power = self.laser[0]
        field = math.sqrt(power) * complex(math.cos(self.phase), math.sin(self.phase)) if power > 0 else 0j
        self.phase += self.laser[2]
        return field

    def step_single(self, inputs, outputs, time_index, update_state, shutdown):
        if self.field is None:
            self.field = self.emit()
        m = self.modulator
        a = m[1]
        u = a * self.smoothed + (1 - a) * m[0] * inputs[0].real
        phi1 = ((m[5] * u + m[4]) * u + m[3]) * u + m[2]
        phi2 = ((m[5] * u + m[4]) * u + m[3]) * u
        p = min(10.0 ** ((m[8] * u + m[7]) * u + m[6]), 1.0)
        transmission = m[9] * p * cmath.exp(1j * phi1) + m[10] * p * cmath.exp(-1j * phi2)
        outputs[1] = transmission * self.field
        if update_state:
            self.field = self.emit()
            self.smoothed = u


SERIES_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                   ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


def function_address(function):
    return ctypes.cast(function, ctypes.c_void_p).value


def compile_library(directory):
    """The chain functions built with the system compiler into `directory` (private to this run)."""
    target = pathlib.Path(directory) / "laser_modulator.so"
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(target), str(SOURCE)], check=True)
    return ctypes.CDLL(str(target))


def received(stepper, series):
    stepper.reset()
    return stepper.step(series, show_progress=False)["out"]


def check_roads(steppers):
    series = drive(CHECK_SAMPLES)
    native_series, native_step, python = (received(stepper, series) for stepper in steppers)
    assert np.array_equal(native_series, native_step), "the two native roads differ"
    assert np.allclose(python, native_series, rtol=0, atol=1e-12), "the Python road differs"
    assert np.ptp(np.abs(native_series)) > 1e-3, "the drive does not modulate the light"


def kernels_alone(stepper):
    """The series function called straight on one block of every sample: the kernels' own cost,
    which bounds the native roads."""
    address, context, _, _ = stepper._native_series
    function = SERIES_FUNCTION(address)
    inputs = np.zeros((SAMPLES, 2), complex)
    inputs[:, 0] = bit_pattern(SAMPLES)
    outputs = np.empty_like(inputs)
    failed = ctypes.c_int64(0)

    def run():
        stepper.reset()
        assert function(inputs.ctypes.data, outputs.ctypes.data, SAMPLES, 0, 1, context, None, None,
                        ctypes.addressof(failed)) == 0
    return run


def stepping_rows(library):
    """(name, samples, seconds) of the kernels alone and the three roads, the Python road last."""
    steppers = (NativeSeriesChain(library), NativeChain(library), PythonChain())
    check_roads(steppers)
    yield "kernels alone (no stepping loop)", SAMPLES, best_time(kernels_alone(steppers[0]), 3)
    series = drive(SAMPLES)
    names = ("native series road", "per-sample native road", "Python road")
    for name, stepper, repeat in zip(names, steppers, (3, 3, 1)):
        yield name, SAMPLES, best_time(lambda: received(stepper, series), repeat)


def run_table():
    print(f"{'time stepping':<40} {'samples':>9} {'ms':>10} {'samples/s':>12} {'vs Python':>10} {'target':>8}",
          flush=True)
    with tempfile.TemporaryDirectory(prefix="veltrix-bench-") as directory:
        rows = list(stepping_rows(compile_library(directory)))
    python_rate = rows[-1][1] / rows[-1][2]
    kernel_ns = rows[0][2] / rows[0][1] * 1e9
    ok = True
    for name, samples, seconds in rows:
        rate = samples / seconds
        ratio = rate / python_rate
        target = f"{TARGET:.0f}x" if name == "native series road" else "-"
        passed = name != "native series road" or ratio >= TARGET
        ok = ok and passed
        line = f"{name:<40} {samples:>9} {seconds * 1e3:10.1f} {rate:12.3g} {ratio:9.1f}x {target:>8}"
        bound = f"  MISSED (bound by the kernels: {kernel_ns:.0f} of {seconds / samples * 1e9:.0f} ns per sample)"
        print(line + ("" if passed else bound), flush=True)
    return ok


def cases():
    return []
