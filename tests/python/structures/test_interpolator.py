"""The Interpolator type: construction, attributes, copies, equality and calls."""

import copy
import gc
import math
import re
import warnings

import numpy as np
import pytest
import scipy.interpolate as si

from veltrix import Interpolator, Properties

METHODS = ["linear", "barycentric", "cubicspline", "pchip", "akima", "makima"]


def scipy_reference(method, x, columns):
    """The SciPy interpolator that the given method stands for, built on sorted samples."""
    if method == "linear":
        return si.make_interp_spline(x, columns, k=1, axis=0)
    if method == "barycentric":
        return si.BarycentricInterpolator(x, columns, axis=0)
    if method == "cubicspline":
        return si.CubicSpline(x, columns, axis=0, extrapolate=True)
    if method == "pchip":
        return si.PchipInterpolator(x, columns, axis=0, extrapolate=True)
    return si.Akima1DInterpolator(x, columns, axis=0, method=method, extrapolate=True)


# ---------------------------------------------------------------------------------------------
# Construction


@pytest.mark.parametrize(
    "x, y",
    [
        ([2, 0, 1], [20, 0, 10]),
        ([3.5, -1, 0.25, 2], [1, 2, 3, 4]),
        (np.array([1.0, 0.0]), np.array([5.0, 6.0])),
    ],
)
def test_one_parameter_samples_are_sorted_with_their_values(x, y):
    f = Interpolator(x, y)
    order = np.argsort(x, kind="stable")
    np.testing.assert_array_equal(f.x, np.asarray(x, dtype=float)[order])
    np.testing.assert_array_equal(f.y, np.asarray(y, dtype=float)[order])
    assert f == Interpolator(np.asarray(x)[order], np.asarray(y)[order])


def test_sorting_moves_every_value_list():
    f = Interpolator([2, 0, 1], [[20, 0, 10], [2j, 0, 1j]])
    np.testing.assert_array_equal(f.x, [0, 1, 2])
    real, imaginary = f.y
    np.testing.assert_array_equal(real, [0, 10, 20])
    np.testing.assert_array_equal(imaginary, [0, 1j, 2j])


@pytest.mark.parametrize("v", [5.0, 0.0, -5.0, 1e-17, 3e-3])
def test_single_sample_is_spread_into_three(v):
    f = Interpolator([v], [7])
    expected = [0.0, 0.5, 1.0] if abs(v) < 1e-16 else sorted([0.8 * v, v, 1.2 * v])
    np.testing.assert_array_equal(f.x, expected)
    np.testing.assert_array_equal(f.y, [7, 7, 7])
    result = f([-100, v, 100])
    np.testing.assert_array_equal(result, [7, 7, 7])
    assert f(v) == 7.0


def triangulation_message(parameters):
    return (rf"^The samples in 'x' cannot be triangulated: interpolation in {parameters} parameters needs at "
            rf"least {parameters + 1} samples that do not all lie in one hyperplane\.$")


def test_single_sample_with_several_parameters_is_spread_per_coordinate():
    # The spread samples lie on a line, which cannot be triangulated; the error comes from the last
    # construction step, after the samples were stored.
    f = Interpolator([[0, 0], [1, 0], [0, 1]], [0, 1, 2])
    with pytest.raises(ValueError, match=triangulation_message(2)):
        f.__init__([[2, 0]], [[1], [2j]])
    np.testing.assert_array_equal(f.x, [[1.6, 0.0], [2.0, 0.5], [2.4, 1.0]])
    np.testing.assert_array_equal(f.y[0], [1, 1, 1])
    np.testing.assert_array_equal(f.y[1], [2j, 2j, 2j])
    # The interpolator is built again on the first call, with the same outcome.
    with pytest.raises(ValueError, match=triangulation_message(2)):
        f([2, 0.5])


@pytest.mark.parametrize(
    "x",
    [
        [[1, 2]],
        [[0, 0]],
        [[0, 0], [1, 1], [2, 2]],
        [[0, 0], [1, 1], [2, 2], [3, 3]],
        [[1, 2, 3]],
        [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
        [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
        [[0, 0, 0, 0], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [1, 1, 1, 0]],
    ],
)
def test_samples_that_do_not_span_their_parameters(x):
    with pytest.raises(ValueError, match=triangulation_message(len(x[0]))) as info:
        Interpolator(x, list(range(len(x))))
    assert "qhull" not in str(info.value).lower()
    assert info.value.__cause__ is None and info.value.__context__ is None


def test_samples_that_span_their_parameters_build():
    f = Interpolator([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 1, 2, 3])
    assert f([0.25, 0.25, 0.25]) == pytest.approx(1.5)


def test_samples_given_as_one_number_each_are_one_parameter():
    f = Interpolator([[1], [0], [2]], [1, 0, 2])
    assert f.x.shape == (3,)
    assert f == Interpolator([0, 1, 2], [0, 1, 2])


def test_several_parameters_keep_their_order_and_shape():
    points = np.array([[1, 1], [0, 0], [1, 0], [0, 1]], dtype=float)
    f = Interpolator(points, [4, 1, 2, 3])
    assert f.x.shape == (4, 2)
    np.testing.assert_array_equal(f.x, points)
    np.testing.assert_array_equal(f.y, [4, 1, 2, 3])


def test_real_and_complex_values():
    real = Interpolator([0, 1, 2], [1.0, 2.0, 3.0])
    complex_ = Interpolator([0, 1, 2], [1 + 0j, 2 + 0j, 3 + 0j])
    assert real.y.dtype == np.float64
    assert complex_.y.dtype == np.complex128
    np.testing.assert_array_equal(real.y, complex_.y)
    assert real != complex_
    assert isinstance(real(0.5), float)
    assert isinstance(complex_(0.5), complex)


def test_several_value_lists_keep_their_own_kind():
    f = Interpolator([0, 1], np.array([[1.0, 2.0], [3.0, 4.0]]))
    assert isinstance(f.y, list) and [a.dtype for a in f.y] == [np.float64, np.float64]
    g = Interpolator([0, 1], [[1, 2], np.array([1j, 2])])
    assert [a.dtype for a in g.y] == [np.float64, np.complex128]


def test_defaults_and_settings_read_back():
    f = Interpolator([0, 1], [0, 1])
    assert (f.method, f.coords, f.extrapolation, f.parameter_names) == ("linear", "real_imag", "extrapolate", None)
    g = Interpolator(
        x=[0, 1, 2], y=[0, 1, 4], method="pchip", coords="mag_phase", extrapolation="constant", parameter_names=["f"]
    )
    assert (g.method, g.coords, g.extrapolation, g.parameter_names) == ("pchip", "mag_phase", "constant", ("f",))


def test_attribute_arrays_are_copies():
    f = Interpolator([0, 1, 2], [0, 1, 2])
    f.x[0] = 10
    f.y[0] = 10
    np.testing.assert_array_equal(f.x, [0, 1, 2])
    np.testing.assert_array_equal(f.y, [0, 1, 2])
    for name in ("x", "y", "method", "coords", "extrapolation"):
        with pytest.raises(AttributeError):
            setattr(f, name, getattr(f, name))


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (([0, 1], [0, 1]), {"method": "spline"}, ValueError, "Invalid method"),
        (([0, 1], [0, 1]), {"method": "Linear"}, ValueError, "Invalid method"),
        (([0, 1], [0, 1]), {"coords": "polar"}, ValueError, "Invalid coords"),
        (([0, 1], [0, 1]), {"extrapolation": "clip"}, ValueError, "Invalid extrapolation"),
        (([0, 1], [0, 1]), {"method": 1}, TypeError, None),
        (
            ([[0, 0], [1, 1], [0, 1]], [0, 1, 2]),
            {"method": "pchip"},
            ValueError,
            "Multidimensional interpolation is only available with 'linear' method.",
        ),
        (([], []), {}, RuntimeError, "Independent variable 'x' cannot be empty."),
        (([[]], [1]), {}, RuntimeError, "Independent variable 'x' must have at least 1 dimension."),
        (([[0, 0], [1]], [0, 1]), {}, RuntimeError, "All samples in 'x' must have the same dimension."),
        (([[0, 0], 1], [0, 1]), {}, TypeError, "'x[i]' must be a sequence of numbers."),
        ((5, [0]), {}, TypeError, "'x' must be a sequence."),
        ((None, [0]), {}, TypeError, "'x' must be a sequence."),
        (([0, 1], [0, 1, 2]), {}, RuntimeError, "'x' and 'y' must have the same length."),
        (([0, 1], []), {}, RuntimeError, "'x' and 'y' must have the same length."),
        (([0, 1], [[0, 1], [0]]), {}, RuntimeError, "Each 'y' value sequence must have the same size as 'x'."),
        (([0, 1], 5), {}, TypeError, "'y' must be a sequence."),
        (([0, 1], [[0, 1], "ab"]), {}, RuntimeError, "Error parsing item 'y[0]'."),
        (([0, 1], [0, 1]), {"parameter_names": 5}, TypeError, "'parameter_names' must be a sequence or None."),
        (
            ([0, 1], [0, 1]),
            {"parameter_names": ("a", "b")},
            ValueError,
            "'parameter_names' length (2) must match the number of parameters (1).",
        ),
        (([[0, 0], [1, 1]], [0, 1]), {"parameter_names": ("a", 2)}, TypeError, "All items in 'parameter_names'"),
    ],
)
def test_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error, match=re.escape(message) if message else None):
        Interpolator(*args, **kwargs)


@pytest.mark.parametrize(
    "x",
    [
        [0, 1, 1],
        [1, 0, 1],
        [2.5, 2.5],
        np.array([3.0, 1.0, 2.0, 1.0]),
    ],
)
@pytest.mark.parametrize("method", ["linear", "pchip"])
def test_repeated_positions_are_rejected(x, method):
    with pytest.raises(ValueError, match=r"^Independent variable 'x' cannot contain repeated values\.$"):
        Interpolator(x, list(range(len(x))), method=method)


@pytest.mark.parametrize("x", [[0, math.nan, 1], [0, math.inf], [math.nan], [-math.inf], [[0, 1], [1, math.nan]]])
def test_non_finite_positions_are_rejected(x):
    with pytest.raises(ValueError, match="finite"):
        Interpolator(x, list(range(len(x))))


def test_failed_initialisation_leaves_the_object_unchanged():
    f = Interpolator([0, 1], [0, 10], parameter_names=["t"])
    identity = f._id
    for args in (([0, 1], [0]), ([0, 0], [1, 2]), ([0, 1], [0, 1], "cubic")):
        with pytest.raises((RuntimeError, ValueError)):
            f.__init__(*args)
    assert f._id == identity
    assert f.parameter_names == ("t",)
    assert f(0.5) == 5.0


def test_initialising_again_replaces_the_interpolator():
    f = Interpolator([0, 1, 2], [0, 1, 0], method="pchip")
    f.__init__([0, 10], [0, 10])
    assert f.method == "linear"
    assert f(5) == 5.0
    f.__init__([0, 1, 2, 3], [0, 1, 8, 27], method="cubicspline")
    reference = scipy_reference("cubicspline", np.arange(4.0), np.array([[0.0], [1], [8], [27]]))
    np.testing.assert_allclose(f([0.5, 4]), reference([0.5, 4])[:, 0])


def test_constant_extrapolation_with_several_parameters_warns():
    points = [[0, 0], [1, 1], [0, 1]]
    with pytest.warns(RuntimeWarning, match="Constant extrapolation is only supported for single-parameter"):
        f = Interpolator(points, [0, 1, 2], extrapolation="constant")
    assert f.extrapolation == "extrapolate"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            f.__init__(points, [5, 6, 7], extrapolation="constant")
    np.testing.assert_array_equal(f.y, [0, 1, 2])


# ---------------------------------------------------------------------------------------------
# parameter_names


def test_parameter_names_setter():
    f = Interpolator([0, 1], [0, 1], parameter_names=["freq"])
    with pytest.raises(ValueError, match=r"length \(2\) must match the number of parameters \(1\)"):
        f.parameter_names = ("a", "b")
    assert f.parameter_names == ("freq",)
    with pytest.raises(TypeError, match="All items in 'parameter_names' must be strings."):
        f.parameter_names = [1]
    with pytest.raises(TypeError, match="'parameter_names' must be a sequence or None."):
        f.parameter_names = 1
    with pytest.raises(TypeError, match="The 'parameter_names' attribute cannot be deleted."):
        del f.parameter_names
    assert f.parameter_names == ("freq",)
    f.parameter_names = ["wavelength"]
    assert f.parameter_names == ("wavelength",)
    for empty in ([], (), None):
        f.parameter_names = ["x"]
        f.parameter_names = empty
        assert f.parameter_names is None


def test_parameter_names_of_several_parameters():
    f = Interpolator([[0, 0], [1, -1], [2, 0]], [10, 20, 30], parameter_names=("param1", "param2"))
    assert f.parameter_names == ("param1", "param2")
    f.parameter_names = ["ü", "b"]
    assert f.parameter_names == ("ü", "b")
    assert f != Interpolator([[0, 0], [1, -1], [2, 0]], [10, 20, 30], parameter_names=("param1", "param2"))


# ---------------------------------------------------------------------------------------------
# Copies, equality and identity


@pytest.mark.parametrize("make_copy", [Interpolator.copy, copy.copy, lambda f: copy.deepcopy(f, {})])
@pytest.mark.parametrize("method", ["linear", "pchip"])
def test_copies(make_copy, method):
    f = Interpolator([0, 1, 2, 4], [[0, 1, 4, 16], [1j, 2, 3j, 4]], method=method, parameter_names=["t"])
    f.properties["note"] = "kept"
    g = make_copy(f)
    assert type(g) is Interpolator
    assert g is not f
    assert g == f
    assert g._id != f._id
    assert g.properties["note"] == b"kept"
    assert g.properties is not f.properties
    query = [-1, 0.3, 2.5, 5]
    np.testing.assert_array_equal(g(query), f(query))
    g.parameter_names = None
    assert f.parameter_names == ("t",)


def test_equality_rules():
    base = dict(x=[0, 1, 2], y=[0, 1, 4])
    f = Interpolator(**base)
    assert f == f and not (f != f)
    g = Interpolator(**base)
    g.properties["a"] = 1
    assert f == g and not (f != g)
    assert f._id != g._id
    for change in (
        {"method": "pchip"},
        {"coords": "mag_phase"},
        {"extrapolation": "constant"},
        {"parameter_names": ["t"]},
        {"y": [[0, 1, 4]]},
        {"y": [0, 1, 5]},
        {"x": [0, 1, 3]},
    ):
        assert f != Interpolator(**{**base, **change}), change
    assert (f == 5) is False and (f != 5) is True
    with pytest.raises(TypeError):
        f < g
    with pytest.raises(TypeError):
        hash(f)


def test_properties_and_id():
    f = Interpolator([0, 1], [0, 1])
    p = f.properties
    assert isinstance(p, Properties)
    assert f.properties is p
    p["k"] = 2
    assert f.properties["k"] == 2
    identity = "12345678-9abc-4def-8123-456789abcdef"
    f._id = identity.upper()
    assert f._id == identity


def test_wrapper_of_a_copy_keeps_its_properties_object():
    g = Interpolator([0, 1], [0, 1]).copy()
    properties = g.properties
    assert g.properties is properties
    del properties
    gc.collect()
    g.properties["k"] = 1
    assert g.properties is g.properties and g.properties["k"] == 1


def test_type_cannot_be_subclassed():
    with pytest.raises(TypeError):

        class Derived(Interpolator):
            pass


def test_uninitialised_object_raises_instead_of_crashing():
    f = Interpolator.__new__(Interpolator)
    for action in (
        lambda: f(0.5),
        lambda: repr(f),
        lambda: str(f),
        lambda: f.x,
        lambda: f.y,
        lambda: f.method,
        lambda: f.parameter_names,
        lambda: f.copy(),
        lambda: f.properties,
        lambda: f == Interpolator([0, 1], [0, 1]),
    ):
        with pytest.raises(RuntimeError, match="not initialized"):
            action()
    with pytest.raises(RuntimeError, match="not initialized"):
        f.parameter_names = None


def test_text_forms():
    f = Interpolator([[0, 0], [1, -1], [2, 0]], [10, 20, 30], parameter_names=("p1", "p2"))
    assert str(f) == "Interpolator for 1 value with 3 samples and 2 parameters"
    assert repr(f).startswith("Interpolator(x=[[0, 0], [1, -1], [2, 0]], y=[10, 20, 30], method=\"linear\"")
    doc = Interpolator.__doc__
    for method in METHODS:
        assert f'"{method}"' in doc


# ---------------------------------------------------------------------------------------------
# Calls


@pytest.mark.parametrize(
    "args, kwargs, query, expected, kind",
    [
        (([0, 1, 2], [-1, 1, 1]), {}, [0, 1.5], [-1, 1], np.ndarray),
        (([0, 1, 2], [-1, 1, 1]), {}, 0.5, 0.0, float),
        (([0, 1, 2], [-1, 1, 1]), {}, 3, 1.0, float),
        (([0, 1, 2], [-1, 1, 1]), {}, -1, -3.0, float),
        (([0, 1, 2], [-1, 1, 1]), {"extrapolation": "constant"}, [-1, 3], [-1, 1], np.ndarray),
        (([0, 1, 2], [[-1, 1, 1], [0, -1, -2]]), {}, [0.5, 1, 3], [[0, 1, 1], [-0.5, -1, -3]], np.ndarray),
        (([0, 1, 2], [[-1, 1, 1], [0, -1, -2]]), {}, 0.5, [0, -0.5], np.ndarray),
        (([[0, 0], [1, -1], [2, 0]], [10, 20, 30]), {}, [0.5, -0.5], 15.0, float),
        (([[0, 0], [1, -1], [2, 0]], [10, 20, 30]), {}, [[0, 0], [1.5, 0]], [10, 25], np.ndarray),
        (([[0, 0], [1, -1], [2, 0]], [10, 20, 30]), {}, np.array([[0.5, -0.5]]), [15], np.ndarray),
        (([0, 1], [1j, -1j]), {}, 0.5, 0j, complex),
        (([0, 1], [1j, -1j]), {"coords": "mag_phase"}, 0.5, 1 + 0j, complex),
    ],
)
def test_call_examples(args, kwargs, query, expected, kind):
    result = Interpolator(*args, **kwargs)(query)
    assert type(result) is kind
    if kind is np.ndarray:
        assert result.dtype == np.float64
        assert result.shape == np.shape(expected)
    np.testing.assert_allclose(result, expected, atol=1e-15)


def test_mag_phase_unwraps_the_phase_along_one_parameter():
    phases = [math.pi - 0.1, -math.pi + 0.1]
    values = [np.exp(1j * p) for p in phases]
    unwrapped = Interpolator([0, 1], values, coords="mag_phase")
    np.testing.assert_allclose(unwrapped(0.5), -1 + 0j, atol=1e-12)
    # Real and imaginary parts blend through the chord instead, which shortens the magnitude.
    chord = Interpolator([0, 1], values)(0.5)
    assert abs(chord) == pytest.approx(abs(values[0]) * math.cos(0.1))


def test_mag_phase_does_not_unwrap_with_several_parameters():
    points = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]])
    phases = np.array([math.pi - 0.1, -math.pi + 0.1, 0.5])
    magnitudes = np.array([1.0, 2.0, 0.5])
    f = Interpolator(points, magnitudes * np.exp(1j * phases), coords="mag_phase")
    query = np.array([[0.5, 0.0], [0.2, 0.3]])
    reference = si.LinearNDInterpolator(points, np.column_stack([magnitudes, phases]))(query)
    np.testing.assert_allclose(f(query), reference[:, 0] * np.exp(1j * reference[:, 1]))


def _components(values, coords):
    """The two real components of complex values, as the interpolator splits them."""
    if coords == "mag_phase":
        return np.column_stack([np.abs(values), np.unwrap(np.angle(values))])
    return np.column_stack([values.real, values.imag])


def _from_components(c, coords):
    return c[:, 0] * np.exp(1j * c[:, 1]) if coords == "mag_phase" else c[:, 0] + 1j * c[:, 1]


def _linear_reference(x, values, coords, query):
    """One value list evaluated by SciPy's linear spline through its real components."""
    if np.isrealobj(values):
        return si.make_interp_spline(x, values, k=1)(query)
    return _from_components(si.make_interp_spline(x, _components(values, coords), k=1, axis=0)(query), coords)


@pytest.mark.parametrize("query", [0.25, np.float32(0.25), np.array(0.25), [0.25, 1.5, -3], np.array([], float)])
@pytest.mark.parametrize(
    "y",
    [
        [0, 2, -1],
        [1j, 2 - 1j, 0],
        [[0, 2, -1], [4, 5, 7]],
        [[0, 2, -1], [1j, 2 - 1j, 0]],
    ],
)
@pytest.mark.parametrize("coords", ["real_imag", "mag_phase"])
def test_result_shapes_follow_query_and_values(query, y, coords):
    x = [0.0, 1.0, 2.5]
    scalar = np.ndim(y[0]) == 0
    lists = [np.asarray(y)] if scalar else [np.asarray(v) for v in y]
    complex_result = any(np.iscomplexobj(v) for v in lists)
    q = np.atleast_1d(np.asarray(query, dtype=float))
    expected = np.array([_linear_reference(x, v, coords, q) for v in lists])

    result = Interpolator(x, y, coords=coords)(query)

    single = np.ndim(query) == 0
    if single and scalar:
        assert type(result) is (complex if complex_result else float)
        np.testing.assert_allclose(result, expected[0, 0], atol=1e-12)
        return
    assert type(result) is np.ndarray
    assert result.dtype == (np.complex128 if complex_result else np.float64)
    if scalar:
        expected = expected[0]
    elif single:
        expected = expected[:, 0]
    assert result.shape == expected.shape
    np.testing.assert_allclose(result, expected, atol=1e-12)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("coords", ["real_imag", "mag_phase"])
def test_methods_agree_with_scipy(method, coords):
    rng = np.random.default_rng(7)
    x = np.array([0.3, 1.9, 0.0, 1.1, 2.6, 3.0, 0.7])
    real = np.sin(x) + rng.normal(scale=0.1, size=x.size)
    values = np.exp(1j * 2.5 * x) * (1 + x)
    f = Interpolator(x, [real, values], method=method, coords=coords)
    order = np.argsort(x)
    xs = x[order]
    query = np.array([-0.4, 0.0, 0.45, 1.5, 2.99, 3.3])
    real_reference = scipy_reference(method, xs, real[order][:, None])(query)[:, 0]
    complex_reference = _from_components(scipy_reference(method, xs, _components(values[order], coords))(query), coords)
    result = f(query)
    assert result.shape == (2, query.size) and result.dtype == np.complex128
    np.testing.assert_allclose(result[0], real_reference, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(result[1], complex_reference, rtol=1e-12, atol=1e-12)
    single = f(1.5)
    np.testing.assert_allclose(single, result[:, 3], rtol=1e-12, atol=1e-12)


def test_linear_with_several_parameters_agrees_with_scipy():
    rng = np.random.default_rng(3)
    points = rng.uniform(-1, 1, size=(12, 3))
    values = rng.normal(size=(2, 12))
    f = Interpolator(points, values)
    query = rng.uniform(-0.3, 0.3, size=(5, 3))
    reference = si.LinearNDInterpolator(points, values.T)(query).T
    np.testing.assert_allclose(f(query), reference, rtol=1e-12)
    np.testing.assert_allclose(f(query[0]), reference[:, 0], rtol=1e-12)
    np.testing.assert_allclose(f(list(map(list, query))), reference, rtol=1e-12)


@pytest.mark.parametrize("method", ["linear", "pchip", "barycentric"])
def test_constant_extrapolation_holds_the_end_values(method):
    f = Interpolator([0, 1, 2, 3], [[2, 1, 5, 3], [1j, 2, 0, -1j]], method=method, extrapolation="constant")
    inside = f([0.0, 3.0])
    np.testing.assert_allclose(f([-10, -0.5]), np.repeat(inside[:, :1], 2, axis=1), atol=1e-12)
    np.testing.assert_allclose(f([3.5, 100]), np.repeat(inside[:, 1:], 2, axis=1), atol=1e-12)
    np.testing.assert_allclose(f(-1), inside[:, 0], atol=1e-12)


def test_keyword_call():
    f = Interpolator([0, 1], [0, 2])
    assert f(x=0.25) == 0.5
    np.testing.assert_array_equal(f(x=[0.5, 1]), [1, 2])


@pytest.mark.parametrize(
    "call",
    [
        lambda f: f(),
        lambda f: f(1, 2),
        lambda f: f(y=1),
        lambda f: f(1, x=2),
        lambda f: f(x=1, z=2),
        lambda f: f(*(), **{}),
    ],
)
@pytest.mark.parametrize("method", ["linear", "pchip"])
def test_call_takes_exactly_one_argument_x(call, method):
    f = Interpolator([0, 1, 2], [0, 1, 0], method=method)
    with pytest.raises(TypeError, match=r"^__call__\(\) takes exactly one argument 'x'\.$"):
        call(f)


@pytest.mark.parametrize(
    "query, error, message",
    [
        (None, TypeError, "'x' must be a number or sequence."),
        ({"a": 1}, TypeError, "'x' must be a number or sequence."),
        (1j, TypeError, None),
        ([[0, 1]], ValueError, None),
        (["a"], ValueError, None),
    ],
)
@pytest.mark.parametrize("method", ["linear", "akima"])
def test_one_parameter_query_errors(query, error, message, method):
    f = Interpolator([0, 1, 2], [0, 1, 0], method=method)
    with pytest.raises(error, match=message):
        f(query)


@pytest.mark.parametrize(
    "query, error, message",
    [
        (0.5, TypeError, "'x' must be a sequence."),
        ([], RuntimeError, "'x' must be a non-empty sequence."),
        ([0.5], RuntimeError, "'x' must have length 2."),
        ([1, 2, 3], RuntimeError, "'x' must have length 2."),
        ([[0, 0, 0]], RuntimeError, "All items in 'x' must have length 2."),
        ([None, None], RuntimeError, "All items in 'x' must have length 2."),
        (np.zeros((4, 3)), RuntimeError, "All items in 'x' must have length 2."),
    ],
)
def test_several_parameter_query_errors(query, error, message):
    f = Interpolator([[0, 0], [1, -1], [2, 0]], [10, 20, 30])
    with pytest.raises(error, match=message):
        f(query)
    assert f([0.5, -0.5]) == 15.0


@pytest.mark.parametrize("dtype", [np.complex64, np.clongdouble])
def test_narrow_and_wide_complex_values_stay_complex(dtype):
    values = np.array([1 + 2j, 3j], dtype=dtype)
    f = Interpolator([0, 1], values)
    assert f.y.dtype == np.complex128
    assert f.y.tolist() == [1 + 2j, 3j]
