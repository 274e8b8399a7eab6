"""Every one-byte change of a stored model with a time stepper loads or fails with the first error
met: no reader goes on past a failure with a Python error pending, which the next call into Python
turned into SystemError."""

import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Model, VxfStream
from veltrix.monte_carlo import RandomVariable

from storage_routes import classes_registered


class DamagedStepper(ext.TimeStepper):
    def __init__(self, delay=1, taps=(1.0,), label="taps"):
        super().__init__(delay=delay, taps=taps, label=label)
        self.keys = ("P0@0", "P1@0")


class DamagedHolder(Model):
    pass


@pytest.fixture(autouse=True)
def registered():
    with classes_registered(steppers=(DamagedStepper,), models=(DamagedHolder,)):
        yield


def stored_model():
    # The random variables are rebuilt by calling their class: Python code, run after the stepper.
    model = DamagedHolder(gain=2, name="north arm")
    model.random_variables = [RandomVariable("gain", value=2)]
    model.time_stepper = DamagedStepper(delay=3, taps=[0.5, 0.25j], label="west")
    model.time_stepper.properties.origin = 7
    model.properties.kind = "holder"
    return model


def outcome(load):
    """What loading gave: "loaded", or the exception's type and text."""
    try:
        load()
    except Exception as error:  # the scan collects every kind; SystemError among them is the fault
        # A codec error is a ValueError, but the bare sign of a text no reader refused as damage.
        clean = () if isinstance(error, UnicodeDecodeError) else CLEAN
        kind = next((c.__name__ for c in clean if isinstance(error, c)), type(error).__name__)
        return kind, str(error)
    return "loaded"


def scan(data, path, positions):
    """The outcome of one-byte changes at `positions` of the file's `data`, by position and new
    byte, through both loaders of vxf files."""
    def through_stream():
        stream = VxfStream(str(path), set_config=False)
        try:
            return stream.data()
        finally:
            stream.close()

    outcomes = {}
    for position in positions:
        for mask in (0x01, 0x40, 0x80, 0xFF):
            damaged = bytearray(data)
            damaged[position] ^= mask
            path.write_bytes(bytes(damaged))
            for load in (lambda: veltrix.load_full_vxf(path, set_config=False), through_stream):
                outcomes.setdefault(outcome(load), []).append((position, damaged[position]))
    return outcomes


# What a damaged payload may raise: the file's own errors (text the damage made invalid UTF-8 among
# them, also the default technology's, stored with the model once a test has made one), and the
# class constructors' refusals of arguments the damage made (a keyword renamed, a value of another
# type).
CLEAN = (RuntimeError, TypeError, ValueError)
CLEAN_NAMES = {clean.__name__ for clean in CLEAN}


@pytest.fixture
def stored(tmp_path):
    path = tmp_path / "model.vxf"
    veltrix.write_vxf(path, stored_model())
    return path, path.read_bytes()


def test_every_one_byte_change_loads_or_fails_cleanly(stored):
    path, data = stored
    outcomes = scan(data, path, range(len(data)))
    kinds = {result if result == "loaded" else result[0] for result in outcomes}
    assert kinds <= CLEAN_NAMES | {"loaded"}, {kind: places[:4] for kind, places in outcomes.items() if kind[0] not in CLEAN_NAMES}
    assert "loaded" in kinds and "RuntimeError" in kinds


def test_a_model_is_not_read_past_a_stepper_that_failed(stored):
    # The stepper fails on every load. The model's payload, damaged, was read all the same: a text
    # made undecodable met the stepper's pending error (SystemError), and so did a model rebuilt
    # without its parameters.
    path, data = stored
    del ext._time_stepper_registry["DamagedStepper"]
    assert data.count(b"DamagedHolder") == 1 and data.count(b"north arm") == 1
    payload = range(data.index(b"DamagedHolder"), data.index(b"north arm") + len(b"north arm"))
    assert b"__init__" in data[payload.start:payload.stop]
    outcomes = scan(data, path, payload)
    assert [(kind, message) for kind, message in outcomes] == [
        ("RuntimeError", "TimeStepper class 'DamagedStepper' not found in register: use the "
                         "'register_time_stepper_class' function to register the class before loading a vxf file.")]
