"""The global configuration object."""

import math
import warnings

import pytest

from veltrix import config


@pytest.fixture
def restore_config():
    saved = {name: getattr(config, name) for name in (
        "grid", "tolerance", "default_mesh_refinement", "default_kwargs", "default_time_steppers",
        "svg_reference_depth", "svg_label_scaling", "svg_ports", "svg_reference_names")}
    yield
    for name, value in saved.items():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            setattr(config, name, value)


@pytest.mark.without_default_technology
def test_text_form_after_import():
    text = repr(config)
    assert str(config) == text
    lines = text.split("\n")
    assert lines[:8] == [
        "Current configuration:",
        "- grid: 0.001",
        "- tolerance: 0.005",
        "- default mesh refinement: 20",
        "- default technology: (unset)",
        "- default time steppers: {}",
        "- default kwargs: {}",
        "- use local mode solver: False",
    ]
    assert lines[8] == "- compile circuit time steppers: False"
    assert len(lines) == 9


def test_grid_minimum(restore_config):
    with pytest.warns(RuntimeWarning, match="Grid value too small. Resetting to minimal value."):
        config.grid = 0.00003
    assert config.grid == 4e-05
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        config.grid = 0.00004
    assert config.grid == 4e-05
    config.grid = 0.001
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            config.grid = 0.00001
    assert config.grid == 0.001


def test_tolerance(restore_config):
    config.tolerance = 0.00001
    assert config.tolerance == 1e-05
    with pytest.raises(ValueError, match="Tolerance must be a positive number after conversion"):
        config.tolerance = 0.000004
    assert config.tolerance == 1e-05


@pytest.mark.parametrize("name", ["grid", "tolerance"])
@pytest.mark.parametrize("value, error", [(math.nan, ValueError), (math.inf, ValueError),
                                          (1e300, OverflowError), ("a", TypeError)])
def test_length_settings_reject_bad_numbers(restore_config, name, value, error):
    before = getattr(config, name)
    with pytest.raises(error):
        setattr(config, name, value)
    assert getattr(config, name) == before


def test_mesh_refinement(restore_config):
    config.default_mesh_refinement = 12.5
    assert config.default_mesh_refinement == 12.5
    for bad in (0, -1, math.nan):
        with pytest.raises(RuntimeError, match="The default mesh_refinement must be positive."):
            config.default_mesh_refinement = bad
    assert config.default_mesh_refinement == 12.5


def test_svg_options(restore_config):
    assert config.svg_reference_depth == -1
    config.svg_reference_depth = 3
    assert config.svg_reference_depth == 3
    with pytest.raises(OverflowError):
        config.svg_reference_depth = 2**64
    config.svg_label_scaling = 0
    assert config.svg_label_scaling == -1.0
    config.svg_label_scaling = 2
    assert config.svg_label_scaling == 2.0
    assert config.svg_ports is True and config.svg_reference_names is False
    config.svg_ports = False
    assert config.svg_ports is False
    with pytest.raises(RuntimeError, match="Expected 'True' or 'False'."):
        config.svg_ports = 1
    assert config.svg_ports is False


def test_default_dicts(restore_config):
    d = {"Path": {"radius": 5}}
    config.default_kwargs = d
    assert config.default_kwargs is d
    with pytest.raises(RuntimeError, match="'default_kwargs' must be a dictionary."):
        config.default_kwargs = type("D", (dict,), {})()
    assert config.default_kwargs is d
    with pytest.raises(RuntimeError, match="'default_time_steppers' must be a dictionary."):
        config.default_time_steppers = []
    assert "radius" in repr(config)


def test_deletion_is_refused():
    with pytest.raises(TypeError):
        del config.grid


def test_cannot_instantiate():
    with pytest.raises(TypeError):
        type(config)()


def test_default_technology_refuses_non_technologies():
    with pytest.raises(TypeError, match="The default technology must be an instance of the Technology class."):
        config.default_technology = 5


def test_settings_round_trip():
    assert config.use_local_mode_solver is False
    config.use_local_mode_solver = True
    assert config.use_local_mode_solver is True
    assert "- use local mode solver: True" in repr(config)
    config.use_local_mode_solver = False
    with pytest.raises(RuntimeError, match="Expected 'True' or 'False'."):
        config.compile_circuit_time_steppers = 1
    config.klayout_executable = "/opt/klayout"
    assert config.klayout_executable == "/opt/klayout"
    config.klayout_executable = None
    assert config.klayout_executable is None
    with pytest.raises(TypeError, match="Expected a string or 'None'."):
        config.calibre_executable = 3


def test_engine_setting():
    config.default_drc_lvs_engine = "calibre"
    assert config.default_drc_lvs_engine == "calibre"
    with pytest.raises(ValueError, match="Unknown verification engine 'KLayout'. Expected 'klayout' or 'calibre'."):
        config.default_drc_lvs_engine = "KLayout"
    with pytest.raises(TypeError, match="Expected an engine name or 'None'."):
        config.default_drc_lvs_engine = 1
    assert config.default_drc_lvs_engine == "calibre"
    config.default_drc_lvs_engine = None
    assert config.default_drc_lvs_engine is None


def test_held_dict_reference_is_released_when_replaced(restore_config):
    import sys

    d = {}
    before = sys.getrefcount(d)
    config.default_time_steppers = d
    assert sys.getrefcount(d) == before + 1
    config.default_time_steppers = {}
    assert sys.getrefcount(d) == before
