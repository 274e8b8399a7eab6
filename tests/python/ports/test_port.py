"""The Port type: construction with a specification object or name, centre snapping, the attributes
and the classification-keeping specification setter, texts, equality, copies and identity."""

import copy
import math

import numpy as np
import pytest

from port_specs import asymmetric_spec, electrical_spec, strip_spec
from veltrix import Port, PortSpec, config


def center_units(port):
    """The centre in whole units."""
    return [round(c * 100000) for c in port.center]


def test_arguments_by_position_and_keyword():
    spec = strip_spec()
    a = Port((1, 2), 90, spec, False, True, 2.5)
    b = Port(center=1 + 2j, input_direction=90, spec=spec, extended=False, inverted=True, bend_radius=2.5)
    assert a == b and a.spec is spec and b.spec is spec
    assert a.input_direction == 90 and a.extended is False and a.inverted is True and a.bend_radius == 2.5
    default = Port((0, 0), 0, spec)
    assert default.extended is True and default.inverted is False and default.bend_radius == 0


def test_read_only_attributes_follow_the_specification():
    spec = strip_spec(num_modes=2, added_solver_modes=3)
    port = Port((0, 0), 0, spec)
    assert (port.classification, port.num_modes, port.added_solver_modes) == ("optical", 2, 3)
    spec.num_modes = 4
    assert port.num_modes == 4
    assert Port((0, 0), 0, electrical_spec()).classification == "electrical"
    for attribute in ("classification", "num_modes", "added_solver_modes"):
        with pytest.raises(AttributeError):
            setattr(port, attribute, 1)


@pytest.mark.parametrize("direction, expected", [(0, [123500, 50]), (180, [123500, 50]), (-360, [123500, 50]),
                                                 (90, [123450, 0]), (270, [123450, 0]), (45, [123450, 50])])
def test_the_center_is_snapped_to_the_grid_along_the_axis_and_to_half_the_grid_across(direction, expected):
    port = Port((1.23456, 0.00026), direction, strip_spec())
    assert center_units(port) == expected
    assert port.center.dtype == np.float64 and port.center.shape == (2,)
    assert port.center.tolist() == [expected[0] * 1e-5, expected[1] * 1e-5]


@pytest.mark.parametrize("x, snapped", [(0.0005, 100), (-0.0005, 0), (-0.00051, -100)])
def test_halfway_centers_go_up(x, snapped):
    assert center_units(Port((x, 0), 0, strip_spec())) == [snapped, 0]


def test_the_center_setter_snaps_with_the_current_direction():
    port = Port((0, 0), 0, strip_spec())
    port.input_direction = 90
    assert center_units(port) == [0, 0]
    port.center = (1.23456, 0.00026)
    assert center_units(port) == [123450, 0]
    port.center = 2 - 1j
    assert center_units(port) == [200000, -100000]


def test_snapping_follows_the_configured_grid():
    previous = config.grid
    try:
        config.grid = 0.01
        assert center_units(Port((0.0126, 0.0126), 0, strip_spec())) == [1000, 1500]
    finally:
        config.grid = previous


def test_the_specification_by_name(default_technology):
    port = Port((0, 0), 0, "Strip")
    assert port.spec is default_technology.ports["Strip"]
    assert Port((0, 0), 0, spec="CPW").classification == "electrical"
    with pytest.raises(ValueError, match=r"^Port specification name not found in technology\.$"):
        Port((0, 0), 0, "Nowhere")


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(spec=5), TypeError, r"^Argument 'spec' must be a PortSpec instance or name\.$"),
        (dict(spec=None), TypeError, r"^Argument 'spec' must be a PortSpec instance or name\.$"),
        (dict(center=None), TypeError, r"^'center' cannot be 'None'\.$"),
        (dict(center=(1, 2, 3)), TypeError, r"^'center' must be a sequence of 2 numbers\.$"),
        (dict(center=("a", 0)), RuntimeError, r"^Error parsing item 'center\[0\]'\.$"),
        (dict(center=(math.nan, 0)), ValueError, r"^Lengths and coordinates must be finite numbers\.$"),
        (dict(center=(0, -math.inf)), ValueError, r"^Lengths and coordinates must be finite numbers\.$"),
        (dict(center=(1e300, 0)), OverflowError, r"^Length or coordinate value out of range\.$"),
        (dict(bend_radius=math.nan), ValueError, r"^Lengths and coordinates must be finite numbers\.$"),
        (dict(bend_radius=-1e300), OverflowError, r"^Length or coordinate value out of range\.$"),
        (dict(input_direction="north"), TypeError, None),
    ],
)
def test_constructor_errors(kwargs, error, message):
    arguments = dict(center=(0, 0), input_direction=0, spec=strip_spec()) | kwargs
    with pytest.raises(error, match=message):
        Port(**arguments)


def test_attribute_setters():
    port = Port((0, 0), 0, strip_spec())
    port.input_direction = np.float32(30.5)
    port.bend_radius = -0.000015
    port.extended = 0
    port.inverted = [1]
    assert port.input_direction == 30.5 and port.bend_radius == -2 / 100000
    assert port.extended is False and port.inverted is True
    port.input_direction = 725  # stored as given
    assert port.input_direction == 725


@pytest.mark.parametrize(
    "attribute, value, error, message",
    [
        ("center", (math.inf, 0), ValueError, r"^Lengths and coordinates must be finite numbers\.$"),
        ("center", (0, 1e300), OverflowError, r"^Length or coordinate value out of range\.$"),
        ("center", None, TypeError, r"^'center' cannot be 'None'\.$"),
        ("bend_radius", math.nan, ValueError, r"^Lengths and coordinates must be finite numbers\.$"),
        ("bend_radius", 1e300, OverflowError, r"^Length or coordinate value out of range\.$"),
        ("bend_radius", "1", TypeError, None),
        ("input_direction", None, TypeError, None),
        ("spec", "Strip", TypeError, r"^Argument 'spec' must be an instance of PortSpec\.$"),
        ("spec", electrical_spec(), TypeError, r"^'spec' cannot be an electrical port specification\.$"),
    ],
)
def test_attribute_errors_leave_the_port(attribute, value, error, message):
    spec = strip_spec()
    port = Port((1, 2), 90, spec, bend_radius=3)
    before = repr(port)
    with pytest.raises(error, match=message):
        setattr(port, attribute, value)
    assert repr(port) == before and port.spec is spec


@pytest.mark.parametrize("attribute", ["center", "input_direction", "bend_radius", "spec", "extended", "inverted",
                                       "properties", "_id"])
def test_deleting_an_attribute_is_refused(attribute):
    port = Port((1, 2), 90, strip_spec(), bend_radius=3)
    before = repr(port)
    with pytest.raises(TypeError):
        delattr(port, attribute)
    assert repr(port) == before


def test_the_specification_setter_keeps_the_classification():
    optical = Port((0, 0), 0, strip_spec())
    other = asymmetric_spec()
    optical.spec = other
    assert optical.spec is other
    electrical = Port((0, 0), 0, electrical_spec())
    with pytest.raises(TypeError, match=r"^'spec' must be an electrical port specification\.$"):
        electrical.spec = strip_spec()
    replacement = electrical_spec(num_modes=2)
    electrical.spec = replacement
    assert electrical.spec is replacement and electrical.num_modes == 2


def test_the_specification_is_shared():
    spec = strip_spec()
    port = Port((0, 0), 0, spec)
    spec.width = 7
    assert port.spec.width == 7 and port.spec is spec
    del spec
    held = port.spec
    assert port.spec is held


def test_identity_of_the_python_object():
    spec = strip_spec()
    ports = [Port((0, 0), 0, spec), Port((1, 0), 0, spec)]
    assert ports[0].spec is ports[1].spec is spec
    spec_id = spec._id
    del spec
    # Once no Python object holds it, the shared core specification gets a new Python object with the
    # same _id, and that one is handed out for as long as it lives.
    again = ports[0].spec
    assert again._id == spec_id and ports[1].spec is again and again == strip_spec()


def test_texts():
    spec = strip_spec()
    port = Port((1.5, -2), 90, spec, extended=False, bend_radius=2.5)
    assert str(port) == 'Port at (1.5, -2) at 90 deg with spec "Strip"'
    assert repr(port) == (f"Port(center=(1.5, -2), input_direction=90, spec={spec!r}, extended=False, "
                          "inverted=False, bend_radius=2.5)")


def test_equality():
    spec = strip_spec()
    port = Port((1, 2), 0, spec, bend_radius=1)
    assert port == Port((1, 2), 360, strip_spec(), bend_radius=1) and port == Port((1, 2), -720, spec, bend_radius=1)
    for other in [Port((1, 2), 0, spec, extended=False, bend_radius=1), Port((1, 2), 0, spec, inverted=True,
                                                                            bend_radius=1),
                  Port((1, 2), 0, spec), Port((1, 3), 0, spec, bend_radius=1), Port((1, 2), 180, spec, bend_radius=1),
                  Port((1, 2), 0, asymmetric_spec(), bend_radius=1)]:
        assert port != other and not port == other
    assert (port == spec) is False and (port != 5) is True
    with pytest.raises(TypeError):
        port < port
    with pytest.raises(TypeError):
        hash(port)


@pytest.mark.parametrize("make_copy, shares", [
    (lambda p: p.copy(), True), (lambda p: p.copy(deep=False), True), (copy.copy, True),
    (lambda p: p.copy(True), False), (copy.deepcopy, False), (lambda p: p.__deepcopy__([]), False),
    (lambda p: p.__deepcopy__(), False),
], ids=["copy", "copy shallow", "copy.copy", "copy deep", "copy.deepcopy", "__deepcopy__ of a list",
        "__deepcopy__ without memo"])
def test_copies(make_copy, shares):
    port = Port((1, 2), 90, strip_spec(), inverted=True, bend_radius=3)
    port.properties.tag = 1
    copied = make_copy(port)
    assert copied == port and copied is not port and copied._id != port._id
    assert (copied.spec is port.spec) == shares and copied.spec == port.spec
    assert copied.properties == port.properties and copied.properties is not port.properties


def test_deep_copies_of_ports_sharing_a_specification_do_not_share_it():
    spec = strip_spec()
    first, second = copy.deepcopy([Port((0, 0), 0, spec), Port((1, 0), 0, spec)])
    assert first.spec is not second.spec and first.spec == second.spec == spec


def test_reinitialising_binds_a_new_core_object():
    spec = strip_spec()
    port = Port((1, 2), 90, spec)
    port.__init__((3, 4), 0, electrical_spec())
    assert port.classification == "electrical" and center_units(port) == [300000, 400000]
    assert spec.classification == "optical"


def test_a_failed_reinitialisation_keeps_the_port():
    port = Port((1, 2), 90, strip_spec())
    before = repr(port)
    with pytest.raises(TypeError):
        port.__init__((3, 4), 0, 5)
    assert repr(port) == before


@pytest.mark.parametrize("use", [
    lambda p: p.center, lambda p: setattr(p, "center", (1, 0)), lambda p: p.input_direction,
    lambda p: setattr(p, "input_direction", 1), lambda p: p.bend_radius, lambda p: setattr(p, "bend_radius", 1),
    lambda p: p.spec, lambda p: setattr(p, "spec", strip_spec()), lambda p: p.extended,
    lambda p: setattr(p, "inverted", True), lambda p: p.classification, lambda p: p.num_modes,
    lambda p: p.added_solver_modes, lambda p: p.copy(), lambda p: p.copy(deep=True), lambda p: copy.copy(p),
    lambda p: p.terminals(), lambda p: p.matches(Port((0, 0), 0, strip_spec())),
    lambda p: Port((0, 0), 0, strip_spec()).is_connected_to(p), lambda p: p._axis_aligned_properties(), str, repr,
    lambda p: p == Port((0, 0), 0, strip_spec()), lambda p: p.properties, lambda p: p._id,
])
def test_an_object_never_initialised_raises(use):
    port = Port.__new__(Port)
    with pytest.raises(RuntimeError, match=r"^Object is not initialized\.$"):
        use(port)


def test_ports_are_no_base_type():
    with pytest.raises(TypeError):
        type("Derived", (Port,), {})
    with pytest.raises(AttributeError):
        Port((0, 0), 0, strip_spec()).other = 1
