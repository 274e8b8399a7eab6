"""Fixtures of the layout file tests."""

import pytest

import veltrix
from layout_helpers import make_varied_layout


@pytest.fixture
def technology():
    return veltrix.basic_technology()


@pytest.fixture
def varied_layout(technology):
    return make_varied_layout(technology)
