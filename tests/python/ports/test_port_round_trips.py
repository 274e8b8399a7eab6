"""Port specifications, ports and terminals come back equal through vxf files, vxf streams and JSON
store documents, with what they share still shared."""

import json

import pytest

import veltrix.extension as ext
from port_specs import asymmetric_spec, electrical_spec, strip_spec
from storage_routes import ROUTES, VXF_ROUTES, exported_document
from veltrix import Circle, Interpolator, Path, Polygon, Port, PortSpec, Rectangle, Terminal


def marked(obj):
    obj.properties.tag = [1, "x"]
    return obj


STORED = {
    "optical spec": lambda: marked(strip_spec(num_modes=2, polarization="TM", added_solver_modes=1,
                                              default_radius=5, target_neff=2.5)),
    "named profiles": lambda: PortSpec("n", 1, (0, 1), path_profiles={"a": (1, 0.5, (1, 0)), "b": (2, 0, (2, 3))}),
    "twelve unnamed profiles": lambda: PortSpec("u", 1, (0, 1), path_profiles=[(1, i, (i, 0)) for i in range(12)]),
    "electrical spec": lambda: electrical_spec(num_modes=2),
    "electrical spec without impedance": lambda: electrical_spec(impedance=None),
    "impedance interpolator": lambda: electrical_spec(impedance=Interpolator([1e9, 2e9], [40 + 1j, 60])),
    "port": lambda: marked(Port((1, 2), 90, strip_spec(), extended=False, inverted=True, bend_radius=-5)),
    "port off the axes": lambda: Port((1.23456, -7.5), 33.3, asymmetric_spec(), bend_radius=2.5),
    "electrical port": lambda: Port((0, 0), 180, electrical_spec()),
    "terminal": lambda: marked(Terminal((3, 4), Rectangle(center=(1, 2), size=(3, 4), rotation=30))),
    "terminal of a circle": lambda: Terminal((1, 0), Circle(2, center=(1, 1))),
    "terminal of a polygon": lambda: Terminal((1, 0), Polygon([(0, 0), (2, 0), (1, 1)])),
    "terminal of a path": lambda: Terminal((1, 0), Path((0, 0), 1).segment((5, 0))),
}


@pytest.mark.parametrize("make", STORED.values(), ids=STORED.keys())
@pytest.mark.parametrize("route", ROUTES)
def test_round_trip(make, route, tmp_path):
    original = make()
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is type(original) and loaded is not original
    assert loaded == original and repr(loaded) == repr(original)
    assert loaded.properties == original.properties


@pytest.mark.parametrize("route", ROUTES)
def test_shared_objects_come_back_shared_from_vxf_and_equal_from_the_store(route, tmp_path):
    spec = strip_spec()
    rectangle = Rectangle(center=(0, 0), size=(1, 1))
    objects = [Port((0, 0), 0, spec), Port((5, 0), 180, spec), Terminal((1, 0), rectangle),
               Terminal((2, 0), rectangle)]
    first, second, third, fourth = route(objects, tmp_path)
    assert first.spec == second.spec == spec and third.structure == fourth.structure == rectangle
    # Store documents hold a port's specification and a terminal's structure inside its entry.
    shared = route in VXF_ROUTES
    assert (first.spec is second.spec) == shared and (third.structure is fourth.structure) == shared


def test_stored_forms_in_the_store_document():
    _, port = exported_document(Port((1, 2), 90, strip_spec(), bend_radius=5))
    assert port["type"] == 20
    _, terminal = exported_document(Terminal((3, 4), Rectangle(center=(0, 0), size=(1, 1))))
    assert terminal["type"] == 23 and terminal["routing_layer"] == [3, 4]
    _, spec = exported_document(strip_spec())
    assert spec["type"] == 10


def test_a_stored_terminal_without_structure_raises_instead_of_using_it():
    document, entry = exported_document(Terminal((3, 4), Rectangle(center=(0, 0), size=(1, 1))))
    entry["structure"] = None
    (terminal,), _ = ext._import(byte_repr=json.dumps(document).encode())
    assert terminal.structure is None and terminal.routing_layer == (3, 4)
    assert str(terminal) == "Terminal without structure"
    assert repr(terminal) == "Terminal(routing_layer=(3, 4), structure=None)"
    for use in [lambda: terminal.bounds(), lambda: terminal.x_min, lambda: terminal.translate((1, 0)),
                lambda: terminal.mirror(), lambda: terminal.center(), lambda: terminal._repr_svg_()]:
        with pytest.raises(RuntimeError, match=r"^Terminal has no structure\.$"):
            use()
    assert terminal.copy(deep=True) == terminal and terminal != Terminal((3, 4), Circle(1))
    terminal.structure = Circle(1)
    assert terminal.size().tolist() == [2, 2]
