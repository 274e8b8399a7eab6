"""Components and technologies stored in vxf files and JSON store documents, loaded back through
load_vxf, the loaders of VxfStream, load_full_vxf and _import."""

import json
import sys

import pytest
import solvane

import veltrix
import veltrix.extension as ext
from storage_routes import ROUTES
from veltrix import (Component, FiberPort, GaussianPort, Label, Port, Rectangle, Reference, Terminal,
                     VxfStream)

# Tests that count the technologies among every record of a file run where no default technology
# was made (marked without_default_technology): a default technology travels with every file, in its
# configuration record.


@pytest.fixture
def technology():
    return veltrix.basic_technology()


def named_technology(name, version):
    technology = veltrix.basic_technology()
    technology.name = name
    technology.version = version
    return technology


def design(technology):
    """"top" places "cell" twice, joins the two references with a virtual connection and a net that
    also holds a terminal of its own, and carries parametric data and properties. "cell" holds
    structures on two layers, a label, a port on the technology's own "Strip" specification, one on
    an equal copy of it, a Gaussian and a fiber port, and a terminal."""
    strip = technology.ports["Strip"]
    cell = Component("cell", technology)
    pad = Rectangle((0, 0), (4, 2))
    cell.add((1, 0), Rectangle((-5, -0.25), (5, 0.25)), (2, 0), pad, Label("tag", (0, 1)))
    cell.add_port(Port((-5, 0), 0, strip), "in")
    cell.add_port(Port((5, 0), 180, strip.copy(), inverted=True), "out")
    cell.add_port(GaussianPort((0, 0, 5), (0, 0, -1), 2.5), "beam")
    cell.add_port(FiberPort((1, 2, 3), (0, 0.6, 0.8), (2, 3), (-1, 1),
                            [(Rectangle(size=(1, 0.5)), solvane.ConstantMedium(permittivity=2.25))]), "fiber")
    cell.add_terminal(Terminal((2, 0), Rectangle((0, 0), (1, 1))), "pad")

    top = Component("top", technology)
    single = Reference(cell, (0, 0))
    array = Reference(cell, (20, 0), columns=2, spacing=(0, 10))
    top.add(single, array)
    top.add_virtual_connection(single, "out", array, "in", 0, 1)
    top.add_terminal(Terminal((2, 0), Rectangle((30, 30), (31, 31))), "vdd")
    top.add_virtual_net([(single, "pad"), (array, "pad", 1), "vdd"])
    top.parametric_function = "make_top"
    top.parametric_kwargs = {"gap": 0.5, "layers": [(1, 0), (2, 0)]}
    top.properties.revision = 3
    return top


def check_loaded_design(loaded, original):
    """What was read equals the original and shares what the original shares."""
    assert isinstance(loaded, Component) and loaded is not original
    assert loaded == original
    assert loaded.properties.revision == 3
    single, array = loaded.references
    cell = single.component
    assert array.component is cell and cell == original.references[0].component
    assert loaded.parametric_function == "make_top"
    assert loaded.parametric_kwargs == {"gap": 0.5, "layers": [(1, 0), (2, 0)]}
    assert loaded.virtual_connections == [((single, "out", 0), (array, "in", 1))]
    assert loaded.virtual_nets == [[(single, "pad", 0), (array, "pad", 1), (None, "vdd", 0)]]
    assert cell.technology is loaded.technology
    # The technology's own specification is shared, the equal copy is not.
    assert cell.ports["in"].spec is loaded.technology.ports["Strip"]
    assert cell.ports["out"].spec is not loaded.technology.ports["Strip"]
    assert cell.ports["out"].spec == loaded.technology.ports["Strip"]
    assert type(cell.ports["beam"]) is GaussianPort and type(cell.ports["fiber"]) is FiberPort


# --- routes that load through the component and technology loaders --------------------------------

def through_load_vxf(objects, tmp_path):
    path = tmp_path / "design.vxf"
    veltrix.write_vxf(path, *objects)
    loaded = veltrix.load_vxf(path, set_config=False)
    return loaded["components"] + loaded["technologies"]


def through_stream_loaders(objects, tmp_path):
    path = tmp_path / "design.vxf"
    VxfStream(path, "w").write(*objects).close()
    stream = VxfStream(path, set_config=False)
    return stream.load_component() + stream.load_technology()


LOADING_ROUTES = ROUTES + [through_load_vxf, through_stream_loaders]


@pytest.mark.parametrize("route", LOADING_ROUTES, ids=lambda r: r.__name__)
def test_design_round_trip(route, technology, tmp_path):
    top = design(technology)
    loaded_top, loaded_technology = route([top, technology], tmp_path)
    check_loaded_design(loaded_top, top)
    assert loaded_technology == technology
    # The technology written on its own is the one the components use.
    assert loaded_top.technology is loaded_technology


@pytest.mark.parametrize("route", [through_load_vxf, through_stream_loaders], ids=lambda r: r.__name__)
def test_terminal_keeps_sharing_its_structure(route, technology, tmp_path):
    cell = Component("cell", technology)
    pad = Rectangle((0, 0), (4, 2))
    cell.add((2, 0), pad)
    cell.add_terminal(Terminal((2, 0), pad), "pad")
    loaded, _ = route([cell, technology], tmp_path)
    assert loaded == cell
    assert loaded.terminals["pad"].structure is loaded.structures[(2, 0)][0]


@pytest.mark.parametrize("route", LOADING_ROUTES, ids=lambda r: r.__name__)
def test_technology_without_components(route, tmp_path):
    technologies = [named_technology("A", "1"), named_technology("B", "2")]
    loaded = route(technologies, tmp_path)
    assert loaded == technologies
    assert [(t.name, t.version) for t in loaded] == [("A", "1"), ("B", "2")]


# --- load_vxf -----------------------------------------------------------------------------------------

@pytest.mark.without_default_technology
def test_load_vxf_lists_dependencies_only_when_asked(technology, tmp_path):
    top = design(technology)
    path = tmp_path / "design.vxf"
    veltrix.write_vxf(path, top)
    explicit = veltrix.load_vxf(path, only_explicit=True)
    assert [c.name for c in explicit["components"]] == ["top"]
    assert explicit["technologies"] == []
    everything = veltrix.load_vxf(path, only_explicit=False)
    # Records that others refer to come first.
    assert [c.name for c in everything["components"]] == ["cell", "top"]
    cell, loaded_top = everything["components"]
    assert loaded_top.references[0].component is cell
    assert everything["technologies"] == [technology]
    assert everything["technologies"][0] is loaded_top.technology


@pytest.mark.without_default_technology
def test_a_damaged_component_fails_every_loader(technology, tmp_path):
    path = tmp_path / "design.vxf"
    veltrix.write_vxf(path, design(technology))
    data = bytearray(path.read_bytes())
    # The text "cell" is only the cell's name: a longer length makes the reader take the bytes after
    # the name for part of it, and what follows as the technology's location.
    assert data.count(b"\x04cell") == 1
    data[data.index(b"\x04cell")] = 0x7F
    path.write_bytes(bytes(data))
    message = "^Technology not found in data: unknown location 0x[0-9a-f]+$"
    loaders = [
        lambda: veltrix.load_vxf(path, only_explicit=True),
        lambda: veltrix.load_vxf(path, only_explicit=False),
        lambda: VxfStream(path).contents(),
        lambda: VxfStream(path).load_component("top"),
        lambda: VxfStream(path).load_component(),
    ]
    for load in loaders:
        with pytest.raises(RuntimeError, match=message):
            load()
    # Technologies do not depend on the component.
    assert VxfStream(path).load_technology(only_explicit=False) == [technology]


# --- VxfStream loaders ------------------------------------------------------------------------------

@pytest.fixture
def saved_design(technology, tmp_path):
    path = tmp_path / "design.vxf"
    veltrix.write_vxf(path, design(technology), named_technology("Other", "2"))
    return path


def test_contents(saved_design, technology):
    stream = VxfStream(saved_design)
    assert stream.contents() == {"components": {"top"}, "technologies": {("Other", "2")}}
    assert stream.contents(only_explicit=False) == {
        "components": {"cell", "top"},
        "technologies": {("Other", "2"), (technology.name, technology.version)},
    }


def test_load_component_by_name_looks_at_every_record(saved_design):
    stream = VxfStream(saved_design)
    (cell,) = stream.load_component("cell")
    assert cell.name == "cell"
    # The name decides: only_explicit is not applied to it.
    assert stream.load_component("cell", only_explicit=True) == [cell]
    assert stream.load_component("cell")[0] is cell
    assert stream.load_component("absent") == []
    (top,) = stream.load_component()
    assert top.references[0].component is cell
    assert stream.load_component(only_explicit=False) == [cell, top]
    assert stream.load_component(None, False)[1] is top


def test_loaded_objects_live_until_the_stream_closes(technology, tmp_path):
    path = tmp_path / "plain.vxf"
    veltrix.write_vxf(path, Component("plain", technology), named_technology("Other", "2"))
    stream = VxfStream(path)
    (component,) = stream.load_component("plain")
    (other,) = stream.load_technology("Other")
    held = sys.getrefcount(component), sys.getrefcount(other)
    # Loading again hands out the same objects and holds them once only.
    again = stream.load_component("plain")[0], stream.load_technology(version="2")[0]
    same = again[0] is component and again[1] is other
    del again
    counts = sys.getrefcount(component), sys.getrefcount(other)
    assert same and counts == held
    stream.close()
    counts = sys.getrefcount(component), sys.getrefcount(other)
    assert counts == (held[0] - 1, held[1] - 1)


def test_explicit_namesakes_are_one_name(technology, tmp_path):
    first, second = Component("twin", technology), Component("twin", technology)
    second.add((1, 0), Rectangle((0, 0), (1, 1)))
    path = tmp_path / "twins.vxf"
    veltrix.write_vxf(path, first, second)
    stream = VxfStream(path)
    assert stream.contents()["components"] == {"twin"}
    loaded = stream.load_component("twin")
    assert loaded == [first, second] and loaded[0] is not loaded[1]


@pytest.fixture
def saved_technologies(technology, tmp_path):
    """Explicit technologies A 1, A 2, B 1 and A 1 again, and the basic technology as the dependency
    of a component written between them."""
    path = tmp_path / "technologies.vxf"
    veltrix.write_vxf(path, named_technology("A", "1"), named_technology("A", "2"), Component("user", technology),
                      named_technology("B", "1"), named_technology("A", "1"))
    return path


@pytest.mark.without_default_technology
@pytest.mark.parametrize(
    "arguments, expected",
    [
        ({}, [("A", "1"), ("A", "2"), ("B", "1"), ("A", "1")]),
        ({"name": "A"}, [("A", "1"), ("A", "2"), ("A", "1")]),
        ({"version": "1"}, [("A", "1"), ("B", "1"), ("A", "1")]),
        ({"name": "A", "version": "2"}, [("A", "2")]),
        ({"name": "A", "version": "3"}, []),
        ({"name": "a"}, []),
        ({"name": None, "version": None}, [("A", "1"), ("A", "2"), ("B", "1"), ("A", "1")]),
        # The dependency: found by name and version together, or among every record.
        ({"name": "Basic Technology"}, []),
        ({"name": "Basic Technology", "only_explicit": False}, [("Basic Technology", "1.6.0")]),
        ({"version": "1.6.0", "only_explicit": False}, [("Basic Technology", "1.6.0")]),
        ({"name": "Basic Technology", "version": "1.6.0"}, [("Basic Technology", "1.6.0")]),
        ({"name": "Basic Technology", "version": "1.6.0", "only_explicit": True}, [("Basic Technology", "1.6.0")]),
    ],
)
def test_load_technology_filters(saved_technologies, technology, arguments, expected):
    assert (technology.name, technology.version) == ("Basic Technology", "1.6.0")
    loaded = VxfStream(saved_technologies).load_technology(**arguments)
    assert [(t.name, t.version) for t in loaded] == expected


def test_technology_names_are_distinct(saved_technologies, technology):
    stream = VxfStream(saved_technologies)
    assert stream.contents()["technologies"] == {("A", "1"), ("A", "2"), ("B", "1")}
    assert stream.contents(False)["technologies"] == {("A", "1"), ("A", "2"), ("B", "1"),
                                                       (technology.name, technology.version)}
    # Both stored A 1 technologies are returned, each its own object.
    first, second = VxfStream(saved_technologies).load_technology("A", "1")
    assert first == second and first is not second


@pytest.mark.parametrize(
    "load, message",
    [
        (lambda s: s.load_component(), "component"),
        (lambda s: s.load_component(only_explicit=False), "component"),
        (lambda s: s.load_component("top"), "component"),
        (lambda s: s.load_technology(), "technology"),
        (lambda s: s.load_technology("Basic Technology", "1.6.0"), "technology"),
        (lambda s: s.load_technology(version="1.6.0"), "technology"),
    ],
)
def test_loaders_of_a_stream_being_written(load, message, technology, tmp_path):
    path = tmp_path / "pending.vxf"
    stream = VxfStream(path, "w").write(design(technology), technology)
    with pytest.raises(RuntimeError, match=f"^VxfStream in write mode: cannot load {message} from it.$"):
        load(stream)
    # The stream is still good for writing and finishes its file.
    stream.close()
    assert veltrix.load_vxf(path)["components"][0].name == "top"


# --- JSON store -------------------------------------------------------------------------------------

def test_store_shares_components_and_technologies(technology):
    top = design(technology)
    other = Component("other", technology)
    other.add(Reference(top.references[0].component))
    _, data = ext._export(top, other, technology)
    (loaded_top, loaded_other, loaded_technology), _ = ext._import(byte_repr=data)
    check_loaded_design(loaded_top, top)
    assert loaded_other.references[0].component is loaded_top.references[0].component
    assert loaded_other.technology is loaded_technology is loaded_top.technology


@pytest.mark.parametrize("kind", [0, 1, 37, 255])
def test_import_skips_entries_that_stand_for_no_object(kind, technology):
    top = design(technology)
    _, data = ext._export(top)
    document = json.loads(data)
    ((top_id, top_kind),) = document["top_content"]
    # Listed before and after the component, under its id and under one that is not stored.
    document["top_content"] = [[top_id, kind], [top_id, top_kind], ["missing", kind]]
    (loaded,), _ = ext._import(byte_repr=json.dumps(document).encode())
    check_loaded_design(loaded, top)
