"""The configured default technology: the basic technology when none is set, assignment, layer names
that resolve against it, and the default technology stored with designs.

The default technology cannot be unset once it is set or read, so every case that sets or reads it
runs in an interpreter of its own."""

import os
import subprocess
import sys
import textwrap

# Shared by every script: a technology with a layer named "CUSTOM" and a recorder of warnings.
PRELUDE = """
import json, warnings
import solvane
import veltrix
import veltrix.extension as ext
from veltrix import LayerSpec, Technology, VxfStream, basic_technology, config

warnings.simplefilter("always")
medium = solvane.ConstantMedium(permittivity=2.0)
custom = Technology("Custom", "3", {"CUSTOM": LayerSpec((7, 1), "custom")}, [], {}, medium)


def warned(action):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = action()
    return result, [str(w.message) for w in caught]


def technology_line():
    return repr(config).split("\\n")[4]
"""

UNSET_WARNING = ("Setting default technology to a basic default. Set 'veltrix.config.default_technology' to the "
                 "desired technology.")


def run(script, tmp_path):
    """Runs the prelude and the script in a new interpreter; the script's assertions must hold."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), VELTRIX_TMP=str(tmp_path))
    done = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(script)], env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().endswith("done"), done.stdout


def test_reading_an_unset_default_makes_the_basic_technology(tmp_path):
    run(f"""
        assert technology_line() == "- default technology: (unset)"
        first, messages = warned(lambda: config.default_technology)
        assert messages == [{UNSET_WARNING!r}]
        assert first == basic_technology() and first.parametric_function == "veltrix.basic_technology"
        again, messages = warned(lambda: config.default_technology)
        assert again is first and messages == []
        assert technology_line() == "- default technology: Basic Technology 1.6.0"
        print("done")
    """, tmp_path)


def test_the_warning_turned_into_an_error_leaves_the_default_unset(tmp_path):
    run(f"""
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            try:
                config.default_technology
            except RuntimeWarning as warning:
                assert str(warning) == {UNSET_WARNING!r}
            else:
                raise AssertionError("no warning")
        assert technology_line() == "- default technology: (unset)"
        technology, messages = warned(lambda: config.default_technology)
        assert len(messages) == 1 and technology.name == "Basic Technology"
        print("done")
    """, tmp_path)


def test_assigned_default_is_shared(tmp_path):
    run("""
        config.default_technology = custom
        got, messages = warned(lambda: config.default_technology)
        assert got is custom and messages == []
        custom.name = "Renamed"
        assert technology_line() == "- default technology: Renamed 3"
        for bad in (5, None, "Custom"):
            try:
                config.default_technology = bad
            except TypeError as error:
                assert str(error) == "The default technology must be an instance of the Technology class."
            else:
                raise AssertionError("accepted")
        try:
            del config.default_technology
        except (TypeError, AttributeError, RuntimeError):
            pass
        else:
            raise AssertionError("deleted")
        assert config.default_technology is custom
        print("done")
    """, tmp_path)


def test_layer_names_resolve_against_the_default_technology(tmp_path):
    run(f"""
        # Pairs never need a technology: nothing is made and nothing warns.
        technology, messages = warned(lambda: basic_technology(core_layer=(9, 0)))
        assert messages == [] and technology_line() == "- default technology: (unset)"
        # A name makes the basic technology first.
        technology, messages = warned(lambda: basic_technology(core_layer="SLAB"))
        assert messages == [{UNSET_WARNING!r}]
        assert technology.parametric_kwargs["core_layer"] == (3, 0)
        config.default_technology = custom
        technology = basic_technology(metal_layer="CUSTOM")
        assert technology._layers["METAL"].layer == (7, 1)
        assert technology.parametric_kwargs["metal_layer"] == (7, 1)
        try:
            basic_technology(metal_layer="SLAB")
        except ValueError as error:
            assert str(error) == "Layer name not found in technology."
        else:
            raise AssertionError("found")
        print("done")
    """, tmp_path)


def test_default_technology_stored_in_vxf(tmp_path):
    run("""
        import os
        path = os.path.join(os.environ["VELTRIX_TMP"], "design.vxf")
        custom.add_connection("CUSTOM", (1, 0))
        config.default_technology = custom
        veltrix.write_vxf(path, 1)
        other = basic_technology()
        config.default_technology = other
        stream = VxfStream(path, set_config=False)
        stored = stream.config["default_technology"]
        stream.close()
        assert stored == custom and stored is not custom and config.default_technology is other
        stream = VxfStream(path, set_config=True)
        assert config.default_technology is stream.config["default_technology"]
        stream.close()
        assert config.default_technology == custom and config.default_technology.connected_layers == [((1, 0), (7, 1))]
        # Written with the technology as an object too: one object comes back.
        config.default_technology = custom
        veltrix.write_vxf(path, custom)
        config.default_technology = other
        (loaded,) = veltrix.load_full_vxf(path, set_config=True)
        assert loaded == custom and config.default_technology is loaded
        print("done")
    """, tmp_path)


def test_default_technology_stored_in_store_documents(tmp_path):
    run("""
        config.default_technology = custom
        _, data = ext._export(1)
        stored = json.loads(data)["config"]["default_technology"]
        assert stored == custom._id
        other = basic_technology()
        config.default_technology = other
        objects, result = ext._import(byte_repr=data, set_config=False)
        assert objects == [1] and result["default_technology"] == custom and config.default_technology is other
        objects, result = ext._import(byte_repr=data, set_config=True)
        assert config.default_technology is result["default_technology"] and result["default_technology"] == custom
        # A document naming a technology it lacks changes nothing.
        document = json.loads(data)
        document["config"]["default_technology"] = "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"
        before = config.default_technology
        try:
            ext._import(byte_repr=json.dumps(document).encode(), set_config=True)
        except RuntimeError as error:
            assert str(error) == "Technology not found in data: 0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"
        else:
            raise AssertionError("loaded")
        assert config.default_technology is before
        print("done")
    """, tmp_path)


def test_text_form_reports_the_technology_short_text(tmp_path):
    run("""
        config.default_technology = Technology("", "", {}, [], {}, medium)
        assert technology_line() == "- default technology: Unnamed technology"
        print("done")
    """, tmp_path)
