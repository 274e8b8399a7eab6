"""Every writer that replaces a file atomically writes through a symbolic link: the file the link
names (at the end of a chain, or new when the link dangles) gets the content, the link stays a link
and no temporary file is left beside either."""

import os

import numpy as np
import pytest
import solvane

import veltrix
import veltrix.extension as ext
from veltrix import Component, Polyhedron, Properties, Rectangle, SMatrix, VxfStream
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

OLD = b"old content"


def layout(path):
    c = Component("CELL", veltrix.basic_technology())
    c.add((1, 0), Rectangle((0, 0), (2, 1)))
    veltrix.write_layout(path, c)


def layout_read(path):
    return veltrix.load_layout(path, veltrix.basic_technology())["CELL"].structure_count() == 1


def stream(path):
    out = VxfStream(path, "w")
    out.write(Properties(a=1))
    out.close()


def vxf_read(path):
    return VxfStream(path).data() == [Properties(a=1)]


def snp(path):
    SMatrix([1e14, 2e14], {("A@0", "B@0"): [0.5, 0.25j], ("B@0", "A@0"): [0.5, 0.25j]}).write_snp(path)


def snp_read(path):
    loaded = SMatrix.load_snp(str(path), ports=["A", "B"])
    return np.allclose(loaded[("A@0", "B@0")], [0.5, 0.25j])


def ply(path):
    Polyhedron(solvane.ConstantMedium(permittivity=2.0), TETRA_VERTICES, TETRA_TRIANGLES).write_ply(str(path))


# (label, file name, write(path), read(path) -> True when the file holds what was written)
WRITERS = [
    ("GDSII", "chip.gds", layout, layout_read),
    ("OASIS", "chip.oas", layout, layout_read),
    ("vxf", "saved.vxf", lambda p: veltrix.write_vxf(p, Properties(a=1)), vxf_read),
    ("vxf stream", "streamed.vxf", stream, vxf_read),
    ("JSON store", "store.json", lambda p: ext._export(Properties(a=1), filename=str(p)),
     lambda p: ext._import(filename=str(p))[0] == [Properties(a=1)]),
    ("Touchstone", "two.s2p", snp, snp_read),
    ("PLY", "solid.ply", ply, lambda p: p.read_bytes().startswith(b"ply\n")),
]


def chain(tmp_path, name):
    """link -> links/first -> ../files/<name>, relative links in two directories."""
    (tmp_path / "links").mkdir()
    (tmp_path / "files").mkdir()
    os.symlink(os.path.join("links", "first"), tmp_path / name)
    os.symlink(os.path.join("..", "files", name), tmp_path / "links" / "first")
    return tmp_path / name, tmp_path / "files" / name


@pytest.mark.parametrize("existing", [True, False], ids=["existing target", "dangling link"])
@pytest.mark.parametrize("name, write, read", [pytest.param(*w[1:], id=w[0]) for w in WRITERS])
def test_the_file_at_the_end_of_a_chain_of_links_is_replaced(tmp_path, name, write, read, existing):
    link, target = chain(tmp_path, name)
    if existing:
        target.write_bytes(OLD)
    write(link)
    assert link.is_symlink() and (tmp_path / "links" / "first").is_symlink()
    assert target.is_file() and target.read_bytes() != OLD
    assert read(target) and read(link)
    assert sorted(os.listdir(tmp_path)) == sorted(["files", "links", name])
    assert os.listdir(tmp_path / "files") == [name]


@pytest.mark.parametrize("name, write", [pytest.param(w[1], w[2], id=w[0]) for w in WRITERS])
def test_a_loop_of_links_is_refused_and_left_alone(tmp_path, name, write):
    os.symlink("other", tmp_path / name)
    os.symlink(name, tmp_path / "other")
    with pytest.raises(RuntimeError):
        write(tmp_path / name)
    assert os.readlink(tmp_path / name) == "other"
    assert os.readlink(tmp_path / "other") == name
    assert sorted(os.listdir(tmp_path)) == sorted([name, "other"])
