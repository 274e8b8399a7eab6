"""Fixtures shared by the component and reference tests."""

import pytest

import veltrix


@pytest.fixture
def technology():
    return veltrix.basic_technology()


@pytest.fixture
def cell(technology):
    """A component with one 2 x 1 rectangle on (1, 0)."""
    component = veltrix.Component("cell", technology)
    component.add((1, 0), veltrix.Rectangle((0, 0), (2, 1)))
    return component
