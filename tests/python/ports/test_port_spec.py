"""The PortSpec type: construction and its argument checks, the scalar attributes in user units,
texts, equality, copies and objects that were never initialised."""

import copy
import math

import numpy as np
import pytest

from port_specs import as_read, asymmetric_spec, electrical_spec, strip_spec
from veltrix import PortSpec, Rectangle

NOT_FINITE = "Lengths and coordinates must be finite numbers."
OUT_OF_RANGE = "Length or coordinate value out of range."


def test_defaults_and_stored_values():
    spec = PortSpec("wg", 0.5, (0.75, -0.5))
    assert spec.description == "wg" and spec.width == 0.5 and spec.default_radius == 0
    assert spec.limits.dtype == np.float64 and spec.limits.tolist() == [-0.5, 0.75]
    assert spec.num_modes == 1 and spec.added_solver_modes == 0 and spec.polarization == ""
    assert spec.target_neff == 1 and spec.classification == "optical" and spec.path_profiles == []
    assert spec.voltage_path is None and spec.current_path is None and spec.impedance is None
    assert spec._is_1D() is False and PortSpec("flat", 1, (0.2, 0.2))._is_1D() is True


def test_arguments_by_position_and_keyword():
    by_position = PortSpec("wg", 1.5, (0, 2), 3, "tm", 2.5, [(1, 0, (1, 0))], 2, None, None, 4)
    by_keyword = PortSpec(description="wg", width=1.5, limits=(0, 2), num_modes=3, polarization="TM",
                          target_neff=2.5, path_profiles=[(1, 0, (1, 0))], added_solver_modes=2,
                          default_radius=4)
    assert by_position == by_keyword
    assert (by_keyword.num_modes, by_keyword.polarization, by_keyword.target_neff) == (3, "TM", 2.5)
    assert by_keyword.added_solver_modes == 2 and by_keyword.default_radius == 4


@pytest.mark.parametrize("given, read", [(None, ""), ("", ""), ("None", ""), ("TE", "TE"), ("te", "TE"),
                                         ("TM", "TM"), ("tm", "TM")])
def test_polarization_names(given, read):
    assert PortSpec("p", 1, (0, 1), polarization=given).polarization == read
    spec = PortSpec("p", 1, (0, 1), polarization="TE")
    spec.polarization = given
    assert spec.polarization == read


@pytest.mark.parametrize("name", ["Te", "tE", "TEM", " TE", "x"])
def test_polarization_names_refused(name):
    message = r"^Argument 'polarization' must be 'TE', 'TM', or None\.$"
    with pytest.raises(ValueError, match=message):
        PortSpec("p", 1, (0, 1), polarization=name)
    spec = PortSpec("p", 1, (0, 1), polarization="TM")
    with pytest.raises(ValueError, match=message):
        spec.polarization = name
    assert spec.polarization == "TM"


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(width=0), ValueError, r"^Argument 'width' must be positive\.$"),
        (dict(width=-1), ValueError, r"^Argument 'width' must be positive\.$"),
        (dict(default_radius=-0.1), ValueError, r"^Argument 'default_radius' cannot be negative\.$"),
        (dict(limits=None), TypeError, r"^'limits' cannot be 'None'\.$"),
        (dict(limits=(1, 2, 3)), TypeError, r"^'limits' must be a sequence of 2 numbers\.$"),
        (dict(limits=("a", 2)), RuntimeError, r"^Error parsing item 'limits\[0\]'\.$"),
        (dict(num_modes=0), ValueError, r"^Argument 'num_modes' must be positive\.$"),
        (dict(added_solver_modes=-1), ValueError, r"^Argument 'added_solver_modes' cannot be negative\.$"),
        (dict(description=5), TypeError, None),
        (dict(width="1"), TypeError, None),
    ],
)
def test_constructor_errors(kwargs, error, message):
    arguments = dict(description="p", width=1, limits=(0, 1)) | kwargs
    with pytest.raises(error, match=message):
        PortSpec(**arguments)


# Lengths are refused before they become integers: neither a NaN nor an infinity nor a value past the
# 64-bit range of units is rounded into the specification.
@pytest.mark.parametrize("value, error, message", [(math.nan, ValueError, NOT_FINITE),
                                                   (math.inf, ValueError, NOT_FINITE),
                                                   (1e300, OverflowError, OUT_OF_RANGE)])
@pytest.mark.parametrize("argument", ["width", "default_radius", "limits", "profile width", "profile offset",
                                      "voltage_path", "current_path"])
def test_lengths_that_cannot_be_units(argument, value, error, message):
    arguments = dict(description="p", width=1, limits=(0, 1))
    if argument in ("width", "default_radius"):
        arguments[argument] = value
    elif argument == "limits":
        arguments["limits"] = (0, value)
    elif argument == "profile width":
        arguments["path_profiles"] = [(value, 0, (1, 0))]
    elif argument == "profile offset":
        arguments["path_profiles"] = [(1, value, (1, 0))]
    else:
        arguments[argument] = [(0, 0), (value, 0)]
    with pytest.raises(error, match=f"^{message}$"):
        PortSpec(**arguments)


@pytest.mark.parametrize("attribute, value", [("width", math.nan), ("width", -math.inf), ("width", 1e300),
                                              ("default_radius", math.inf), ("default_radius", math.nan),
                                              ("limits", (math.nan, 0)), ("limits", (0, -1e300))])
def test_length_attributes_refuse_values_that_cannot_be_units(attribute, value):
    spec = strip_spec(default_radius=3)
    before = repr(spec)
    with pytest.raises((ValueError, OverflowError)):
        setattr(spec, attribute, value)
    assert repr(spec) == before


def test_length_attributes_in_user_units():
    spec = PortSpec("p", 1, (0, 1))
    spec.width = 0.123456
    spec.default_radius = 7.000004
    spec.limits = (3, -2.000004)
    # Widths and radii round half up to units; limits to the nearest unit. All read back as
    # units / 100000.
    assert spec.width == 12346 / 100000 and spec.default_radius == 700000 / 100000
    assert spec.limits.tolist() == [-200000 / 100000, 300000 / 100000]
    spec.width = 0.000025
    assert spec.width == 3 / 100000


@pytest.mark.parametrize(
    "attribute, value, error, message",
    [
        ("width", 0, ValueError, r"^Argument 'width' must be positive\.$"),
        ("width", "2", TypeError, None),
        ("default_radius", -1, ValueError, r"^Argument 'default_radius' cannot be negative\.$"),
        ("limits", None, TypeError, r"^'limits' cannot be 'None'\.$"),
        ("num_modes", 0, ValueError, r"^Value out of range\.$"),
        ("num_modes", 2**32, ValueError, r"^Value out of range\.$"),
        ("num_modes", 2**70, ValueError, r"^Value out of range\.$"),
        ("num_modes", 1.0, TypeError, None),
        ("added_solver_modes", -1, ValueError, r"^Value out of range\.$"),
        ("added_solver_modes", 2**31, ValueError, r"^Value out of range\.$"),
        ("description", 5, TypeError, None),
        ("target_neff", "1", TypeError, None),
        ("polarization", 1, TypeError, None),
        ("path_profiles", None, TypeError, r"^'path_profiles' cannot be 'None'\.$"),
        ("classification", "electrical", AttributeError, None),
    ],
)
def test_attribute_errors_leave_the_attribute(attribute, value, error, message):
    spec = strip_spec(num_modes=2, added_solver_modes=1, polarization="TE")
    before = repr(spec)
    with pytest.raises(error, match=message):
        setattr(spec, attribute, value)
    assert repr(spec) == before


def test_count_attributes_at_their_ends():
    spec = PortSpec("p", 1, (0, 1))
    spec.num_modes = 2**32 - 1
    spec.added_solver_modes = 2**31 - 1
    assert spec.num_modes == 2**32 - 1 and spec.added_solver_modes == 2**31 - 1
    spec.num_modes = 1
    spec.added_solver_modes = 0
    assert (spec.num_modes, spec.added_solver_modes) == (1, 0)


def test_other_attribute_setters():
    spec = PortSpec("p", 1, (0, 1))
    spec.description = "ünï ✓"
    spec.target_neff = np.float32(2.5)
    spec.polarization = None
    assert spec.description == "ünï ✓" and spec.target_neff == 2.5 and spec.polarization == ""
    spec.target_neff = math.nan  # the index is not checked
    assert math.isnan(spec.target_neff)


@pytest.mark.parametrize("attribute", ["description", "width", "limits", "default_radius", "num_modes",
                                       "added_solver_modes", "polarization", "target_neff", "path_profiles",
                                       "voltage_path", "current_path", "impedance", "properties", "_id"])
def test_deleting_an_attribute_is_refused(attribute):
    spec = electrical_spec()
    before = repr(spec)
    with pytest.raises(TypeError):
        delattr(spec, attribute)
    assert repr(spec) == before


def test_texts():
    spec = PortSpec("wg", 0.5, (-0.25, 1), num_modes=2, polarization="TE", target_neff=2.5,
                    path_profiles={"core": (0.5, 0.125, (1, 2))}, added_solver_modes=1, default_radius=5)
    assert str(spec) == 'PortSpec "wg"'
    assert repr(spec) == ('PortSpec(description="wg", width=0.5, limits=(-0.25, 1), num_modes=2, '
                          'added_solver_modes=1, polarization="TE", target_neff=2.5, default_radius=5, '
                          'path_profiles={"core": (0.5, 0.125, (1, 2))})')
    assert str(electrical_spec()) == 'Electrical PortSpec "CPW"'
    assert repr(electrical_spec()).endswith(
        'voltage_path=[(2, 0.5), (1, 0.5)], current_path=[(1.5, 1), (-1.5, 1), (-1.5, 0), (1.5, 0)], '
        f'impedance={electrical_spec().impedance!r})')


def test_equality():
    assert strip_spec() == strip_spec() and not strip_spec() != strip_spec()
    # The description takes no part.
    renamed = strip_spec()
    renamed.description = "other"
    assert renamed == strip_spec()
    assert strip_spec() != asymmetric_spec() and strip_spec(num_modes=2) != strip_spec()
    assert electrical_spec() != electrical_spec(impedance=None)
    assert (strip_spec() == 5) is False and (strip_spec() != "x") is True
    with pytest.raises(TypeError):
        strip_spec() < strip_spec()
    with pytest.raises(TypeError):
        hash(strip_spec())


@pytest.mark.parametrize("make_copy", [lambda s: s.copy(), copy.copy, copy.deepcopy, lambda s: s.__deepcopy__([])],
                         ids=["copy", "copy.copy", "copy.deepcopy", "__deepcopy__ of a list"])
def test_copies_are_deep(make_copy):
    spec = electrical_spec()
    spec.properties.tag = 1
    copied = make_copy(spec)
    assert copied == spec and copied is not spec and copied._id != spec._id
    assert copied.properties == spec.properties and copied.properties is not spec.properties
    assert copied.impedance is not spec.impedance and copied.impedance.y[0].tolist() == [50, 50]
    copied.width = 3
    copied.voltage_path = [(0, 0)]
    assert spec.width == 12 and spec.voltage_path.tolist() == as_read([(2, 0.5), (1, 0.5)])


def test_reinitialising_binds_a_new_core_object():
    spec = strip_spec()
    spec.__init__("again", 4, (0, 1))
    assert spec.description == "again" and spec.width == 4 and spec.path_profiles == []


def test_a_failed_reinitialisation_keeps_the_object():
    spec = strip_spec()
    before = repr(spec)
    with pytest.raises(ValueError):
        spec.__init__("again", -4, (0, 1))
    assert repr(spec) == before


@pytest.mark.parametrize("use", [
    lambda s: s.width, lambda s: setattr(s, "width", 1), lambda s: s.limits, lambda s: s.path_profiles,
    lambda s: setattr(s, "voltage_path", [(0, 0)]), lambda s: setattr(s, "impedance", 1), lambda s: s.impedance,
    lambda s: s.classification, lambda s: s.symmetric(), lambda s: s.inverted(), lambda s: s.copy(), str, repr,
    lambda s: s.get_paths((0, 0)), lambda s: s.path_profile_for((1, 0)), lambda s: s.path_profiles_list(),
    lambda s: s._is_1D(), lambda s: s.combined_with(strip_spec()), lambda s: strip_spec().profile_matches(s),
    lambda s: s == strip_spec(), lambda s: s.to_solvane([1e14]), lambda s: s.to_solvane_impedance_calculator(),
    lambda s: s.properties, lambda s: s._id,
])
def test_an_object_never_initialised_raises(use):
    spec = PortSpec.__new__(PortSpec)
    with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
        use(spec)


def test_current_path_from_a_structure_is_accepted_by_the_constructor_only():
    spec = PortSpec("e", 1, (0, 1), current_path=Rectangle(center=(0, 0), size=(2, 1)))
    assert sorted(spec.current_path.tolist()) == as_read([(-1, -0.5), (-1, 0.5), (1, -0.5), (1, 0.5)])
    with pytest.raises(TypeError):
        spec.current_path = Rectangle(center=(0, 0), size=(2, 1))
