"""The text function: layout with the built-in typefaces, argument conversions and messages."""

import warnings

import numpy as np
import pytest

import veltrix
from veltrix.extension import text

ASCII_WARNING = "Text must be ASCII encoded and contain only printable characters in ranges 9-13 and 33-126."


def test_glyphs_advance_along_the_line():
    a, b = text("AB", 1)
    assert isinstance(a, veltrix.Polygon)
    # At size 1 a table unit is one grid unit: B follows A by its width 0.45 plus the spacing 0.14.
    np.testing.assert_allclose(b.vertices, text("B", 1)[0].vertices + [0.59, 0], atol=1e-12)
    big = text("AB", 10, origin=(1, 2))
    np.testing.assert_allclose(big[1].vertices, text("B", 10)[0].vertices + [6.9, 2], atol=1e-9)
    assert text("", 3) == []
    assert text(" \t\n\r", 3) == []


@pytest.mark.parametrize(
    "string, offset",
    [("A\nB", (0, -1.1)), ("A\rB", (0, 0)), ("A\vB", (0, -4.4)), ("A\fB", (0, -4.4)), ("\tB", (2.24, 0))],
)
def test_control_characters(string, offset):
    result = text(string, 1)
    np.testing.assert_allclose(result[-1].vertices, text("B", 1)[0].vertices + offset, atol=1e-12)


@pytest.mark.parametrize("origin", [(0.5, -1), 0.5 - 1j, np.array([0.5, -1]), [0.5, -1]])
def test_origin_forms(origin):
    result = text(".", 2, origin=origin)
    assert result[0].bounds()[0] == pytest.approx((0.5, -1 + 0.4))


def test_keywords_rotation_and_reflection():
    turned = text(text_string="AB", size=1, rotation=90)
    np.testing.assert_allclose(turned[1].vertices, text("B", 1, rotation=90)[0].vertices + [0, 0.59], atol=1e-12)
    mirrored = text("A", 1, x_reflection=True)[0]
    assert mirrored.bounds()[1][1] == pytest.approx(-0.2)
    assert text("A", 1, x_reflection=False)[0].bounds()[0][1] == pytest.approx(0.2)


def test_typefaces():
    assert len(text("O", 1, typeface=0)[0].holes) == 0
    assert len(text("O", 1, typeface=1)[0].holes) == 1
    assert len(text("B8", 1, typeface=1)[1].holes) == 2
    assert len(text("i", 1, typeface=1)) == 2


@pytest.mark.parametrize("typeface", [2, -1, 1000])
def test_typeface_range(typeface):
    with pytest.raises(ValueError, match=r"^'typeface' must be in range 0 to 1\.$"):
        text("A", 1, typeface=typeface)


@pytest.mark.parametrize(
    "origin, error, message",
    [
        ("ab", RuntimeError, "Error parsing item 'origin[0]'."),
        ((1, 2, 3), TypeError, "'origin' must be a sequence of 2 numbers."),
        (object(), TypeError, "'origin' must be a sequence of 2 numbers."),
    ],
)
def test_origin_errors(origin, error, message):
    with pytest.raises(error) as info:
        text("A", 1, origin=origin)
    assert str(info.value) == message


def test_argument_errors():
    with pytest.raises(TypeError):
        text("A")
    with pytest.raises(TypeError):
        text(b"A", 1)
    with pytest.raises(TypeError):
        text("A", "big")
    with pytest.raises(ValueError):
        text("A", 1, origin=(float("nan"), 0))


def test_non_ascii_warns_once():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = text("AéBé\x01", 1)
    assert [str(w.message) for w in caught] == [ASCII_WARNING]
    assert all(w.category is RuntimeWarning for w in caught)
    np.testing.assert_allclose(result[1].vertices, text("B", 1)[0].vertices + [0.59, 0], atol=1e-12)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            text("é", 1)


def test_transform_errors():
    with pytest.raises(RuntimeError, match="finite"):
        text("A", float("nan"))
    with pytest.raises(RuntimeError, match="beyond the integer range"):
        text("A", 1e14)


@pytest.mark.parametrize("size", [0.0, -0.0])
@pytest.mark.parametrize("string", ["A", "", " "])
def test_zero_size_is_refused(size, string):
    # At size zero every glyph would shrink to a single point.
    with pytest.raises(ValueError, match=r"^Argument 'size' must not be zero\.$"):
        text(string, size)


def test_negative_size_is_a_half_turn():
    turned = text("AB", -2)
    half_turn = text("AB", 2, rotation=180)
    assert len(turned) == len(half_turn) == 2
    for polygon, upright in zip(turned, half_turn):
        # The same points; a negative scaling reverses the order of the rings' vertices.
        assert abs(polygon.area()) == pytest.approx(upright.area()) and upright.area() > 0
        np.testing.assert_allclose(np.sort(polygon.vertices, axis=0), np.sort(upright.vertices, axis=0), atol=1e-9)
