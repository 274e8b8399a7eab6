"""Placement arrays whose spacing is finer than the grid they are written on: every member of the
write-back lies less than one grid step from its place in the file that was loaded, in both formats,
as KLayout and our reader read it; arrays on the grid stay one repetition."""

import numpy
import pytest
from scipy.optimize import linear_sum_assignment

import veltrix

kdb = pytest.importorskip("klayout.db")

TECHNOLOGY = veltrix.basic_technology()

# Places are compared in units of 1e-5 µm, which every database unit here is a whole number of;
# the grid written is 1 nm.
UNIT = 1e-5
STEP = 100

# (name, database unit of the source in µm, [(transform, column vector, row vector, columns, rows)],
# how the OASIS write-back says the arrays: one repetition each, runs of members, or one
# displacement per member, which KLayout reads as single instances).
ARRAYS = [
    ("pitch of half a grid step over", "0.0005", [("r0 0,0", (17697, 0), (0, 4000), 20, 1)], "runs"),
    ("odd count, origin off the grid", "0.0005", [("r0 1,3", (17697, 0), (0, 4000), 21, 1)], "runs"),
    ("both axes off the grid, turned and mirrored", "0.0005",
     [("m45 -7,5", (3333, 0), (0, 1001), 30, 25), ("r90 100001,0", (0, -2467), (-999, 0), 12, 17)], "runs"),
    ("a hundredth of a step per member", "0.00001", [("r0 0,0", (884801, 0), (0, 100000), 1000, 1)], "runs"),
    ("spacing below one step", "0.0005", [("r0 0,0", (1, 0), (0, 1), 9, 7)], "runs"),
    ("three members", "0.0005", [("r180 0,0", (17697, 0), (0, 1), 3, 1)], "displacements"),
    ("on the grid, origin off it", "0.0005", [("r270 3,-5", (4000, 0), (0, -6000), 40, 30)], "one"),
]

def source_layout(dbu, arrays, turned=None):
    layout = kdb.Layout()
    layout.dbu = float(dbu)
    leaf = layout.create_cell("LEAF")
    leaf.shapes(layout.layer(1, 0)).insert(kdb.Box(0, 0, 1000, 1000))
    top = layout.create_cell("TOP")
    for trans, a, b, na, nb in arrays:
        top.insert(kdb.CellInstArray(leaf.cell_index(), kdb.Trans.from_s(trans), kdb.Vector(*a), kdb.Vector(*b),
                                     na, nb))
    if turned is not None:
        trans, a, b, na, nb = turned
        top.insert(kdb.CellInstArray(leaf.cell_index(), trans, kdb.Vector(*a), kdb.Vector(*b), na, nb))
    return layout


def peer_members(path):
    """(instances, member places in units) as KLayout reads the top cell."""
    layout = kdb.Layout()
    layout.read(str(path))
    scale = round(layout.dbu / UNIT)
    places = []
    instances = 0
    for instance in layout.cell("TOP").each_inst():
        instances += 1
        for trans in instance.cell_inst.each_cplx_trans():
            places.append((trans.disp.x * scale, trans.disp.y * scale))
    return instances, sorted(places)


def our_members(component):
    """Member places of our reading, in units."""
    return sorted(tuple(round(v / UNIT) for v in member.origin)
                  for reference in component.references for member in reference.get_repetition())


def assert_within_one_step(written, model):
    """Each member written is matched to its own member of the model less than one step away."""
    assert len(written) == len(model)
    w = numpy.asarray(written)[:, None, :]
    m = numpy.asarray(model)[None, :, :]
    far = (numpy.abs(w - m) >= STEP).any(axis=2)
    rows, columns = linear_sum_assignment(far)
    assert far[rows, columns].sum() == 0


def write_and_read(tmp_path, source, suffix):
    top = veltrix.load_layout(source, TECHNOLOGY)["TOP"]
    back = tmp_path / ("back" + suffix)
    veltrix.write_layout(back, top)
    return top, back


@pytest.mark.filterwarnings("ignore:current config.grid does not exactly support")
@pytest.mark.parametrize("suffix", [".gds", ".oas"])
@pytest.mark.parametrize("source_suffix", [".gds", ".oas"])
@pytest.mark.parametrize("name, dbu, arrays, written_as", ARRAYS, ids=[a[0] for a in ARRAYS])
def test_every_member_stays_within_one_step(tmp_path, name, dbu, arrays, written_as, source_suffix, suffix):
    source = tmp_path / ("source" + source_suffix)
    source_layout(dbu, arrays).write(str(source))
    _, model = peer_members(source)
    top, back = write_and_read(tmp_path, source, suffix)
    assert our_members(top) == model
    instances, written = peer_members(back)
    assert_within_one_step(written, model)
    # Our reader finds every member there too.
    again = veltrix.load_layout(back, TECHNOLOGY)["TOP"]
    assert_within_one_step(our_members(again), model)
    if suffix == ".oas":
        members = sum(r.columns * r.rows for r in top.references)
        if written_as == "one":
            assert instances == len(arrays)
        elif written_as == "runs":
            assert len(arrays) < instances < members
        else:
            assert instances == members


@pytest.mark.filterwarnings("ignore:current config.grid does not exactly support")
@pytest.mark.parametrize("suffix", [".gds", ".oas"])
def test_members_of_an_array_at_any_rotation_stay_within_one_step(tmp_path, suffix):
    # GDSII writes each member of such an array on its own, OASIS the runs with their rotation.
    source = tmp_path / "source.gds"
    turned = (kdb.ICplxTrans(1.0, 30.0, False, 5, 3), (17697, 0), (0, 3001), 11, 9)
    source_layout("0.0005", [], turned).write(str(source))
    _, model = peer_members(source)
    _, back = write_and_read(tmp_path, source, suffix)
    _, written = peer_members(back)
    assert_within_one_step(written, model)
