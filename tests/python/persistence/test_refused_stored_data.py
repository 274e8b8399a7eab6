"""Stored data holding what no constructor would make is refused with the readers' "invalid or
corrupted" error, in vxf files and JSON documents alike; what the constructors accept still loads."""

import json
import math
import re
import struct

import numpy as np
import pytest
import solvane

import veltrix
import veltrix.extension as ext
from veltrix import Circle, Interpolator, Label, MaskSpec, Polygon, Polyhedron, RandomVariable, config
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES, reloaded_with_edit

def tetrahedron():
    return Polyhedron(solvane.ConstantMedium(permittivity=2.0), TETRA_VERTICES, TETRA_TRIANGLES)


def setting(key, value):
    def edit(entry):
        entry[key] = value
    return edit


def dropping_last_triangle(entry):
    del entry["triangles"][-3:]


def setting_value(row, column, value):
    def edit(entry):
        entry["y"][row][column] = value
    return edit


JSON_ERROR = "Invalid or corrupted JSON data in '"


def time_series():
    return veltrix.TimeSeries({"A@0": [1.0, 2.0]}, 1e-12)


def pole_residue_matrix():
    return veltrix.PoleResidueMatrix([-1e12], {("P0@0", "P1@0"): [1e12, 0.0]}, delays=1e-12)


def time_domain_model():
    return veltrix.TimeDomainModel(pole_residue_matrix(), 1e-13)


def repeating_first(member):
    return lambda entry: entry[member].append(entry[member][0])


def port_spec():
    return veltrix.PortSpec("strip", 1, (-0.5, 0.5), default_radius=2, path_profiles=[(0.5, 0, (1, 0))])


# (label, factory, edit, message): documents edited into data that the constructors refuse.
REFUSED = [
    ("open polyhedron", tetrahedron, dropping_last_triangle,
     JSON_ERROR + "Polyhedron': member 'triangles': the polyhedron's mesh is not closed"),
    ("single triangle", tetrahedron, setting("triangles", [0, 1, 2]),
     JSON_ERROR + "Polyhedron': member 'triangles': the polyhedron's mesh is not closed"),
    ("hole above the radius", lambda: Circle(10, inner_radius=5), setting("inner_radius", [1100000, 500000]),
     JSON_ERROR + "Circle': a circle's inner radius exceeds its radius"),
    ("negative radius", lambda: Circle(10), setting("radius", [-100, 100]),
     JSON_ERROR + "Circle': a circle's radius is negative"),
    ("negative inner radius", lambda: Circle(10), setting("inner_radius", [-5, -5]),
     JSON_ERROR + "Circle': a circle's radius is negative"),
    ("sector of two turns", lambda: Circle(10, sector=(0, 90)), setting("sector", [0, 720]),
     JSON_ERROR + "Circle': a circle's sector spans more than one turn"),
    ("NaN sector", lambda: Circle(10, sector=(0, 90)), setting("sector", [0, "NaN"]),
     JSON_ERROR + "Circle': a circle's sector or rotation is not finite"),
    ("negative min_evals", lambda: Circle(10), setting("min_evals", -7),
     JSON_ERROR + "Circle': member 'min_evals': Number out of the 32-bit unsigned range."),
    ("min_evals beyond 32 bits", lambda: Circle(10), setting("min_evals", 2**32 + 7),
     JSON_ERROR + "Circle': member 'min_evals': Number out of the 32-bit unsigned range."),
    ("NaN interpolator value", lambda: Interpolator([0, 1, 2], [1.0, 2.0, 3.0]), setting_value(0, 1, "NaN"),
     JSON_ERROR + "Interpolator': member 'y': interpolator values must be finite"),
    ("infinite complex value", lambda: Interpolator([0, 1], [1j, 2j], method="pchip"),
     setting_value(0, 0, [0, "-Infinity"]),
     JSON_ERROR + "Interpolator': member 'y': interpolator values must be finite"),
    ("NaN sample position", lambda: Interpolator([0, 1], [1.0, 2.0]), setting("x", [[0], ["NaN"]]),
     "Interpolator sample positions must be finite."),
    ("repeated sample position", lambda: Interpolator([0, 1], [1.0, 2.0]), setting("x", [[1], [1]]),
     "Interpolator sample positions must be strictly increasing."),
    ("polygon of one vertex", lambda: Polygon([(0, 0), (1, 0), (0, 1)]), setting("vertices", [0, 0]),
     JSON_ERROR + "Polygon': a polygon's outer ring encloses no area"),
    ("polygon of two vertices", lambda: Polygon([(0, 0), (1, 0), (0, 1)]), setting("vertices", [0, 0, 100, 0]),
     JSON_ERROR + "Polygon': a polygon's outer ring encloses no area"),
    ("hole of two vertices", lambda: Polygon([(0, 0), (1, 0), (0, 1)]), setting("holes", [[100, 100, 200, 100]]),
     JSON_ERROR + "Polygon': a polygon's hole encloses no area"),
    ("label text with NUL", lambda: Label("ab"), setting("text", "a\0b"),
     JSON_ERROR + "Label': member 'text': embedded null character"),
    ("variable name with NUL", lambda: RandomVariable("ab", value=1), setting("name", "a\0b"),
     JSON_ERROR + "RandomVariable': member 'name': embedded null character"),
    ("bytes that are not base64", lambda: [b"\x00\xff"], lambda entry: entry["data"][0].update(value="AP8*"),
     JSON_ERROR + "Native': member 'data/value': not valid base64"),
    ("base64 of a stray length", lambda: [b"\x00\xff"], lambda entry: entry["data"][0].update(value="AP8=A"),
     JSON_ERROR + "Native': member 'data/value': not valid base64"),
    ("negative default radius", port_spec, setting("default_radius", -1),
     JSON_ERROR + "PortSpec': a port specification with a negative default radius"),
    ("port width 0", port_spec, setting("width", 0),
     JSON_ERROR + "PortSpec': a port specification whose width is not positive"),
    ("no modes", port_spec, setting("num_modes", 0), JSON_ERROR + "PortSpec': a port specification without modes"),
    ("path profile width 0", port_spec, lambda entry: entry["path_profiles"][0].update(width=0),
     JSON_ERROR + "PortSpec': a path profile whose width is not positive"),
    ("fiber port without modes", lambda: veltrix.FiberPort((0, 0, 0), (0, 0, 1), (2, 2), (-1, 1)),
     setting("num_modes", 0), JSON_ERROR + "FiberPort': member 'num_modes': a fiber mode without modes"),
    ("3D port without a direction", lambda: veltrix.GaussianPort((0, 0, 0), (0, 0, 1), 1),
     setting("input_vector", [0, 0, 0]),
     JSON_ERROR + "GaussianPort': member 'input_vector': a 3D port whose input vector has negligible length"),
    # A store type is a whole number from 0 to 255; its low 8 bits or its whole part name no kind.
    *[(f"store type {t}", time_series, setting("type", t),
       JSON_ERROR + f"TimeSeries': member 'type': store type {t} is not a whole number from 0 to 255")
      for t in (286, -226, 30.7)],
    # A delay is seconds of a pure delay: a negative one would be evaluated as a time advance.
    *[(f"pole-residue delay {d}", pole_residue_matrix, lambda entry, d=d: entry["delays"][0].__setitem__(1, d),
       JSON_ERROR + "PoleResidueMatrix': member 'delays': element ('P0@0', 'P1@0') has a negative or non-finite "
                    "delay") for d in (-1e-12, "NaN", "Infinity")],
    ("pole-residue delay key twice", pole_residue_matrix, repeating_first("delays"),
     JSON_ERROR + "PoleResidueMatrix': member 'delays': element ('P0@0', 'P1@0') is given twice"),
    # s = -i h f: the scaling h must be positive and finite.
    *[(f"pole-residue scaling {h}", pole_residue_matrix, setting("frequency_scaling", h),
       JSON_ERROR + "PoleResidueMatrix': member 'frequency_scaling': not a positive, finite number")
      for h in (0, -1, "NaN", "Infinity")],
    ("scaling of an embedded matrix", time_domain_model,
     lambda entry: entry["pole_residue_matrix"].update(frequency_scaling=0),
     JSON_ERROR + "TimeDomainModel': member 'pole_residue_matrix/frequency_scaling': not a positive, finite number"),
    # 0 is the setter's "not set"; what no setter takes is damage.
    *[(f"time step {t}", time_domain_model, setting("time_step", t),
       JSON_ERROR + "TimeDomainModel': member 'time_step': not a finite, non-negative number")
      for t in (-1, "NaN", "Infinity")],
    ("time index with a fraction", time_series, setting("time_index", 1.5),
     JSON_ERROR + "TimeSeries': member 'time_index': not a whole number"),
]


@pytest.mark.parametrize("factory, edit, message", [pytest.param(f, e, m, id=label) for label, f, e, m in REFUSED])
def test_json_data_no_constructor_makes_is_refused(factory, edit, message):
    with pytest.raises(RuntimeError) as error:
        reloaded_with_edit(factory(), edit)
    assert str(error.value) == message


def bytes_value(entry):
    entry["data"][0]["value"] = "AP8"


# (label, factory, edit, check): edits into data that the constructors accept, which must load.
ACCEPTED = [
    ("polyhedron without triangles", tetrahedron, setting("triangles", []),
     lambda p: len(p.triangles) == 0 and len(p.vertices) == 4),
    ("hole as large as the shape", lambda: Circle(10, inner_radius=5), setting("inner_radius", [1000000, 1000000]),
     lambda c: c.inner_radius == 10),
    ("NaN value of a barycentric interpolator", lambda: Interpolator([0, 1, 2], [1.0, 2.0, 3.0], method="barycentric"),
     setting_value(0, 1, "NaN"), lambda f: np.isnan(f.y[1])),
    ("base64 without its padding", lambda: [b"\x00\xff"], bytes_value, lambda v: v == [b"\x00\xff"]),
    ("reversed port limits, ordered as the constructor orders them", port_spec, setting("limits", [50000, -50000]),
     lambda s: s == port_spec() and tuple(s.limits) == (-0.5, 0.5)),
    ("time step 0, as the setter leaves it", time_domain_model, setting("time_step", 0),
     lambda m: m.time_step == 0 and m._direct_matrix is None),
    ("whole time index written as a float", time_series, setting("time_index", -3.0), lambda s: s.time_index == -3),
]


@pytest.mark.parametrize("factory, edit, check", [pytest.param(f, e, c, id=label) for label, f, e, c in ACCEPTED])
def test_json_data_the_constructors_accept_loads(factory, edit, check):
    assert check(reloaded_with_edit(factory(), edit))


def through_vxf(obj, tmp_path):
    veltrix.write_vxf(tmp_path / "again.vxf", obj)
    (again,) = veltrix.load_full_vxf(tmp_path / "again.vxf", set_config=False)
    return again


def mask_node(mask_type="boolean", operation="+", operands=(), dilation=0, translation=(0, 0), layer=(0, 0)):
    return {"mask_type": mask_type, "layer": list(layer), "operation": operation, "operands0": list(operands),
            "operands1": [], "dilation": dilation, "translation": list(translation)}


def layer_node(number, **fields):
    return mask_node("layer", layer=(number, 0), **fields)


def setting_mask(**fields):
    return lambda entry: entry.update(mask_node(**fields))


# (label, edit of a stored MaskSpec, what the constructors make of the same fields): mask nodes are
# read as the constructors make them, so that a loaded mask equals its own vxf copy.
NORMALISED_MASKS = [
    ("dilated full bounds", setting_mask(dilation=100),
     lambda: MaskSpec(dilation=0.001)),
    ("lone dilated full-bounds operand", setting_mask(operands=[mask_node()], dilation=-10000),
     lambda: MaskSpec([MaskSpec()], dilation=-0.1)),
    ("lone layer operand", setting_mask(operation="*", operands=[layer_node(3, dilation=5)], dilation=7),
     lambda: MaskSpec([MaskSpec((3, 0), dilation=5e-5)], operation="*", dilation=7e-5)),
    ("repeated operands", setting_mask(operation="-", operands=[layer_node(1), layer_node(1), layer_node(2)]),
     lambda: MaskSpec([(1, 0), (1, 0), (2, 0)], operation="-")),
    ("layer with an operation and operands", setting_mask(mask_type="layer", layer=(4, 0), operation="^",
                                                          operands=[layer_node(1), layer_node(2)]),
     lambda: MaskSpec((4, 0))),
]


@pytest.mark.parametrize("edit, made", [pytest.param(e, m, id=label) for label, e, m in NORMALISED_MASKS])
def test_stored_masks_read_as_the_constructors_make_them(edit, made, tmp_path):
    loaded = reloaded_with_edit(MaskSpec((1, 0)), edit)
    assert loaded == made() and repr(loaded) == repr(made())
    assert repr(through_vxf(loaded, tmp_path)) == repr(loaded)


def test_component_with_a_dilated_full_bounds_mask_equals_its_vxf_copy(tmp_path):
    medium = solvane.ConstantMedium(permittivity=2.0)
    technology = veltrix.Technology("T", "1", {}, [veltrix.ExtrusionSpec(MaskSpec(), medium, (0, 1))], {}, medium)
    cell = veltrix.Component("C", technology)
    cell.add((1, 0), veltrix.Rectangle((0, 0), (1, 1)))
    document = json.loads(ext._export(cell)[1])
    # The document may also hold a default technology that the stored configuration names.
    (stored_technology,) = [e for e in document["data"].values() if e["type"] == 11 and e["name"] == "T"]
    stored_technology["extrusion_specs"][0]["mask_spec"]["dilation"] = 100
    (loaded,) = [obj for obj in ext._import(byte_repr=json.dumps(document).encode())[0]
                 if isinstance(obj, veltrix.Component)]
    assert loaded.technology.extrusion_specs[0].mask_spec == MaskSpec()
    assert loaded == through_vxf(loaded, tmp_path) and loaded == cell


def test_the_constructors_accept_what_loads():
    assert len(Polyhedron(solvane.ConstantMedium(permittivity=2.0), TETRA_VERTICES, []).triangles) == 0
    with pytest.raises(ValueError, match="^Inner radius must not be negative.$"):
        Circle(10, inner_radius=-5)
    with pytest.raises(ValueError, match="^Circle sector must not span more than 360 degrees.$"):
        Circle(10, sector=(0, 720))
    with pytest.raises(ValueError, match="^Inner radius larger or equal to outer radius.$"):
        Circle(10, inner_radius=11)
    with pytest.raises(RuntimeError, match="^Created polyhedron is invalid"):
        Polyhedron(solvane.ConstantMedium(permittivity=2.0), TETRA_VERTICES, TETRA_TRIANGLES[:3])
    with pytest.raises(RuntimeError, match="^Created polygon is invalid"):
        Polygon([(0, 0), (1, 0)])
    with pytest.raises(ValueError):
        Interpolator([0, 1, 2], [1.0, np.nan, 3.0])
    for kwargs in ({"default_radius": -1e-5}, {"num_modes": 0}, {"path_profiles": [(0, 0, (1, 0))]}):
        with pytest.raises(ValueError):
            veltrix.PortSpec("strip", 1, (-0.5, 0.5), **kwargs)
    with pytest.raises(ValueError):
        veltrix.PortSpec("strip", 0, (-0.5, 0.5))
    with pytest.raises(ValueError):
        veltrix.FiberPort((0, 0, 0), (0, 0, 1), (2, 2), (-1, 1), num_modes=0)
    with pytest.raises(ValueError):
        veltrix.GaussianPort((0, 0, 0), (0, 0, 0), 1)
    assert tuple(veltrix.PortSpec("strip", 1, (0.5, -0.5)).limits) == (-0.5, 0.5)


# --- vxf ---------------------------------------------------------------------------------------------

def test_open_polyhedron_cannot_be_made_or_stored(tmp_path):
    solid = tetrahedron()
    with pytest.raises(RuntimeError, match="^Polyhedron is invalid"):
        solid.triangles = TETRA_TRIANGLES[:2]
    assert len(solid.triangles) == 4  # the closed mesh stays
    # An object whose construction failed holds no open mesh either.
    hollow = Polyhedron.__new__(Polyhedron)
    with pytest.raises(RuntimeError, match="^Created polyhedron is invalid"):
        hollow.__init__(solvane.ConstantMedium(permittivity=2.0), TETRA_VERTICES, TETRA_TRIANGLES[:2])
    with pytest.raises(RuntimeError):
        veltrix.write_vxf(tmp_path / "open.vxf", hollow)
    assert not (tmp_path / "open.vxf").exists()


def test_degenerate_polygon_is_refused_when_written_and_read(tmp_path):
    saved = config.grid
    config.grid = 10  # every vertex of the circle's outline snaps to the centre
    try:
        polygon = Circle(1).to_polygon()
    finally:
        config.grid = saved
    assert len(polygon.vertices) == 1
    path = tmp_path / "point.vxf"
    path.write_bytes(b"old")
    message = "Unable to store 'Polygon': a polygon's outer ring encloses no area."
    with pytest.raises(RuntimeError, match=re.escape(message)):
        veltrix.write_vxf(path, polygon)
    assert path.read_bytes() == b"old"  # the old file stays
    with pytest.raises(RuntimeError, match=re.escape(message)):
        ext._export(polygon)
    # A record whose rings lose their area on the grid in force when it is read is refused there.
    veltrix.write_vxf(path, Polygon([(0, 0), (0.002, 0), (0, 0.002)]))
    config.grid = 10
    try:
        with pytest.raises(RuntimeError,
                           match=r"^Invalid or corrupted vxf data: a polygon's outer ring encloses no area\.$"):
            veltrix.load_full_vxf(path, set_config=False)
    finally:
        config.grid = saved


def stored_with_its_text_damaged(tmp_path, factory, damaged):
    """A vxf file of `factory("qzqz")` whose one copy of that text is replaced by `damaged`."""
    path = tmp_path / "texts.vxf"
    veltrix.write_vxf(path, factory("qzqz"))
    data = path.read_bytes()
    assert data.count(b"qzqz") == 1
    path.write_bytes(data.replace(b"qzqz", damaged))
    return path


@pytest.mark.parametrize("factory, message", [
    (lambda text: Label(text), "^Invalid or corrupted vxf data: embedded null character.$"),
    (lambda text: RandomVariable(text, value=1), "^Invalid or corrupted random variable data.$"),
])
def test_texts_with_nul_in_a_file_are_refused(factory, message, tmp_path):
    path = stored_with_its_text_damaged(tmp_path, factory, b"qz\x00z")
    with pytest.raises(RuntimeError, match=message):
        veltrix.load_full_vxf(path, set_config=False)


# Names become Python texts (repr, keys, residues): bytes that cannot decode are refused at loading,
# in a matrix stored alone or under a model.
@pytest.mark.parametrize("factory, what", [
    (lambda name: veltrix.PoleResidueMatrix([-1e12], {(name, "P1@0"): [1e12, 0.0]}), "element key"),
    (lambda name: veltrix.PoleResidueMatrix([-1e12], {("P0@0", "P1@0"): [1e12, 0.0]}, ports={name: None}),
     "port name"),
    (lambda name: veltrix.TimeDomainModel(veltrix.PoleResidueMatrix([-1e12], {("P0@0", name): [1e12, 0.0]}), 1e-12),
     "element key"),
], ids=["matrix key", "matrix port", "model key"])
def test_names_that_are_not_utf8_in_a_file_are_refused(factory, what, tmp_path):
    path = tmp_path / "names.vxf"
    veltrix.write_vxf(path, factory("qzqz"))
    data = path.read_bytes()
    assert b"qzqz" in data  # a key also names a port, and a model's path
    path.write_bytes(data.replace(b"qzqz", b"qz\xffz"))
    with pytest.raises(RuntimeError, match=rf"^Invalid or corrupted vxf data: pole-residue matrix {what} that is "
                                           rf"not UTF-8\.$"):
        veltrix.load_full_vxf(path, set_config=False)


@pytest.mark.parametrize("step", [-1.0, math.nan, math.inf])
def test_a_stored_time_step_no_setter_keeps_is_refused(step, tmp_path):
    path = tmp_path / "model.vxf"
    veltrix.write_vxf(path, veltrix.TimeDomainModel(pole_residue_matrix(), 1.25e-13))
    data = path.read_bytes()
    stored = struct.pack("<d", 1.25e-13)
    assert data.count(stored) == 1
    path.write_bytes(data.replace(stored, struct.pack("<d", step)))
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted vxf data: time-domain model with a negative or "
                                           r"non-finite time step\.$"):
        veltrix.load_full_vxf(path, set_config=False)


def test_documents_nested_past_the_store_limit_are_refused_before_any_value_is_read():
    # The JSON library compares and copies values recursively: a document of arrays nested a
    # hundred thousand levels deep once exhausted the stack when a technology compared its
    # connections. Such a document is refused as a whole; one nested within the limit reaches
    # the technology's own checks.
    document = json.loads(ext._export(veltrix.basic_technology())[1])
    technology = document["data"][document["top_content"][0][0]]

    technology["connected_layers"] = "CONNECTIONS"
    text = json.dumps(document)
    for levels, refusal in ((100_000, "values nested more than 4096 levels deep"),
                            (4000, "A layer connection cannot name the same layer twice.")):
        layer = "[" * levels + "[1, 0]" + "]" * levels  # written by hand: too deep for the json module
        data = text.replace('"CONNECTIONS"', f"[[{layer}, {layer}]]").encode()
        with pytest.raises(RuntimeError, match=re.escape(refusal)):
            ext._import(byte_repr=data)


# --- stored patterns and texts ------------------------------------------------------------------

FLAGS_REFUSED = "Regular expression flags out of range: invalid or corrupted file."


@pytest.mark.parametrize("flags", [int(re.DEBUG | re.IGNORECASE | re.UNICODE), -int(re.IGNORECASE | re.UNICODE),
                                   1 << 40, int(re.LOCALE)])
def test_json_pattern_flags_no_compiled_pattern_carries_are_refused(flags, capfd):
    def edit(entry):
        entry["data"]["flags"] = flags

    with pytest.raises(RuntimeError) as error:
        reloaded_with_edit(re.compile("a+b", re.IGNORECASE), edit)
    assert str(error.value) == FLAGS_REFUSED or flags == re.LOCALE  # LOCALE: refused by the compiler
    assert "invalid or corrupted" in str(error.value)
    assert capfd.readouterr().out == ""


def loaders(path):
    def through_stream():
        stream = veltrix.VxfStream(str(path), set_config=False)
        try:
            return stream.data()
        finally:
            stream.close()

    return [lambda: veltrix.load_full_vxf(path, set_config=False), through_stream]


def test_vxf_pattern_flags_damaged_negative_are_refused_by_both_loaders(tmp_path, capfd):
    path = tmp_path / "pattern.vxf"
    veltrix.write_vxf(path, re.compile("qzqz", re.IGNORECASE))
    data = bytearray(path.read_bytes())
    assert data.count(b"qzqz") == 1
    data[data.index(b"qzqz") + 4] ^= 1  # the low bit of the flags' varint is their sign
    path.write_bytes(bytes(data))
    for load in loaders(path):
        with pytest.raises(RuntimeError, match=f"^{re.escape(FLAGS_REFUSED)}$"):
            load()
    assert capfd.readouterr().out == ""


def test_a_pattern_compiled_with_debug_is_stored_without_it(tmp_path, capfd):
    pattern = re.compile("a+b", re.DEBUG | re.IGNORECASE)
    capfd.readouterr()
    path = tmp_path / "pattern.vxf"
    veltrix.write_vxf(path, pattern)
    (loaded,) = veltrix.load_full_vxf(path, set_config=False)
    (again,), _ = ext._import(byte_repr=ext._export(pattern)[1])
    assert loaded == again == re.compile("a+b", re.IGNORECASE)
    assert capfd.readouterr().out == ""


# A stored text damaged into bytes that are not UTF-8, read by the scripting layer (a random
# variable's name, a Python value's key), is refused as damage, naming the file and the record.
@pytest.mark.parametrize("factory, record", [
    (lambda text: RandomVariable(text, value=1), "RandomVariable"),
    (lambda text: veltrix.Model(**{text: 1}), "Model"),
], ids=["random variable name", "model keyword"])
def test_stored_texts_that_are_not_utf8_are_refused_naming_file_and_record(factory, record, tmp_path):
    path = stored_with_its_text_damaged(tmp_path, factory, b"qz\xffz")
    for load in loaders(path):
        with pytest.raises(RuntimeError) as error:
            load()
        message = str(error.value)
        assert re.fullmatch(rf"A text in {record} at 0x[0-9a-f]+ of '{re.escape(str(path))}' is not UTF-8 "
                            r"\('utf-8' codec can't decode byte 0xff in position 2: [a-z ]+\): invalid or corrupted "
                            r"vxf data\.", message), message


@pytest.mark.parametrize("damage", [b"qz\xffz", b"qz\\ud800z"], ids=["byte", "lone surrogate"])
def test_json_texts_that_are_not_utf8_are_refused_as_damage_naming_the_file(damage, tmp_path):
    path = tmp_path / "texts.json"
    ext._export(RandomVariable("qzqz", value=1), filename=path)
    data = path.read_bytes()
    assert data.count(b"qzqz") == 1
    path.write_bytes(data.replace(b"qzqz", damage))
    for load, where in ((lambda: ext._import(filename=path), f" in '{path}'"),
                        (lambda: ext._import(byte_repr=path.read_bytes()), "")):
        with pytest.raises(RuntimeError) as error:
            load()
        message = str(error.value)
        assert message.startswith(f"Invalid or corrupted JSON data{where}: "), message
        assert "parse error at line 1, column" in message and "invalid string" in message, message
