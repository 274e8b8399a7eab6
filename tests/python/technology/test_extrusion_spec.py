"""ExtrusionSpec: construction, limits and the reference height that follows them, the mask and the
media, copies, comparison and text forms."""

import copy

import numpy as np
import pytest
import solvane

from veltrix import ExtrusionSpec, MaskSpec, Properties

REFERENCE_ERROR = "Argument 'reference' must be a coordinate value or one of 'top', 'middle', or 'bottom'."
LIMITS_ERROR = "Inconsistent extrusion limits: 'limits[0]' must be less than 'limits[1]'."
CLASSIFICATION_ERROR = "Argument 'classification' must be one of 'electrical' or 'optical'."

# Layer names are looked up in the default technology, made (with a warning) when none is set.
pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology:RuntimeWarning")


@pytest.fixture
def medium():
    return solvane.ConstantMedium(permittivity=2.25)


@pytest.fixture
def other_medium():
    return solvane.ConstantMedium(permittivity=12.0)


def test_signature():
    assert ExtrusionSpec.__text_signature__ == "(mask_spec, medium, limits, sidewall_angle=0, reference='top')"
    assert ExtrusionSpec.copy.__text_signature__ == "(self, deep=False)"
    assert ExtrusionSpec.get_medium.__text_signature__ == "(self, classification)"
    assert ExtrusionSpec.mask_layers.__text_signature__ == "(self)"


def test_construction(medium):
    mask = MaskSpec((1, 0))
    spec = ExtrusionSpec(mask, medium, (0, 0.25), 10, "middle")
    assert spec.mask_spec is mask
    assert spec.medium is medium
    assert spec.limits.dtype == np.float64 and list(spec.limits) == [0, 0.25]
    assert spec.sidewall_angle == 10.0
    assert spec.reference == "middle"
    keywords = ExtrusionSpec(mask_spec=mask, medium=medium, limits=(0, 0.25), sidewall_angle=10, reference="middle")
    assert keywords == spec


def test_no_mask_is_the_full_bounds(medium):
    spec = ExtrusionSpec(None, medium, (0, 0.25))
    assert spec.mask_spec == MaskSpec() and spec.mask_spec.operand1 == []
    assert spec.reference == "top"
    spec.reference = 0.2
    spec.reference = "top"
    assert spec.reference == "top"


@pytest.mark.parametrize("limits", [(0, 0), (0.25, 0), (1, 1 - 1e-6)])
def test_unordered_limits_are_refused(medium, limits):
    with pytest.raises(ValueError) as error:
        ExtrusionSpec(None, medium, limits)
    assert str(error.value) == LIMITS_ERROR


def test_limits_setter_takes_either_order(medium):
    spec = ExtrusionSpec(None, medium, (0, 0.25))
    spec.limits = (0.25, 0)
    assert list(spec.limits) == [0, 0.25]
    spec.limits = 1 + 2j
    assert list(spec.limits) == [1, 2]
    with pytest.raises(TypeError):
        spec.limits = None
    assert list(spec.limits) == [1, 2]


def test_limits_are_a_copy(medium):
    spec = ExtrusionSpec(None, medium, (0, 0.25))
    spec.limits[1] = 5
    assert list(spec.limits) == [0, 0.25]


def test_limits_are_rounded_to_units(medium):
    spec = ExtrusionSpec(None, medium, (-0.000015, 0.000015))
    assert list(spec.limits) == [-2e-05, 2e-05]


@pytest.mark.parametrize("limits, reference, expected", [
    ((0, 0.25), "bottom", "bottom"),
    ((0, 0.25), "top", "top"),
    ((0, 0.25), "middle", "middle"),
    ((0, 0.25), 0.25, "top"),
    ((0, 0.25), 0, "bottom"),
    ((0, 0.25), 0.125, "middle"),
    ((0, 0.25), 0.1, 0.1),
    ((0, 0.25), -3, -3.0),
    # The middle of (0, 1) units is 0 units: the bottom, which is named first.
    ((0, 0.00001), "middle", "bottom"),
    # The middle of (-3, 0) units is -1 unit (truncated toward zero).
    ((-0.00003, 0), "middle", "middle"),
    ((-0.00003, 0), -0.00001, "middle"),
    ((-0.00003, 0), -0.00002, -2e-05),
])
def test_reference_names(medium, limits, reference, expected):
    assert ExtrusionSpec(None, medium, limits, reference=reference).reference == expected


@pytest.mark.parametrize("reference, error", [("centre", ValueError), ("Top", ValueError), ("", ValueError),
                                              (None, TypeError), ([1], TypeError)])
def test_reference_errors(medium, reference, error):
    with pytest.raises(error) as raised:
        ExtrusionSpec(None, medium, (0, 1), reference=reference)
    if error is ValueError:
        assert str(raised.value) == REFERENCE_ERROR
    spec = ExtrusionSpec(None, medium, (0, 1), reference=0.3)
    with pytest.raises(error):
        spec.reference = reference
    assert spec.reference == 0.3


@pytest.mark.parametrize("reference, new_limits, expected", [
    ("middle", (0, 0.4), "middle"),
    ("bottom", (0.1, 0.4), "bottom"),
    ("top", (0.1, 0.4), "top"),
    (0.05, (0, 0.4), 0.05),
    ("top", (0.4, 0.1), "top"),
])
def test_reference_follows_the_limits(medium, reference, new_limits, expected):
    spec = ExtrusionSpec(None, medium, (0, 0.2), reference=reference)
    spec.limits = new_limits
    assert spec.reference == expected
    if expected == "middle":
        spec.reference = 0.2  # the middle of (0, 0.4)
        assert spec.reference == "middle"


def test_sidewall_angle(medium):
    spec = ExtrusionSpec(None, medium, (0, 1), 12.5)
    spec.sidewall_angle = -3
    assert spec.sidewall_angle == -3.0
    with pytest.raises(TypeError):
        spec.sidewall_angle = "x"
    assert spec.sidewall_angle == -3.0
    with pytest.raises(TypeError):
        ExtrusionSpec(None, medium, (0, 1), "x")
    # Kept as given, even when not finite: the extrusion reports such an angle.
    assert np.isnan(ExtrusionSpec(None, medium, (0, 1), float("nan")).sidewall_angle)


def test_mask_spec_argument(medium):
    with pytest.raises(TypeError, match=r"^Argument 'mask_spec' must be an instance of MaskSpec\.$"):
        ExtrusionSpec((1, 0), medium, (0, 1))


def test_mask_spec_attribute(medium):
    spec = ExtrusionSpec(None, medium, (0, 1))
    mask = MaskSpec((1, 0)) + (2, 0)
    spec.mask_spec = mask
    assert spec.mask_spec is mask
    # Shared: a change of the mask is seen by the specification.
    mask.dilation = 0.5
    assert spec.mask_spec.dilation == 0.5
    spec.mask_spec = (4, 0)
    assert repr(spec.mask_spec) == "MaskSpec((4, 0))"
    for value in (5, None, "no such layer name", (1, 2, 3)):
        with pytest.raises(TypeError) as error:
            spec.mask_spec = value
        assert str(error.value) == "Argument 'mask_spec' must be either a layer tuple or an instance of MaskSpec."
    assert repr(spec.mask_spec) == "MaskSpec((4, 0))"


def test_mask_layers(medium):
    spec = ExtrusionSpec(MaskSpec((1, 0)) + (MaskSpec((2, 0)) - (3, 0)), medium, (0, 1))
    assert spec.mask_layers() == {(1, 0), (2, 0), (3, 0)}
    assert ExtrusionSpec(None, medium, (0, 1)).mask_layers() == set()


def test_media(medium, other_medium):
    optical = ExtrusionSpec(None, medium, (0, 1))
    assert optical.medium is medium
    assert optical.get_medium("optical") is medium
    # The optical medium stands in for a missing electrical one.
    assert optical.get_medium("electrical") is medium
    both = ExtrusionSpec(None, {"optical": medium, "electrical": other_medium}, (0, 1))
    assert both.medium == {"optical": medium, "electrical": other_medium}
    assert both.get_medium(classification="electrical") is other_medium
    electrical = ExtrusionSpec(None, {"electrical": other_medium}, (0, 1))
    assert electrical.medium == {"electrical": other_medium}
    with pytest.raises(RuntimeError, match=r"^Medium for classification 'optical' is not available\.$"):
        electrical.get_medium("optical")
    with pytest.raises(ValueError) as error:
        both.get_medium("thermal")
    assert str(error.value) == CLASSIFICATION_ERROR
    both.medium = other_medium
    assert both.medium is other_medium and both.get_medium("electrical") is other_medium


def test_medium_errors(medium):
    with pytest.raises(TypeError, match=r"^'medium' cannot be 'None'\.$"):
        ExtrusionSpec(None, None, (0, 1))
    spec = ExtrusionSpec(None, medium, (0, 1))
    with pytest.raises(TypeError):
        spec.medium = None
    assert spec.medium is medium


@pytest.mark.parametrize("make_copy, shares_mask", [
    (lambda s: s.copy(), True),
    (lambda s: s.copy(False), True),
    (copy.copy, True),
    (lambda s: s.copy(deep=True), False),
    (copy.deepcopy, False),
    (lambda s: s.__deepcopy__({}), False),
])
def test_copies(medium, make_copy, shares_mask):
    spec = ExtrusionSpec(MaskSpec((1, 0)) + (2, 0), medium, (0, 0.5), 10, 0.1)
    spec.properties["k"] = 1
    duplicate = make_copy(spec)
    assert type(duplicate) is ExtrusionSpec and duplicate is not spec
    assert duplicate == spec
    assert (duplicate.mask_spec is spec.mask_spec) is shares_mask
    assert duplicate.mask_spec == spec.mask_spec
    assert duplicate.medium is medium
    assert duplicate.properties == spec.properties and duplicate.properties is not spec.properties
    assert duplicate._id != spec._id
    duplicate.limits = (0, 2)
    assert list(spec.limits) == [0, 0.5]


def test_equality(medium, other_medium):
    mask = MaskSpec((1, 0))

    def spec(**changes):
        arguments = dict(mask_spec=mask, medium=medium, limits=(0, 1), sidewall_angle=5, reference="middle")
        arguments.update(changes)
        return ExtrusionSpec(**arguments)

    assert spec() == spec() and not (spec() != spec())
    assert spec(mask_spec=MaskSpec((1, 0))) == spec()  # equal masks
    assert spec(reference=0.5) == spec()  # the same height
    tagged = spec()
    tagged.properties["k"] = 1
    assert tagged == spec()
    for different in (spec(mask_spec=MaskSpec((2, 0))), spec(medium=other_medium), spec(limits=(0, 2)),
                      spec(sidewall_angle=6), spec(reference="top"),
                      spec(medium={"optical": medium, "electrical": other_medium})):
        assert different != spec() and not (different == spec())


def test_comparison_with_other_objects_and_no_hash(medium):
    spec = ExtrusionSpec(None, medium, (0, 1))
    assert spec.__eq__(5) is NotImplemented
    assert spec.__lt__(spec) is NotImplemented
    assert spec != 5
    with pytest.raises(TypeError):
        spec > spec
    with pytest.raises(TypeError, match="unhashable"):
        hash(spec)


def test_text_forms(medium):
    spec = ExtrusionSpec(MaskSpec((1, 0)), medium, (0, 1), 10, "middle")
    assert str(spec) == "ExtrusionSpec for range 0 to 1"
    assert repr(spec) == (f"ExtrusionSpec(mask_spec=MaskSpec((1, 0)), medium={medium!r}, limits=(0, 1), "
                          'sidewall_angle=10, reference="middle")')
    coordinate = ExtrusionSpec(None, medium, (-0.5, 1.5), 0, 0.25)
    assert repr(coordinate) == (f"ExtrusionSpec(mask_spec=MaskSpec(operand1=[], operand2=[], operation='+'), "
                                f"medium={medium!r}, limits=(-0.5, 1.5), sidewall_angle=0, reference=0.25)")


def test_properties_and_identifier(medium):
    spec = ExtrusionSpec(None, medium, (0, 1))
    assert len(spec.properties) == 0
    own = spec.properties
    spec.properties = Properties(a=1)
    assert spec.properties is own and own == Properties(a=1)
    spec.properties = own
    assert own == Properties(a=1)
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'\.$"):
        spec.properties = {"a": 1}
    spec._id = "0123456789abcdef0123456789abcdef"
    assert spec._id == "01234567-89ab-cdef-0123-456789abcdef"
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        spec._id = "0123-456789abcdef0123456789abcdef"


def test_initialising_again_gives_a_new_specification(medium, other_medium):
    mask = MaskSpec((1, 0))
    spec = ExtrusionSpec(mask, medium, (0, 1))
    spec.__init__(None, other_medium, (1, 2), 5, "bottom")
    assert spec.mask_spec == MaskSpec() and spec.medium is other_medium
    assert list(spec.limits) == [1, 2] and spec.sidewall_angle == 5 and spec.reference == "bottom"
    # A failed initialisation keeps the specification.
    with pytest.raises(ValueError):
        spec.__init__(None, medium, (1, 0))
    assert list(spec.limits) == [1, 2]


def test_a_mask_initialised_again_is_no_longer_the_specifications(medium):
    mask = MaskSpec((1, 0))
    spec = ExtrusionSpec(mask, medium, (0, 1))
    mask.__init__((2, 0))
    assert spec.mask_spec is not mask and spec.mask_layers() == {(1, 0)}


def test_uninitialised_objects(medium):
    spec = ExtrusionSpec.__new__(ExtrusionSpec)
    for use in (repr, lambda s: s.limits, lambda s: s.extrude(), lambda s: s.copy()):
        with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
            use(spec)
    with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
        ExtrusionSpec(MaskSpec.__new__(MaskSpec), medium, (0, 1))
