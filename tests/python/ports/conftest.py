"""A default technology of its own for the tests of the port types."""

import warnings

import pytest
import solvane

from port_specs import electrical_spec, strip_spec
from veltrix import LayerSpec, Technology, config


@pytest.fixture
def default_technology():
    """A technology of its own as the default, with layer names and port specifications; the
    previous default is put back afterwards."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # made on first use when none is set
        previous = config.default_technology
    layers = {"CORE": LayerSpec((1, 0), "core"), "CLAD": LayerSpec((2, 0), "cladding"),
              "METAL": LayerSpec((3, 0), "metal")}
    technology = Technology("Ports", "1", layers, [], {"Strip": strip_spec(), "CPW": electrical_spec()},
                            solvane.ConstantMedium(permittivity=1.0))
    config.default_technology = technology
    yield technology
    config.default_technology = previous
