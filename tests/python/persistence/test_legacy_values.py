"""Python values stored in vxf files of versions 1 to 6, read through `_from_bytes`: every tag of the
value encoding, the representations `_from_bytes` accepts, and damaged data refused cleanly."""

import math
import re
import struct

import pytest
import solvane

import veltrix
from veltrix import extension

from vxf6_bytes import Vxf6Bytes, Vxf6File

INVALID_REPRESENTATION = "Invalid byte-representation for Python object."
UNREADABLE = "Unable to read parametric component data: invalid or corrupted file."
UNKNOWN_TAG = "Unrecognized parametric component data type: invalid or corrupted file."
UNKNOWN_KIND = "Unrecognized object type: invalid or corrupted file."
TOO_DEEP = "Parametric component data nested too deeply: invalid or corrupted file."


def encoded(value):
    return Vxf6Bytes().value(value)


NONE = encoded(None)


def technology_record(version, function, kwargs, variables, name="t", medium=None):
    """A technology without layers or specifications whose parametric data is the three encoded
    values. From version 3 on it has no media; before, it names its optical medium's location."""
    record = Vxf6Bytes().byte(3).text(name).text("1.0").unsigned(0).unsigned(0).unsigned(0)
    if version >= 3:
        record.unsigned(0).byte(0)  # no connected layers, no media
    else:
        record.location(medium)
    return record.append(function).append(kwargs).append(variables).base(version)


def keeping(value_bytes):
    """Keyword arguments holding one encoded value under the key ""."""
    return Vxf6Bytes().byte(7).unsigned(1).value("").append(value_bytes)


def representation(value_bytes, version=6):
    legacy = Vxf6File(version)
    legacy.technology(legacy.add(technology_record(version, NONE, keeping(value_bytes), NONE)), "t", "1.0")
    return bytes(legacy)


def rebuilt(value_bytes, version=6):
    return extension._from_bytes(representation(value_bytes, version))


def refused(value_bytes, version=6):
    """The message of the RuntimeError that reading the value raises."""
    with pytest.raises(RuntimeError) as failure:
        rebuilt(value_bytes, version)
    return str(failure.value)


# --- scalars and containers -----------------------------------------------------------------------

PLAIN_VALUES = [
    None, True, False, 0, 7, -17, 2**63 - 1, -(2**63 - 1), 0.25, -1e300, math.inf, 3 - 4j, "",
    "Grüße, 世界", b"", b"\0\xff", (), [], {}, (1, "a"), [None, [1.5, b"x"], ()],
    {"k": (1, 2), 3: [True], (1, "x"): None, 2.5: {"inner": {}}},
]


@pytest.mark.parametrize("value", PLAIN_VALUES, ids=repr)
def test_plain_values_read_back_with_their_types(value):
    result = rebuilt(encoded(value))
    assert result == value
    assert type(result) is type(value)


def test_nan_reads_as_nan():
    assert math.isnan(rebuilt(encoded(math.nan)))


@pytest.mark.parametrize("value_bytes, expected", [
    (Vxf6Bytes().byte(2).raw_varint(3), -1),
    (Vxf6Bytes().byte(2).raw_varint(2), 1),
    (Vxf6Bytes().byte(2).raw_varint(1), 0),  # a negative zero
    (Vxf6Bytes().byte(2).raw_varint(2**64 - 1), -(2**63 - 1)),
    (Vxf6Bytes().byte(1).byte(2), True),
    (Vxf6Bytes().byte(1).byte(0), False),
], ids=["varint 3", "varint 2", "varint 1", "largest magnitude", "bool byte 2", "bool byte 0"])
def test_integer_and_bool_encodings(value_bytes, expected):
    result = rebuilt(value_bytes)
    assert result == expected
    assert type(result) is type(expected)


# --- objects --------------------------------------------------------------------------------------

def test_core_object_by_kind_and_location():
    legacy = Vxf6File(6)
    inner = legacy.add(technology_record(6, NONE, NONE, NONE, name="inner"))
    value = Vxf6Bytes().byte(10).byte(3).location(inner)
    outer = legacy.add(technology_record(6, NONE, keeping(value), NONE, name="outer"))
    legacy.technology(inner, "inner", "1.0", explicit=False)
    legacy.technology(outer, "outer", "1.0")
    result = extension._from_bytes(bytes(legacy))
    assert isinstance(result, veltrix.Technology)
    assert result.name == "inner"


def test_core_object_of_another_kind_is_refused():
    legacy = Vxf6File(6)
    inner = legacy.add(technology_record(6, NONE, NONE, NONE, name="inner"))
    value = Vxf6Bytes().byte(10).byte(4).location(inner)  # a layer specification expected there
    legacy.technology(legacy.add(technology_record(6, NONE, keeping(value), NONE)), "t", "1.0")
    with pytest.raises(RuntimeError, match="^Unexpected object type: invalid or corrupted file.$"):
        extension._from_bytes(bytes(legacy))


def legacy_object_value(kind, build):
    """The value at a technology's keyword arguments: the object of `kind` that `build(legacy)`
    adds to the stream (returning its location), read back through `_from_bytes`."""
    legacy = Vxf6File(6)
    value = Vxf6Bytes().byte(10).byte(kind).location(build(legacy))
    legacy.technology(legacy.add(technology_record(6, NONE, keeping(value), NONE)), "t", "1.0")
    return extension._from_bytes(bytes(legacy))


def port_spec_at(legacy):
    return legacy.add(Vxf6Bytes().byte(7).byte(0).text("Strip").signed(50000).signed(-50000).signed(50000)
                      .unsigned(1).byte(0).real(2.5).unsigned(0).base(6))


def rectangle_at(legacy):
    return legacy.add(Vxf6Bytes().byte(8).byte(0).byte(0).signed(0).signed(0).signed(200000).signed(100000).base(6))


def technology_at(legacy):
    at = legacy.add(technology_record(6, NONE, NONE, NONE, name="inner"))
    legacy.technology(at, "inner", "1.0", explicit=False)  # technologies and components are listed
    return at


def component_at(legacy):
    technology = technology_at(legacy)
    record = Vxf6Bytes().byte(13).text("cell").location(technology)
    record.unsigned(0).unsigned(0).unsigned(0).unsigned(0).unsigned(0)  # no ports or terminals, no models
    record.text("").text("").unsigned(0).unsigned(0).unsigned(0)  # no structures, labels or references
    at = legacy.add(record.append(NONE).append(NONE).append(NONE).base(6))
    legacy.component(at, "cell", explicit=False)
    return at


def keyword_sets():
    """An update keyword set without technology, component, model or S matrix updates."""
    return Vxf6Bytes().append(NONE).append(NONE).append(NONE).append(NONE)


def s_matrix_at(legacy):
    record = Vxf6Bytes().byte(15).unsigned(1).real(1e14).unsigned(1)
    record.text("P0@0").text("P1@0").pair(0.5, -0.25)
    return legacy.add(record.unsigned(0).unsigned(0).base(6))  # no ports, no 3D ports


def pole_residue_matrix_at(legacy):
    record = Vxf6Bytes().byte(16).unsigned(1).pair(-1e12, 2e13).unsigned(1)
    record.text("P0@0").text("P1@0").pair(0.5, -0.25).pair(0.125, 0)
    record.unsigned(1).text("P0@0").text("P1@0").real(1e-12)  # one delay
    return legacy.add(record.unsigned(0).unsigned(0).real(6.5).base(6))  # no ports, no 3D ports


LEGACY_OBJECTS = {
    2: (lambda legacy: legacy.add(Vxf6Bytes().byte(2).text(veltrix._solvane_to_bytes(MEDIUM))),
        lambda value: value == MEDIUM),
    3: (technology_at, lambda value: isinstance(value, veltrix.Technology) and value.name == "inner"),
    4: (lambda legacy: legacy.add(Vxf6Bytes().byte(4).byte(0).layer(2, 1).text("Slab")
                                  .byte(1).byte(2).byte(3).byte(4).byte(0).base(6)),
        lambda value: isinstance(value, veltrix.LayerSpec) and value.layer == (2, 1)),
    6: (lambda legacy: legacy.add(Vxf6Bytes().byte(6).byte(0).byte(1).layer(3, 0).base(6)),
        lambda value: isinstance(value, veltrix.MaskSpec) and value.layer == (3, 0)),
    7: (port_spec_at, lambda value: isinstance(value, veltrix.PortSpec) and value.description == "Strip"),
    8: (rectangle_at, lambda value: isinstance(value, veltrix.Rectangle) and tuple(value.size) == (2, 1)),
    10: (lambda legacy: legacy.add(Vxf6Bytes().byte(10).byte(0).signed(100000).signed(0).real(180)
                                   .location(port_spec_at(legacy)).base(6)),
         lambda value: isinstance(value, veltrix.Port) and tuple(value.center) == (1, 0)),
    12: (lambda legacy: legacy.add(Vxf6Bytes().byte(12).byte(0).text("here").signed(0).signed(0).base(6)),
         lambda value: isinstance(value, veltrix.Label) and value.text == "here"),
    13: (component_at, lambda value: isinstance(value, veltrix.Component) and value.name == "cell"),
    14: (lambda legacy: legacy.add(Vxf6Bytes().byte(14).byte(0).location(component_at(legacy)).signed(0)
                                   .signed(100000).byte(0).append(keyword_sets()).base(6)),
         lambda value: isinstance(value, veltrix.Reference) and value.component.name == "cell"),
    15: (s_matrix_at, lambda value: isinstance(value, veltrix.SMatrix)
         and list(value.frequencies) == [1e14] and complex(value.elements[("P0@0", "P1@0")][0]) == 0.5 - 0.25j),
    16: (pole_residue_matrix_at, lambda value: isinstance(value, veltrix.PoleResidueMatrix)
         and value.poles.tolist() == [-1e12 + 2e13j]
         and value.residues[("P0@0", "P1@0")].tolist() == [0.5 - 0.25j, 0.125]
         and value.delays == {("P0@0", "P1@0"): 1e-12} and value.frequency_scaling == 6.5),
    18: (lambda legacy: legacy.add(Vxf6Bytes().byte(18).byte(0).layer(5, 0).location(rectangle_at(legacy)).base(6)),
         lambda value: isinstance(value, veltrix.Terminal) and value.routing_layer == (5, 0)),
}


@pytest.mark.parametrize("kind", sorted(LEGACY_OBJECTS))
def test_every_legacy_object_kind_comes_back_as_its_python_object(kind):
    build, check = LEGACY_OBJECTS[kind]
    assert check(legacy_object_value(kind, build))


def test_legacy_time_domain_models_come_back_as_their_python_object():
    def time_domain_model_at(legacy):
        return legacy.add(Vxf6Bytes().byte(19).location(pole_residue_matrix_at(legacy)).real(1e-13).base(6))

    value = legacy_object_value(19, time_domain_model_at)
    assert isinstance(value, veltrix.TimeDomainModel)
    assert value.time_step == 1e-13 and value.keys == ("P0@0", "P1@0")
    assert value.pole_residue_matrix.poles.tolist() == [-1e12 + 2e13j]


def cbor(value):
    """The binary JSON of the dict forms of solver objects: maps, texts, floats and nulls."""
    if value is None:
        return b"\xf6"
    if isinstance(value, float):
        return b"\xfb" + struct.pack(">d", value)
    if isinstance(value, str):
        raw = value.encode()
        assert len(raw) < 24
        return bytes([0x60 + len(raw)]) + raw
    assert isinstance(value, dict) and len(value) < 24
    return bytes([0xA0 + len(value)]) + b"".join(cbor(k) + cbor(v) for k, v in value.items())


MEDIUM = solvane.ConstantMedium(permittivity=2.5)


@pytest.mark.parametrize("version", [3, 5])
def test_solver_objects_by_format_version(version):
    # Versions before 4 kept solver objects as binary JSON, later ones as the package's bytes; each
    # version reads only its own form.
    forms = {3: cbor(MEDIUM.to_dict()), 5: veltrix._solvane_to_bytes(MEDIUM)}
    assert rebuilt(Vxf6Bytes().byte(11).text(forms[version]), version) == MEDIUM
    other = forms[8 - version]
    message = refused(Vxf6Bytes().byte(11).text(other), version)
    assert ("CBOR" if version == 3 else "missing two-zero-byte prefix") in message


@pytest.mark.parametrize("variant, name, spec, value, expected", [
    (1, "w", (0.5, 0.1), None, {"value": 0.5, "stdev": 0.1}),
    (2, "h", (1, 2), None, {"value_range": (1, 2)}),
    (0, "f", None, 3, {"value": 3}),
])
def test_random_variables(variant, name, spec, value, expected):
    value_bytes = Vxf6Bytes().byte(12).byte(variant).value(name).value(spec).value(value)
    variable = rebuilt(value_bytes)
    assert isinstance(variable, veltrix.RandomVariable)
    assert variable.name == name
    assert variable.value_spec == expected


def test_random_variable_with_a_failing_field_fails():
    value_bytes = Vxf6Bytes().byte(12).byte(1).value("w").byte(99)
    assert refused(value_bytes) == UNKNOWN_TAG


def test_expressions():
    value_bytes = (Vxf6Bytes().byte(13).unsigned(1).text("x")
                   .unsigned(2).text("y").text("2 * x").real(0).text("z").text("y + 1").real(0))
    expression = rebuilt(value_bytes)
    assert isinstance(expression, veltrix.Expression)
    assert expression.parameters == ["x"]
    assert [entry[:2] for entry in expression.expressions] == [("y", "2 * x"), ("z", "y + 1")]


@pytest.mark.parametrize("arguments", [("a+",), ("a+b", re.IGNORECASE | re.MULTILINE)], ids=["pattern", "flags"])
def test_regular_expressions_are_compiled_from_their_arguments(arguments):
    value_bytes = Vxf6Bytes().byte(14).unsigned(len(arguments))
    for argument in arguments:
        value_bytes.value(argument)
    assert rebuilt(value_bytes) == re.compile(*arguments)


@pytest.mark.parametrize("arguments, message", [
    (("a+b", re.DEBUG | re.IGNORECASE), "Regular expression flags out of range: invalid or corrupted file."),
    (("a+b", -int(re.IGNORECASE)), "Regular expression flags out of range: invalid or corrupted file."),
    (("a+b", "i"), "Unexpected regular expression arguments: invalid or corrupted file."),
    (("a+b", int(re.IGNORECASE), 0), "Unexpected regular expression arguments: invalid or corrupted file."),
    ((b"a+b",), "Unexpected regular expression arguments: invalid or corrupted file."),
], ids=["debug", "negative", "text flags", "three arguments", "bytes pattern"])
def test_regular_expression_arguments_a_stored_pattern_cannot_have_are_refused(arguments, message, capfd):
    value_bytes = Vxf6Bytes().byte(14).unsigned(len(arguments))
    for argument in arguments:
        value_bytes.value(argument)
    assert refused(value_bytes) == message
    assert capfd.readouterr().out == ""  # nothing was compiled: re.DEBUG would print the parse tree


def test_regular_expression_error_is_the_compilers():
    assert refused(Vxf6Bytes().byte(14).unsigned(1).value("(")).startswith("missing ), unterminated subpattern")


# --- damaged values -------------------------------------------------------------------------------

HUGE = 2**62

DAMAGED = [
    ("tag 15", Vxf6Bytes().byte(15), UNKNOWN_TAG),
    ("tag 255", Vxf6Bytes().byte(255), UNKNOWN_TAG),
    ("object kind 0", Vxf6Bytes().byte(10).byte(0).location(30), UNKNOWN_KIND),
    ("object kind 17", Vxf6Bytes().byte(10).byte(17).location(30), UNKNOWN_KIND),
    ("object kind 20", Vxf6Bytes().byte(10).byte(20).location(30), UNKNOWN_KIND),
    ("object kind 255", Vxf6Bytes().byte(10).byte(255).location(30), UNKNOWN_KIND),
    ("text past the end", Vxf6Bytes().byte(5).unsigned(HUGE), UNREADABLE),
    ("bytes past the end", Vxf6Bytes().byte(6).unsigned(HUGE), UNREADABLE),
    ("solver bytes past the end", Vxf6Bytes().byte(11).unsigned(HUGE), UNREADABLE),
    ("dict count", Vxf6Bytes().byte(7).unsigned(HUGE), UNREADABLE),
    ("tuple count", Vxf6Bytes().byte(8).unsigned(HUGE), UNREADABLE),
    ("list count", Vxf6Bytes().byte(9).unsigned(HUGE), UNREADABLE),
    ("pattern count", Vxf6Bytes().byte(14).unsigned(HUGE), UNREADABLE),
    ("integer past 64 bits", Vxf6Bytes().byte(2).append(b"\x80" * 10 + b"\x00"), UNREADABLE),
    ("nested lists", Vxf6Bytes().append(b"\x09\x02" * 1000).byte(0), TOO_DEEP),
    ("nested dicts", Vxf6Bytes().append(b"\x07\x02\x00" * 1000).byte(0), TOO_DEEP),
]


@pytest.mark.parametrize("value_bytes, message", [case[1:] for case in DAMAGED], ids=[case[0] for case in DAMAGED])
def test_damaged_values_are_refused(value_bytes, message):
    assert refused(value_bytes) == message


@pytest.mark.parametrize("value_bytes, fragment", [
    (Vxf6Bytes().byte(5).text(b"\xff"), "can't decode byte 0xff"),
    (Vxf6Bytes().byte(7).unsigned(1).value([1]).value(2), "unhashable type: 'list'"),
])
def test_interpreter_errors_of_values(value_bytes, fragment):
    assert fragment in refused(value_bytes)


# --- _from_bytes ----------------------------------------------------------------------------------

def test_docstring():
    assert extension._from_bytes.__doc__ == "_from_bytes(obj)\n\nInternal use (deprecated)."


def test_bytes_subclass_is_accepted():
    class Data(bytes):
        pass

    assert extension._from_bytes(Data(representation(encoded({"a": 1})))) == {"a": 1}


@pytest.mark.parametrize("arguments", [(), (b"", b"")], ids=["none", "two"])
def test_exactly_one_positional_argument(arguments):
    with pytest.raises(RuntimeError, match=r"^Exactly 1 positional argument expected\.$"):
        extension._from_bytes(*arguments)


def test_keywords_are_not_accepted():
    with pytest.raises(TypeError):
        extension._from_bytes(obj=b"")


@pytest.mark.parametrize("argument", [bytearray(b"x"), memoryview(b"x"), "x", None])
def test_argument_must_be_bytes(argument):
    with pytest.raises(TypeError, match=r"^Object to convert must be a bytes instance\.$"):
        extension._from_bytes(argument)


def test_empty_bytes_fail_with_the_header_error():
    with pytest.raises(RuntimeError, match=r"^Invalid header size for vxf stream\.$"):
        extension._from_bytes(b"")


def test_current_version_bytes_are_refused(tmp_path):
    path = tmp_path / "current.vxf"
    extension.write_vxf(str(path))
    with pytest.raises(RuntimeError, match=r"^This vxf file is not supported by this deprecated function\.$"):
        extension._from_bytes(path.read_bytes())


def file_with(*technologies, version=6):
    """A stream with the given (record, explicit) technologies."""
    legacy = Vxf6File(version)
    for index, (record, explicit) in enumerate(technologies):
        legacy.technology(legacy.add(record), f"t{index}", "1.0", explicit=explicit)
    return bytes(legacy)


def kwargs_record(kwargs_bytes):
    return technology_record(6, NONE, kwargs_bytes, NONE)


SHAPES = [
    ("no technology", file_with()),
    ("only a dependency", file_with((kwargs_record(keeping(encoded(1))), False))),
    ("two technologies", file_with((kwargs_record(keeping(encoded(1))), True),
                                   (kwargs_record(keeping(encoded(2))), True))),
    ("no parametric data", file_with((kwargs_record(NONE), True))),
    ("no key ''", file_with((kwargs_record(encoded({"x": 1})), True))),
    ("kwargs not a dict", file_with((kwargs_record(encoded([("", 1)])), True))),
]


@pytest.mark.parametrize("data", [case[1] for case in SHAPES], ids=[case[0] for case in SHAPES])
def test_other_shapes_are_invalid_representations(data):
    with pytest.raises(RuntimeError, match=f"^{re.escape(INVALID_REPRESENTATION)}$"):
        extension._from_bytes(data)


def test_dependency_beside_the_one_explicit_technology_is_ignored():
    data = file_with((kwargs_record(keeping(encoded(1))), False), (kwargs_record(keeping(encoded("v"))), True))
    assert extension._from_bytes(data) == "v"


def test_other_parametric_parts_do_not_matter():
    record = technology_record(6, encoded("make"), encoded({"": 5, "other": 6}), encoded([1]))
    assert extension._from_bytes(file_with((record, True))) == 5


@pytest.mark.parametrize("version", [1, 2, 3, 4, 5, 6])
def test_every_version(version):
    legacy = Vxf6File(version)
    medium = legacy.add(Vxf6Bytes().byte(2).text(cbor(MEDIUM.to_dict()))) if version < 3 else None
    record = technology_record(version, NONE, keeping(encoded([1, "a"])), NONE, medium=medium)
    legacy.technology(legacy.add(record), "t", "1.0")
    assert extension._from_bytes(bytes(legacy)) == [1, "a"]
