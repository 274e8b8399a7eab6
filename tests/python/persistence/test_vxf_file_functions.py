"""The one-call vxf functions, writes that fail without touching existing files, and damaged files
that fail cleanly."""

import re

import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Expression, Properties, VxfStream, config
from vxf_layout import HEADER_SIZE, encode_varint, trailer


def test_write_vxf_arguments(tmp_path):
    with pytest.raises(TypeError, match=r"^write_vxf\(\) missing required argument 'filename' \(pos 1\)$"):
        veltrix.write_vxf()
    with pytest.raises(TypeError):
        veltrix.write_vxf(tmp_path / "x.vxf", 1, mode="w")
    with pytest.raises(TypeError):
        veltrix.write_vxf(3.5, 1)
    assert list(tmp_path.iterdir()) == []
    path = tmp_path / "empty.vxf"
    assert veltrix.write_vxf(path) is None
    assert veltrix.load_full_vxf(path) == ()


@pytest.mark.without_default_technology
def test_load_vxf_result(tmp_path):
    path = tmp_path / "values.vxf"
    veltrix.write_vxf(path, Properties(a=1), 2)
    for only_explicit in (True, False):
        result = veltrix.load_vxf(filename=path, only_explicit=only_explicit, set_config=False)
        assert result == {"components": [], "technologies": []}


def test_load_full_vxf_returns_values_and_wrappers(tmp_path):
    path = tmp_path / "mixed.vxf"
    veltrix.write_vxf(path, 1, "a", {"b": 2.5}, Expression("t", "t + 1"))
    loaded = veltrix.load_full_vxf(path, set_config=False)
    assert isinstance(loaded, tuple)
    assert loaded[:3] == (1, "a", {"b": 2.5})
    assert loaded[3] == Expression("t", "t + 1")


def version_patched(data, version):
    return data[:8] + version.to_bytes(2, "little") + data[10:]


LOADERS = [
    lambda path: veltrix.load_vxf(path),
    lambda path: veltrix.load_full_vxf(path),
    lambda path: VxfStream(path),
]


VERSION_REFUSALS = [
    (0, "This vxf file was created with a beta version of veltrix and it is not supported by this release."),
    (8, "This vxf file was created with a more recent version of veltrix and cannot be loaded in this version."),
]


# Versions 1 to 6 are read by the reader of older versions, except by load_full_vxf.
@pytest.mark.parametrize(
    "loader, version, message",
    [pytest.param(loader, version, message, id=f"{name}-{version}")
     for loader, name in zip(LOADERS, ["load_vxf", "load_full_vxf", "VxfStream"])
     for version, message in VERSION_REFUSALS]
    + [pytest.param(LOADERS[1], 6, "This vxf file does not support this function.", id="load_full_vxf-6")],
)
def test_versions_that_cannot_be_read(loader, version, message, tmp_path):
    path = tmp_path / "versioned.vxf"
    veltrix.write_vxf(path, 1)
    path.write_bytes(version_patched(path.read_bytes(), version))
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        loader(path)


# --- _content_repr ---------------------------------------------------------------------------------

def test_content_repr_keywords():
    for kwargs in ({"x": 1}, {"include_config": True, "x": 1}):
        with pytest.raises(RuntimeError, match="^Only 'include_config' accepted as keyword argument.$"):
            ext._content_repr(1, **kwargs)
    assert ext._content_repr(1, include_config=0) == ext._content_repr(1, include_config=False)
    assert ext._content_repr(1, include_config=[1]) == ext._content_repr(1)


def test_content_repr_is_a_content_stream():
    data = ext._content_repr(1, "a", include_config=False)
    assert data[:8] == b"QUORVXF\x00"
    assert int.from_bytes(data[8:10], "little") == 7
    assert int.from_bytes(data[10:18], "little") == len(data)
    assert data[18:26] == bytes(8)  # no trailer
    # One Native record (kind 5, no properties location) holding the tuple (1, "a").
    assert data[HEADER_SIZE] == 5 and len(data) > HEADER_SIZE + 1


def test_content_repr_depends_on_content_only():
    first = Properties(k=1)
    second = Properties(k=1)
    assert ext._content_repr(first, [first]) == ext._content_repr(second, [second])
    assert ext._content_repr(first) != ext._content_repr(Properties(k=2))


def test_content_repr_configuration():
    config.grid = 0.001
    without = ext._content_repr(1, include_config=False)
    with_config = ext._content_repr(1)
    assert len(with_config) > len(without)
    config.grid = 0.002
    assert ext._content_repr(1) != with_config
    assert ext._content_repr(1, include_config=False) == without


# --- failed writes -----------------------------------------------------------------------------------

def self_containing_list():
    items = []
    items.append(items)
    return items


# (value that cannot be written, exception, message)
UNWRITABLE = [
    (lambda: object(), TypeError, "^Parameter type not supported for serialization: <object object"),
    (self_containing_list, ValueError, "^Value nested too deeply to be serialized"),
    (lambda: Properties.__new__(Properties), RuntimeError, "^Object is not initialized.$"),
    (lambda: [Expression.__new__(Expression)], RuntimeError, "^Object is not initialized.$"),
]


def write_with_write_vxf(path, objects):
    veltrix.write_vxf(path, *objects)


def write_with_export(path, objects):
    ext._export(*objects, filename=path)


def write_with_stream(path, objects):
    stream = VxfStream(path, "w")
    try:
        stream.write(*objects)
    finally:
        with pytest.raises(RuntimeError, match="^File I/O error.$"):
            stream.close()


def write_with_abandoned_stream(path, objects):
    stream = VxfStream(path, "w")
    try:
        stream.write(*objects)
    finally:
        del stream


WRITERS = [write_with_write_vxf, write_with_export, write_with_stream, write_with_abandoned_stream]


@pytest.mark.parametrize("writer", WRITERS, ids=lambda w: w.__name__)
@pytest.mark.parametrize("factory, error, message", UNWRITABLE)
def test_failed_write_keeps_the_previous_file(writer, factory, error, message, tmp_path):
    path = tmp_path / "design.out"
    path.write_bytes(b"previous content")
    with pytest.raises(error, match=message):
        writer(path, [Properties(a=1), factory(), 3])
    assert path.read_bytes() == b"previous content"
    assert [p.name for p in tmp_path.iterdir()] == ["design.out"]


@pytest.mark.parametrize("writer", WRITERS, ids=lambda w: w.__name__)
def test_failed_write_creates_no_file(writer, tmp_path):
    path = tmp_path / "design.out"
    with pytest.raises(TypeError):
        writer(path, [object()])
    assert list(tmp_path.iterdir()) == []


def test_stream_stays_usable_for_the_error_report(tmp_path):
    path = tmp_path / "partial.vxf"
    stream = VxfStream(path, "w")
    with pytest.raises(TypeError):
        stream.write(1, object())
    # The stream is still open; the file is abandoned when it closes.
    assert str(stream) == "VxfStream in write mode"
    with pytest.raises(RuntimeError, match="^File I/O error.$"):
        stream.close()
    assert not path.exists()


def test_unwritable_directory(tmp_path):
    path = tmp_path / "missing" / "design.vxf"
    with pytest.raises(RuntimeError, match=f"^Unable to open '{path}'.$"):
        veltrix.write_vxf(path, 1)
    with pytest.raises(RuntimeError, match=f"^Unable to open '{path}'.$"):
        ext._export(1, filename=path)


# --- damaged files -----------------------------------------------------------------------------------

@pytest.fixture
def design(tmp_path):
    path = tmp_path / "design.vxf"
    veltrix.write_vxf(path, Properties(a=1, b="text"), Expression("u", "u^2"), {"k": [1, 2.5, "z"]}, b"raw")
    return path


def load_everything(path):
    return VxfStream(path, set_config=False).data()


@pytest.mark.parametrize("keep", [0, 5, HEADER_SIZE - 1, HEADER_SIZE, HEADER_SIZE + 3, -20, -1])
def test_truncated_files_are_refused(keep, design):
    data = design.read_bytes()
    design.write_bytes(data[:keep] if keep >= 0 else data[:len(data) + keep])
    with pytest.raises(RuntimeError):
        load_everything(design)
    with pytest.raises(RuntimeError):
        veltrix.load_full_vxf(design, set_config=False)


@pytest.mark.parametrize("kind", [0, 1, 37, 255, 200])
def test_explicit_entries_of_unsupported_kinds(kind, design):
    data = bytearray(design.read_bytes())
    data[trailer(bytes(data))["config_start"] - 1] = kind
    design.write_bytes(bytes(data))
    with pytest.raises(RuntimeError, match="^Unsupported type in vxf stream.$"):
        load_everything(design)


def test_explicit_entry_of_another_stored_kind(design):
    data = bytearray(design.read_bytes())
    # The first explicit entry is Properties (2); claim it is an Expression (4).
    layout = trailer(bytes(data))
    explicit = layout["explicit"]
    assert explicit[0] == (HEADER_SIZE, 2)
    start = layout["config_start"] - sum(len(encode_varint(location)) + 1 for location, _ in explicit)
    assert data[start:start + 2] == bytes([HEADER_SIZE, 2])
    data[start + 1] = 4
    design.write_bytes(bytes(data))
    with pytest.raises(RuntimeError, match="^Expected type 'Expression"):
        load_everything(design)


def flip_every_byte(path):
    """Each byte of the file flipped in turn: the positions at which loading raised RuntimeError.
    Any other exception escapes."""
    original = path.read_bytes()
    failing = set()
    for position in range(len(original)):
        damaged = bytearray(original)
        damaged[position] ^= 0xA5
        path.write_bytes(bytes(damaged))
        try:
            load_everything(path)
        except RuntimeError:
            failing.add(position)
    return failing


@pytest.mark.without_default_technology
def test_every_single_byte_corruption_fails_cleanly(tmp_path):
    path = tmp_path / "values.vxf"
    veltrix.write_vxf(path, Properties(a=1, b="text"), {"k": [1, 2.5, "z", Properties(c=2)]}, b"raw", (None, 3j))
    # A damaged header never passes for a valid one.
    assert set(range(HEADER_SIZE)) <= flip_every_byte(path)


def test_damaged_expression_text_fails_cleanly(design):
    original = design.read_bytes()
    formula = original.find(b"u^2")
    assert formula > 0 and original.count(b"u^2") == 1
    # The formula's length word, then each byte of the formula text.
    expected = {formula - 1: "Invalid or corrupted vxf data"}
    for offset in range(3):
        expected[formula + offset] = f"Compilation error near position {offset + 1} in expression"
    for position, message in expected.items():
        damaged = bytearray(original)
        damaged[position] ^= 0xA5
        design.write_bytes(bytes(damaged))
        with pytest.raises(RuntimeError, match=re.escape(message)):
            load_everything(design)
