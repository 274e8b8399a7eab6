"""The solver entries of port specifications: the mode solver and the impedance calculator of a
temporary port at the origin facing +x, whatever ports of the specification exist elsewhere. They run
through the port's own solver export, so they wait for it."""

import pytest

from port_specs import electrical_spec, strip_spec
from veltrix import Port, PortSpec

pytestmark = pytest.mark.skipif(not hasattr(Port, "to_solvane_mode_solver"),
                                reason="ports give no solver objects in this build")

FREQUENCIES = [1.9e14, 2e14]


def test_the_mode_solver_is_that_of_a_port_at_the_origin():
    spec = strip_spec()
    elsewhere = Port((10, 20), 90, spec)
    assert spec.to_solvane(FREQUENCIES) == Port((0, 0), 0, spec).to_solvane_mode_solver(FREQUENCIES)
    assert spec.to_solvane(FREQUENCIES) != elsewhere.to_solvane_mode_solver(FREQUENCIES)


def test_arguments_pass_unchanged_to_the_port():
    spec = strip_spec()
    port = Port((0, 0), 0, spec)
    assert (spec.to_solvane(FREQUENCIES, 5, group_index=True, use_angle_rotation=True)
            == port.to_solvane_mode_solver(FREQUENCIES, 5, group_index=True, use_angle_rotation=True))


def test_a_one_dimensional_specification_has_no_mode_solver():
    message = (r"^Port specification must have different lower and upper 'limits' to represent a 2D cross-section\. "
               r"Mode solving for 1D ports is not supported\.$")
    with pytest.raises(RuntimeError, match=message):
        PortSpec("flat", 1, (0.2, 0.2)).to_solvane(FREQUENCIES)


def test_the_impedance_calculator():
    spec = electrical_spec()
    expected = Port((0, 0), 0, spec).to_solvane_impedance_calculator(False, snap_to_grid=False)
    assert spec.to_solvane_impedance_calculator(False, snap_to_grid=False) == expected
    with pytest.raises(TypeError, match=r"^Only electrical ports can export an impedance calculator\.$"):
        strip_spec().to_solvane_impedance_calculator()
