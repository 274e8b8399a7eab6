"""Fixtures of the viewport scene tests."""

import pytest

import veltrix
from veltrix import Component, Rectangle


@pytest.fixture
def technology():
    return veltrix.basic_technology()


@pytest.fixture
def leaf(technology):
    """A 2 x 1 rectangle on (1, 0)."""
    component = Component("leaf", technology)
    component.add((1, 0), Rectangle((0, 0), (2, 1)))
    return component
