"""Shared set-up of the persistence tests: the global configuration is restored after every test."""

import pytest

from veltrix import config


@pytest.fixture(autouse=True)
def restored_config():
    """Loading with set_config changes the global configuration; every test leaves it as found."""
    saved = (config.grid, config.tolerance, config.default_mesh_refinement,
             config.default_time_steppers, config.default_kwargs)
    yield
    (config.grid, config.tolerance, config.default_mesh_refinement,
     config.default_time_steppers, config.default_kwargs) = saved
