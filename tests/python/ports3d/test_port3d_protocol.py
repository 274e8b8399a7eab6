"""What FiberPort and GaussianPort share: texts, equality and matching, connection and reflection,
copies, one Python object per port, and objects whose __init__ never ran."""

import copy
import gc
import math

import numpy as np
import pytest

import veltrix
from port3d_helpers import half_grid_snap
from veltrix import Circle, FiberPort, GaussianPort, Rectangle, VxfStream

KINDS = ["fiber", "beam"]


def g(value):
    """A number as the texts print it (six significant digits)."""
    return f"{value:g}"


def triple(values):
    return "(" + ", ".join(g(v) for v in values) + ")"


@pytest.fixture
def port(request, fiber, beam):
    return {"fiber": fiber, "beam": beam}[request.param]


each_kind = pytest.mark.parametrize("port", KINDS, indirect=True)


# --- texts --------------------------------------------------------------------------------------

def test_gaussian_texts(beam):
    assert str(beam) == f"GaussianPort at {triple(beam.center)}"
    assert repr(beam) == (f"GaussianPort({triple(beam.center)}, {triple(beam.input_vector)}, "
                          f"waist_radius={g(beam.waist_radius)}, waist_position={g(beam.waist_position)}, "
                          f"polarization_angle={g(beam.polarization_angle)}, "
                          f"field_tolerance={g(beam.field_tolerance)})")


def test_fiber_texts(fiber):
    assert str(fiber) == f"FiberPort at {triple(fiber.center)}"
    pairs = ", ".join(f"({s!r}, {m!r})" for s, m in fiber.cross_section)
    assert repr(fiber) == (f"FiberPort({triple(fiber.center)}, {triple(fiber.input_vector)}, "
                           f"size={triple(fiber.size)}, extrusion_limits={triple(fiber.extrusion_limits)}, "
                           f"cross_section=[{pairs}], num_modes={fiber.num_modes}, "
                           f"added_solver_modes={fiber.added_solver_modes}, target_neff={g(fiber.target_neff)}, "
                           f'polarization="{fiber.polarization}")')


# --- equality and matching ----------------------------------------------------------------------

@each_kind
def test_equality_against_itself_copies_and_other_objects(port):
    assert port == port and not port != port
    assert port == port.copy() and port.copy(True) == port
    assert (port == 1) is False and (port != "x") is True
    with pytest.raises(TypeError):
        port < port.copy()
    with pytest.raises(TypeError):
        hash(port)


def test_fiber_and_gaussian_ports_compare_by_identity(fiber, beam):
    assert (fiber == beam) is False and (fiber != beam) is True and (beam == fiber) is False
    assert fiber.matches(beam) is False and beam.matches(fiber) is False
    assert fiber.is_connected_to(beam) is False and beam.is_connected_to(fiber) is False


CHANGES = [
    ("beam", "field_tolerance", 0.02, True),
    ("beam", "waist_radius", 2.6, False),
    ("beam", "waist_position", 1, False),
    ("beam", "polarization_angle", 30 + 720, None),
    ("beam", "polarization_angle", 31, False),
    ("beam", "center", (0, 0, 5.001), False),
    ("fiber", "extrusion_limits", (-3, 1), True),
    ("fiber", "size", (6, 5), False),
    ("fiber", "num_modes", 3, False),
    ("fiber", "added_solver_modes", 0, False),
    ("fiber", "polarization", "TM", False),
    ("fiber", "target_neff", 1.46, False),
    ("fiber", "input_vector", (1, 0.001, 0), False),
]


@pytest.mark.parametrize("port, name, value, only_matches", CHANGES, indirect=["port"])
def test_matching_ignores_the_tolerance_and_the_extrusion_limits(port, name, value, only_matches):
    """only_matches: True when the changed port still matches but is not equal, None when it stays
    equal, False when it neither matches nor is equal."""
    other = port.copy()
    setattr(other, name, value)
    assert port.matches(other) is (only_matches is not False)
    assert (port == other) is (only_matches is None)


def test_fiber_cross_sections_compare_by_value(fiber, core_medium):
    other = fiber.copy(True)
    assert other == fiber
    other.cross_section = [(Circle(2.5), fiber.cross_section[0][1]), (Rectangle(size=(1, 0.8)), core_medium)]
    assert other != fiber and not other.matches(fiber)


@each_kind
@pytest.mark.parametrize("method", ["matches", "is_connected_to"])
@pytest.mark.parametrize("other", [1, None, "port", Rectangle(size=(1, 1))])
def test_predicates_refuse_what_is_not_a_port(port, method, other):
    with pytest.raises(TypeError, match=r"Argument 'port' must be an instance of one of the port classes\."):
        getattr(port, method)(other)
    with pytest.raises(TypeError, match=r"Argument 'port' must be an instance of one of the port classes\."):
        getattr(port, method)(port=other)


# --- connection and reflection ------------------------------------------------------------------

@each_kind
def test_reflection(port):
    port.properties.tag = 1
    reflected = port.reflected()
    assert type(reflected) is type(port) and reflected is not port
    np.testing.assert_array_equal(reflected.center, port.center)
    np.testing.assert_array_equal(reflected.input_vector, -port.input_vector)
    assert len(reflected.properties) == 0 and reflected._id != port._id
    assert port.is_connected_to(reflected) and reflected.is_connected_to(port)
    assert not port.is_connected_to(port)
    assert reflected.reflected() == port


def test_reflected_beam_negates_its_waist_and_polarization(beam):
    reflected = beam.reflected()
    assert reflected.waist_position == -beam.waist_position
    assert reflected.polarization_angle == -beam.polarization_angle
    assert (reflected.waist_radius, reflected.field_tolerance) == (beam.waist_radius, beam.field_tolerance)


def test_reflected_fiber_mirrors_its_cross_section(fiber):
    reflected = fiber.reflected()
    for (mirrored, medium), (original, original_medium) in zip(reflected.cross_section, fiber.cross_section):
        assert mirrored is not original and medium is original_medium
        np.testing.assert_allclose(mirrored.bounds()[0], [-original.bounds()[1][0], original.bounds()[0][1]])
    np.testing.assert_array_equal(reflected.size, fiber.size)
    assert reflected.num_modes == fiber.num_modes and reflected.polarization == fiber.polarization


def test_reflection_snaps_the_center_again(beam):
    beam.center = (0.0026, 0, 0)
    placed = half_grid_snap(260, 100)
    assert beam.center[0] == placed * 1e-5
    veltrix.config.grid = 0.01
    assert beam.reflected().center.tolist() == [half_grid_snap(placed, 1000) * 1e-5, 0, 0]


# --- copies -------------------------------------------------------------------------------------

@each_kind
@pytest.mark.parametrize("make_copy", [lambda p: p.copy(), lambda p: p.copy(True), lambda p: p.copy(deep=True),
                                       copy.copy, copy.deepcopy, lambda p: p.__deepcopy__({}),
                                       lambda p: p.__deepcopy__()])
def test_copies_are_new_equal_ports(port, make_copy):
    port.properties.tag = 12
    copied = make_copy(port)
    assert type(copied) is type(port) and copied is not port and copied == port
    assert copied._id != port._id
    assert copied.properties == port.properties and copied.properties is not port.properties
    copied.properties.tag = 3
    assert port.properties.tag == 12
    copied.center = (9, 9, 9)
    assert copied != port


def test_shallow_copy_shares_the_cross_section_structures(fiber):
    shared = fiber.copy()
    deep = fiber.copy(True)
    originals = [s for s, _ in fiber.cross_section]
    assert all(a is b for (a, _), b in zip(shared.cross_section, originals))
    assert all(a is not b and a == b for (a, _), b in zip(deep.cross_section, originals))
    assert all(a is b for (_, a), (_, b) in zip(deep.cross_section, fiber.cross_section))


def test_deepcopy_leaves_its_memo_alone(beam):
    memo = {}
    beam.__deepcopy__(memo)
    assert memo == {}


# --- one Python object per port -----------------------------------------------------------------

@pytest.fixture
def stored(tmp_path):
    """A reading stream holds the core ports it loaded, so that they outlive their Python objects."""
    streams = []

    def open_stream(*objects):
        path = tmp_path / "ports.vxf"
        veltrix.write_vxf(path, *objects)
        stream = VxfStream(path, set_config=False)
        streams.append(stream)
        return stream

    yield open_stream
    for stream in streams:
        stream.close()


@each_kind
def test_one_python_object_per_port(port, stored):
    stream = stored(port)
    (first,) = stream.data()
    assert stream.data()[0] is first and first == port and first is not port
    identifier = first._id
    del first
    gc.collect()
    (again,) = stream.data()
    assert again == port and again._id == identifier


def test_ports_read_for_a_subclass_are_plain_fiber_ports(stored):
    class Marked(FiberPort):
        pass

    port = Marked((0, 0, 0), (0, 1, 0), (1, 1), (-1, 1))
    (loaded,) = stored(port).data()
    assert type(loaded) is FiberPort and loaded == port


@each_kind
def test_repeated_init_releases_the_old_port(port, stored):
    stream = stored(port)
    (loaded,) = stream.data()
    identifier = loaded._id
    if isinstance(loaded, GaussianPort):
        loaded.__init__((1, 1, 1), (1, 0, 0), 3)
    else:
        loaded.__init__((1, 1, 1), (1, 0, 0), (1, 1), (-1, 1))
    assert loaded != port and loaded._id != identifier
    del loaded
    gc.collect()
    (again,) = stream.data()
    assert again == port and again._id == identifier


# --- objects whose __init__ never ran -----------------------------------------------------------

UNINITIALISED_CALLS = [
    repr, str, copy.copy, copy.deepcopy,
    lambda p: p.copy(),
    lambda p: p == p,
    lambda p: p.properties,
    lambda p: p._id,
    lambda p: p.center,
    lambda p: p.input_vector,
    lambda p: p.classification,
    lambda p: setattr(p, "center", (1, 1, 1)),
    lambda p: p.reflected(),
    lambda p: p.matches(GaussianPort((0, 0, 0), (0, 0, 1), 1)),
    lambda p: GaussianPort((0, 0, 0), (0, 0, 1), 1).matches(p),
    lambda p: p.to_solvane_monitor([2e14], "m"),
]


@pytest.mark.parametrize("cls", [FiberPort, GaussianPort])
@pytest.mark.parametrize("call", UNINITIALISED_CALLS)
def test_object_whose_init_never_ran_raises(cls, call):
    blank = cls.__new__(cls)
    if call is UNINITIALISED_CALLS[-2] and cls is FiberPort:
        assert call(blank) is False  # another port class: not looked at
        return
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        call(blank)


@pytest.mark.parametrize("cls", [FiberPort, GaussianPort])
def test_uninitialised_port_cannot_be_stored(cls, tmp_path):
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        veltrix.write_vxf(tmp_path / "blank.vxf", cls.__new__(cls))


# --- the generic members ------------------------------------------------------------------------

@each_kind
def test_id_and_properties(port):
    port._id = "{0123456789ABCDEF0123456789abcdef}"
    assert port._id == "01234567-89ab-cdef-0123-456789abcdef"
    with pytest.raises(RuntimeError, match="invalid uuid string"):
        port._id = "0123456789abcdef0123456789abcde"
    assert port._id == "01234567-89ab-cdef-0123-456789abcdef"
    port.properties = port.properties
    other = GaussianPort((0, 0, 0), (0, 0, 1), 1)
    other.properties.note = 7
    port.properties = other.properties
    other.properties.note = 8
    assert port.properties.note == 7
    with pytest.raises(TypeError, match="Value must be an instance of 'Properties'."):
        port.properties = {}


@each_kind
def test_instances_take_no_new_attributes(port):
    with pytest.raises(AttributeError):
        port.anything = 1


@pytest.mark.parametrize("port", KINDS, indirect=True)
def test_axis_aligned_plane_lengths_are_divided(port):
    plane = (port._axis_aligned_properties() if isinstance(port, FiberPort)
             else port._axis_aligned_properties([2e14]))
    assert plane[0].tolist() == [round(v * 1e5) / 1e5 for v in port.center]
    assert plane[2] in "+-" and math.isfinite(plane[3]) and math.isfinite(plane[4])


def test_deep_copy_keeps_a_structure_shared_between_pairs(core_medium, clad_medium):
    face = Rectangle(size=(1, 1))
    port = FiberPort((0, 0, 0), (0, 0, 1), (2, 2), (-1, 1), [(face, core_medium), (face, clad_medium)])
    (first, _), (second, _) = port.copy(True).cross_section
    assert first is second and first is not face and first == face


def test_comparing_media_that_the_solver_cannot_read_raises():
    """Cross-section media are taken without a check; comparisons read them through the solver
    package, whose error ends the comparison."""
    face = Rectangle(size=(1, 1))
    a, b = (FiberPort((0, 0, 0), (1, 0, 0), (1, 1), (-1, 1), [(face, object())]) for _ in range(2))
    for compare in (lambda: a == b, lambda: a.matches(b), lambda: a.is_connected_to(b.reflected())):
        with pytest.raises(TypeError):
            compare()
    assert a == a and a.matches(a)
