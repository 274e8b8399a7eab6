"""Files of the vxf versions 1 to 6 through load_vxf and VxfStream: components and technologies, the
stored grid and tolerance as configuration, and what such streams refuse."""

import pytest

import veltrix
from veltrix import Properties, Rectangle, VxfStream, config
from vxf6_bytes import Vxf6File
from vxf6_records import (component_record, label_record, port_record, port_spec_record, rectangle_record,
                          reference_record, technology_record)

GRID, TOLERANCE = 200, 1000  # length units, 1e-5 of the user unit
UNIT = 1e-5


def legacy_design(version):
    """"top" (explicit) places "cell" (listed, not explicit) once; "cell" holds a port on the
    specification "Strip" of the technology "Legacy" 0.1 (explicit), a rectangle, a label and
    parametric data. The technology "Other" 2 is listed, not explicit, and used by nothing."""
    f = Vxf6File(version, GRID, TOLERANCE)
    spec = f.add(port_spec_record(version, "Strip spec", 50000))
    technology = f.add(technology_record(version, "Legacy", "0.1", ports=[("Strip", spec)], function="make_tech",
                                         kwargs={"width": 0.5}))
    other = f.add(technology_record(version, "Other", "2"))
    port = f.add(port_record(version, -200000, 0, 0.0, spec))
    rectangle = f.add(rectangle_record(version, 0, 0, 400000, 100000))
    label = f.add(label_record(version, "tag", 0, 50000))
    cell = f.add(component_record(version, "cell", technology, ports=[("in", port)],
                                  structures=[((1, 0), [rectangle])], labels=[((2, 0), [label])],
                                  function="make_cell", kwargs={"length": 4.0}))
    reference = f.add(reference_record(version, cell, 1000000, 0, connections=[("in", 0, "in", 1)],
                                       model_updates={"x": 1}))
    top = f.add(component_record(version, "top", technology, references=[reference]))
    f.component(top, "top")
    f.component(cell, "cell", explicit=False)
    f.technology(technology, "Legacy", "0.1")
    f.technology(other, "Other", "2", explicit=False)
    return f


@pytest.fixture(params=[3, 6])
def legacy_file(request, tmp_path):
    path = tmp_path / f"legacy{request.param}.vxf"
    path.write_bytes(bytes(legacy_design(request.param)))
    return path


def check_top(top):
    assert top.name == "top"
    (reference,) = top.references
    assert reference.origin == pytest.approx((10, 0))
    assert reference.model_updates == {"x": 1}
    assert top.virtual_connections == [((reference, "in", 0), (reference, "in", 1))]
    cell = reference.component
    assert cell.name == "cell"
    assert cell.technology is top.technology
    assert cell.ports["in"].spec is top.technology.ports["Strip"]
    assert cell.ports["in"].center == pytest.approx((-2, 0))
    assert cell.structures[(1, 0)] == [Rectangle(center=(0, 0), size=(4, 1))]
    ((label,),) = cell.labels.values()
    assert label.text == "tag" and label.origin == pytest.approx((0, 0.5))
    assert (cell.parametric_function, cell.parametric_kwargs) == ("make_cell", {"length": 4.0})
    technology = top.technology
    assert (technology.name, technology.version) == ("Legacy", "0.1")
    assert (technology.parametric_function, technology.parametric_kwargs) == ("make_tech", {"width": 0.5})


def test_load_vxf(legacy_file):
    loaded = veltrix.load_vxf(legacy_file)
    (top,) = loaded["components"]
    check_top(top)
    assert loaded["technologies"] == [top.technology]
    assert (config.grid, config.tolerance) == pytest.approx((GRID * UNIT, TOLERANCE * UNIT))


def test_load_vxf_of_everything_listed(legacy_file):
    loaded = veltrix.load_vxf(legacy_file, only_explicit=False)
    top, cell = loaded["components"]
    check_top(top)
    assert top.references[0].component is cell
    assert [(t.name, t.version) for t in loaded["technologies"]] == [("Legacy", "0.1"), ("Other", "2")]
    assert loaded["technologies"][0] is top.technology


def test_load_vxf_without_the_configuration(legacy_file):
    before = (config.grid, config.tolerance)
    assert before != pytest.approx((GRID * UNIT, TOLERANCE * UNIT))
    check_top(veltrix.load_vxf(legacy_file, set_config=False)["components"][0])
    assert (config.grid, config.tolerance) == before


@pytest.mark.parametrize("set_config", [True, False])
def test_stream_configuration(legacy_file, set_config):
    before = (config.grid, config.tolerance)
    stream = VxfStream(legacy_file, set_config=set_config)
    assert stream.config == {"grid": pytest.approx(GRID * UNIT), "tolerance": pytest.approx(TOLERANCE * UNIT)}
    assert list(stream.config) == ["grid", "tolerance"]
    expected = (GRID * UNIT, TOLERANCE * UNIT) if set_config else before
    assert (config.grid, config.tolerance) == pytest.approx(expected)
    stream.close()
    assert stream.config is None


@pytest.mark.parametrize(
    "grid, tolerance, expected",
    [
        # The smallest grid is 4 units; a tolerance of 0 stands for the default one.
        (1, 0, (4, 500)),
        (4, 1, (4, 1)),
        (12345, 678, (12345, 678)),
    ],
)
def test_stream_configuration_values(grid, tolerance, expected, tmp_path):
    path = tmp_path / "configured.vxf"
    path.write_bytes(bytes(Vxf6File(6, grid, tolerance)))
    stream = VxfStream(path)
    assert stream.config == {"grid": pytest.approx(expected[0] * UNIT), "tolerance": pytest.approx(expected[1] * UNIT)}
    assert (config.grid, config.tolerance) == pytest.approx((expected[0] * UNIT, expected[1] * UNIT))


@pytest.mark.parametrize("grid, tolerance", [(2**63 - 1, 500), (100, 2**63 - 1)])
def test_configuration_beyond_what_the_settings_hold(grid, tolerance, tmp_path):
    path = tmp_path / "huge.vxf"
    path.write_bytes(bytes(Vxf6File(6, grid, tolerance)))
    before = (config.grid, config.tolerance)
    message = (r"^Invalid or corrupted vxf data: the configuration's grid or tolerance is out of range\.$")
    stream = VxfStream.__new__(VxfStream)
    with pytest.raises(RuntimeError, match=message):
        stream.__init__(path)
    # A failed initialisation leaves the object closed.
    assert (str(stream), stream.config) == ("VxfStream closed", None)
    with pytest.raises(RuntimeError, match=message):
        veltrix.load_vxf(path)
    assert (config.grid, config.tolerance) == before


def test_stream_contents_and_loaders(legacy_file):
    stream = VxfStream(legacy_file)
    assert stream.contents() == {"components": {"top"}, "technologies": {("Legacy", "0.1")}}
    assert stream.contents(only_explicit=False) == {
        "components": {"cell", "top"},
        "technologies": {("Legacy", "0.1"), ("Other", "2")},
    }
    (top,) = stream.load_component()
    check_top(top)
    # A name is looked for among every listed component; the same record gives the same object.
    assert stream.load_component("cell") == [top.references[0].component]
    assert stream.load_component("cell")[0] is top.references[0].component
    assert stream.load_component("absent") == []
    assert [c.name for c in stream.load_component(only_explicit=False)] == ["top", "cell"]


@pytest.mark.parametrize(
    "arguments, expected",
    [
        ({}, [("Legacy", "0.1")]),
        ({"only_explicit": False}, [("Legacy", "0.1"), ("Other", "2")]),
        ({"name": "Other"}, []),
        ({"name": "Other", "only_explicit": False}, [("Other", "2")]),
        ({"version": "0.1"}, [("Legacy", "0.1")]),
        ({"version": "2", "only_explicit": False}, [("Other", "2")]),
        ({"name": "Other", "version": "2"}, [("Other", "2")]),
        ({"name": "Other", "version": "0.1"}, []),
    ],
)
def test_stream_load_technology(legacy_file, arguments, expected):
    loaded = VxfStream(legacy_file).load_technology(**arguments)
    assert [(t.name, t.version) for t in loaded] == expected


def test_stream_refusals_and_attributes(legacy_file):
    stream = VxfStream(legacy_file)
    assert (str(stream), repr(stream)) == ("VxfStream in read mode", "VxfStream(..., 'r')")
    with pytest.raises(RuntimeError, match="^This VxfStream uses a older version of the vxf format. "
                                           "It does not support this function.$"):
        stream.data()
    with pytest.raises(RuntimeError, match="^VxfStream instance already closed.$"):
        stream.write(1)
    # Still open: the loaders work after the refusals.
    assert [c.name for c in stream.load_component()] == ["top"]
    assert stream.properties == Properties()
    stream.properties = Properties(note="read")
    assert stream.properties == Properties(note="read")
    identifier = stream._id
    assert len(identifier) == 36 and stream._id == identifier
    stream.close()
    assert stream.close() is None
    with pytest.raises(RuntimeError, match="^VxfStream instance already closed.$"):
        stream.contents()


def test_load_full_vxf_refuses_legacy_files(legacy_file):
    with pytest.raises(RuntimeError, match="^This vxf file does not support this function.$"):
        veltrix.load_full_vxf(legacy_file)


def test_component_whose_technology_cannot_load(tmp_path):
    f = Vxf6File(6)
    label = f.add(label_record(6, "not a technology", 0, 0))
    broken = f.add(component_record(6, "broken", label))
    f.component(broken, "broken")
    path = tmp_path / "broken.vxf"
    path.write_bytes(bytes(f))
    message = "^Unexpected object type: invalid or corrupted file.$"
    with pytest.raises(RuntimeError, match=message):
        veltrix.load_vxf(path)
    with pytest.raises(RuntimeError, match=message):
        VxfStream(path).load_component("broken")
    # Listing the names needs no loading.
    assert VxfStream(path).contents() == {"components": {"broken"}, "technologies": set()}
