"""FiberPort and GaussianPort through vxf files, vxf streams and JSON store documents: every field,
the properties and the cross-section media come back, as the type that matches the mode."""

import pytest
import solvane

from storage_routes import ROUTES, exported_document
from veltrix import Circle, FiberPort, GaussianPort, Path, Polygon, Rectangle


def tagged(port):
    port.properties.tag = 3
    return port


PORTS = {
    "beam": lambda: GaussianPort((0, 0, 0), (0, 0, 1), 1),
    "tilted beam": lambda: tagged(GaussianPort((1, -2, 3.5), (1, 2, -2), 2.5, -1.25, 123, 0.02)),
    "fiber without cross-section": lambda: FiberPort((0, 0, 0), (1, 0, 0), (2, 2), (-1, 1)),
    "fiber": lambda: tagged(FiberPort(
        (5, 0.5, -1), (0, -3, 4), (6, 4), (-2.5, 0.75),
        [(Circle(2.5), solvane.ConstantMedium(permittivity=2.0736)),
         (Polygon([(0, 0), (1, 0), (0, 1)]), solvane.PEC),
         (Path((-1, 0), 0.25).segment((1, 0)), solvane.material_library["SiO2"]["LowLoss"]),
         (Rectangle(size=(1, 0.5), rotation=10), solvane.ConstantMedium(permittivity=12.25))],
        num_modes=3, polarization="TM", target_neff=2.5, added_solver_modes=2)),
}


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("name", list(PORTS))
def test_round_trip(route, name, tmp_path):
    original = PORTS[name]()
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is type(original) and loaded is not original
    assert loaded == original and repr(loaded) == repr(original)
    assert loaded.properties == original.properties
    if isinstance(original, FiberPort):
        assert [m for _, m in loaded.cross_section] == [m for _, m in original.cross_section]


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_ports_inside_a_value_and_shared_once(route, tmp_path):
    beam, fiber = PORTS["tilted beam"](), PORTS["fiber"]()
    (loaded,) = route([{"ports": [beam, fiber, beam]}], tmp_path)
    first, second, third = loaded["ports"]
    assert (type(first), type(second)) == (GaussianPort, FiberPort)
    assert first == beam and second == fiber and third == beam


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_subclass_instances_come_back_as_fiber_ports(route, tmp_path):
    class Marked(FiberPort):
        pass

    original = Marked((0, 0, 0), (0, 0, -1), (1, 2), (-1, 1), polarization="te")
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is FiberPort and loaded == original


def test_json_entries_carry_the_store_type_and_the_mode_members():
    beam = PORTS["tilted beam"]()
    _, entry = exported_document(beam)
    assert entry["type"] == 22
    assert entry["center"] == [round(v * 1e5) for v in beam.center]
    assert entry["waist_radius"] == beam.waist_radius * 1e5 and entry["field_tolerance"] == beam.field_tolerance
    fiber = PORTS["fiber"]()
    _, entry = exported_document(fiber)
    assert entry["type"] == 21 and len(entry["cross_section"]) == len(fiber.cross_section)
    assert entry["num_modes"] == fiber.num_modes
    assert entry["extrusion_limits"] == [round(v * 1e5) for v in fiber.extrusion_limits]
