"""solvane_structures_from_layout: one cell of a layout file extruded into solver structures."""

import warnings

import pytest
import solvane

import veltrix
from veltrix import Component, Rectangle, Reference


@pytest.fixture
def two_tops(tmp_path, technology):
    """A file with two top cells, "_aux" and "main", each with a waveguide core."""
    core = Component("core", technology)
    core.add((2, 0), Rectangle((0, -0.25), (10, 0.25)))
    main = Component("main", technology)
    main.add(Reference(core))
    aux = Component("_aux", technology)
    aux.add((2, 0), Rectangle((0, 5), (1, 6)))
    path = tmp_path / "tops.gds"
    veltrix.write_layout(path, main, aux)
    return path


def test_named_cell_gives_its_structures(two_tops, technology):
    structures = veltrix.solvane_structures_from_layout(two_tops, technology, "main")
    assert structures and all(isinstance(s, solvane.Structure) for s in structures)
    electrical = veltrix.solvane_structures_from_layout(two_tops, technology, "main", "electrical")
    assert isinstance(electrical, list)
    assert veltrix.solvane_structures_from_layout(two_tops, technology, "missing") == []


def test_top_cell_is_chosen_with_one_warning(two_tops, technology):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        chosen = veltrix.solvane_structures_from_layout(two_tops, technology)
    messages = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert messages == ["Multiple top-level cells found. Loading 'main'. Specify 'cell_name' to select a "
                        "specific cell."]
    assert len(chosen) == len(veltrix.solvane_structures_from_layout(two_tops, technology, "main"))


def test_argument_errors(two_tops):
    with pytest.raises(ValueError, match="Argument 'classification' must be one of 'electrical' or 'optical'."):
        veltrix.solvane_structures_from_layout(two_tops, classification="thermal")
    with pytest.raises(TypeError, match="Argument 'technology' must be a Technology instance."):
        veltrix.solvane_structures_from_layout(two_tops, technology=3)
