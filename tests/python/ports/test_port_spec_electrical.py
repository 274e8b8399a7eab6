"""Electrical port specifications: integration paths, the impedance held as one value series per
mode, its resizing with the mode count, and the attributes refused on optical specifications."""

import numpy as np
import pytest

from port_specs import as_read, electrical_spec, strip_spec
from veltrix import Circle, Interpolator, Polygon, PortSpec, Rectangle


def series(impedance):
    """The value series of an interpolator, as lists."""
    return [np.asarray(values).tolist() for values in impedance.y]


@pytest.mark.parametrize("kwargs", [dict(voltage_path=[]), dict(current_path=[(0, 0)]), dict(impedance=1)])
def test_any_electrical_argument_makes_an_electrical_specification(kwargs):
    spec = PortSpec("e", 1, (0, 1), **kwargs)
    assert spec.classification == "electrical"
    assert spec.voltage_path.shape == (len(kwargs.get("voltage_path", [])), 2)
    assert spec.current_path.shape == (len(kwargs.get("current_path", [])), 2)
    assert (spec.impedance is None) == ("impedance" not in kwargs)


def test_paths_in_user_units():
    spec = PortSpec("e", 1, (0, 1), voltage_path=np.array([[0.5, 0.000015], [1, 2]]), current_path=[1 + 2j])
    assert spec.voltage_path.dtype == np.float64
    assert spec.voltage_path.tolist() == [[0.5, 2 / 100000], [1, 2]]
    assert spec.current_path.tolist() == [[1, 2]]
    spec.voltage_path = []
    spec.current_path = [(3, 4), (5, 6)]
    assert spec.voltage_path.shape == (0, 2) and spec.current_path.tolist() == as_read([(3, 4), (5, 6)])


@pytest.mark.parametrize("structure", [Rectangle(center=(0, 0), size=(2, 1)), Circle(1, sector=(0, 90)),
                                       Polygon([(0, 0), (2, 0), (1, 1)])])
def test_a_planar_structure_gives_its_outline_as_current_path(structure):
    spec = PortSpec("e", 1, (0, 1), current_path=structure)
    assert spec.current_path.tolist() == as_read(structure.to_polygon().vertices.tolist())
    assert spec.voltage_path.shape == (0, 2) and spec.impedance is None


def test_a_structure_with_holes_is_no_current_path():
    holed = Polygon([(0, 0), (4, 0), (4, 4), (0, 4)], holes=[[(1, 1), (1, 2), (2, 2)]])
    with pytest.raises(RuntimeError, match=r"^Structures used as current paths cannot contain holes\.$"):
        PortSpec("e", 1, (0, 1), current_path=holed)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(voltage_path=5), TypeError, r"^'voltage_path' must be a sequence\.$"),
        (dict(current_path=[(1, 2, 3)]), RuntimeError, r"^Error parsing item 'current_path\[0\]'\.$"),
        (dict(current_path="ab"), RuntimeError, r"^Error parsing item 'current_path\[0\]'\.$"),
        (dict(voltage_path=[(np.nan, 0)]), ValueError, None),
        (dict(impedance="50"), TypeError, None),
        (dict(impedance=Interpolator([0, 1, 2], [[1, 1, 1], [2, 2, 2], [3, 3, 3]]), num_modes=2), RuntimeError,
         r"^'impedance' interpolator must have a single value or one value per mode\.$"),
    ],
)
def test_electrical_argument_errors(kwargs, error, message):
    with pytest.raises(error, match=message):
        PortSpec("e", 1, (0, 1), **kwargs)


def test_a_constant_impedance_has_one_series_per_mode():
    spec = electrical_spec(num_modes=2, impedance=50)
    impedance = spec.impedance
    assert type(impedance) is Interpolator and impedance.x.tolist() == [0, 1]
    assert series(impedance) == [[50, 50], [50, 50]]
    assert repr(impedance) == ('Interpolator(x=[0, 1], y=[[50+0j, 50+0j], [50+0j, 50+0j]], method="linear", '
                               'coords="real_imag", extrapolation="extrapolate", parameter_names=())')
    assert series(electrical_spec(impedance=25 - 1j).impedance) == [[25 - 1j, 25 - 1j]]
    # The same stored interpolator gives the same object while it lives.
    assert spec.impedance is impedance


def test_an_interpolator_impedance_is_copied_and_spread_over_the_modes():
    given = Interpolator([1e9, 2e9], [40, 60])
    spec = electrical_spec(num_modes=3, impedance=given)
    assert spec.impedance is not given and series(spec.impedance) == [[40, 60]] * 3
    assert spec.impedance.x.tolist() == [1e9, 2e9]
    assert np.asarray(given.y).tolist() == [40, 60]  # the caller's object is left alone
    per_mode = Interpolator([0, 1], [[1, 2], [3, 4]])
    assert series(electrical_spec(num_modes=2, impedance=per_mode).impedance) == [[1, 2], [3, 4]]


def test_the_mode_count_resizes_the_impedance():
    spec = electrical_spec(num_modes=2, impedance=Interpolator([0, 1], [[1, 2], [3, 4]]))
    before = spec.impedance
    spec.num_modes = 3
    assert series(spec.impedance) == [[1, 2], [3, 4], [3, 4]] and spec.impedance is not before
    spec.num_modes = 1
    assert series(spec.impedance) == [[1, 2]]
    assert series(before) == [[1, 2], [3, 4]]
    without = electrical_spec(impedance=None)
    without.num_modes = 4
    assert without.impedance is None and without.num_modes == 4


def test_impedance_assignment():
    spec = electrical_spec(num_modes=2)
    spec.impedance = 75j
    assert series(spec.impedance) == [[75j, 75j], [75j, 75j]]
    given = Interpolator([0, 1], [10, 20])
    spec.impedance = given
    assert series(spec.impedance) == [[10, 20], [10, 20]] and spec.impedance is not given
    spec.impedance = None
    assert spec.impedance is None and spec.classification == "electrical"
    with pytest.raises(RuntimeError, match=r"^'impedance' interpolator must have a single value or one value"):
        spec.impedance = Interpolator([0, 1], [[1, 2], [3, 4], [5, 6]])
    assert spec.impedance is None


def test_changes_reach_every_holder_of_the_specification_but_not_a_copy():
    spec = electrical_spec()
    copied = spec.copy()
    spec.voltage_path = [(7, 7)]
    spec.impedance = 10
    assert spec.voltage_path.tolist() == as_read([(7, 7)]) and series(spec.impedance) == [[10, 10]]
    assert copied.voltage_path.tolist() == as_read([(2, 0.5), (1, 0.5)]) and series(copied.impedance) == [[50, 50]]


@pytest.mark.parametrize("attribute, value", [("voltage_path", [(0, 0)]), ("current_path", [(0, 0)]),
                                              ("impedance", 50), ("impedance", None)])
def test_electrical_attributes_are_refused_on_optical_specifications(attribute, value):
    spec = strip_spec()
    assert getattr(spec, attribute) is None
    with pytest.raises(RuntimeError, match=f"^'{attribute}' can only be set on electrical port specs\\.$"):
        setattr(spec, attribute, value)
    assert spec.classification == "optical"


@pytest.mark.parametrize("attribute, value, error", [("voltage_path", None, TypeError),
                                                     ("current_path", 5, TypeError),
                                                     ("current_path", [(np.inf, 0)], ValueError),
                                                     ("impedance", "a", TypeError)])
def test_electrical_attribute_errors_leave_the_attribute(attribute, value, error):
    spec = electrical_spec()
    before = repr(spec)
    with pytest.raises(error):
        setattr(spec, attribute, value)
    assert repr(spec) == before
