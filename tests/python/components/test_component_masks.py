"""Masks and extruded solids of components from Python."""

import numpy as np
import pytest

import veltrix
from veltrix import Component, MaskSpec, Rectangle, Reference


def overlapping(technology):
    c = Component("c", technology)
    c.add((1, 0), Rectangle((0, 0), (2, 1)), Rectangle((1, 0), (3, 1)))
    return c


def test_layer_masks_merge_and_are_new_objects(technology):
    c = overlapping(technology)
    (merged,) = c.build_mask((1, 0))
    assert merged.area() == pytest.approx(3.0)
    merged.translate((10, 0))
    assert np.allclose(c.bounds()[0], [0, 0])
    assert Component("empty", technology).build_mask((1, 0)) == []
    assert c.build_mask(MaskSpec((1, 0)) - MaskSpec((1, 0))) == []


def test_layer_names_and_errors(technology):
    c = Component("c", technology)
    c.add("WG_CORE", Rectangle((0, 0), (1, 1)))
    assert len(c.build_mask("WG_CORE")) == 1
    with pytest.raises(TypeError, match="^Argument 'mask_spec' must be an instance of MaskSpec or layer.$"):
        c.build_mask("NO_SUCH_LAYER")
    with pytest.raises(TypeError):
        c.build_mask((1, 0), heal=None)


def test_heal_lengths(technology):
    c = Component("c", technology)
    # A notch 0.1 wide in a 4 x 2 block: healing of 0.2 closes it, healing of 0.05 keeps it.
    c.add((1, 0), Rectangle((0, 0), (2, 2)), Rectangle((2.1, 0), (4, 2)), Rectangle((0, 0), (4, 1)))
    assert len(c.build_mask((1, 0), heal=0.2)[0].vertices) == 4
    assert len(c.build_mask((1, 0), heal=0.05)[0].vertices) > 4
    assert len(c.build_mask((1, 0), heal=True)) == 1


def test_extrusion(technology, cell):
    top = Component("top", technology)
    top.add("WG_CORE", Rectangle((0, 0), (4, 0.5)), Reference(cell))
    used = []
    solids = top.extrude(used_extrusions=used)
    assert solids and all(isinstance(s, (veltrix.Extruded, veltrix.ConstructiveSolid, veltrix.Polyhedron))
                          for s in solids)
    assert used and all(isinstance(spec, veltrix.ExtrusionSpec) for spec in used)
    assert all(any(spec == t for t in technology.extrusion_specs) for spec in used)
    untouched = ()
    assert top.extrude(used_extrusions=untouched) and untouched == ()
    assert len(top.extrude(classification="electrical")) == len(solids)
    with pytest.raises(ValueError, match="^Argument 'classification' must be one of 'electrical' or 'optical'.$"):
        top.extrude(classification="Optical")
    assert top.structures.keys() == {technology.layers["WG_CORE"].layer}


def test_extrusion_heal_argument(technology):
    c = overlapping(technology)

    class Falsy:
        def __bool__(self):
            raise ValueError("no truth")

    with pytest.raises(RuntimeError, match="^Unable to get truth value from 'heal'.$"):
        c.extrude(heal=Falsy())
    assert c.extrude(heal=1) == c.extrude(heal=True)
