"""FiberPort: construction with its checks and messages, the mode attributes and their units, the
cross-section pairs and Python subclasses."""

import math
import re

import numpy as np
import pytest
import solvane

from port3d_helpers import half_grid_snap, user
from veltrix import Circle, FiberPort, GaussianPort, Path, Polygon, Rectangle, config

BASE = dict(center=(0, 0, 0), input_vector=(1, 0, 0), size=(2, 3), extrusion_limits=(-1, 1))
LOWER = ("The lower 'extrusion_limit' must be negative to guarantee that the cross-section structures are "
         "present in the port plane.")
UPPER = ("The upper 'extrusion_limit' must be positive to guarantee that the cross-section structures are "
         "present in the port plane.")
NOT_FINITE = "Lengths and coordinates must be finite numbers."
OUT_OF_RANGE = "Length or coordinate value out of range."
POLARIZATION = "Argument 'polarization' must be '', 'TE', 'TM', or None."
NEGLIGIBLE = "Argument 'input_vector' must have non-negligible length."
NOT_PAIRS = "Argument 'cross_section' must be a sequence of '(structure, medium)' tuples."


def exact(message):
    return re.escape(message) if message else None


def fiber(**changes):
    return FiberPort(**{**BASE, **changes})


# --- construction -------------------------------------------------------------------------------

def test_constructor_stores_every_argument(core_medium):
    face = Rectangle(size=(1, 0.5))
    port = FiberPort((1, -2, 3.5), (0, 3, 4), (-2, 3), (-0.5, 0.25), [(face, core_medium)], 3, "tm", 1.5, 2)
    np.testing.assert_array_equal(port.center, [user(1), user(-2), user(3.5)])
    np.testing.assert_allclose(port.input_vector, [0, 0.6, 0.8])
    np.testing.assert_array_equal(port.size, [user(2), user(3)])
    np.testing.assert_array_equal(port.extrusion_limits, [user(-0.5), user(0.25)])
    assert (port.num_modes, port.polarization, port.target_neff, port.added_solver_modes) == (3, "TM", 1.5, 2)
    ((structure, medium),) = port.cross_section
    assert structure is face and medium is core_medium
    assert port.classification == "optical"


def test_defaults():
    port = fiber()
    assert port.cross_section == [] and port.num_modes == 1 and port.polarization == ""
    assert port.target_neff == 1 and port.added_solver_modes == 0


def test_size_loses_its_signs_in_the_constructor_only():
    port = fiber(size=(-2, 3))
    np.testing.assert_array_equal(port.size, [user(2), user(3)])
    port.size = (-2, 3)
    np.testing.assert_array_equal(port.size, [user(-2), user(3)])


@pytest.mark.parametrize("grid", [0.001, 0.01, 0.003])
@pytest.mark.parametrize("coordinate", [0.00025, -0.00025, -0.00026, 0.00024, 0.0015, -1.23456])
def test_center_snaps_to_half_the_grid(grid, coordinate):
    config.grid = grid
    grid_units = round(config.grid * 1e5)
    port = fiber(center=(coordinate, 0, -coordinate))
    expected = [half_grid_snap(round(c * 1e5), grid_units) * 1e-5 for c in (coordinate, 0, -coordinate)]
    np.testing.assert_array_equal(port.center, expected)
    port.center = (0, coordinate, 0)
    assert port.center[1] == expected[0]


def test_default_grid_snaps_the_quarter_grid_cases():
    assert fiber(center=(0.00025, -0.00025, 0.0002)).center.tolist() == [user(0.0005), 0, 0]


CONSTRUCTOR_ERRORS = [
    ({"center": None}, TypeError, "'center' cannot be 'None'."),
    ({"center": (1, 2)}, TypeError, "'center' must be a sequence of 3 numbers."),
    ({"center": (1, "a", 2)}, RuntimeError, "Error parsing item 'center[1]'."),
    ({"center": (math.nan, 0, 0)}, ValueError, NOT_FINITE),
    ({"center": (0, 0, -math.inf)}, ValueError, NOT_FINITE),
    ({"center": (1e15, 0, 0)}, OverflowError, OUT_OF_RANGE),
    ({"input_vector": (0, 0, 0)}, ValueError, NEGLIGIBLE),
    ({"input_vector": (1e-17, 0, 0)}, ValueError, NEGLIGIBLE),
    ({"input_vector": None}, TypeError, "'input_vector' cannot be 'None'."),
    ({"size": 5}, TypeError, "'size' must be a sequence of 2 numbers."),
    ({"size": (math.nan, 1)}, ValueError, NOT_FINITE),
    ({"size": (-1e15, 1)}, OverflowError, OUT_OF_RANGE),
    ({"extrusion_limits": (0, 1)}, ValueError, LOWER),
    ({"extrusion_limits": (1, 2)}, ValueError, LOWER),
    ({"extrusion_limits": (0, 0)}, ValueError, LOWER),
    ({"extrusion_limits": (-1, 0)}, ValueError, UPPER),
    ({"extrusion_limits": (-1, 0.000004)}, ValueError, UPPER),
    ({"extrusion_limits": (-math.inf, 1)}, ValueError, NOT_FINITE),
    ({"num_modes": 0}, ValueError, "Argument 'num_modes' must be positive."),
    ({"added_solver_modes": -1}, ValueError, "Argument 'added_solver_modes' cannot be negative."),
    ({"polarization": "Te"}, ValueError, POLARIZATION),
    ({"polarization": "TE "}, ValueError, POLARIZATION),
    ({"polarization": "X"}, ValueError, POLARIZATION),
    ({"polarization": 1}, TypeError, None),
    ({"num_modes": 1.5}, TypeError, None),
    ({"cross_section": 5}, TypeError, NOT_PAIRS),
    ({"cross_section": {"a": 1}}, TypeError, NOT_PAIRS),
    ({"cross_section": [(Rectangle(size=(1, 1)),)]}, TypeError,
     "Argument 'cross_section[0]' must be a sequence with '(structure, medium)'."),
    ({"cross_section": [(Rectangle(size=(1, 1)), 1), 3]}, TypeError,
     "Argument 'cross_section[1]' must be a sequence with '(structure, medium)'."),
    ({"cross_section": [("ab", 1)]}, TypeError, "Argument 'cross_section[0][0]' must be a 2D structure."),
    ({"cross_section": [(None, 1)]}, TypeError, "Argument 'cross_section[0][0]' must be a 2D structure."),
]


@pytest.mark.parametrize("changes, error, message", CONSTRUCTOR_ERRORS)
def test_constructor_errors(changes, error, message):
    with pytest.raises(error, match=exact(message)):
        fiber(**changes)


@pytest.mark.parametrize("changes, error, message", CONSTRUCTOR_ERRORS[::3])
def test_failed_init_keeps_the_current_port(changes, error, message):
    port = fiber(center=(5, 5, 5))
    before, identifier = repr(port), port._id
    with pytest.raises(error, match=exact(message)):
        port.__init__(**{**BASE, **changes})
    assert repr(port) == before and port._id == identifier


def test_a_gaussian_port_is_no_cross_section_structure():
    beam = GaussianPort((0, 0, 0), (0, 0, 1), 1)
    with pytest.raises(TypeError, match=exact("Argument 'cross_section[0][0]' must be a 2D structure.")):
        fiber(cross_section=[(beam, 1)])


# --- polarization -------------------------------------------------------------------------------

POLARIZATIONS = [(None, ""), ("", ""), ("None", ""), ("te", "TE"), ("TE", "TE"), ("tm", "TM"), ("TM", "TM")]


@pytest.mark.parametrize("given, read", POLARIZATIONS)
def test_polarization_texts(given, read):
    assert fiber(polarization=given).polarization == read
    port = fiber(polarization="TM" if read == "TE" else "TE")
    port.polarization = given
    assert port.polarization == read


@pytest.mark.parametrize("value, error", [("tE", ValueError), ("none", ValueError), ("te\0", ValueError),
                                          (1, TypeError), (b"TE", TypeError)])
def test_polarization_setter_refuses(value, error):
    port = fiber(polarization="TM")
    with pytest.raises(error):
        port.polarization = value
    assert port.polarization == "TM"


# --- attributes ---------------------------------------------------------------------------------

def test_vector_attributes_are_new_arrays_in_user_units():
    port = fiber(center=(1.5, -2, 0.25), size=(4, 0.5), extrusion_limits=(-0.75, 3))
    for name, given in [("center", [1.5, -2, 0.25]), ("size", [4, 0.5]), ("extrusion_limits", [-0.75, 3])]:
        expected = [user(v) for v in given]
        value = getattr(port, name)
        assert value.dtype == np.float64 and value.tolist() == expected
        value[0] = 99
        assert getattr(port, name).tolist() == expected


def test_input_vector_setter_normalises():
    port = fiber()
    port.input_vector = (0, -2, 2)
    np.testing.assert_allclose(port.input_vector, [0, -math.sqrt(0.5), math.sqrt(0.5)])
    np.testing.assert_allclose(np.linalg.norm(port.input_vector), 1)


def test_setters_take_what_the_constructor_refuses():
    port = fiber()
    port.extrusion_limits = (0, 0)
    port.size = (-1, -2)
    np.testing.assert_array_equal(port.extrusion_limits, [0, 0])
    np.testing.assert_array_equal(port.size, [user(-1), user(-2)])


@pytest.mark.parametrize("name, value", [("num_modes", 4294967295), ("added_solver_modes", 4294967295),
                                         ("num_modes", 1), ("added_solver_modes", 0), ("target_neff", 3.5)])
def test_mode_numbers_are_stored(name, value):
    port = fiber()
    setattr(port, name, value)
    assert getattr(port, name) == value


@pytest.mark.parametrize("name, value, error, message", [
    ("num_modes", 0, ValueError, "Value out of range."),
    ("num_modes", 4294967296, ValueError, "Value out of range."),
    ("num_modes", 2 ** 100, ValueError, "Value out of range."),
    ("added_solver_modes", -1, ValueError, "Value out of range."),
    ("added_solver_modes", 4294967296, ValueError, "Value out of range."),
    ("num_modes", 2.0, TypeError, None),
    ("target_neff", "x", TypeError, None),
    ("size", None, TypeError, "'size' cannot be 'None'."),
    ("extrusion_limits", (1, 2, 3), TypeError, "'extrusion_limits' must be a sequence of 2 numbers."),
    ("size", (math.inf, 1), ValueError, NOT_FINITE),
    ("center", (0, math.nan, 0), ValueError, NOT_FINITE),
    ("center", (0, 0, 1e15), OverflowError, OUT_OF_RANGE),
    ("input_vector", (0, 0, 0), ValueError, NEGLIGIBLE),
    ("classification", "electrical", AttributeError, None),
])
def test_failed_assignment_leaves_the_attribute(fiber, name, value, error, message):
    before = repr(fiber)
    with pytest.raises(error, match=exact(message)):
        setattr(fiber, name, value)
    assert repr(fiber) == before


@pytest.mark.parametrize("name, message", [
    ("center", "'center' cannot be 'None'."),
    ("input_vector", "'input_vector' cannot be 'None'."),
    ("size", "'size' cannot be 'None'."),
    ("extrusion_limits", "'extrusion_limits' cannot be 'None'."),
    ("cross_section", "The 'cross_section' attribute cannot be deleted."),
    ("num_modes", "The 'num_modes' attribute cannot be deleted."),
    ("added_solver_modes", "The 'added_solver_modes' attribute cannot be deleted."),
    ("polarization", "The 'polarization' attribute cannot be deleted."),
    ("target_neff", "The 'target_neff' attribute cannot be deleted."),
    ("properties", "The 'properties' attribute cannot be deleted."),
    ("_id", "The '_id' attribute cannot be deleted."),
])
def test_deleting_an_attribute_is_refused(fiber, name, message):
    before = repr(fiber), fiber._id
    with pytest.raises(TypeError, match=exact(message)):
        delattr(fiber, name)
    assert (repr(fiber), fiber._id) == before


# --- cross-section ------------------------------------------------------------------------------

def test_cross_section_holds_the_given_objects(core_medium):
    shapes = [Rectangle(size=(1, 1)), Circle(2), Polygon([(0, 0), (1, 0), (0, 1)]), Path((0, 0), 0.5).segment((1, 0))]
    media = [core_medium, solvane.PEC, core_medium, solvane.ConstantMedium(permittivity=4.0)]
    port = fiber(cross_section=list(zip(shapes, media)))
    pairs = port.cross_section
    assert [type(p) for p in pairs] == [tuple] * 4
    assert all(s is shape and m is medium for (s, m), shape, medium in zip(pairs, shapes, media))
    assert port.cross_section is not pairs  # a new list every time


def test_cross_section_accepts_any_sequence_of_pairs(core_medium):
    face = Rectangle(size=(1, 1))
    port = fiber(cross_section=((face, core_medium), [face, core_medium]))
    assert [s for s, _ in port.cross_section] == [face, face]
    port.cross_section = ()
    assert port.cross_section == []


def test_structure_edits_show_through_the_port(core_medium):
    face = Rectangle(size=(1, 1))
    port = fiber(cross_section=[(face, core_medium)])
    face.size = (3, 2)
    (shown, _), = port.cross_section
    assert shown is face and shown.size.tolist() == [user(3), user(2)]


def test_failed_cross_section_assignment_keeps_the_pairs_read_before(core_medium):
    first, second = Rectangle(size=(1, 1)), Circle(1)
    port = fiber(cross_section=[(Circle(9), core_medium)])
    with pytest.raises(TypeError, match=exact("Argument 'cross_section[2]'")):
        port.cross_section = [(first, core_medium), (second, core_medium), None]
    assert [s for s, _ in port.cross_section] == [first, second]
    with pytest.raises(TypeError, match=exact(NOT_PAIRS)):
        port.cross_section = 7
    assert port.cross_section == []


# --- subclasses ---------------------------------------------------------------------------------

class LensedFiber(FiberPort):
    def __init__(self, center, focus=1.0):
        super().__init__(center, (0, 0, 1), (2, 2), (-1, 1))
        self.focus = focus


def test_python_subclass_is_initialised_by_fiber_port_init():
    port = LensedFiber((1, 2, 3), focus=2.0)
    assert isinstance(port, FiberPort) and port.focus == 2.0
    assert port.center.tolist() == [user(1), user(2), user(3)]
    for made in (port.copy(), port.copy(True), port.__copy__(), port.__deepcopy__(), port.reflected()):
        assert type(made) is FiberPort
    assert port == port.copy() and port.copy() == port


def test_subclass_that_skips_the_base_init_raises_on_use():
    class Unfinished(FiberPort):
        def __init__(self):
            pass

    port = Unfinished()
    for call in (repr, lambda p: p.center, lambda p: p.copy(), lambda p: p._axis_aligned_properties(),
                 lambda p: setattr(p, "num_modes", 2), lambda p: p.to_solvane_structures()):
        with pytest.raises(RuntimeError, match="Object is not initialized."):
            call(port)


def test_gaussian_port_is_not_subclassable():
    with pytest.raises(TypeError):
        type("Sub", (GaussianPort,), {})
