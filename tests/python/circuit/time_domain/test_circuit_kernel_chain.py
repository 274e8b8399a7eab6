"""A transmitter, a link and a receiver of library kernels stepped through `_CircuitKernel` give the
samples of the same devices stepped one by one in flow order, whether the instances run natively,
one of them in Python, or the whole circuit through the stepping loop's native road."""

import numpy as np
import pytest

from veltrix import TimeSeries, TimeStepper, extension

SAMPLES = 300


class Kernel(TimeStepper):
    """A device whose body is one library kernel."""

    def __init__(self, kernel, size, state, cstate):
        super().__init__()
        self.size = size
        self.bind_native(kernel, [f"P{port}@0" for port in range(size)], state=state, cstate=cstate)


class PythonKernel(Kernel):
    """The same device reached through a Python `step_single`, so the circuit calls it on the
    Python road."""

    def step_single(self, inputs, outputs, time_index, update_state, shutdown):
        TimeStepper.step_single(self, inputs, outputs, time_index, update_state, shutdown)


def generator(seed):
    return np.array([seed, 0], np.uint64).view(float)


def laser():
    """1 mW with a little intensity and phase noise, 0.1 rad per sample of carrier offset."""
    state = np.zeros(13)
    state[0], state[1], state[2], state[7] = 1e-3, 1e-5, 0.1, 1e-3
    state[11:13] = generator(11)
    return "cw_laser", 1, state, np.zeros(2, complex)


def modulator():
    """A push-pull modulator at quadrature: ports A, B and the drive."""
    state = np.zeros(14)
    state[0], state[1], state[2], state[3], state[6] = 1.0, 0.3, np.pi / 2, np.pi / 4, -0.05
    state[9] = state[10] = 0.5
    return "mzm", 3, state, None


def waveguide():
    """Two sections of a single-mode guide with a little loss, a Kerr phase of 1 rad/W and a slow
    thermal phase of 200 rad/W reached at 5% a sample."""
    sections = 2
    state = np.zeros(12 + 4 * sections)
    state[0], state[1], state[2], state[3], state[4] = 0.999, 1.0, 0.3, 1e-3, 0.05
    state[6], state[7] = sections, 1
    state[12:12 + sections] = -1  # no dispersion filter
    kerr = [2, 1, 0.0, 1e-2, 0.0, 1e-2, 0.0, 0.0]  # extrapolated lines of power
    thermal = [2, 1, 0.0, 1e-2, 0.0, 2.0, 0.0, 0.0]
    flat = [1, 0, 0.0, 0.0, 0.0]
    return ("analytic_waveguide", 2, np.concatenate([state, kerr, thermal, flat, flat]),
            np.zeros(2 * sections, complex))


def ring():
    """An all-pass ring of 16 samples round trip, 0.9 self-coupling; its second coupler lets the
    cavity through untouched."""
    length = 16
    state = np.zeros(39)
    state[5], state[8], state[9] = length, 0.05, 1e-3
    cstate = np.zeros(4 + 2 * length, complex)
    cstate[:4] = 1j * np.sqrt(1 - 0.81), 0.9, 0, 1
    return "ring", 2, state, cstate


def photodiode():
    """1 A/W into 1 kOhm with a first-order bandwidth, shot and thermal noise."""
    state = np.zeros(26)
    state[0], state[1], state[2], state[6], state[7] = 1.0, 1.0, 1e3, 1e-9, 1e-24
    state[8], state[9], state[10], state[11], state[12] = 0.1, 1e-11, 1.602e-19, 1, 0.5
    state[24:26] = generator(5)
    return "photodiode", 2, state, np.zeros(1, complex)


DEVICES = (laser, modulator, waveguide, ring, photodiode)
LINKS = [(0, 0, 1, 0), (1, 1, 2, 0), (2, 1, 3, 0), (3, 1, 4, 0)]  # laser -> A of the modulator -> ... -> photodiode
DRIVE, RECEIVED = 0, 1
EXTERNALS = [(DRIVE, 1, 2), (RECEIVED, 4, 1)]


def devices(python_at=None):
    return [(PythonKernel if index == python_at else Kernel)(*device()) for index, device in enumerate(DEVICES)]


def drive():
    bits = np.random.default_rng(3).integers(0, 2, SAMPLES // 10 + 1)
    return np.repeat(2.0 * bits - 1.0, 10)[:SAMPLES].astype(complex)


def kernel_of(steppers, **options):
    instances = [(stepper.step_single, None if isinstance(stepper, PythonKernel) else stepper._native_step,
                  stepper.size, None) for stepper in steppers]
    return extension._CircuitKernel(instances, [], LINKS, EXTERNALS, [], 2, 1e-12, 1e-9, 1, **options)


def one_by_one(steppers, signal):
    """The circuit in a plain loop: every device in flow order, each fed by the one before."""
    received = np.zeros(len(signal), complex)
    for time_index, value in enumerate(signal):
        last = time_index == len(signal) - 1
        light = np.zeros(1, complex)
        for stepper, feed in zip(steppers, (None, 0, 1, 1, 1)):
            inputs = np.zeros(stepper.size, complex)
            if feed is not None:
                inputs[0] = light[feed]
            if stepper is steppers[1]:
                inputs[2] = value
            outputs = np.zeros(stepper.size, complex)
            stepper.step_single(inputs, outputs, time_index, True, last)
            light = outputs
        received[time_index] = light[1]
    return received


def through_kernel(kernel, signal):
    received = np.zeros(len(signal), complex)
    inputs = np.zeros(2, complex)
    outputs = np.zeros(2, complex)
    for time_index, value in enumerate(signal):
        inputs[DRIVE] = value
        kernel.step(inputs, outputs, time_index, True, time_index == len(signal) - 1)
        received[time_index] = outputs[RECEIVED]
        assert outputs[DRIVE] == 0
    return received


@pytest.fixture(scope="module")
def expected():
    return one_by_one(devices(), drive())


def test_the_reference_is_a_modulated_noisy_signal(expected):
    # Guards the comparisons below against a circuit that passes nothing through.
    levels = expected.real[50:]
    assert np.all(expected.imag == 0) and np.ptp(levels) > 0.2 * np.mean(np.abs(levels))
    assert len(set(levels.tolist())) == len(levels)  # the noise makes every sample distinct


@pytest.mark.parametrize("python_at", [None, 0, 1, 2, 3, 4])
@pytest.mark.parametrize("fuse", [True, False])
def test_circuit_kernel_steps_the_devices_in_flow_order(expected, python_at, fuse):
    steppers = devices(python_at)
    kernel = kernel_of(steppers, fuse=fuse)
    assert kernel.loops == [] and {entry[0] for entry in kernel.schedule} == set(range(len(DEVICES)))
    assert (kernel._native_step is None) == (python_at is not None)
    np.testing.assert_array_equal(through_kernel(kernel, drive()), expected)
    # Resetting the devices and the kernel replays the same run, noise included.
    for stepper in steppers:
        stepper.reset()
    kernel.reset()
    np.testing.assert_array_equal(through_kernel(kernel, drive()), expected)


def test_the_whole_circuit_runs_on_the_stepping_loops_native_road(expected):
    steppers = devices()
    kernel = kernel_of(steppers)
    address, context, state, cstate = kernel._native_step
    assert state is None and cstate is None

    class Circuit(TimeStepper):
        pass

    circuit = Circuit()
    circuit.bind_native(address, ("drive", "received"), context=context)
    output = circuit.step(TimeSeries({"drive": drive()}, 1e-12), show_progress=False)
    np.testing.assert_array_equal(output["received"], expected)
    assert kernel.failure is None and kernel.evaluations >= 5 * SAMPLES
