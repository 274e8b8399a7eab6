"""Module start-up: attributes, registries and the types registered so far."""

import pathlib
import tomllib

import veltrix
import veltrix.extension as ext


def test_constants_and_registries():
    pyproject = pathlib.Path(__file__).parents[3] / "pyproject.toml"
    version = tomllib.loads(pyproject.read_text())["project"]["version"]
    assert ext.__version__ == version
    assert veltrix.__version__ == version
    assert ext.Z_MAX == 1e7 and isinstance(ext.Z_MAX, float)
    assert ext.Z_INF == 2e7
    assert ext._local_solvane_solver is False
    for name in ("_model_registry", "_time_stepper_registry", "_component_registry", "_technology_registry"):
        assert isinstance(getattr(ext, name), dict)
    assert ext._model_registry == {}


def test_config_is_the_only_config_object():
    assert type(ext.config).__name__ == "Config"
    assert not hasattr(ext, "Config")
    assert veltrix.config is ext.config


def test_type_names():
    assert ext.Properties.__module__ == "veltrix"
    assert ext.Properties.__name__ == "Properties"
    assert ext._Iterator.__module__ == "extension"


def test_package_attributes_present():
    for name in ("_Tree", "LayerTable", "ExtrusionTable", "PortSpecTable", "_technology_html",
                 "_solvane_from_bytes", "_solvane_to_bytes", "_solvane_to_str"):
        assert callable(getattr(veltrix, name))
