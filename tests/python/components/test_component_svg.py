"""SVG pictures of components and references from Python."""

import xml.etree.ElementTree as ET

import pytest

import veltrix
from veltrix import Component, Reference


def test_component_picture(technology, cell):
    top = Component("top & co", technology)
    top.add(Reference(cell, columns=2, rows=3, spacing=(3, 2)), cell)
    picture = top._repr_svg_()
    root = ET.fromstring(picture)
    assert root.tag.endswith("svg")
    # One definition of the cell serves all seven placements.
    assert picture.count("<use") == 7 and picture.count('data-name="cell"') == 1
    assert 'data-name="top &amp; co"' in picture
    assert top._repr_svg_(light_page=True) != picture


def test_partial_pictures_need_identifiers(technology, cell):
    with pytest.raises(RuntimeError, match="^Missing TRQ id for partial SVG in cell$"):
        cell._repr_svg_(partial=True)
    cell._trq_id = 'id"<b>'
    picture = cell._repr_svg_(partial=True)
    ET.fromstring(picture)
    assert '<g id="id&quot;&lt;b&gt;"' in picture


def test_reference_picture(cell):
    picture = Reference(cell, columns=2, spacing=(5, 0))._repr_svg_()
    ET.fromstring(picture)
    assert picture.count("<use") == 2
    assert Reference(cell, columns=0)._repr_svg_() == ""


def test_depth_zero_draws_boxes(cell):
    before = veltrix.config.svg_reference_depth
    veltrix.config.svg_reference_depth = 0
    try:
        picture = Reference(cell, columns=2, spacing=(5, 0))._repr_svg_()
    finally:
        veltrix.config.svg_reference_depth = before
    assert picture.count('<rect class="reference"') == 2 and "<use" not in picture
