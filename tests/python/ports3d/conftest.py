"""Fixtures of the 3D port tests: solver media, a fiber and a Gaussian port, and the global
configuration restored after every test."""

import pytest
import solvane

from veltrix import Circle, FiberPort, GaussianPort, Rectangle, config


@pytest.fixture(autouse=True)
def restored_config():
    """Some tests change the grid; readers of stored files may install their configuration."""
    saved = (config.grid, config.tolerance, config.default_mesh_refinement)
    yield
    config.grid, config.tolerance, config.default_mesh_refinement = saved


@pytest.fixture
def core_medium():
    return solvane.ConstantMedium(permittivity=2.25)


@pytest.fixture
def clad_medium():
    return solvane.ConstantMedium(permittivity=1.44 ** 2)


@pytest.fixture
def fiber(core_medium, clad_medium):
    """A fiber along +x with a core and a cladding, two modes and one added solver mode."""
    return FiberPort((1, 2, 3), (1, 0, 0), (6, 6), (-2, 2),
                     [(Circle(2.5), clad_medium), (Rectangle(center=(0.5, 0), size=(1, 0.8)), core_medium)],
                     num_modes=2, polarization="TE", target_neff=1.45, added_solver_modes=1)


@pytest.fixture
def beam():
    """A Gaussian beam along +z, its waist 2 in front of the port plane, polarized at 30 degrees."""
    return GaussianPort((0, 0, 5), (0, 0, 1), 2.5, 2, 30, 0.01)
