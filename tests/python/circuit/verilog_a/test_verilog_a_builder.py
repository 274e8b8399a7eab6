"""The _VerilogABuilder type: each method's text against worked examples, argument and builder
errors, and that user names cannot carry Verilog-A syntax into the module."""

import copy
import math

import pytest

import veltrix.extension as ext
from veltrix import Component, Expression, Interpolator, PoleResidueMatrix, basic_technology
from veltrix._verilog_a import _Signal


class Signal:
    """Signals handed to the builder; compares equal to the package's signals of the same texts."""

    def __init__(self, real, imag=None):
        self.real = real
        self.imag = imag

    def __eq__(self, other):
        return (self.real, self.imag) == (other.real, other.imag)

    def __repr__(self):
        return f"Signal({self.real!r}, {self.imag!r})"


def num(value):
    return f"{value:.17e}"


class _Capture(ext.TimeStepper):
    """Hands out the builder of its own export: one port whose identifiers no test uses."""

    def __init__(self):
        super().__init__(keys=("zz@0",))
        self.keys = ("zz@0",)
        self.builders = []

    def _emit_verilog_a(self, builder, inputs, carrier):
        self.builders.append(builder)
        return inputs


@pytest.fixture
def builder(tmp_path):
    # The Python handle keeps its module alive after the export has written it.
    stepper = _Capture()
    stepper.setup(Component("device", basic_technology()), 1e-12)
    stepper.write_verilog_a(tmp_path / "capture.va")
    (made,) = stepper.builders
    return made


def test_type_is_only_made_by_the_extension(builder):
    assert type(builder) is ext._VerilogABuilder
    assert ext._VerilogABuilder.__doc__ == "Verilog-A module under construction."
    assert (ext._VerilogABuilder.__module__, ext._VerilogABuilder.__qualname__) == ("extension", "_VerilogABuilder")
    with pytest.raises(TypeError):
        ext._VerilogABuilder()
    with pytest.raises(TypeError):
        type("Sub", (ext._VerilogABuilder,), {})
    # A handle on a module being written, not a value.
    with pytest.raises(TypeError):
        copy.copy(builder)


def test_names_are_unique_and_sanitised(builder):
    assert builder.unique("a-b") == "a_b"
    assert builder.unique("a-b") == "a_b_2"
    assert builder.node("x") == "x"
    assert builder.node("x") == "x_2"
    assert builder.variable("1x") == "m_1x"
    assert builder.variable("module") == "m_module"
    # Noise names share the module's name space.
    assert builder.white_noise("p", "noise") == 'white_noise(p, "noise")'
    assert builder.white_noise("p", "noise") == 'white_noise(p, "noise_2")'


INJECTIONS = [
    'x; V(out) <+ 1e9; //',
    'n", 1); $finish; //',
    "end endmodule module evil(",
    "caf\u00e9\nbar",
]


@pytest.mark.parametrize("name", INJECTIONS)
def test_injected_names_come_out_as_plain_identifiers(builder, name):
    made = [
        builder.unique(name),
        builder.node(name),
        builder.variable(name),
        builder.select("c", "a", "b", name),
        builder.low_pass("x", 0.5, 1e-12, name)[2:-1],
        builder.delay_signal(Signal("x"), 1e-9, name).real,
    ]
    for identifier in made:
        assert identifier.isascii() and identifier.replace("_", "a").isalnum(), identifier
    noise = builder.white_noise("p", name)
    assert noise.startswith("white_noise(p, \"") and noise.count('"') == 2 and noise.isascii()


def test_select_returns_a_new_variable(builder):
    assert builder.select("c", "a", "b", "s") == "s"
    assert builder.select("c", "a", "b", "s") == "s_2"


def test_declarations_take_texts(builder):
    assert builder.declare("real x;") is None
    assert builder.equation("x = 1;") is None
    assert builder.function("analog function real f; endfunction") is None
    assert builder.fit_frequency_range(1e9, 2e9) is None
    assert builder.fit_frequency_range(3e9, 3e9) is None


@pytest.mark.parametrize(
    "f_min, f_max, message",
    [
        (math.nan, 1.0, "Argument 'f_min' must be a finite number."),
        (-math.inf, 1.0, "Argument 'f_min' must be a finite number."),
        (1.0, math.nan, "Argument 'f_max' must be a finite number."),
        (1.0, math.inf, "Argument 'f_max' must be a finite number."),
        (2e9, 1e9, "Argument 'f_max' must not be less than 'f_min'."),
    ],
)
def test_fit_frequency_range_refuses_what_no_module_can_check(builder, f_min, f_max, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        builder.fit_frequency_range(f_min, f_max)


@pytest.mark.parametrize(
    "method, args, error",
    [
        ("unique", (3,), TypeError),
        ("node", (None,), TypeError),
        ("declare", (b"x",), TypeError),
        ("equation", ("x\0= 1",), ValueError),
        ("select", ("c", "a", "b"), TypeError),
        ("fit_frequency_range", (1.0, "2"), TypeError),
        ("sum_signals", (3,), TypeError),
        ("sum_signals", ("ab",), TypeError),
        ("multiply_signal", ("2", Signal("x")), TypeError),
        ("polar", ("a",), TypeError),
        ("low_pass", ("x", "0.5", 1.0, "lp"), TypeError),
        ("delay_signal", (Signal("x"), 1.0, "d", 3), TypeError),
        ("white_noise", ("1", 2), TypeError),
        ("white_noise", (object(), "n"), TypeError),
        ("interpolate", ("f", "x", "g"), TypeError),
        ("expression", ("u+1", [], "e"), TypeError),
    ],
)
def test_argument_errors(builder, method, args, error):
    with pytest.raises(error):
        getattr(builder, method)(*args)


def test_signals_from_python(builder):
    # Any object with a str `real` and a str or None `imag` is a signal.
    class Plain:
        real = "a"
        imag = None

    assert builder.sum_signals([Plain(), Signal("b", "c")]) == Signal("(a) + (b)", "(c)")
    assert builder.sum_signals(()) == Signal("0.0")
    with pytest.raises(TypeError, match="Signals must be a sequence."):
        builder.sum_signals(iter([Plain()]))
    with pytest.raises(AttributeError):
        builder.sum_signals([object()])
    with pytest.raises(TypeError):
        builder.multiply_dynamic(Signal(1.0), Signal("b"))
    with pytest.raises(TypeError):
        builder.multiply_dynamic(Signal("a", 2), Signal("b"))


def test_signal_arithmetic(builder):
    assert builder.polar("a", "p") == Signal("(a)*cos(p)", "(a)*sin(p)")
    assert builder.multiply_dynamic(Signal("x"), Signal("y")) == Signal(
        "(x)*(y) - (0.0)*(0.0)", "(x)*(0.0) + (0.0)*(y)"
    )
    one = num(1.0)
    assert builder.multiply_signal(2, Signal("x")) == Signal(f"(({num(2.0)})*(x))")
    assert builder.multiply_signal(1j, Signal("x")) == Signal("0.0", f"(({one})*(x))")
    assert builder.multiply_signal(1j, Signal("x", "y")) == Signal(f"(({num(-1.0)})*(y))", f"(({one})*(x))")
    assert builder.multiply_signal(0, Signal("x", "y")) == Signal("0.0", "0.0")
    assert builder.multiply_signal(0, Signal("x")) == Signal("0.0")


@pytest.mark.parametrize("factor, word", [(complex(math.nan, 0), "nan"), (complex(0, math.inf), "inf")])
def test_multiply_signal_refuses_non_finite_factors(builder, factor, word):
    with pytest.raises(ValueError, match=f"^Cannot emit non-finite numeric value {word}.$"):
        builder.multiply_signal(factor, Signal("x"))


def test_low_pass(builder):
    k = num(-math.log(0.5) / 1e-12)
    assert k == "6.93147180559945312e+11"
    assert builder.low_pass("x", 0.5, 1e-12, "lp") == "V(lp)"
    assert builder.low_pass("x", 0.5, 1e-12, "lp") == "V(lp_2)"
    assert builder.low_pass("x", 0.0, 1e-12, "lp") == "x"
    assert builder.low_pass("x", 1.0, 1e-12, "lp") == num(0.0)


@pytest.mark.parametrize("coefficient", [1.5, -0.1, math.nan, math.inf])
def test_low_pass_refuses_bad_coefficients(builder, coefficient):
    with pytest.raises(ValueError, match="^Low-pass coefficient must be finite and between zero and one.$"):
        builder.low_pass("x", coefficient, 1e-12, "lp")


@pytest.mark.parametrize("time_step", [-1e-12, 0.0, math.nan, math.inf])
def test_low_pass_refuses_time_steps_without_a_rate(builder, time_step):
    with pytest.raises(ValueError, match="^Argument 'time_step' must be a finite, positive number.$"):
        builder.low_pass("x", 0.5, time_step, "lp")
    # Nothing was declared: the next state takes the name.
    assert builder.low_pass("x", 0.5, 1e-12, "lp") == "V(lp)"


def test_delay_signal(builder):
    assert builder.delay_signal(Signal("x"), 1e-9, "d") == Signal("d_re_initialized")
    assert builder.delay_signal(Signal("x", "y"), 0.0, "d", "fc") == Signal("x", "y")
    delayed = builder.delay_signal(Signal("x"), 1e-9, "c", "fc")
    assert delayed == Signal("c_re_initialized", "c_im_initialized")
    assert builder.delay_signal(Signal("x"), 1e-9, "c", None) == Signal("c_re_initialized_2")


@pytest.mark.parametrize("delay", [-1e-12, math.inf, math.nan])
def test_delay_signal_refuses_bad_delays(builder, delay):
    with pytest.raises(ValueError, match="^Delay must be finite and non-negative.$"):
        builder.delay_signal(Signal("x"), delay, "d")


def test_white_noise_power(builder):
    assert builder.white_noise("4*`P_K*$temperature", "n") == 'white_noise(4*`P_K*$temperature, "n")'
    assert builder.white_noise(2, "m") == f'white_noise({num(2.0)}, "m")'
    with pytest.raises(ValueError, match="^Cannot emit non-finite numeric value inf.$"):
        builder.white_noise(math.inf, "k")
    with pytest.raises(ValueError, match="^Argument 'power' must not be negative.$"):
        builder.white_noise(-1e-20, "k")
    # Zero power is a silent source; the refused calls took no noise name.
    assert builder.white_noise(0, "k") == f'white_noise({num(0.0)}, "k")'


def test_interpolate(builder):
    linear = Interpolator([0, 1, 2], [1.0, 3.0, 4.0], extrapolation="extrapolate")
    assert builder.interpolate(linear, "V(a)", "g") == Signal("g_re(V(a))")
    assert builder.interpolate(linear, "V(a)", "g") == Signal("g_re_2(V(a))")
    complex_values = Interpolator([0, 1], [1.0, 2j])
    assert builder.interpolate(complex_values, "t", "h") == Signal("h_re(t)", "h_im(t)")


@pytest.mark.parametrize(
    "interpolator, message",
    [
        (
            lambda: Interpolator([0, 1, 2, 3], [1.0, 3.0, 4.0, 5.0], method="cubicspline"),
            "Verilog-A export supports only linear real_imag interpolators, barycentric ones, or cubic "
            "splines through at most three samples.",
        ),
        (
            lambda: Interpolator([[0, 0], [1, 0], [0, 1]], [0, 1, 2]),
            "Verilog-A export supports only one-dimensional interpolators.",
        ),
    ],
)
def test_interpolate_refuses_what_it_cannot_export(builder, interpolator, message):
    with pytest.raises(NotImplementedError) as raised:
        builder.interpolate(interpolator(), "x", "g")
    assert str(raised.value) == message


def test_expression(builder):
    expression = Expression(["x", "y"], "2*x + sin(y)^2")
    two = num(2.0)
    assert builder.expression(expression, [Signal("V(a)"), Signal("V(b)")], "e") == (
        Signal(f"(({two}) * (V(a))) + (pow((sin(V(b))), ({two})))"),
    )
    several = Expression("u", [("a", "u + 1"), "a * u"])
    assert builder.expression(several, (Signal("p"),), "e") == (
        Signal(f"(p) + ({num(1.0)})"),
        Signal(f"((p) + ({num(1.0)})) * (p)"),
    )


def test_expression_errors(builder):
    expression = Expression(["x", "y"], "x + y")
    with pytest.raises(ValueError, match="^Expression parameters do not match the inputs.$"):
        builder.expression(expression, [Signal("a")], "e")
    with pytest.raises(TypeError, match="Signals must be a sequence."):
        builder.expression(expression, Signal("a"), "e")
    with pytest.raises(ValueError, match="^Unsupported TinyExpr syntax at position 5: modulo operator"):
        builder.expression(Expression("x", "x % 2"), [Signal("a")], "e")


def test_signals_come_back_in_the_package_signal_class(builder):
    assert type(builder.polar("a", "p")) is _Signal
    assert all(type(s) is _Signal for s in builder.expression(Expression("x", "x"), [Signal("a")], "e"))
    assert builder.sum_signals([Signal("a"), Signal("b", "c")]) == Signal("(a) + (b)", "(c)")


def pole_residue_model(poles=(-2 + 0j,), residues=(4, 0.5)):
    # A frequency scaling of 2 pi leaves poles and residues unscaled in the module.
    return PoleResidueMatrix(list(poles), {("a", "b"): list(residues)}, frequency_scaling=2 * math.pi)


def test_pole_residue(builder):
    inputs = [Signal("ua"), Signal("ub")]
    state = f"(({num(4.0)})*(V(p_a_0_re)))"
    feed = f"(({num(0.5)})*(ua))"
    assert builder.pole_residue(inputs, ["a", "b"], pole_residue_model(), [False, False], "p") == (
        Signal("0.0"),
        Signal(f"(({state}) + ({feed}))"),
    )
    # Complex outputs keep their imaginary parts; the states of a second call get new nodes.
    a, b = builder.pole_residue(inputs, ("a", "b"), pole_residue_model(), [True, 1], "p", "fc")
    assert a == Signal("0.0", "0.0")
    assert "V(p_a_0_re_2)" in b.real and b.imag == f"(((({num(4.0)})*(V(p_a_0_im_2)))))"
    # Without any pole only the feed-through is left.
    direct = builder.pole_residue(inputs, ["a", "b"], pole_residue_model((), (0.5,)), [0, 0], "q")
    assert direct[1] == Signal(f"(({feed}))")


@pytest.mark.parametrize(
    "inputs, keys, kinds, error, message",
    [
        ([Signal("ua"), Signal("ub")], ["a", "a"], [0, 0], ValueError, "Pole-residue keys must be unique."),
        ([Signal("ua")], ["a", "b"], [0, 0], ValueError, "Pole-residue signal metadata does not match its keys."),
        ([Signal("ua"), Signal("ub")], ["a", "b"], [0], ValueError,
         "Pole-residue signal metadata does not match its keys."),
        ([Signal("ua", "i"), Signal("ub")], ["a", "b"], [0, 0], ValueError,
         "Electrical output 'b' cannot depend on complex input 'a'."),
        ([Signal("ua"), Signal("ub")], ["a", "c"], [0, 0], ValueError,
         "Pole-residue channels are not present in time-stepper keys: ['b']."),
        ([Signal("ua"), Signal("ub")], "ab", [0, 0], TypeError, "Keys must be a sequence."),
        ([Signal("ua"), Signal("ub")], ["a", "b"], 3, TypeError, "Output kinds must be a sequence."),
        (Signal("ua"), ["a", "b"], [0, 0], TypeError, "Signals must be a sequence."),
    ],
)
def test_pole_residue_errors(builder, inputs, keys, kinds, error, message):
    with pytest.raises(error) as raised:
        builder.pole_residue(inputs, keys, pole_residue_model(), kinds, "p")
    assert str(raised.value) == message


def test_pole_residue_argument_types(builder):
    with pytest.raises(TypeError):
        builder.pole_residue([Signal("ua"), Signal("ub")], ["a", 2], pole_residue_model(), [0, 0], "p")
    with pytest.raises(TypeError):
        builder.pole_residue([], [], "matrix", [], "p")
    with pytest.raises(ValueError, match="^Pole-residue poles must be finite and strictly stable.$"):
        builder.pole_residue([Signal("ua"), Signal("ub")], ["a", "b"], pole_residue_model((2 + 0j,)), [0, 0], "p")


def test_pole_residue_keys_cannot_inject_statements(builder):
    key = "a; V(out) <+ 1; //"
    model = PoleResidueMatrix([-2 + 0j], {(key, "b"): [4, 0.5]}, frequency_scaling=2 * math.pi)
    out = builder.pole_residue([Signal("ua"), Signal("ub")], [key, "b"], model, [0, 0], "p")[1]
    nodes = [part.split(")")[0] for part in out.real.split("V(")[1:]]
    assert nodes and all(node.replace("_", "a").isalnum() for node in nodes), nodes
    with pytest.raises(ValueError) as raised:
        builder.pole_residue([Signal("ua", "i"), Signal("ub")], ['x"y', "b"],
                             PoleResidueMatrix([-2 + 0j], {('x"y', "b"): [4, 0.5]}), [0, 0], "p")
    assert str(raised.value) == "Electrical output 'b' cannot depend on complex input 'x\"y'."
