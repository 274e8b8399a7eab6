"""write_layout, load_layout and the component export methods, through both formats."""

import gc
import os
import pathlib

import pytest

import veltrix
from veltrix import Component, Label, Properties, Rectangle, Reference

from layout_helpers import assert_same_flat_geometry, flat_labels, make_varied_layout

# Loads without a technology use the default one, made on first use with a warning.
pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")


@pytest.mark.parametrize("name", ["chip.gds", "chip.oas", "chip.OASIS"])
def test_write_then_load_round_trips_a_varied_hierarchy(tmp_path, varied_layout, technology, name):
    target = tmp_path / name
    veltrix.write_layout(target, varied_layout)
    loaded = veltrix.load_layout(target, technology)
    assert sorted(loaded) == ["LEAF", "TOP"]
    top = loaded["TOP"]
    assert_same_flat_geometry(varied_layout, top)
    assert flat_labels(top) == flat_labels(varied_layout)
    assert len(top.references) == len(varied_layout.references)
    # The references point at the loaded leaf, which is shared.
    assert all(r.component is loaded["LEAF"] for r in top.references)


@pytest.mark.parametrize("name", ["ring.gds", "ring.oas"])
def test_a_path_back_to_its_start_keeps_its_closing_side(tmp_path, technology, name):
    square = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    cell = Component("RING", technology=technology)
    cell.add((1, 0), veltrix.Path(square[0], 1).segment(square[1:]))
    veltrix.write_layout(tmp_path / name, cell, paths_to_polygons=False)
    (path,) = veltrix.load_layout(tmp_path / name, technology)["RING"].structures[(1, 0)]
    assert path.spine().tolist() == [list(map(float, p)) for p in square]


def test_format_follows_the_file_name(tmp_path, varied_layout):
    oasis = tmp_path / "a.OASIS"
    gds = tmp_path / "a.Oas"
    veltrix.write_layout(oasis, varied_layout)
    veltrix.write_layout(gds, varied_layout)
    assert oasis.read_bytes().startswith(b"%SEMI-OASIS\r\n")
    assert gds.read_bytes()[:4] == bytes([0, 6, 0, 2])


def test_component_write_methods_default_names(tmp_path, monkeypatch, technology):
    monkeypatch.chdir(tmp_path)
    c = Component("a/b:c\\d", technology)
    c.add((1, 0), Rectangle((0, 0), (1, 1)))
    assert c.write_gds() is c
    assert c.write_oas() is c
    assert (tmp_path / "abcd.gds").read_bytes()[:4] == bytes([0, 6, 0, 2])
    assert (tmp_path / "abcd.oas").read_bytes().startswith(b"%SEMI-OASIS")
    # The GDSII library is named after the component.
    assert b"a/b:c\\d" in (tmp_path / "abcd.gds").read_bytes()


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_file_names_of_each_kind_write_the_same_file(tmp_path, technology, kind):
    c = Component("one", technology)
    c.add((1, 0), Rectangle((0, 0), (1, 1)))
    target = tmp_path / "one.gds"
    c.write_gds(os.fsencode(target) if kind is bytes else kind(target))
    assert veltrix.load_layout(target, technology)["one"].structure_count() == 1


def test_write_argument_errors(tmp_path, technology):
    c = Component("c", technology)
    with pytest.raises(TypeError, match="missing required argument 'filename'"):
        veltrix.write_layout()
    with pytest.raises(TypeError, match=r"Argument in positin 3 is not an instance of 'Component'\."):
        veltrix.write_layout(tmp_path / "x.gds", c, 5)
    with pytest.raises(TypeError, match="write_gds"):
        veltrix.write_layout(tmp_path / "x.gds", c, unknown=1)
    with pytest.raises(TypeError, match="'pre_export_function' must be callable."):
        veltrix.write_layout(tmp_path / "x.gds", c, pre_export_function=3)
    with pytest.raises(TypeError, match="'library_properties' must be a Properties instance."):
        c.write_oas(tmp_path / "x.oas", library_properties={}, pre_export_function=3)
    with pytest.raises(OverflowError):
        c.write_oas(tmp_path / "x.oas", compression_level=-1)
    with pytest.raises(RuntimeError, match="OASIS compression level must be between 0 and 9"):
        c.write_oas(tmp_path / "x.oas", compression_level=10)
    assert not (tmp_path / "x.gds").exists() and not (tmp_path / "x.oas").exists()


def test_pre_export_function_sees_copies_and_its_exception_wins(tmp_path, varied_layout):
    seen = []

    def rename(component):
        seen.append(component.name)
        component.name = component.name + "_X"

    veltrix.write_layout(tmp_path / "a.gds", varied_layout, pre_export_function=rename)
    assert sorted(seen) == ["LEAF", "TOP"]
    assert varied_layout.name == "TOP"
    assert sorted(veltrix.load_layout(tmp_path / "a.gds", varied_layout.technology)) == ["LEAF_X", "TOP_X"]

    def fail(component):
        raise ValueError("stop here")

    target = tmp_path / "b.gds"
    target.write_bytes(b"old")
    with _no_runtime_warnings():
        with pytest.raises(ValueError, match="stop here"):
            varied_layout.write_gds(target, pre_export_function=fail)
    assert target.read_bytes() == b"old"


class _no_runtime_warnings:
    def __enter__(self):
        import warnings

        self._catch = warnings.catch_warnings(record=True)
        self._log = self._catch.__enter__()
        warnings.simplefilter("always")

    def __exit__(self, *exc):
        self._catch.__exit__(None, None, None)
        assert not [w for w in self._log if issubclass(w.category, RuntimeWarning)]
        return False


def _too_wide_for_gdsii(technology):
    c = Component("huge", technology)
    c.add((1, 0), Rectangle((0, 0), (1, 1)))
    c.add((1, 0), Rectangle((0, 0), (3e6, 1)))  # 3e9 database units of 1 nm
    return c


def _cyclic(technology):
    a = Component("A", technology)
    b = Component("B", technology)
    a.add(Reference(b))
    b.add(Reference(a))
    return a


@pytest.mark.parametrize("name, make", [("keep.gds", _too_wide_for_gdsii), ("keep.oas", _cyclic)])
def test_failed_export_keeps_the_old_file(tmp_path, technology, name, make):
    target = tmp_path / name
    target.write_bytes(b"previous contents")
    with pytest.raises(RuntimeError):
        veltrix.write_layout(target, make(technology))
    assert target.read_bytes() == b"previous contents"
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]


def test_load_options(tmp_path, varied_layout, technology):
    target = tmp_path / "opts.gds"
    veltrix.write_layout(target, varied_layout)
    only_leaf = veltrix.load_layout(target, cell_names=["LEAF"])
    assert sorted(only_leaf) == ["LEAF"]
    one_layer = veltrix.load_layout(target, layers=[(1, 0), (1, 0)])
    assert set(one_layer["LEAF"].layers()) == {(1, 0)}
    everything = veltrix.load_layout(target, layers=[])
    assert set(everything["LEAF"].layers()) == set(varied_layout.references[0].component.layers())

    components, properties = veltrix.load_layout(target, library_properties=True)
    assert isinstance(properties, Properties)
    with pytest.raises(ValueError, match="'compact' must be True, False, or 'auto'."):
        veltrix.load_layout(target, compact=None)
    with pytest.raises(ValueError, match="'compact' must be True, False, or 'auto'."):
        veltrix.load_layout(target, compact="yes")
    with pytest.raises(TypeError, match="'post_load_function' must be callable."):
        veltrix.load_layout(target, post_load_function=1)
    with pytest.raises(TypeError, match="Argument 'technology' must be a Technology instance."):
        veltrix.load_layout(target, technology=1)
    with pytest.raises(TypeError, match="Unable to get iterator from argument 'layers'."):
        veltrix.load_layout(target, layers=3)
    with pytest.raises(TypeError, match="Unable to get iterator from argument 'cell_names'."):
        veltrix.load_layout(target, cell_names=3)
    with pytest.raises(TypeError, match="Items in 'cell_names' must be strings."):
        veltrix.load_layout(target, cell_names=[1])
    with pytest.raises(RuntimeError, match="Unable to get layer from 'layers'."):
        veltrix.load_layout(target, layers=["no such layer"])


@pytest.mark.parametrize("item", [(-1, 0), (1, -1), (2**32, 0), (0, 2**64), (1.5, 0), (1,), "no such layer"])
def test_layers_that_are_no_layer_are_refused_with_one_message(tmp_path, varied_layout, item):
    target = tmp_path / "layers.gds"
    veltrix.write_layout(target, varied_layout)
    with pytest.raises(RuntimeError, match=r"^Unable to get layer from 'layers'\.$"):
        veltrix.load_layout(target, layers=[(1, 0), item])


# Other arguments that take layers refuse numbers out of range with their own messages too.
@pytest.mark.parametrize("call, message", [
    (lambda c, layer: c.filter_layers([layer], True), "All items in 'layers' must be sequences of 2 non-negative integers"),
    (lambda c, layer: c.bounds(layers=[layer]), "All items in 'layers' must be sequences of 2 non-negative integers"),
    (lambda c, layer: c.remap_layers({layer: (1, 0)}), r"Error converting 'layer_map keys\[0\]' to positive integer"),
    (lambda c, layer: c.get_structures(layer), r"Error converting 'layer\[0\]' to positive integer"),
], ids=["filter_layers", "bounds", "remap_layers", "get_structures"])
@pytest.mark.parametrize("number", [-1, 2**32])
def test_other_layer_arguments_refuse_numbers_out_of_range(varied_layout, call, message, number):
    with pytest.raises(RuntimeError, match=message):
        call(varied_layout, (number, 0))


def test_post_load_function_stops_at_the_first_exception(tmp_path, varied_layout):
    target = tmp_path / "post.gds"
    veltrix.write_layout(target, varied_layout)
    calls = []

    def touch(component):
        calls.append(component.name)
        if len(calls) == 2:
            raise KeyError("second")
        component.name = "touched"

    with pytest.raises(KeyError):
        veltrix.load_layout(target, post_load_function=touch)
    assert len(calls) == 2


def test_load_errors_name_the_file(tmp_path):
    missing = tmp_path / "missing.gds"
    with pytest.raises(RuntimeError, match="layout file .*missing.gds at byte 0"):
        veltrix.load_layout(missing)
    empty = tmp_path / "empty.gds"
    empty.write_bytes(b"")
    with pytest.raises(RuntimeError, match="layout format at byte 0: unrecognized content signature"):
        veltrix.load_layout(empty)


@pytest.mark.parametrize("original, record", [(b"LEAFCELL", "SNAME"), (b"TOPCELL", "STRNAME"),
                                              (b"TEXTLABEL", "STRING")])
def test_names_and_texts_that_are_not_utf8_are_refused_by_the_reader(tmp_path, technology, original, record):
    """Before, such a file loaded and its names failed later, on first use, with a bare
    UnicodeDecodeError that named neither the file nor the record."""
    leaf = Component("LEAFCELL", technology)
    leaf.add((1, 0), Rectangle((0, 0), (1, 1)), Label("TEXTLABEL", (0, 0)))
    top = Component("TOPCELL", technology)
    top.add(Reference(leaf))
    good = tmp_path / "good.gds"
    veltrix.write_layout(good, top)
    data = good.read_bytes()
    # The leaf's name after the top cell's is the one its reference holds.
    start = data.index(original, data.index(b"TOPCELL") if record == "SNAME" else 0)
    # Same length, so the record lengths still hold: only the text stops being UTF-8.
    bad = tmp_path / "bad.gds"
    bad.write_bytes(data[:start] + original[:-2] + b"\xff\xfe" + data[start + len(original):])
    with pytest.raises(RuntimeError, match=rf"^{bad}: {record} record at byte \d+ in \w+: "
                                           r"(name|text) is not valid UTF-8$"):
        veltrix.load_layout(bad, technology)


def test_compaction_recovers_arrays(tmp_path, technology):
    flat = Component("FLAT", technology)
    for i in range(5):
        for j in range(4):
            flat.add((1, 0), Rectangle((10 * i, 7 * j), (10 * i + 2, 7 * j + 2)))
    target = tmp_path / "flat.gds"
    veltrix.write_layout(target, flat)
    plain = veltrix.load_layout(target, compact=False)
    assert len(plain["FLAT"].structures[(1, 0)]) == 20
    compact = veltrix.load_layout(target, compact=True)
    compacted = compact["FLAT"]
    assert_same_flat_geometry(flat, compacted)
    assert any(name.startswith("_VELTRIX_COMPACT_") for name in compact)
    assert any(r.columns * r.rows == 20 for r in compacted.references)


def test_boxes_of_a_flat_file_stay_objects_of_their_own(tmp_path, technology):
    """Thousands of boxes in a row load as one run; each is still an object of its own: one wrapper
    on every access, changeable and removable alone, and alive from Python after the load is gone."""
    count = 5000
    corners = [(k % 100 * 10, k // 100 * 10) for k in range(count)]
    flat = Component("FLAT", technology)
    for x, y in corners:
        flat.add((1, 0), Rectangle((x, y), (x + 4, y + 6)))
    target = tmp_path / "flat.gds"
    veltrix.write_layout(target, flat)
    def center(box):
        return tuple(round(v, 6) for v in box.center)

    library = veltrix.load_layout(target, technology)
    component = library["FLAT"]
    boxes = component.structures[(1, 0)]
    assert len(boxes) == count
    assert component.structures[(1, 0)][1234] is boxes[1234]
    assert [center(b) for b in boxes] == [(x + 2, y + 3) for x, y in corners]

    boxes[1500].center = (-50, -60)
    assert center(boxes[1499]) == (corners[1499][0] + 2, corners[1499][1] + 3)
    assert center(boxes[1501]) == (corners[1501][0] + 2, corners[1501][1] + 3)
    removed = boxes[2000]
    component.remove(removed)
    assert len(component.structures[(1, 0)]) == count - 1
    kept = [boxes[0], boxes[1023], boxes[1024], boxes[1500], boxes[-1]]
    del boxes, component, library
    gc.collect()

    assert [center(b) for b in kept] == [(2, 3), (corners[1023][0] + 2, corners[1023][1] + 3),
                                               (corners[1024][0] + 2, corners[1024][1] + 3), (-50, -60),
                                               (corners[-1][0] + 2, corners[-1][1] + 3)]
    assert tuple(round(v, 6) for v in removed.size) == (4, 6)
    removed.translate((1, 1))
    assert center(removed) == (corners[2000][0] + 3, corners[2000][1] + 4)
    assert len({b._id for b in kept + [removed]}) == 6


def test_hierarchy_functions(technology):
    a = Component("X", technology)
    b = Component("X", technology)
    a.add(Reference(b))
    assert veltrix.find_top_level(a, b) == [a]
    assert veltrix.find_top_level(b) == [b]
    assert veltrix.find_top_level() == []
    assert veltrix.find_top_level(iter([a, b])) == [a]
    with pytest.raises(TypeError, match="Argument 0 is not a 'Component' instance."):
        veltrix.find_top_level([a, b])
    with pytest.raises(TypeError, match="Item in iterable is not a 'Component' instance."):
        veltrix.find_top_level(iter([a, 1]))
    changed = veltrix.set_unique_names(a, b)
    assert len(changed) == 1 and changed[0].name.startswith("X_")
    assert a.name != b.name
    assert veltrix.set_unique_names(a, b) == []


# A reference's rotation is written as its turn within a full circle, so only its magnification can
# leave the range; a reference's refusal names it after the record.
PLACED = r" \(cell 'TOP', placement 1 of the cell: a Reference to 'LEAF'\)"


@pytest.mark.parametrize("make, record, label, where", [
    (lambda leaf: Reference(leaf, scaling=1e300), "MAG", "GDSII magnification 1e\\+300", PLACED),
    (lambda leaf: Label("L", (0, 0), rotation=1e-300), "ANGLE", "GDSII rotation 1e-300", ""),
], ids=["reference magnification", "label rotation"])
def test_transforms_past_the_range_of_gdsii_reals_name_the_file_and_record(tmp_path, technology, make, record, label,
                                                                           where):
    leaf = Component("LEAF", technology)
    leaf.add((1, 0), Rectangle((0, 0), (1, 1)))
    top = Component("TOP", technology)
    item = make(leaf)
    top.add(*(((1, 0), item) if isinstance(item, Label) else (item,)))
    target = tmp_path / "far.gds"
    with pytest.raises(RuntimeError, match=rf"^{target}: {record} record at byte \d+: {label} is outside the range "
                                           rf"of GDSII reals{where}$"):
        veltrix.write_layout(target, top)
    assert list(tmp_path.iterdir()) == []
