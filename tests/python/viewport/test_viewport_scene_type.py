"""The `_ViewportScene` type: how instances come to be, the checks of `open` and `from_component`,
and the argument checks of the packet and pick requests."""

import math

import pytest

import veltrix
from veltrix import Component, Rectangle
from veltrix.extension import _ViewportScene
from viewport_scenes import fan, scene_of

def test_instances_come_only_from_the_two_creation_methods(leaf):
    with pytest.raises(TypeError):
        _ViewportScene()
    with pytest.raises(TypeError):
        type("Sub", (_ViewportScene,), {})
    scene = scene_of(leaf)
    assert type(scene) is _ViewportScene
    assert not hasattr(scene, "__dict__")
    with pytest.raises(TypeError):
        __import__("weakref").ref(scene)


def test_type_names_and_documentation():
    assert _ViewportScene.__name__ == "_ViewportScene"
    assert _ViewportScene.__module__ == "extension"
    assert _ViewportScene.__doc__ == "Immutable native viewport scene."
    assert _ViewportScene.open.__text_signature__ == "(path, technology=None, top_cell=None, cache_dir=None)"
    assert _ViewportScene.open.__doc__.endswith(
        "The default cache directory follows XDG_CACHE_HOME or HOME. Pass an empty\n"
        "cache_dir to disable caching. An explicit Technology also disables caching.")
    assert _ViewportScene.from_component.__doc__ == (
        "Build an immutable native viewport snapshot from a Component.")
    assert _ViewportScene.metadata.__doc__ == "Return scene bounds and record counts."
    assert _ViewportScene.tree.__doc__ == "Return immutable hierarchy records, optionally cut at max_depth."


def test_repr_and_str_name_the_top_cell_and_count_cells(technology, leaf):
    middle = fan(technology, leaf, 2, "middle")
    top = fan(technology, middle, 1, "TOP")
    scene = scene_of(top)
    assert repr(scene) == str(scene) == "_ViewportScene(name='TOP', cells=3)"


def test_from_component_uses_the_components_technology_unless_given():
    own = veltrix.basic_technology()
    own.layers = {"MINE": veltrix.LayerSpec((2, 0), "own layer")}
    other = veltrix.basic_technology()
    other.layers = {"OTHER": veltrix.LayerSpec((2, 0), "other layer")}
    component = Component("c", own)
    component.add((2, 0), Rectangle((0, 0), (1, 1)))
    for scene, expected in [(_ViewportScene.from_component(component), ("MINE", "own layer")),
                            (_ViewportScene.from_component(component, None), ("MINE", "own layer")),
                            (_ViewportScene.from_component(component, technology=other), ("OTHER", "other layer"))]:
        (layer,) = scene.layers()
        assert (layer["layer"], layer["name"], layer["description"]) == ((2, 0), *expected)


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("leaf",), TypeError, "Argument 'component' must be a Component instance."),
        ((None,), TypeError, "Argument 'component' must be a Component instance."),
        ((), TypeError, "from_component() missing required argument 'component' (pos 1)"),
        (("LEAF", 3), TypeError, "Argument 'technology' must be a Technology instance or None."),
    ],
)
def test_from_component_argument_errors(leaf, args, error, message):
    args = tuple(leaf if a == "LEAF" else a for a in args)
    with pytest.raises(error) as raised:
        _ViewportScene.from_component(*args)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"top_cell": 3}, TypeError, "Argument 'top_cell' must be a string or None."),
        ({"top_cell": b"leaf"}, TypeError, "Argument 'top_cell' must be a string or None."),
        ({"technology": "basic"}, TypeError, "Argument 'technology' must be a Technology instance or None."),
        ({"cache_dir": 5}, TypeError, None),
        ({"top_cell": "\udcff"}, UnicodeEncodeError, None),
    ],
)
def test_open_argument_errors_come_before_the_file(tmp_path, kwargs, error, message):
    missing = tmp_path / "never-read.gds"  # the checks fail first, so no file is needed
    with pytest.raises(error) as raised:
        _ViewportScene.open(missing, **kwargs)
    if message:
        assert str(raised.value) == message


@pytest.mark.parametrize("path", [None, 3, "a\0b"])
def test_open_path_goes_through_the_file_system_converter(path):
    with pytest.raises((TypeError, ValueError)):
        _ViewportScene.open(path)


@pytest.fixture
def scene(leaf):
    return scene_of(leaf)


RASTER = dict(viewport_world_x0=0.0, viewport_world_y0=0.0, viewport_world_x1=10.0, viewport_world_y1=10.0,
              generation=0, content_width=512, content_height=512, viewport_width=512, viewport_height=512,
              viewport_pixel_x=0, viewport_pixel_y=0, effective_dpr=1.0, display_mode="filled", max_depth=0,
              hidden_layers=None)

DIMENSIONS = "Viewport raster dimensions are outside the supported range."


def raster_with(**changes):
    return dict(RASTER, **changes)


def test_a_query_that_passes_its_checks_is_served(scene):
    # A generation of -1 wraps like any unsigned 64-bit argument; layers have no count limit here.
    packet = scene.query(0, 0, 1, 1, generation=-1, hidden_layers=[(1, 0)] * 1025)
    assert packet[:4] == b"VELV"
    assert int.from_bytes(packet[16:24], "little") == 2**64 - 1


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"hidden_cells": [0] * 1024, "hidden_references": [[0] * 64] * 1024},
         "Viewport visibility contains an invalid reference path."),
        ({"hidden_references": [[]]}, "Viewport visibility contains an empty reference path."),
    ],
)
def test_filters_the_binding_accepts_are_checked_against_the_scene(scene, kwargs, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        scene.query(0, 0, 1, 1, **kwargs)


@pytest.mark.parametrize(
    "method, args, kwargs, error, message",
    [
        ("query", (0, 0, 1, 1, 0), {}, TypeError, "Viewport query options are keyword-only."),
        ("query", (0, 0, math.nan, 1), {}, ValueError, "Viewport query bounds must be finite."),
        ("query", (0, -math.inf, 1, 1), {}, ValueError, "Viewport query bounds must be finite."),
        ("query", (0, 0, 1, 1), {"viewport_width": -1.0}, ValueError,
         "Viewport dimensions and minimum cell pixels must be finite and non-negative."),
        ("query", (0, 0, 1, 1), {"min_cell_pixels": math.inf}, ValueError,
         "Viewport dimensions and minimum cell pixels must be finite and non-negative."),
        ("query", (0, 0, 1, 1), {"hidden_cells": "01"}, TypeError,
         "Hidden cells must be a sequence of unsigned integers."),
        ("query", (0, 0, 1, 1), {"hidden_cells": [0] * 1025}, ValueError,
         "Hidden cells must not contain more than 1024 items."),
        ("query", (0, 0, 1, 1), {"hidden_cells": [-1]}, OverflowError, None),
        ("query", (0, 0, 1, 1), {"hidden_cells": [1.5]}, TypeError, None),
        ("query", (0, 0, 1, 1), {"hidden_references": b"\0"}, TypeError,
         "Hidden references must be a sequence of placement paths."),
        ("query", (0, 0, 1, 1), {"hidden_references": [b"\0"]}, TypeError,
         "Hidden reference paths must be a sequence of unsigned integers."),
        ("query", (0, 0, 1, 1), {"hidden_references": [[0] * 1025]}, ValueError,
         "Hidden reference paths must not contain more than 1024 items."),
        ("query", (0, 0, 1, 1), {"hidden_references": [[0]] * 1025}, ValueError,
         "Hidden references must not contain more than 1024 paths."),
        ("query", (0, 0, 1, 1), {"hidden_references": [[0] * 64] * 1023 + [[0] * 65]}, ValueError,
         "Hidden references must not contain more than 65536 total IDs."),
        ("query", (0, 0, 1, 1), {"hidden_layers": [(1, 0, 0)]}, TypeError,
         "Each hidden layer must contain 2 integers."),
        ("query", (0, 0, 1, 1), {"hidden_layers": [(1,)]}, TypeError, "Each hidden layer must contain 2 integers."),
        ("query", (0, 0, 1, 1), {"hidden_layers": [(2**32, 0)]}, ValueError, "Hidden layer values must fit uint32."),
        ("query", (0, 0, 1, 1), {"hidden_layers": [(1, -1)]}, OverflowError, None),
        ("query", (0, 0, 1, 1), {"hidden_layers": [1]}, TypeError, None),
        # Own numbers first, then hidden layers, cells and references.
        ("query", (0, 0, 1, 1), {"viewport_height": -1.0, "hidden_layers": [1]}, ValueError,
         "Viewport dimensions and minimum cell pixels must be finite and non-negative."),
        ("query", (0, 0, 1, 1), {"hidden_layers": [(1,)], "hidden_cells": "x"}, TypeError,
         "Each hidden layer must contain 2 integers."),
        ("query", (0, 0, 1, 1), {"hidden_cells": "x", "hidden_references": "x"}, TypeError,
         "Hidden cells must be a sequence of unsigned integers."),
        ("raster", (0.0, 0.0, 10.0, 10.0, 0), {k: v for k, v in RASTER.items() if "world" not in k}, TypeError,
         "Viewport raster options are keyword-only."),
        ("raster", (), raster_with(viewport_world_x1=math.inf), ValueError,
         "Viewport raster bounds and DPR must be finite."),
        ("raster", (), raster_with(effective_dpr=math.nan), ValueError,
         "Viewport raster bounds and DPR must be finite."),
        ("raster", (), raster_with(content_width=513), ValueError, DIMENSIONS),
        ("raster", (), raster_with(content_width=0), ValueError, DIMENSIONS),
        ("raster", (), raster_with(content_height=0), ValueError, DIMENSIONS),
        ("raster", (), raster_with(viewport_width=16385), ValueError, DIMENSIONS),
        ("raster", (), raster_with(viewport_pixel_x=1), ValueError, DIMENSIONS),
        ("raster", (), raster_with(viewport_pixel_y=513), ValueError, DIMENSIONS),
        ("raster", (), raster_with(max_depth=2147483648), ValueError,
         "Viewport raster depth exceeds the supported range."),
        ("raster", (), raster_with(max_depth=-1), OverflowError, None),
        ("raster", (), raster_with(generation=-1), OverflowError, None),
        ("raster", (), raster_with(content_width=1.0), TypeError, None),
        ("raster", (), raster_with(display_mode="Filled"), ValueError,
         "Viewport raster display mode must be outline, filled, or hatched."),
        ("raster", (), raster_with(hidden_layers=[(0, 0)] * 1025), ValueError,
         "Hidden layers must not contain more than 1024 items."),
        ("raster", (), raster_with(hidden_cells=[0] * 1025), ValueError,
         "Hidden cells must not contain more than 1024 items."),
        ("pick", (1.0, 2.0, 0), {}, TypeError, "Viewport pick options are keyword-only."),
        ("pick", (math.nan, 2.0), {}, ValueError, "Viewport pick position must be finite."),
        ("pick", (1.0, math.inf), {}, ValueError, "Viewport pick position must be finite."),
        ("pick", (1.0, 2.0), {"hidden_references": "x"}, TypeError,
         "Hidden references must be a sequence of placement paths."),
        ("assets", ("zero",), {}, TypeError, None),
    ],
)
def test_request_argument_errors(scene, method, args, kwargs, error, message):
    with pytest.raises(error) as raised:
        getattr(scene, method)(*args, **kwargs)
    if message:
        assert str(raised.value) == message
