"""The time-domain stepping loop on its three roads, for a cw_laser feeding an mzm driven by an
electrical input: 10^6 samples through a batched native series function, a per-sample native step
and a Python `step_single` doing the same physics. Target: the native series road at least 100x the
Python road.

Then circuit kernels (`_CircuitKernel`) of library kernels on the stepping loop's native road: a
feed-forward chain of a laser and waveguide sections (100 and 1,000 instances, fused and not), and a
ring closed by a zero-delay loop, solved by the linear solver (affine members with their direct
terms) and by Newton's method (a Kerr waveguide without a direct term). These rows only report
samples per second; they have no target.

Last, one `step_single` call of a stepper bound to "filter" with a cutoff table of 10^6 points against
one with 10 points: a call checks and copies only the structure the kernel indexes through, not the
table it reads in place. Target: the large table at most 2x the small one.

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
from veltrix import TimeSeries, TimeStepper, extension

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
        # Plain floats: NumPy scalars would slow the Python road for no reason of its own.
        self.laser = laser_arrays()[0].tolist()
        self.modulator = modulator_arrays()[0].tolist()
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
        u = a * self.smoothed + (1 - a) * m[0] * float(inputs[0].real)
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


def waveguide_arrays(kerr=0.0):
    """One section of single-mode guide: 0.3 rad and a little loss; `kerr` rad/W of nonlinear phase."""
    state = np.zeros(16)
    state[0], state[1], state[2], state[3], state[6], state[7], state[12] = 0.999, 1.0, 0.3, 1e-3, 1, 1, -1
    kerr_table = [2, 1, 0.0, 1e-2, 0.0, 1e-2 * kerr, 0.0, 0.0] if kerr else [1, 0, 0.0, 0.0, 0.0]
    flat = [1, 0, 0.0, 0.0, 0.0]
    return np.concatenate([state, kerr_table, flat, flat, flat]), np.zeros(2, complex)


def waveguide_direct():
    transmission = 0.999 * np.exp(1j * (0.3 + 1e-3j))
    return np.array([[0, transmission], [transmission, 0]])


def coupler_arrays(through=0.9):
    """A lossless 2 x 2 coupler as one Jones tap: light at A (x, y) leaves at B and back."""
    cross = 1j * np.sqrt(1 - through ** 2)
    cstate = np.zeros(8, complex)
    cstate[:4] = through, cross, cross, through
    return np.array([1.0, 0.0]), cstate


def coupler_direct(through=0.9):
    cross = 1j * np.sqrt(1 - through ** 2)
    direct = np.zeros((4, 4), complex)
    direct[2, 0] = direct[3, 1] = direct[0, 2] = direct[1, 3] = through
    direct[2, 1] = direct[3, 0] = direct[0, 3] = direct[1, 2] = cross
    return direct


def instance(kernel, size, arrays, devices):
    stepper = kernel_stepper(kernel, tuple(f"P{port}@0" for port in range(size)), arrays)
    devices.append(stepper)
    return stepper.step_single, stepper._native_step, size, None


def chain_kernel(count, fuse):
    """A laser feeding count - 1 waveguide sections in a row; key 0 receives the last one."""
    devices = []
    instances = [instance("cw_laser", 1, laser_arrays(), devices)]
    instances += [instance("analytic_waveguide", 2, waveguide_arrays(), devices) for _ in range(count - 1)]
    links = [(0, 0, 1, 0)] + [(i, 1, i + 1, 0) for i in range(1, count - 1)]
    directs = [(i, waveguide_direct()) for i in range(1, count)]
    kernel = extension._CircuitKernel(instances, [], links, [(0, count - 1, 1)], [], 1, 1e-12, 1e-9, 1,
                                      directs=directs, fuse=fuse)
    return kernel, devices


def ring_kernel(newton):
    """A laser into a coupler whose B-side y port runs through a waveguide back into its A-side y
    port within the same sample; key 0 receives the B-side x port."""
    devices = []
    instances = [instance("cw_laser", 1, laser_arrays(), devices),
                 instance("polarization_mode_dispersion", 4, coupler_arrays(), devices),
                 instance("analytic_waveguide", 2, waveguide_arrays(kerr=50.0 if newton else 0.0), devices)]
    directs = [(1, coupler_direct())] + ([] if newton else [(2, waveguide_direct())])
    kernel = extension._CircuitKernel(instances, [], [(0, 0, 1, 0), (1, 3, 2, 0), (2, 1, 1, 1)], [(0, 1, 2)], [],
                                      1, 1e-12, 1e-9, 20, directs=directs)
    assert [solver for _, solver in kernel.loops] == ["newton" if newton else "linear"]
    return kernel, devices


class KernelCircuit(TimeStepper):
    """A circuit kernel bound as one native step (the kernel and its devices are kept alive here)."""

    def __init__(self, kernel, devices, keys):
        super().__init__()
        self.kernel, self.devices = kernel, devices
        address, context, _, _ = kernel._native_step
        self.bind_native(address, keys, context=context)


def circuit_rows():
    """(name, samples, seconds) of the circuit kernels on the native road."""
    made = [(f"circuit chain of {count}, fuse={fuse}", *chain_kernel(count, fuse), 2_000_000 // count)
            for count in (100, 1000) for fuse in (True, False)]
    made += [(f"ring with a zero-delay loop, {solver}", *ring_kernel(solver == "newton"), 100_000)
             for solver in ("linear", "newton")]
    for name, kernel, devices, samples in made:
        circuit = KernelCircuit(kernel, devices, ("out",))
        check = circuit.step(steps=100, time_step=TIME_STEP, show_progress=False)["out"]
        assert np.all(np.isfinite(check)) and np.abs(check[-1]) > 0 and kernel.failure is None
        assert kernel.unconverged is None and kernel.inconsistent is None
        yield name, samples, best_time(lambda: circuit.step(steps=samples, time_step=TIME_STEP,
                                                            show_progress=False), 3)


SINGLE_CALLS = 20_000
TABLE_TARGET = 2.0


def filter_table_stepper(points):
    """"filter" in mode 0 (a low pass whose cutoff is looked up in a table of `points` points)."""
    state = np.zeros(10 + 2 * points)
    state[1], state[2], state[3], state[5] = 1.0, 1.0, TIME_STEP, points
    state[10:10 + points] = np.linspace(0.0, 1.0, points)
    state[10 + points:] = np.linspace(1e9, 2e9, points)
    return kernel_stepper("filter", ("in", "out", "tuning"), (state, None))


def single_call_rows():
    """(name, calls, seconds) of `step_single` with a small and a large "filter" table."""
    inputs = np.array([1.0, 0.0, 0.5], complex)
    outputs = np.zeros(3, complex)
    for points in (10, 1_000_000):
        step_single = filter_table_stepper(points).step_single

        def calls():
            for n in range(SINGLE_CALLS):
                step_single(inputs, outputs, n, True, False)
        yield f"step_single, filter table of {points}", SINGLE_CALLS, best_time(calls, 3)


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
    for name, samples, seconds in circuit_rows():
        print(f"{name:<40} {samples:>9} {seconds * 1e3:10.1f} {samples / seconds:12.3g} {'-':>10} "
              f"{'none':>8}", flush=True)
    print(f"{'per call':<40} {'calls':>9} {'ms':>10} {'us/call':>12} {'vs small':>10} {'target':>8}", flush=True)
    small = None
    for name, calls, seconds in single_call_rows():
        small = seconds if small is None else small
        ratio = seconds / small
        passed = ratio <= TABLE_TARGET
        ok = ok and passed
        target = "-" if seconds is small else f"<={TABLE_TARGET:.0f}x"
        print(f"{name:<40} {calls:>9} {seconds * 1e3:10.1f} {seconds / calls * 1e6:12.2f} {ratio:9.2f}x "
              f"{target:>8}" + ("" if passed else "  MISSED"), flush=True)
    return ok


def cases():
    return []
