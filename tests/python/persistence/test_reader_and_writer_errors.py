"""Errors that say what went wrong: JSON readers name the kind and the member holding bad data,
writers refuse targets no file can replace before writing anything, and point arrays of the wrong
shape say which shape was expected."""

import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import solvane

import veltrix
import veltrix.extension as ext
from veltrix import Circle, Label, Path, Polygon, Polyhedron, Properties, VxfStream
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES, reloaded_with_edit

def tetrahedron():
    return Polyhedron(solvane.ConstantMedium(permittivity=2.0), TETRA_VERTICES, TETRA_TRIANGLES)


def removing(key):
    return lambda entry: entry.pop(key)


def setting(key, value):
    return lambda entry: entry.__setitem__(key, value)


def first_section(key, value):
    return lambda entry: entry["path_sections"][0].__setitem__(key, value)


# (label, object, edit, message after "Invalid or corrupted JSON data in ")
JSON_ERRORS = [
    ("missing member", lambda: Label("a"), removing("rotation"), "'Label': member 'rotation' is missing"),
    ("null where an array is read", lambda: Label("a"), setting("origin", None),
     "'Label': member 'origin': [json.exception.type_error.304] cannot use at() with null"),
    ("text where a number is read", lambda: Circle(1), setting("rotation", "7"),
     "'Circle': member 'rotation': type must be number, but is string"),
    ("flag that is no flag", lambda: Path((0, 0), 1), setting("scale_profile", True),
     "'Path': member 'scale_profile': Expected integer 0 or 1."),
    ("member of a section", lambda: Path((0, 0), 1).bezier([(1, 1), (2, 0)]), first_section("controls", None),
     "'Path': member 'path_sections/controls': a Bezier section needs at least 2 controls"),
    ("member of a nested object", tetrahedron, lambda entry: entry["medium"].pop("medium"),
     "'Polyhedron': member 'medium/medium' is missing"),
    ("member of the properties", lambda: Properties(a=1), lambda entry: entry["data"][0].pop("values"),
     "'Properties': member 'data/values' is missing"),
]


@pytest.mark.parametrize("factory, edit, message", [pytest.param(f, e, m, id=label) for label, f, e, m in JSON_ERRORS])
def test_json_errors_name_the_kind_and_the_member(factory, edit, message):
    with pytest.raises(RuntimeError) as error:
        reloaded_with_edit(factory(), edit)
    assert str(error.value) == "Invalid or corrupted JSON data in " + message


def test_document_members_are_named():
    _, data = ext._export(1)
    document = json.loads(data)
    del document["top_content"]
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted JSON data in 'VeltrixStore': "
                                           r"member 'top_content' is missing$"):
        ext._import(byte_repr=json.dumps(document).encode())


# --- writers ------------------------------------------------------------------------------------------

def write_vxf(path):
    veltrix.write_vxf(path, 1)


def export(path):
    ext._export(1, filename=path)


def open_stream(path):
    VxfStream(path, "w")


WRITERS = [write_vxf, export, open_stream]


@pytest.mark.parametrize("writer", WRITERS, ids=lambda w: w.__name__)
@pytest.mark.parametrize("target", ["directory", "empty name"])
def test_targets_no_file_can_replace_are_refused_when_opened(writer, target, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    name = str(tmp_path) if target == "directory" else ""
    with pytest.raises(RuntimeError, match=f"^Unable to open '{name}'.$"):
        writer(name)
    assert os.listdir(tmp_path) == []  # nothing written beside the target


def test_ply_writer_refuses_a_directory(tmp_path):
    with pytest.raises(RuntimeError, match=f"^Error writing '{tmp_path}'.$"):
        tetrahedron().write_ply(tmp_path)
    assert os.listdir(tmp_path) == []


def test_write_that_runs_out_of_space_keeps_the_previous_file(tmp_path):
    """A file size limit makes writes fail as a full disk does; the failed stream is the reported
    "File I/O error." and the target keeps its content."""
    target = tmp_path / "design.out"
    target.write_bytes(b"previous")
    script = textwrap.dedent(f"""
        import resource, signal
        import veltrix, veltrix.extension as ext
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))
        for write in (lambda: veltrix.write_vxf({str(target)!r}, "x" * 1000),
                      lambda: ext._export("x" * 1000, filename={str(target)!r})):
            try:
                write()
                print("written")
            except RuntimeError as error:
                print(error)
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["File I/O error.", "File I/O error."]
    assert target.read_bytes() == b"previous"
    assert [p.name for p in tmp_path.iterdir()] == ["design.out"]


# --- point arrays -------------------------------------------------------------------------------------

@pytest.mark.parametrize("make, name, shape, columns", [
    (lambda a: Polygon(a), "vertices", (5, 3), 2),
    (lambda a: Polyhedron(solvane.ConstantMedium(), a, TETRA_TRIANGLES), "vertices", (4, 2), 3),
])
def test_arrays_of_the_wrong_shape_say_the_shape_expected(make, name, shape, columns):
    with pytest.raises(RuntimeError, match=rf"^Error parsing item '{name}\[0\]'\.$") as error:
        make(np.ones(shape))
    cause = error.value.__cause__
    assert isinstance(cause, ValueError)
    assert str(cause) == f"'{name}' must be an array of shape (N, {columns}); the array given has shape {shape}."


def test_rows_of_a_list_fail_without_a_shape_cause():
    with pytest.raises(RuntimeError, match=r"^Error parsing item 'vertices\[1\]'\.$") as error:
        Polygon([(0, 0), (1, 2, 3), (0, 1)])
    assert error.value.__cause__ is None
