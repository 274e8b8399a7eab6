"""Mask expression texts: MaskSpec.parse (grammar, precedence, layer names, error positions) and
MaskSpec.format (layer names from a dictionary or a technology), and the text form of masks read back."""

import warnings

import pytest

from veltrix import MaskSpec, Technology, basic_technology, config

BOUNDS = "MaskSpec(operand1=[], operand2=[], operation='+')"


@pytest.fixture(scope="module")
def technology():
    # Layers: WG_CLAD (1, 0), WG_CORE (2, 0), SLAB (3, 0), TRENCH (4, 0), METAL (5, 0).
    return basic_technology()


def parse(text, technology):
    return MaskSpec.parse(text, technology)


def layer(number, **kwargs):
    return MaskSpec((number, 0), **kwargs)


def position_error(text, position):
    return f"Failed parsing expression <{text}> at position {position}."


def test_signatures():
    assert MaskSpec.parse.__text_signature__ == "(expression, technology=None)"
    assert MaskSpec.format.__text_signature__ == "(self, layer_names=None, technology=None)"


# --- reading texts -----------------------------------------------------------------------------------

@pytest.mark.parametrize("text", ["", "   ", "\t\n\r ", "()", "(())", " ( ( ) ) ", "() + ()"])
def test_texts_of_the_full_bounds(text, technology):
    assert repr(parse(text, technology)) == BOUNDS


@pytest.mark.parametrize("text", ["(1,0)", "(1, 0)", " ( 1 , 0 ) ", "\t(\n1\r,0)\n", "((1, 0))", "(((1, 0)))"])
def test_layer_tuples(text, technology):
    assert repr(parse(text, technology)) == "MaskSpec((1, 0))"


@pytest.mark.parametrize("text, expected", [
    # The prefix minus binds tighter than the product.
    ("-(0, 0) * (10, 0)", f"MaskSpec(operand1=[MaskSpec(operand1=[{BOUNDS}], operand2=[MaskSpec((0, 0))], "
                          "operation='-')], operand2=[MaskSpec((10, 0))], operation='*')"),
    ("(1, 0) + (2, 0) * (3, 0)", "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec(operand1=[MaskSpec((2, 0))], "
                                 "operand2=[MaskSpec((3, 0))], operation='*')], operand2=[], operation='+')"),
    ("(1, 0) ^ (2, 0) + (3, 0)", "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0)), "
                                 "MaskSpec((3, 0))], operation='^')"),
    ("(1, 0) - (2, 0) - (3, 0)", "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0)), "
                                 "MaskSpec((3, 0))], operation='-')"),
    ("(1, 0) + ((2, 0) + (3, 0))", "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0)), MaskSpec((3, 0))], "
                                   "operand2=[], operation='+')"),
    ("((1, 0) + (2, 0)) * (3, 0)", "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((2, 0))], "
                                   "operand2=[MaskSpec((3, 0))], operation='*')"),
    ("((1, 0)**-0.1)**0.1", "MaskSpec(operand1=[MaskSpec((1, 0), dilation=-0.1)], operand2=[], operation='+', "
                            "dilation=0.1)"),
    ("-(-(1, 0))", f"MaskSpec(operand1=[{BOUNDS}], operand2=[MaskSpec(operand1=[{BOUNDS}], "
                   "operand2=[MaskSpec((1, 0))], operation='-')], operation='-')"),
    ("(1, 0) - (2, 0) + (3, 0)", "MaskSpec(operand1=[MaskSpec(operand1=[MaskSpec((1, 0))], "
                                 "operand2=[MaskSpec((2, 0))], operation='-'), MaskSpec((3, 0))], operand2=[], "
                                 "operation='+')"),
])
def test_precedence_and_associativity(text, expected, technology):
    assert repr(parse(text, technology)) == expected


@pytest.mark.parametrize("text", ["(1, 0)**0.1@(1, 2)", "(1, 0)@(1, 2)**0.1", "(1, 0) ** 0.1 @ (1, 2)",
                                  "(1, 0)**(0.1)@((1), (2))", "(1, 0)**1e-1@(1.0, 2e0)"])
def test_dilation_and_translation_in_either_order(text, technology):
    mask = parse(text, technology)
    assert mask.layer == (1, 0)
    assert round(mask.dilation * 100000) == 10000
    assert [round(v * 100000) for v in mask.translation] == [100000, 200000]


@pytest.mark.parametrize("text", ["(1, 0) ** (-0.1)", "(1, 0) ** -0.1", "(1, 0)**-.1", "(1, 0) * * -0.1"])
def test_erosion(text, technology):
    mask = parse(text, technology)
    assert mask.layer == (1, 0) and round(mask.dilation * 100000) == -10000


def test_two_asterisks_may_be_apart(technology):
    assert repr(parse("(1, 0) * * 0.1", technology)) == "MaskSpec((1, 0), dilation=0.1)"


def test_layer_names(technology):
    assert repr(parse("'WG_CORE' - \"SLAB\"", technology)) == \
        "MaskSpec(operand1=[MaskSpec((2, 0))], operand2=[MaskSpec((3, 0))], operation='-')"
    assert parse("('SLAB' - 'WG_CORE') * (9, 10)", technology) == MaskSpec(layer(3) - (2, 0), (9, 10), "*")
    assert parse("('WG_CORE' + 'WG_CLAD') ** -0.1", technology) == MaskSpec([(2, 0), (1, 0)], dilation=-0.1)


def test_layer_names_of_the_default_technology():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        default = config.default_technology
        name, spec = next(iter(default.layers.items()))
        assert MaskSpec.parse(f"'{name}'").layer == spec.layer


@pytest.mark.parametrize("text, position", [
    ("(0, 0) +", 8),
    ("(0, 0", 1),
    ("(0, 0) $", 8),
    ("(1.5, 0)", 1),
    ("(-1, 0)", 1),
    ("(1, 0)**0.1**0.1", 12),
    ("'WG_CORE", 1),  # no closing quote
    ("--(1, 0)", 1),
    ("(1, 0) (2, 0)", 8),
    ("(1, 0)@(1)", 7),
    ("(1, 0) **", 8),
    ("+(1, 0)", 1),
])
def test_error_positions(text, position, technology):
    with pytest.raises(RuntimeError) as error:
        parse(text, technology)
    assert str(error.value) == position_error(text, position)


def test_unknown_layer_name_reports_only_the_name(technology):
    with pytest.raises(RuntimeError) as error:
        parse("'NOPE' + (1, 0)", technology)
    assert str(error.value) == f"LayerSpec name 'NOPE' not found in technology '{technology.name}'."


def test_escaped_quote_belongs_to_the_name(technology):
    with pytest.raises(RuntimeError) as error:
        parse(r"'A\'B'", technology)
    assert str(error.value) == rf"LayerSpec name 'A\'B' not found in technology '{technology.name}'."


def test_parse_argument_errors(technology):
    with pytest.raises(TypeError, match=r"^Argument 'technology' must be a Technology instance\.$"):
        MaskSpec.parse("(1, 0)", 5)
    with pytest.raises(TypeError):
        MaskSpec.parse(5, technology)
    assert MaskSpec.parse(expression="(1, 0)", technology=technology) == layer(1)


# --- writing texts --------------------------------------------------------------------------------------

@pytest.mark.parametrize("mask, text", [
    (lambda: layer(1, dilation=0.1, translation=(1, 2)), "(1, 0)**0.1@(1, 2)"),
    (lambda: layer(1, translation=(0.5, -1)), "(1, 0)@(0.5, -1)"),
    (lambda: MaskSpec([(1, 0), (2, 0)], dilation=0.1), "((1, 0) + (2, 0))**0.1"),
    (lambda: MaskSpec([(1, 0), (2, 0)], dilation=-0.1), "((1, 0) + (2, 0))**(-0.1)"),
    (lambda: MaskSpec([(1, 0), (2, 0)], (3, 0), "*"), "((1, 0) + (2, 0)) * (3, 0)"),
    (lambda: -layer(0), "() - (0, 0)"),
    (lambda: MaskSpec(), "()"),
    (lambda: MaskSpec([layer(1) - (2, 0), (3, 0)], (4, 0), "^"), "(((1, 0) - (2, 0)) + (3, 0)) ^ (4, 0)"),
])
def test_text_form(mask, text):
    assert str(mask()) == text
    assert mask().format({}) == text


@pytest.mark.parametrize("text", [
    "(1, 0)**0.1@(1, 2)",
    "((1, 0) + (2, 0)) * (3, 0)",
    "-(0, 0) * (10, 0)",
    "(1, 0) ^ ((2, 0) + (3, 0))",
    "((1, 0)**(-0.1))**0.1",
    "(1, 0) - ((2, 0) + (3, 0))",
    "((1, 0) - (2, 0))**0.25@(-3, 0.5)",
])
def test_text_form_is_read_back(text, technology):
    mask = parse(text, technology)
    assert parse(str(mask), technology) == mask


def test_repr_forms():
    assert repr(layer(1, dilation=0.1)) == "MaskSpec((1, 0), dilation=0.1)"
    assert repr(layer(1) - (2, 0)) == \
        "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0))], operation='-')"


def test_format_with_names():
    mask = MaskSpec.parse("(0, 0) * (1, 0)", basic_technology())
    assert mask.format({(0, 0): "A", (1, 0): "B"}) == "'A' * 'B'"
    assert mask.format(layer_names={(0, 0): "A"}) == "'A' * (1, 0)"
    assert mask.format({(0, 0): "A", (1, 0): "B"}, technology=5) == "'A' * 'B'"  # technology not examined
    # Names are written as the repr of the text.
    assert mask.format({(0, 0): "it's", (1, 0): 'say "B"'}) == "\"it's\" * 'say \"B\"'"


class DistinctPair(tuple):
    """A layer pair that is a dictionary key of its own, beside an equal tuple."""
    __hash__ = object.__hash__

    def __eq__(self, other):
        return self is other


def test_format_first_name_of_a_layer_wins():
    names = {(0, 0): "first", DistinctPair((0, 0)): "second"}
    assert len(names) == 2
    assert MaskSpec((0, 0)).format(names) == "'first'"


def test_format_with_a_technology(technology):
    mask = MaskSpec.parse("('SLAB' - 'WG_CORE') * (9, 10)", technology)
    assert mask.format(technology=technology) == "('SLAB' - 'WG_CORE') * (9, 10)"
    assert mask.format(None, technology) == "('SLAB' - 'WG_CORE') * (9, 10)"


def test_format_with_a_technology_naming_a_layer_twice(technology):
    spec = technology.layers["WG_CORE"]
    twice = Technology("twice", "1", {"B_SECOND": spec, "A_FIRST": spec.copy()}, [], {},
                       technology.background_medium)
    assert layer(2).format(technology=twice) == "'A_FIRST'"  # in name order


@pytest.mark.parametrize("names, error, message", [
    ([((0, 0), "A")], TypeError, "Argument 'layer_names' must be a dictionary."),
    ({(0, 0, 0): "A"}, TypeError, "Argument 'layer_names' must be a dictionary mapping layer tuples to strings."),
    ({(0, 0): 5}, TypeError, "Argument 'layer_names' must be a dictionary mapping layer tuples to strings."),
    ({5: "A"}, TypeError, "Argument 'layer_names' must be a dictionary mapping layer tuples to strings."),
    ({(-1, 0): "A"}, RuntimeError, "Error converting item 0 from layer sequence to positive integer."),
    ({(0, "a"): "A"}, RuntimeError, "Error converting item 1 from layer sequence to positive integer."),
])
def test_format_errors(names, error, message):
    with pytest.raises(error) as raised:
        layer(1).format(names)
    assert str(raised.value) == message


def test_format_technology_errors():
    with pytest.raises(TypeError, match=r"^Argument 'technology' must be a Technology instance\.$"):
        layer(1).format(technology="x")


def test_format_names_of_the_default_technology():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        default = config.default_technology
        name, spec = sorted(default.layers.items())[0]
        assert MaskSpec(spec.layer).format() == repr(name)
        assert MaskSpec(spec.layer).format() == MaskSpec(spec.layer).format(technology=default)
