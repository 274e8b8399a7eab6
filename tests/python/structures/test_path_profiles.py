"""Width and offset specifications of path sections: every form, its values along the section and
its messages."""

import copy
import inspect
import math

import numpy as np
import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Expression, Path

# A straight section of size 1 from a path whose end width is 1 and end offset 0.2, so that the
# section parameter is the path parameter.
SAMPLES = (0, 0.25, 0.5, 1)


def section(width=None, offset=None):
    return Path((0, 0), 1, 0.2).segment((10, 0), width=width, offset=offset)


def case_id(value):
    # A function's repr holds its address: ids must be alike in every process that collects them.
    return "expected" if inspect.isfunction(value) else repr(value)


def smooth(a, b, s):
    return a + (b - a) * (3 - 2 * s) * s * s


@pytest.mark.parametrize(
    "spec, expected",
    [
        (None, lambda s: 1.0),
        (0.5, lambda s: 1 - 0.5 * s),
        (3, lambda s: 1 + 2 * s),
        ((0.5, "constant"), lambda s: 0.5),
        ((2, "linear"), lambda s: 1 + s),
        ((1.5, 2.5, "linear"), lambda s: 1.5 + s),
        ((2, "smooth"), lambda s: smooth(1, 2, s)),
        ((1.5, 2.5, "smooth"), lambda s: smooth(1.5, 2.5, s)),
        (("0.5 + 0.5 * u^2", "u"), lambda s: 0.5 + 0.5 * s * s),
        (Expression("u", [("a", 2), ("w", "a - u"), ("dw", -1)]), lambda s: 2 - s),
        (np.float64(2.0), lambda s: 1 + s),
        (True, lambda s: 1.0),
    ],
    ids=case_id,
)
def test_width_forms(spec, expected):
    p = section(width=spec)
    for s in SAMPLES:
        assert p.at(s, "width") == pytest.approx(expected(s), abs=1e-5)
    # The next section starts from the value at the end.
    assert p.segment((20, 0)).at(2, "width") == pytest.approx(expected(1), abs=1e-5)


@pytest.mark.parametrize(
    "spec, expected",
    [
        (None, lambda s: 0.2),
        (0.6, lambda s: 0.2 + 0.4 * s),
        ((-0.3, "constant"), lambda s: -0.3),
        ((0, 1, "smooth"), lambda s: smooth(0, 1, s)),
        (("0.2 - u", "-1"), lambda s: 0.2 - s),
    ],
    ids=case_id,
)
def test_offset_forms(spec, expected):
    p = section(offset=spec)
    for s in SAMPLES:
        assert p.at(s, "offset") == pytest.approx(expected(s), abs=1e-5)
        assert p.at(s, "width") == 1
    # The centre line follows the offset.
    assert p.center()[-1, 1] == pytest.approx(expected(1), abs=1e-5)


def test_profile_values_are_whole_grid_units():
    # 0.0000049 rounds to no grid unit, 0.0000051 to one.
    assert section(width=(0.0000049, "constant")).at(0.5, "width") == 0
    assert section(width=(0.0000051, "constant")).at(0.5, "width") == pytest.approx(1e-5)


def test_parametric_profiles_use_the_derivative_for_the_outline():
    taper = section(width=("1 + u", "1"))
    assert taper.area() == pytest.approx(15.0, rel=1e-4)
    linear = section(width=2)
    assert taper.area() == pytest.approx(linear.area(), rel=1e-4)
    assert taper.to_polygon().vertices.shape[0] >= 4


def test_tapers_keep_the_area():
    for spec in (3, (1, 3, "linear"), (3, "smooth"), ("1 + 2 * u", "2")):
        assert section(width=spec).area() == pytest.approx(20.0, rel=1e-4)


@pytest.mark.parametrize(
    "spec, error, message",
    [
        ((0.5, 0.7, "constant"), ValueError, "Constant interpolator 'width' must have a single value."),
        ((1, "cubic"), ValueError,
         "Last item in interpolator 'width' must be one of 'constant', 'linear', or 'smooth'."),
        ((1, 2), TypeError, "Last item in interpolator 'width' must be a string."),
        ((1, 2, 3, "linear"), TypeError, "Interpolator 'width' must have length 2 or 3."),
        ((1,), TypeError, "Interpolator 'width' must have length 2 or 3."),
        ([1, "linear"], TypeError,
         "Argument 'width' is not an interpolation specification. It must be a number or a tuple."),
        ("1", TypeError, "Argument 'width' is not an interpolation specification."),
        (("0.5", 1), TypeError, "Second item in interpolator 'width' must be a string."),
        (("0.5", "1", "linear"), TypeError, "Expression tuple must have only 2 items, not 3."),
        (("0.5 +", "0"), RuntimeError, "Compilation error"),
        (1j, ValueError, "Interpolator 'width' value cannot be parsed as a float."),
        ((None, "linear"), ValueError, "Interpolator 'width' value 0 cannot be parsed as a float."),
        ((1, None, "smooth"), ValueError, "Interpolator 'width' value 1 cannot be parsed as a float."),
        # The numbers are checked before the kind is compared.
        ((None, 2, "constant"), ValueError, "Interpolator 'width' value 0 cannot be parsed as a float."),
        ((math.nan, "constant"), ValueError, "finite"),
        ((1e300, "linear"), OverflowError, "out of range"),
        (Expression("u", "u"), TypeError, "Expression has 1 expression, at least 2 are expected."),
        (Expression(["u", "v"], ["u", "1"]), TypeError, "Expression has 2 paramteres, 1 expected."),
        (Expression([], ["1", "0"]), TypeError, "Expression has 0 paramteres, 1 expected."),
    ],
    ids=repr,
)
def test_specification_errors(spec, error, message):
    p = Path((0, 0), 1).segment((10, 0))
    with pytest.raises(error, match=message):
        p.segment((20, 0), width=spec)
    assert p.size == 1 and p.at(1, "width") == 1


def test_offset_messages_name_the_offset():
    with pytest.raises(ValueError, match="Constant interpolator 'offset' must have a single value."):
        section(offset=(1, 2, "constant"))
    with pytest.raises(TypeError, match="Argument 'offset' is not an interpolation specification."):
        section(offset=[0])
    # The width is parsed first.
    with pytest.raises(TypeError, match="'width'"):
        section(width=[0], offset=[0])


def test_expressions_are_copied_into_the_profile():
    spec = Expression("u", [("w", "1 + u"), ("dw", 1)])
    p = section(width=spec)
    spec(0.75)
    assert p.at(0.5, "width") == pytest.approx(1.5)
    assert p.copy().at(1, "width") == pytest.approx(2.0)


def test_profiles_follow_s_bend_halves():
    # An S bend is two sections, each with one half of the profile.
    p = Path((0, 0), 1).s_bend((20, 5), width=3)
    assert p.size == 2
    assert (p.at(0, "width"), p.at(1, "width"), p.at(2, "width")) == pytest.approx((1, 2, 3))
    s = Path((0, 0), 1).s_bend((20, 5), width=(1, 3, "smooth"))
    assert s.at(1, "width") == pytest.approx(2)
    assert s.at(0.5, "width") == pytest.approx(smooth(1, 3, 0.25))


def test_profiles_scale_with_the_path():
    p = section(width=(1, 2, "smooth"), offset=("0.2 + u", "1"))
    p.scale(2)
    assert p.at(1, "width") == pytest.approx(4) and p.at(1, "offset") == pytest.approx(2.4)
    fixed = section(width=(1, 2, "smooth"))
    fixed.scale_profile = False
    fixed.scale(2)
    assert fixed.at(1, "width") == pytest.approx(2) and fixed.length() == pytest.approx(20)


def every_profile_kind():
    return (
        Path((0, 0), 1)
        .segment((10, 0), width=(1, 2, "smooth"))
        .segment((20, 0), width=(2, "constant"), offset=(0.1, "linear"))
        .turn(90, 10, width=("2 - u", "-1"))
        .s_bend((40, 30), width=Expression("u", [("w", "1 + u"), ("dw", 1)]))
    )


def test_profiles_round_trip_through_storage(tmp_path):
    p = every_profile_kind()
    target = tmp_path / "profiles.vxf"
    veltrix.write_vxf(target, p)
    from_vxf = veltrix.load_full_vxf(target)[0]
    _, data = ext._export(p, filename=None)
    from_json = ext._import(byte_repr=data)[0][0]
    for loaded in (from_vxf, from_json):
        assert loaded == p
        for u in (0, 0.5, 1, 2.5, 3, 3.5, 4, 4.5):
            assert loaded.at(u, "width") == p.at(u, "width")
            assert loaded.at(u, "offset") == p.at(u, "offset")
        assert loaded.area() == pytest.approx(p.area())


def test_copies_keep_fractional_profile_values():
    # Scaling leaves a constant width of 50000.5 grid units; every kind of copy keeps it whole
    # rather than cutting it to 50000, so copies measure and compare like their source.
    p = Path((0, 0), 1).segment((10, 0), width=(1.00001, "constant"))
    p.segment((20, 0), width=(1.00001, 1.00003, "linear"))
    p.scale(0.5)
    assert p.at(0.5, "width") == pytest.approx(0.50001)
    for clone in (p.copy(), copy.deepcopy(p), p.updated_copy(0, relative=True)):
        assert clone == p
        for u in (0, 0.5, 1, 1.5, 2):
            assert clone.at(u, "width") == p.at(u, "width")
        assert clone.area() == p.area()
