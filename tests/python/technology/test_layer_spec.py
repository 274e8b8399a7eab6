"""LayerSpec: construction, default colours and hatches chosen by the layer numbers, the colour and
pattern texts, minimum dimensions, comparison, text forms and copies."""

import copy
import math
import warnings

import numpy as np
import pytest

from veltrix import LayerSpec, Properties, config

BACKSLASH = "\\"

LENGTH_ERROR = "String length invalid: 'color' format must match one of 'RGB', 'RGBA', 'RRGGBB', or 'RRGGBBAA' " \
               "(3, 4, 6 or 8 hexadecimal digits) with an optional '#' prefix."
PATTERNS = ["solid", "hollow", BACKSLASH, 2 * BACKSLASH, "/", "//", "|", "||", "-", "=", "x", "xx", "+", "++", ".",
            ":"]


def digit_error(index):
    return f"Character 'color[{index}]' is not a valid hexadecimal digit (0-9, a-f, A-F)."


def rgba(spec):
    return [int(c) for c in spec.color]


# --- construction ----------------------------------------------------------------------------------

def test_signature_and_defaults():
    assert LayerSpec.__text_signature__ == (
        "(layer, description, color=None, pattern='', *, conductive=False, device_marker=False, min_width=None, "
        "min_spacing=None)")
    spec = LayerSpec((1, 0), "core")
    assert spec.layer == (1, 0) and spec.description == "core"
    assert spec.conductive is False and spec.device_marker is False
    assert spec.min_width is None and spec.min_spacing is None
    assert len(spec.properties) == 0


def test_default_specs_of_one_layer_are_equal():
    # Colour and hatch chosen by the layer numbers alone: (1, 0) gets two backslashes.
    a, b = LayerSpec((1, 0), "core"), LayerSpec((1, 0), "core")
    assert a == b and a is not b
    assert a.pattern == 2 * BACKSLASH
    assert rgba(a) == [255, 25, 25, 24]


@pytest.mark.parametrize("layer, pattern", [
    ((1, 0), 2 * BACKSLASH),
    ((7, 7), BACKSLASH),
    ((0, 14), BACKSLASH),
    ((3, 0), "//"),
    ((0, 15), 2 * BACKSLASH),
    ((16, 0), "/"),
    ((0, 13), ":"),
    ((2**32 - 1, 0), "//"),
])
def test_default_pattern_is_never_solid_or_hollow(layer, pattern):
    assert LayerSpec(layer, "x").pattern == pattern


@pytest.mark.parametrize("layer, color, expected", [
    ((1, 0), None, [255, 25, 25, 24]),
    ((0, 0), None, [46, 76, 107, 24]),
    ((0, 0), "grey", [76, 76, 76, 24]),
    ((0, 0), "gray", [76, 76, 76, 24]),
    ((3, 5), "green", [204, 225, 184, 24]),
    ((1, 0), "red", [255, 25, 25, 24]),
    ((1, 0), "#ABC", [170, 187, 204, 255]),
    ((1, 0), "abcd", [170, 187, 204, 221]),
    ((1, 0), "12345678", [0x12, 0x34, 0x56, 0x78]),
    ((1, 0), "#102030", [0x10, 0x20, 0x30, 255]),
    ((1, 0), (255, 0, 0), [255, 0, 0, 255]),
    ((1, 0), [1, 2, 3, 4], [1, 2, 3, 4]),
    ((1, 0), np.array([9, 8, 7], dtype=np.uint8), [9, 8, 7, 255]),
])
def test_colors(layer, color, expected):
    spec = LayerSpec(layer, "x", color)
    assert rgba(spec) == expected
    assert spec.color.dtype == np.uint8 and spec.color.shape == (4,)


HUE_NAMES = ["blue", "red", "yellow", "purple", "green", "orange", "cyan", "magenta", "grey"]
# Hue / 60° of each index; grey has none.
HUES = [np.float32(h) for h in (3.5, 0.0, 11 / 12, 4.5, 1.5, 0.5, 35 / 12, 16 / 3, -1.0)]


def truncated_remainder(a, b):
    return int(math.fmod(a, b))


def hsl_layer_color(layer, index):
    """The layer colour rule, worked in 32-bit floats: hue from the index (the layer number when
    there is none), lightness and saturation from the layer sum read as a signed 32-bit number."""
    f32 = np.float32
    hue = HUES[(index if index >= 0 else layer[0]) % 9]
    g = (layer[0] + layer[1]) % 2**32
    g = g - 2**32 if g >= 2**31 else g
    lightness = f32(float(f32(0.3)) + 0.25 * truncated_remainder(g, 3))
    saturation = f32(0) if hue < 0 else f32(f32(0.4) + f32(0.6) * f32(truncated_remainder(g, 2)))
    chroma = f32(saturation * (f32(1) - abs(f32(2) * lightness - f32(1))))
    x = f32(chroma * (f32(1) - abs(f32(math.fmod(float(hue), 2.0)) - f32(1))))
    sectors = [(chroma, x, 0), (x, chroma, 0), (0, chroma, x), (0, x, chroma), (x, 0, chroma), (chroma, 0, x)]
    rgb = sectors[min(max(int(math.floor(hue)), 0), 5)]
    m = f32(lightness - chroma / f32(2))
    channels = [f32((f32(c) + m) * f32(256)) for c in rgb]
    return [0 if v < 0 else 255 if v >= 256 else int(v) for v in channels] + [24]


COLOR_LAYERS = ([(a, b) for a in range(12) for b in range(4)]
                + [(2**31, 0), (2**31 - 1, 1), (2**32 - 1, 0), (2**32 - 1, 2**32 - 1), (2**32 - 2, 5),
                   (123456789, 987654321), (3000000000, 3000000000)])


@pytest.mark.parametrize("index, name", [(-1, None), *enumerate(HUE_NAMES)])
def test_default_colors_follow_the_layer_numbers(index, name):
    for layer in COLOR_LAYERS:
        assert rgba(LayerSpec(layer, "x", name)) == hsl_layer_color(layer, index), layer


def test_without_a_color_the_hue_follows_the_layer_number():
    for layer in [(0, 3), (9, 0), (13, 2), (2**32 - 1, 7)]:
        assert rgba(LayerSpec(layer, "x")) == rgba(LayerSpec(layer, "x", HUE_NAMES[layer[0] % 9]))


def test_grey_shades_follow_the_layer_sum():
    shades = {sum(layer): rgba(LayerSpec(layer, "x", "grey")) for layer in [(0, 0), (1, 0), (1, 1)]}
    assert shades == {0: [76, 76, 76, 24], 1: [140, 140, 140, 24], 2: [204, 204, 204, 24]}


@pytest.mark.parametrize("color, message", [
    ("#", LENGTH_ERROR),
    ("", LENGTH_ERROR),
    ("123456789", LENGTH_ERROR),
    ("#12", LENGTH_ERROR),
    ("ABCDEFG0", digit_error(6)),
    ("#ABCDEFG0", digit_error(6)),  # counted after the '#'
    ("Red", digit_error(0)),  # names are lower case
    ((1, 2), "Tuple 'color' must have 3 (RGB) of 4 (RGBA) color components."),
    ((1, 2, 3, 4, 5), "Tuple 'color' must have 3 (RGB) of 4 (RGBA) color components."),
    ((0, 0, 256), "Component 'color[2]' outside valid range [0-255]."),
    ((0, -1, 0), "Component 'color[1]' outside valid range [0-255]."),
    (("a", 0, 0), "Component 'color[0]' outside valid range [0-255]."),
    (5, "Argument 'color' must be a color string or tuple."),
])
def test_color_errors(color, message):
    with pytest.raises(ValueError) as error:
        LayerSpec((1, 0), "x", color)
    assert str(error.value) == message


def test_color_setter_takes_no_names():
    spec = LayerSpec((1, 0), "x", "#01020304")
    with pytest.raises(ValueError) as error:
        spec.color = "red"
    assert str(error.value) == digit_error(0)
    with pytest.raises(ValueError):
        spec.color = None
    assert rgba(spec) == [1, 2, 3, 4]
    spec.color = (10, 20, 30)
    assert rgba(spec) == [10, 20, 30, 255]
    # The array read is a copy.
    spec.color[0] = 99
    assert rgba(spec)[0] == 10


@pytest.mark.parametrize("pattern", PATTERNS)
def test_every_pattern_text(pattern):
    spec = LayerSpec((1, 0), "x", pattern=pattern)
    assert spec.pattern == pattern
    spec.pattern = "solid"
    spec.pattern = pattern
    assert spec.pattern == pattern


@pytest.mark.parametrize("pattern", ["bad", "X", "SOLID", "///"])
def test_unknown_patterns(pattern):
    with pytest.raises(ValueError, match="^Argument 'pattern' must be one of"):
        LayerSpec((1, 0), "x", pattern=pattern)


def test_pattern_setter_refuses_the_empty_text():
    spec = LayerSpec((1, 0), "x", pattern="xx")
    with pytest.raises(ValueError, match="^Argument 'pattern' must be one of"):
        spec.pattern = ""
    with pytest.raises(TypeError):
        spec.pattern = 5
    assert spec.pattern == "xx"


@pytest.mark.parametrize("layer, message", [
    (None, "'layer' cannot be 'None'."),
    ((1,), "'layer' must be a sequence of 2 non-negative integers or layer name."),
    (3, "'layer' must be a sequence of 2 non-negative integers or layer name."),
])
def test_layer_type_errors(layer, message):
    with pytest.raises(TypeError) as error:
        LayerSpec(layer, "x")
    assert str(error.value) == message


def test_layer_numbers_errors():
    with pytest.raises(RuntimeError, match=r"^Error converting 'layer\[0\]' to positive integer\.$"):
        LayerSpec((-1, 0), "x")
    with pytest.raises(RuntimeError, match=r"^Error converting 'layer\[1\]' to positive integer\.$"):
        LayerSpec((0, 2**32), "x")
    assert LayerSpec((2**32 - 1, 0), "x").layer == (2**32 - 1, 0)


def test_layer_attribute():
    spec = LayerSpec((1, 0), "x")
    spec.layer = [4, 5]
    assert spec.layer == (4, 5)
    with pytest.raises(TypeError):
        spec.layer = None
    assert spec.layer == (4, 5)


def test_description():
    spec = LayerSpec((1, 0), 'with "quotes"')
    assert spec.description == 'with "quotes"'
    spec.description = "ünïcode"
    assert spec.description == "ünïcode"
    with pytest.raises(TypeError):
        spec.description = 5
    with pytest.raises(TypeError):
        LayerSpec((1, 0), 5)


def test_flags():
    spec = LayerSpec((1, 0), "x", conductive=True, device_marker=True)
    assert spec.conductive is True and spec.device_marker is True
    spec.conductive = []
    spec.device_marker = 0
    assert spec.conductive is False and spec.device_marker is False
    spec.conductive = [1]
    assert spec.conductive is True
    with pytest.raises(TypeError):
        LayerSpec((1, 0), "x", None, "", True)  # keyword only


# --- minimum dimensions -----------------------------------------------------------------------------

@pytest.mark.parametrize("value, expected", [
    (None, None),
    (0, None),
    (-0.0, None),
    (1e-6, None),  # 0.1 unit rounds to none
    (5e-6, 1e-05),  # half a unit rounds up
    (1.5e-5, 2e-05),
    (0.5, 0.5),
    (2, 2.0),
])
@pytest.mark.parametrize("name", ["min_width", "min_spacing"])
def test_minimum_dimensions(name, value, expected):
    spec = LayerSpec((1, 0), "x", **{name: value})
    assert getattr(spec, name) == expected
    other = LayerSpec((1, 0), "x")
    setattr(other, name, value)
    assert getattr(other, name) == expected


def test_minimum_just_below_half_a_unit_rounds_up_after_adding_a_half():
    # 0.49999999999999994 units: adding a half gives exactly 1 in floating point.
    value = np.nextafter(0.5, 0) / 100000
    assert value * 100000 == np.nextafter(0.5, 0)
    assert LayerSpec((1, 0), "x", min_width=value).min_width == 1e-05


@pytest.mark.parametrize("value", [-1, -1e-9, float("nan"), float("inf"), -float("inf"), 2**63 / 100000, 1e14])
@pytest.mark.parametrize("name", ["min_width", "min_spacing"])
def test_minimum_errors(name, value):
    message = f"^Argument '{name}' must be a finite, non-negative length\\.$"
    with pytest.raises(ValueError, match=message):
        LayerSpec((1, 0), "x", **{name: value})
    spec = LayerSpec((1, 0), "x", **{name: 0.25})
    with pytest.raises(ValueError, match=message):
        setattr(spec, name, value)
    assert getattr(spec, name) == 0.25


def test_minimum_type_error():
    with pytest.raises(TypeError):
        LayerSpec((1, 0), "x", min_width="1")


def test_largest_minimum():
    value = np.nextafter(2**63 / 100000, 0)
    assert LayerSpec((1, 0), "x", min_spacing=value).min_spacing > 9e13


# --- comparison, text forms, copies ---------------------------------------------------------------------

def test_equality_ignores_properties_and_identity():
    a = LayerSpec((1, 2), "core", "#ff000080", "xx", conductive=True, min_width=0.5)
    b = LayerSpec((1, 2), "core", "#ff000080", "xx", conductive=True, min_width=0.5)
    a.properties["note"] = 1
    assert a == b and not (a != b)
    assert a._id != b._id


@pytest.mark.parametrize("change", [
    lambda s: setattr(s, "layer", (1, 3)),
    lambda s: setattr(s, "description", "other"),
    lambda s: setattr(s, "color", "#ff000081"),
    lambda s: setattr(s, "pattern", "x"),
    lambda s: setattr(s, "conductive", False),
    lambda s: setattr(s, "device_marker", True),
    lambda s: setattr(s, "min_width", 0.6),
    lambda s: setattr(s, "min_spacing", 0.1),
])
def test_every_field_takes_part_in_equality(change):
    a = LayerSpec((1, 2), "core", "#ff000080", "xx", conductive=True, min_width=0.5)
    b = LayerSpec((1, 2), "core", "#ff000080", "xx", conductive=True, min_width=0.5)
    change(b)
    assert a != b and not (a == b)


def test_comparison_with_other_objects():
    spec = LayerSpec((1, 0), "x")
    assert spec.__eq__(5) is NotImplemented
    assert spec.__lt__(spec) is NotImplemented
    assert (spec == 5) is False and spec != 5
    with pytest.raises(TypeError):
        spec < spec
    with pytest.raises(TypeError, match="unhashable"):
        hash(spec)


def test_text_forms():
    spec = LayerSpec((3, 5), 'q"d', (1, 2, 3, 4), "xx", conductive=True, min_width=0.5, min_spacing=1e-5)
    assert str(spec) == "LayerSpec (3, 5)"
    assert repr(spec) == ('LayerSpec(layer=(3, 5), description="q"d", color="#01020304", pattern="xx", '
                          'conductive=True, device_marker=False, min_width=0.5, min_spacing=1e-05)')
    plain = LayerSpec((1, 0), "a")
    assert repr(plain) == ('LayerSpec(layer=(1, 0), description="a", color="#ff191918", pattern="\\\\", '
                           'conductive=False, device_marker=False)')


@pytest.mark.parametrize("make_copy", [lambda s: s.copy(), copy.copy, copy.deepcopy, lambda s: s.__deepcopy__(None)])
def test_copies(make_copy):
    spec = LayerSpec((1, 2), "core", "#ff000080", "xx", conductive=True, min_width=0.5)
    spec.properties["k"] = [1, 2]
    duplicate = make_copy(spec)
    assert type(duplicate) is LayerSpec
    assert duplicate == spec and duplicate is not spec
    assert duplicate._id != spec._id
    assert duplicate.properties == spec.properties and duplicate.properties is not spec.properties
    duplicate.description = "changed"
    assert spec.description == "core"


def test_properties_attribute():
    spec = LayerSpec((1, 0), "x")
    spec.properties = Properties(a=1)
    assert spec.properties == Properties(a=1)
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'\.$"):
        spec.properties = {"a": 1}


def test_identifier():
    spec = LayerSpec((1, 0), "x")
    assert len(spec._id) == 36 and spec._id == spec._id
    spec._id = "{0123456789ABCDEF0123456789ABCDEF}"
    assert spec._id == "01234567-89ab-cdef-0123-456789abcdef"
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        spec._id = "not an id"


def test_layer_names_come_from_the_default_technology():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # made on first use when none is set
        technology = config.default_technology
    name, layer_spec = next(iter(technology.layers.items()))
    assert LayerSpec(name, "x").layer == layer_spec.layer
    with pytest.raises(ValueError, match=r"^Layer name not found in technology\.$"):
        LayerSpec("no such layer name", "x")


@pytest.mark.parametrize("attribute, doc", [
    ("layer", "tuple[int, int]: Layer and datatype tuple."),
    ("description", "str: LayerSpec description."),
    ("color", "ndarray: Layer display color."),
    ("pattern", "str: Layer display pattern."),
    ("conductive", "bool: Whether the layer carries electrical current."),
    ("device_marker", "bool: Whether the layer marks regions to remove from electrical conductors."),
    ("min_width", "float | None: Minimum feature width, or None when the layer sets none."),
    ("min_spacing", "float | None: Minimum clearance between features, or None when the layer sets none."),
    ("properties", "Properties: Object properties."),
    ("_id", "Internal object ID."),
])
def test_attribute_docs(attribute, doc):
    assert getattr(LayerSpec, attribute).__doc__ == doc


def test_copy_doc():
    assert LayerSpec.copy.__doc__ == "Create a copy of this layer specification.\n\nReturns:\n    LayerSpec: New copy."


def test_arguments_are_checked_in_order():
    # Minimum dimensions, then the layer, then the colour, then the pattern.
    with pytest.raises(ValueError, match="^Argument 'min_spacing'"):
        LayerSpec(None, "x", 5, "bad", min_spacing=-1)
    with pytest.raises(TypeError, match="^'layer' cannot be 'None'"):
        LayerSpec(None, "x", 5, "bad")
    with pytest.raises(ValueError, match="^Argument 'color'"):
        LayerSpec((1, 0), "x", 5, "bad")


def test_initialising_again_gives_a_new_specification():
    spec = LayerSpec((1, 0), "x", conductive=True)
    identifier = spec._id
    spec.__init__((2, 0), "y")
    assert spec.layer == (2, 0) and spec.description == "y" and spec.conductive is False
    assert spec._id != identifier


def test_uninitialised_object():
    spec = LayerSpec.__new__(LayerSpec)
    for use in (repr, lambda s: s.layer, lambda s: s.copy(), lambda s: s == s):
        with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
            use(spec)
