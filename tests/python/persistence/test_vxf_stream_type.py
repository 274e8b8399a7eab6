"""The VxfStream type: modes, text forms, writing and reading back, attributes, and the state after
closing."""

import pathlib

import pytest
import solvane

import veltrix
from veltrix import Properties, VxfStream
from vxf_layout import trailer

CLOSED = "^VxfStream instance already closed.$"


@pytest.fixture
def saved(tmp_path):
    path = tmp_path / "saved.vxf"
    veltrix.write_vxf(path, Properties(a=1), "two", [3])
    return path


def test_signatures():
    assert VxfStream.__text_signature__ == "(filename, mode='r', set_config=True)"
    assert VxfStream.write.__text_signature__ == "(self, *args)"
    assert VxfStream.contents.__text_signature__ == "(self, only_explicit=True)"
    assert VxfStream.load_technology.__text_signature__ == "(self, name=None, version=None, only_explicit=True)"


def test_type_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Derived", (VxfStream,), {})


@pytest.mark.parametrize("mode", ["rw", "", "R", "a"])
def test_invalid_mode_leaves_the_object_closed(mode, tmp_path):
    stream = VxfStream.__new__(VxfStream)
    with pytest.raises(ValueError, match="^Argument 'mode' must be one of 'r' or 'w'.$"):
        stream.__init__(tmp_path / "x.vxf", mode)
    assert str(stream) == "VxfStream closed"
    assert repr(stream) == "VxfStream(...)"
    assert list(tmp_path.iterdir()) == []


def test_text_forms(saved, tmp_path):
    reader = VxfStream(saved)
    writer = VxfStream(tmp_path / "new.vxf", "w")
    assert (str(reader), repr(reader)) == ("VxfStream in read mode", "VxfStream(..., 'r')")
    assert (str(writer), repr(writer)) == ("VxfStream in write mode", "VxfStream(..., 'w')")
    for stream in (reader, writer):
        stream.close()
        assert (str(stream), repr(stream)) == ("VxfStream closed", "VxfStream(...)")


@pytest.mark.parametrize("as_path", [str, pathlib.Path, lambda p: str(p).encode()], ids=["str", "Path", "bytes"])
def test_file_names(as_path, saved):
    stream = VxfStream(filename=as_path(saved), mode="r", set_config=False)
    assert len(stream.data()) == 3


def test_missing_file(tmp_path):
    path = tmp_path / "missing.vxf"
    with pytest.raises(RuntimeError, match=f"^Unable to open '{path}'.$"):
        VxfStream(path)


def test_write_returns_the_stream_for_chaining(tmp_path):
    path = tmp_path / "chained.vxf"
    stream = VxfStream(path, "w")
    assert stream.write(1, 2) is stream
    assert stream.write(3).write() is stream
    assert stream.config is None
    stream.close()
    assert veltrix.load_full_vxf(path) == (1, 2, 3)


def test_file_is_complete_only_when_closed(tmp_path):
    path = tmp_path / "pending.vxf"
    path.write_bytes(b"previous")
    stream = VxfStream(path, "w").write("new")
    assert path.read_bytes() == b"previous"
    del stream
    assert veltrix.load_full_vxf(path) == ("new",)


def test_reinitialising_finishes_the_old_file(tmp_path):
    first, second = tmp_path / "first.vxf", tmp_path / "second.vxf"
    stream = VxfStream(first, "w").write("a")
    stream.__init__(second, "w")
    stream.write("b").close()
    assert veltrix.load_full_vxf(first) == ("a",)
    assert veltrix.load_full_vxf(second) == ("b",)


def test_close_twice_is_harmless(saved):
    stream = VxfStream(saved)
    assert stream.close() is None
    assert stream.close() is None


@pytest.mark.parametrize(
    "operation",
    [
        lambda s: s.write(1),
        lambda s: s.data(),
        lambda s: s.contents(),
        lambda s: s.load_component(),
        lambda s: s.load_technology(name="t"),
        lambda s: s.properties,
        lambda s: s._id,
        lambda s: setattr(s, "properties", Properties()),
        lambda s: setattr(s, "_id", "00000000-0000-0000-0000-000000000000"),
    ],
)
def test_operations_after_closing(operation, saved):
    stream = VxfStream(saved)
    stream.close()
    with pytest.raises(RuntimeError, match=CLOSED):
        operation(stream)
    assert stream.config is None


def test_mode_checks(saved, tmp_path):
    reader = VxfStream(saved)
    with pytest.raises(RuntimeError, match="^VxfStream must be opened in write mode.$"):
        reader.write(1)
    writer = VxfStream(tmp_path / "w.vxf", "w")
    with pytest.raises(RuntimeError, match="^VxfStream not opened in read mode. Contents unavailable.$"):
        writer.contents()
    with pytest.raises(RuntimeError, match="^VxfStream not opened in read mode. Data unavailable.$"):
        writer.data()


def test_data_lists_the_explicit_objects_in_order(saved):
    stream = VxfStream(saved)
    data = stream.data()
    assert data == [Properties(a=1), "two", [3]]
    # The same records read again are the same objects while the stream is open.
    again = stream.data()
    assert again[0] is data[0]


@pytest.mark.without_default_technology
def test_contents_and_loaders_without_components_or_technologies(saved):
    stream = VxfStream(saved)
    for only_explicit in (True, False):
        assert stream.contents(only_explicit) == {"components": set(), "technologies": set()}
        assert stream.load_component(only_explicit=only_explicit) == []
        assert stream.load_technology(only_explicit=only_explicit) == []
    assert stream.load_component("name") == []
    assert stream.load_component(None) == []
    assert stream.load_technology("name", "1.0") == []
    assert stream.load_technology(version="1.0") == []


def test_stream_properties_are_stored(tmp_path):
    path = tmp_path / "properties.vxf"
    stream = VxfStream(path, "w")
    assert stream.properties == Properties()
    given = Properties(author="me", count=3)
    stream.properties = given
    assert stream.properties is not given and stream.properties == given
    stream.properties.extra = 1.5
    stream.close()
    assert VxfStream(path).properties == Properties(author="me", count=3, extra=1.5)


def test_properties_must_be_properties(tmp_path):
    stream = VxfStream(tmp_path / "p.vxf", "w")
    with pytest.raises(TypeError, match="^Value must be an instance of 'Properties'.$"):
        stream.properties = {"a": 1}


def test_identifier(tmp_path):
    stream = VxfStream(tmp_path / "id.vxf", "w")
    drawn = stream._id
    assert len(drawn) == 36 and drawn == drawn.lower() and stream._id == drawn
    stream._id = "{0123456789ABCDEF0123456789ABCDEF}"
    assert stream._id == "01234567-89ab-cdef-0123-456789abcdef"
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        stream._id = "0123-4567"


def test_loaders_refuse_a_record_listed_as_another_kind(saved):
    # Relabel the last explicit entry as a component: every loader reads it as one and refuses it,
    # none reports an empty file.
    data = bytearray(saved.read_bytes())
    layout = trailer(bytes(data))
    position = layout["config_start"] - 1  # the kind byte of the last explicit entry
    assert data[position] == layout["explicit"][-1][1]
    data[position] = 26
    saved.write_bytes(bytes(data))
    message = r"^Expected type 'Component <= 1' , found 'Native == 0'\.$"
    loaders = [
        lambda: VxfStream(saved).contents(),
        lambda: VxfStream(saved).load_component(),
        lambda: VxfStream(saved).data(),
        lambda: veltrix.load_vxf(saved),
    ]
    for load in loaders:
        with pytest.raises(RuntimeError, match=message):
            load()
    # Only the component kind is listed wrongly; technologies are still none.
    assert VxfStream(saved).load_technology() == []


@pytest.mark.parametrize("action", ["close", "reopen"])
def test_stream_closed_by_the_object_it_is_writing(action, tmp_path):
    # Writing a solver object runs its Python code, which here closes or reopens the stream that is
    # writing it: the write fails, and the first file is finished with what was written before.
    path, other = tmp_path / "first.vxf", tmp_path / "second.vxf"
    stream = VxfStream(path, "w")

    class Meddling(solvane.ConstantMedium):
        def to_dict(self):
            stream.close() if action == "close" else stream.__init__(other, "w")
            return super().to_dict()

    stream.write("before")
    with pytest.raises(RuntimeError, match="^Unable to write 'Medium' into the vxf stream.$"):
        stream.write(Meddling(permittivity=2.0))
    assert veltrix.load_full_vxf(path) == ("before",)
    if action == "close":
        assert str(stream) == "VxfStream closed"
    else:
        # The new stream is untouched by the failure.
        stream.write("after").close()
        assert veltrix.load_full_vxf(other) == ("after",)
