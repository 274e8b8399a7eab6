"""What a component holds: add, add_reference, remove, the content views and the gathers."""

import numpy as np
import pytest

from veltrix import Component, Label, Reference, Rectangle

UNPROCESSABLE = ("Argument {} cannot be processed: arguments must be 2D structures, labels, references, components, "
                 "layer tuples, or layer names from this component's technology.")


def rect(x):
    return Rectangle((x, 0), (x + 1, 1))


def test_add_follows_layer_arguments(technology):
    c = Component("c", technology)
    r1, r2, r3, r4 = rect(0), rect(2), rect(4), rect(6)
    assert c.add((1, 0), r1, r2, "SLAB", r3) is c
    slab = technology.layers["SLAB"].layer
    assert c.structures[(1, 0)] == [r1, r2]
    assert c.structures[(1, 0)][0] is r1
    assert c.structures[slab][0] is r3
    # Every call starts on (0, 0).
    c.add(r4)
    assert c.structures[(0, 0)][0] is r4
    assert list(c.structures) == sorted(c.structures)


def test_iterators_are_drawn_but_lists_are_not(technology):
    c = Component("c", technology)
    a, b = rect(0), rect(2)
    with pytest.raises(TypeError) as raised:
        c.add([a, b])
    assert str(raised.value) == UNPROCESSABLE.format(0)
    c.add(iter([a, b]))
    assert c.structures[(0, 0)] == [a, b]
    after = rect(5)
    c.add(iter([(2, 0)]), after)
    assert c.structures[(2, 0)][0] is after
    with pytest.raises(TypeError, match="^Arguments must be 2D structures"):
        c.add(iter([a, 3]))
    # What came before the failing item stays.
    assert c.structures[(0, 0)][-1] is a


@pytest.mark.parametrize("bad", ["NO_SUCH_LAYER", (1, 2, 3), (-1, 0), 5, None])
def test_unprocessable_arguments(technology, bad):
    c = Component("c", technology)
    with pytest.raises(TypeError) as raised:
        c.add(rect(0), bad)
    assert str(raised.value) == UNPROCESSABLE.format(1)
    assert c.structure_count() == 1


def test_cycles_are_refused(technology):
    a = Component("a", technology)
    b = Component("b", technology)
    b.add(a)
    with pytest.raises(RuntimeError, match="^Adding this component would create a dependency cycle.$"):
        a.add(rect(0), b)
    assert a.structure_count() == 1
    with pytest.raises(RuntimeError, match="^Adding this component would create a dependency cycle.$"):
        a.add(a)
    with pytest.raises(RuntimeError, match="^Adding this reference would create a dependency cycle.$"):
        a.add(Reference(b))
    with pytest.raises(RuntimeError, match="^Adding reference would create a dependency cycle.$"):
        a.add(iter([Reference(b)]))
    with pytest.raises(RuntimeError, match="^Adding component would create a dependency cycle.$"):
        a.add(iter([b]))
    with pytest.raises(RuntimeError, match="^Adding this reference would create a dependency cycle.$"):
        a.add_reference(Reference(b))
    assert a.detect_dependency_cycle() is None and a.references == []


def test_add_reference(technology, cell):
    top = Component("top", technology)
    made = top.add_reference(cell)
    assert isinstance(made, Reference) and made.component is cell
    assert np.array_equal(made.origin, [0, 0]) and (made.rotation, made.scaling, made.columns) == (0, 1, 1)
    given = Reference(cell, (5, 0))
    assert top.add_reference(given) is given
    assert top.references == [made, given] and top.references[1] is given
    with pytest.raises(TypeError, match="'reference' must be an instance of Reference or Component."):
        top.add_reference(rect(0))


def test_labels_go_on_the_current_layer(technology):
    c = Component("c", technology)
    label = Label("x", (1, 1))
    c.add((3, 1), label)
    assert c.labels == {(3, 1): [label]} and c.labels[(3, 1)][0] is label
    assert c.layers() == {(3, 1)} and c.layers(include_labels=False) == set()


def test_remove(technology):
    c = Component("c", technology)
    r, other = rect(0), rect(3)
    label = Label("x", (0, 0))
    c.add((1, 0), r, r, other, label)
    c.add((2, 0), other)
    assert c.remove(r) is c
    assert c.structures[(1, 0)] == [other]
    c.remove(other, layer=(2, 0))
    assert (2, 0) not in c.structures and c.structures[(1, 0)] == [other]
    c.remove(iter([label]))
    assert c.labels == {}
    c.remove(rect(9))  # not held: ignored
    c.remove(other)
    assert c.structures == {} and c.layers() == set()


def test_remove_errors_change_nothing(technology, cell):
    c = Component("c", technology)
    r = rect(0)
    c.add(r)
    with pytest.raises(TypeError, match="^Argument 1 cannot be removed from a 2D component.$"):
        c.remove(r, cell)
    with pytest.raises(TypeError, match="^Object cannot be removed from a 2D component.$"):
        c.remove(iter([r, 1]))
    assert c.structures[(0, 0)] == [r]
    with pytest.raises(TypeError, match="^'remove\\(\\)' expects only 1 keyword argument.$"):
        c.remove(r, layer=None, other=1)
    with pytest.raises(TypeError, match="^'remove\\(\\)' expects only 'layer' keyword argument.$"):
        c.remove(r, depth=1)
    with pytest.raises(ValueError, match="Layer name not found in technology."):
        c.remove(r, layer="NOPE")
    assert c.structures[(0, 0)] == [r]


def test_removing_a_reference_drops_it(technology, cell):
    top = Component("top", technology)
    keep = top.add_reference(cell)
    gone = top.add_reference(cell)
    top.remove(gone)
    assert top.references == [keep] and top.references[0] is keep


def test_gathers_transform_copies(technology, cell):
    top = Component("top", technology)
    own = rect(-5)
    top.add((1, 0), own)
    top.add(Reference(cell, (10, 0), columns=2, spacing=(5, 0)))
    found = top.get_structures((1, 0))
    assert len(found) == 3
    assert found[0] == own and found[0] is not own
    assert np.allclose([s.bounds()[0][0] for s in found[1:]], [10, 15])
    by_layer = top.get_structures()
    assert list(by_layer) == [(1, 0)] and len(by_layer[(1, 0)]) == 3
    own_only = top.get_structures(depth=0)
    assert own_only == {(1, 0): [own]}
    assert top.get_structures(skip_components=[top])[(1, 0)] == found[1:]
    assert top.get_structures(skip_components=["cell"]) == {(1, 0): [own]}
    with pytest.raises(TypeError, match="Argument 'skip_components' must be an iterable of components or names."):
        top.get_structures(skip_components=3)
    with pytest.raises(TypeError, match="All 'skip_components' items must be a Component instance or a string."):
        top.get_structures(skip_components=[3])


def test_skipping_by_name_skips_namesakes(technology, cell):
    namesake = Component("cell", technology)
    namesake.add((1, 0), rect(50))
    top = Component("top", technology)
    top.add(cell, namesake)
    assert top.get_structures((1, 0), skip_components=[cell]) == []


def test_label_gathers(technology):
    inner = Component("inner", technology)
    inner.add((2, 0), Label("a", (1, 0)))
    top = Component("top", technology)
    top.add(Reference(inner, (0, 3), rotation=90))
    (label,) = top.get_labels((2, 0))
    assert np.allclose(label.origin, [0, 4])
    assert list(top.get_labels()) == [(2, 0)]
    assert top.get_labels(depth=0) == {}


def test_layers_with_dependencies(technology, cell):
    top = Component("top", technology)
    top.add((7, 0), Label("x", (0, 0)), cell)
    assert top.layers() == {(7, 0)}
    assert top.layers(include_dependencies=True) == {(7, 0), (1, 0)}
    assert top.layers(True, False, True) == {(7, 0)}
