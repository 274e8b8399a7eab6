"""Wrapper lifecycle of Rectangle, Circle and Label: objects whose __init__ never ran, repeated
__init__ calls and the one live wrapper per core object, with a vxf reading stream as the other
holder of the core objects."""

import copy
import gc

import pytest

import veltrix
from veltrix import Circle, Label, Rectangle, VxfStream

FACTORIES = {
    "rectangle": lambda: Rectangle((0, 0), (2, 1), rotation=30),
    "circle": lambda: Circle((3, 2), inner_radius=1, sector=(0, 270), min_evals=12),
    "label": lambda: Label("text", (1, 2), "SE", 45, 2, True),
}
OTHER_ARGS = {
    "rectangle": ((5, 5), (6, 7)),
    "circle": (9,),
    "label": ("other",),
}
BAD_ARGS = {
    "rectangle": ((1, 2, 3),),
    "circle": (0,),
    "label": ("x", (0, 0), "middle"),
}

CASES = pytest.mark.parametrize("kind", list(FACTORIES))

UNINITIALISED_CALLS = [
    repr, str, copy.copy, copy.deepcopy,
    lambda o: o.copy(),
    lambda o: o == o,
    lambda o: o.properties,
    lambda o: o._id,
    lambda o: o.add_gds_property(1, "a"),
    lambda o: o.translate((1, 1)),
    lambda o: o.mirror(),
    lambda o: setattr(o, "rotation", 1.0),
    lambda o: o.rotation,
]


@CASES
@pytest.mark.parametrize("call", UNINITIALISED_CALLS)
def test_object_whose_init_never_ran_raises(kind, call):
    cls = type(FACTORIES[kind]())
    blank = cls.__new__(cls)
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        call(blank)
    del blank
    gc.collect()


@pytest.mark.parametrize("kind", ["rectangle", "circle"])
def test_uninitialised_structure_methods_and_attributes(kind):
    cls = type(FACTORIES[kind]())
    blank = cls.__new__(cls)
    for call in (lambda: blank.area(), lambda: blank.bounds(), lambda: blank.to_polygon(),
                 lambda: blank._repr_svg_(), lambda: blank.x_min, lambda: blank.x_mid, lambda: blank.center,
                 lambda: setattr(blank, "x_mid", 1), lambda: setattr(blank, "center", (1, 1))):
        with pytest.raises(RuntimeError, match="Object is not initialized."):
            call()
    with pytest.raises((TypeError, RuntimeError)):
        veltrix.boolean(blank, [], "+")


@CASES
def test_uninitialised_object_cannot_be_stored(kind, tmp_path):
    cls = type(FACTORIES[kind]())
    with pytest.raises(RuntimeError, match="Object is not initialized."):
        veltrix.write_vxf(tmp_path / "blank.vxf", cls.__new__(cls))


@pytest.fixture
def stored(tmp_path):
    """A reading stream that holds the core objects it loaded, so that they outlive their wrappers."""
    saved = veltrix.config.grid, veltrix.config.tolerance

    def open_stream(obj):
        path = tmp_path / "objects.vxf"
        veltrix.write_vxf(path, obj)
        stream = VxfStream(path, set_config=False)
        streams.append(stream)
        return stream

    streams = []
    yield open_stream
    for stream in streams:
        stream.close()
    veltrix.config.grid, veltrix.config.tolerance = saved


@CASES
def test_one_wrapper_per_core_object(kind, stored):
    original = FACTORIES[kind]()
    stream = stored(original)
    (first,) = stream.data()
    assert stream.data()[0] is first and first == original and first is not original
    assert first.properties is first.properties
    identifier = first._id
    del first
    gc.collect()
    (again,) = stream.data()
    assert again == original and again._id == identifier


@CASES
def test_repeated_init_releases_the_old_core_object(kind, stored):
    original = FACTORIES[kind]()
    stream = stored(original)
    (loaded,) = stream.data()
    identifier = loaded._id
    loaded.__init__(*OTHER_ARGS[kind])
    assert loaded == type(original)(*OTHER_ARGS[kind]) and loaded._id != identifier
    # The stream still holds the replaced core object; once the Python object is gone, asking for
    # it again must give a new wrapper of that object, not the re-initialised one.
    del loaded
    gc.collect()
    (again,) = stream.data()
    assert again == original and again._id == identifier
    again.__init__(*OTHER_ARGS[kind])
    assert stream.data()[0] is not again and stream.data()[0] == original


@CASES
def test_failed_init_keeps_the_current_core_object(kind):
    obj = FACTORIES[kind]()
    before, identifier = repr(obj), obj._id
    with pytest.raises((TypeError, ValueError)):
        obj.__init__(*BAD_ARGS[kind])
    assert repr(obj) == before and obj._id == identifier
