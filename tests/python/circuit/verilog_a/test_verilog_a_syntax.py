"""Written modules read by real Verilog-A front ends: every builder operation and a fitted model,
with both port kinds of the travelling-wave convention, must compile in OpenVAF's compiler front end
(PyPI's `openvaf-py`, the target of the "openvaf" backend) and parse in admsXml (Debian's `adms`, a
Verilog-AMS front end; skipped where it is not installed). The packed optical convention is written
for Spectre, with vector ports and optical nature attributes that neither of them knows, so it is
not checked here.

admsXml serves compact device models and lacks the delay operator `absdelay(expr, delay)` of
Verilog-A: the checked copy calls a two-argument function it knows (`pow`) in its place, so the
rest of the module still goes through every pass."""

import math
import shutil
import subprocess

import pytest

import veltrix.extension as ext
from veltrix import Component, Expression, Interpolator, PoleResidueMatrix, basic_technology
from veltrix._verilog_a import _Signal

from openvaf_compiler import openvaf_module_names

ADMS = shutil.which("admsXml")
needs_adms = pytest.mark.skipif(ADMS is None, reason="admsXml (Debian package adms) is not installed")


def adms_problems(path):
    """The error lines admsXml prints for a module (it exits with 0 after some of them)."""
    checked = path.with_name("checked_" + path.name)
    text = path.read_text(encoding="ascii")
    checked.write_text(text.replace("absdelay(", "pow("), encoding="ascii")
    run = subprocess.run([ADMS, checked.name], cwd=path.parent, capture_output=True, text=True, timeout=120)
    lines = (run.stdout + run.stderr).splitlines()
    problems = [line for line in lines if line.startswith(("[fatal", "[error"))]
    if run.returncode != 0 and not problems:
        problems = lines or [f"exit status {run.returncode}"]
    return problems


class Emitting(ext.TimeStepper):
    def __init__(self, keys, emit):
        super().__init__(keys=keys)
        self.keys = tuple(keys)
        self.emit = emit

    def _emit_verilog_a(self, builder, inputs, carrier):
        return self.emit(self, builder, inputs)


def every_operation(stepper, builder, inputs):
    a, b, drive = inputs
    gain = builder.multiply_signal(0.5 - 0.25j, a)
    mixed = builder.multiply_dynamic(b, builder.polar("1.0", drive.real))
    smooth = builder.low_pass(drive.real, 0.25, 1e-12, "smooth")
    delayed = builder.delay_signal(a, 2e-12, "late")
    shifted = builder.delay_signal(b, 3e-12, "shifted", "1.0e9")
    table = builder.interpolate(Interpolator([0, 1, 2], [1.0, 3.0, 4.0], extrapolation="extrapolate"), smooth, "table")
    curve = builder.interpolate(Interpolator([0, 1], [1.0, 2j]), drive.real, "curve")
    poly = builder.interpolate(Interpolator([0, 1, 2], [1.0, 3.0, 4.0], method="barycentric"), smooth, "poly")
    (formula,) = builder.expression(
        Expression(["x", "y"], "if(x - y, min(x, y), max(x, y)) + atan2(x, 1 + y^2) + abs(ln(exp(x)))"),
        [_Signal(drive.real), _Signal(smooth)],
        "formula",
    )
    level = builder.select("V(gnd) > 0.0", formula.real, "0.0", "level")
    state = builder.variable("state")
    builder.declare("real counted")
    builder.function(
        "analog function real twice;\n    input x;\n    real x;\n    begin\n        twice = 2.0*x;\n"
        "    end\nendfunction\n"
    )
    builder.equation("counted = twice(1.0)")
    builder.equation(f"{state} = {level} + counted")
    probe = builder.node("probe")
    builder.equation(f"V({probe}) <+ {builder.white_noise(1e-20, 'hiss')}")
    out_b = builder.sum_signals([gain, mixed, delayed, curve, _Signal(table.real), _Signal(poly.real)])
    out_a = builder.sum_signals([shifted, _Signal(state)])
    return [out_a, out_b, _Signal(formula.real)]


def fitted(stepper, builder, inputs):
    poles = [-2e9 + 1e10j, -2e9 - 1e10j, -5e9 + 0j]
    matrix = PoleResidueMatrix(
        poles,
        {
            ("a@0", "b@0"): [1e9 + 2e9j, 1e9 - 2e9j, 3e9, 0.1],
            ("b@0", "a@0"): [1e9 + 2e9j, 1e9 - 2e9j, 3e9, 0.1],
            ("drive", "a@0"): [4e8 - 1e8j, 4e8 + 1e8j, 0.0, 0.0],
            ("drive", "drive"): [2e8 + 0j, 2e8 - 0j, 1e9, 0.2],
        },
        delays={("a@0", "b@0"): 5e-12},
        frequency_scaling=2 * math.pi,
    )
    return builder.pole_residue(inputs, list(stepper.keys), matrix, [True, True, False], "fit")


class _Port:
    def __init__(self, classification):
        self.classification = classification
        self.spec = type("Spec", (), {"impedance": 25.0})()


def write(tmp_path, emit, name):
    stepper = Emitting(("a@0", "b@0", "drive"), emit)
    component = Component("device", basic_technology())
    stepper.setup(component, 1e-12)
    stepper._verilog_a_component = type(
        "Ports", (), {"ports": {"a": _Port("optical"), "b": _Port("optical"), "drive": _Port("electrical")}}
    )()
    return stepper.write_verilog_a(tmp_path / f"{name}.va")


EMITTERS = pytest.mark.parametrize("emit", [every_operation, fitted], ids=["every_operation", "pole_residue"])


@EMITTERS
def test_written_modules_compile(tmp_path, emit):
    path = write(tmp_path, emit, emit.__name__)
    assert openvaf_module_names(path) == [emit.__name__]


@needs_adms
@EMITTERS
def test_written_modules_parse(tmp_path, emit):
    path = write(tmp_path, emit, emit.__name__)
    assert adms_problems(path) == []


def broken_module(tmp_path):
    path = write(tmp_path, fitted, "fitted")
    broken = tmp_path / "broken.va"
    broken.write_text(path.read_text(encoding="ascii").replace("<+ idt(", "<+ idt((", 1), encoding="ascii")
    return broken


def test_the_compile_check_sees_a_broken_module(tmp_path):
    with pytest.raises(ValueError):
        openvaf_module_names(broken_module(tmp_path))


@needs_adms
def test_the_parse_check_sees_a_broken_module(tmp_path):
    assert adms_problems(broken_module(tmp_path))
