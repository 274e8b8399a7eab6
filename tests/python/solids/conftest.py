"""Fixtures of the solid tests: a solver medium, a unit tetrahedron, and the global configuration
restored after every test."""

import pytest
import solvane

from veltrix import Polyhedron, config
from solid_helpers import TETRA_TRIANGLES, TETRA_VERTICES


@pytest.fixture
def medium():
    return solvane.ConstantMedium(permittivity=2.25)


@pytest.fixture
def tetra(medium):
    return Polyhedron(medium, TETRA_VERTICES, TETRA_TRIANGLES)


@pytest.fixture(autouse=True)
def restored_config():
    """Loading files may install their configuration; every test leaves it as found."""
    saved = (config.grid, config.tolerance, config.default_mesh_refinement)
    yield
    config.grid, config.tolerance, config.default_mesh_refinement = saved
