"""Mutated viewport sidecars for the fuzzer: the scenes' sidecars (`.vevs`) written by
`_ViewportScene.open`, changed at random and, half of the time, sealed again (chunk hashes and
content hash recomputed) so that the mutation reaches the structural checks behind the hashes. Each
input is put where the opener looks for its sidecar, the source is opened again, and the scene is
read through every table method: it must open (from the file, or rebuilt) or fail with a clean
error. (The direct-field files beside them belong to top cells of about 10^5 shapes, too slow to
open twice per input; their reader has a random-damage test of its own.)

An input is kept as one file: the source layout's length (8 bytes, little-endian), the layout and the
sidecar, so that a kept input can be replayed anywhere: `restamp` makes the sidecar name the
replayed layout."""

import os
import struct

from veltrix import extension as ext

class HarnessFault(Exception):
    """A fault of the fuzzer's own code, not of the code under test: the input is no crasher."""


FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1

HEADER = 40
SECTIONS = 16
ENTRY = 24
CONTENT_SECTIONS = (1, 2, 3, 4, 7, 8, 16)
MANIFEST_HEADER = 176
CELL_SUMMARY = 136
DESCRIPTOR = 144


def fnv1a(data, value=FNV_OFFSET):
    for byte in data:
        value = ((value ^ byte) * FNV_PRIME) & MASK
    return value


def _u64(data, at):
    return struct.unpack_from("<Q", data, at)[0]


def _sections(data):
    """(offset, size) of sections 1..16 by id (index 0 unused)."""
    return [(0, 0)] + [(_u64(data, HEADER + i * ENTRY + 8), _u64(data, HEADER + i * ENTRY + 16))
                       for i in range(SECTIONS)]


def content_hash(data):
    """The content hash the sidecar's bytes call for."""
    sections = _sections(data)
    value = fnv1a(data[HEADER:HEADER + SECTIONS * ENTRY])
    for section in CONTENT_SECTIONS:
        offset, size = sections[section]
        value = fnv1a(data[offset:offset + size], value)
    return value


def content_hash_holds(data):
    try:
        return _u64(data, 32) == content_hash(data)
    except (struct.error, IndexError, OverflowError, MemoryError):
        return False


def _seal_chunks(data):
    """Recomputes, in place, the hash of every chunk the manifest describes that lies in the file."""
    try:
        sections = _sections(data)
        manifest, manifest_size = sections[16]
        chunks, cells, cell_layers = (_u64(data, manifest + 24 + 8 * i) for i in range(3))
        first = manifest + MANIFEST_HEADER + CELL_SUMMARY * cells + 8 * cell_layers
        for k in range(min(chunks, max(0, (manifest + manifest_size - first) // DESCRIPTOR))):
            at = first + k * DESCRIPTOR
            section, offset, size = struct.unpack_from("<I", data, at)[0], _u64(data, at + 8), _u64(data, at + 16)
            if 1 <= section <= SECTIONS and size <= 1 << 22:
                start = sections[section][0] + offset
                if start + size <= len(data):
                    struct.pack_into("<Q", data, at + 136, fnv1a(data[start:start + size]))
    except (struct.error, IndexError, OverflowError, MemoryError):
        pass


def seal_scene_file(data, chunks=True):
    """The sidecar with its chunk hashes (with `chunks`) and content hash made to match its
    bytes, as far as its layout can be followed; unchanged where it cannot."""
    data = bytearray(data)
    if chunks:
        _seal_chunks(data)
    try:
        struct.pack_into("<Q", data, 32, content_hash(data))
    except (struct.error, IndexError, OverflowError, MemoryError):
        pass
    return bytes(data)


def restamp(data, source):
    """The sidecar recorded for the layout file `source` (its canonical path, size and write
    time) instead of the one it was made from; its content hash is made again when it held before.
    Unchanged where its first section cannot be followed."""
    sealed = content_hash_holds(data)
    try:
        sections = _sections(data)
        offset, size = sections[1]
        length = _u64(data, offset)
        rest = data[offset + 8 + length + 16:offset + size]
        status = os.stat(source)
        path = os.path.realpath(source).encode()
        record = struct.pack("<Q", len(path)) + path + struct.pack("<QQ", status.st_size, status.st_mtime_ns) + rest
        if offset + 8 + length + 16 > offset + size or offset + size > len(data):
            return data
    except (struct.error, IndexError, OverflowError, OSError):
        return data
    delta = len(record) - size
    out = bytearray(data[:offset]) + record + data[offset + size:]
    # The file's length and the later sections' offsets move by `delta` in the file's own 64-bit
    # arithmetic: a damaged value near 2^64 (or below `-delta`) wraps, as damage it stays.
    struct.pack_into("<Q", out, 24, (_u64(out, 24) + delta) & MASK)
    struct.pack_into("<Q", out, HEADER + 16, len(record))
    for i in range(1, SECTIONS):
        at = HEADER + i * ENTRY + 8
        struct.pack_into("<Q", out, at, (_u64(out, at) + delta) & MASK)
    return seal_scene_file(bytes(out), chunks=False) if sealed else bytes(out)


def open_scene(source, cache_dir):
    return ext._ViewportScene.open(source, cache_dir=cache_dir)


def sidecar_path(cache_dir):
    """The sidecar in `cache_dir`, or None."""
    names = sorted(n for n in os.listdir(cache_dir) if n.endswith(".vevs"))
    return os.path.join(cache_dir, names[0]) if names else None


def viewport_seeds(layout_inputs, work):
    """(layout bytes, sidecar bytes) for each layout seed that opens as a scene."""
    seeds = []
    folder = os.path.join(work, "viewport_seeds")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for i, layout in enumerate(layout_inputs):
        source = os.path.join(folder, f"seed{i}.layout")
        cache_dir = os.path.join(folder, f"cache{i}")
        with open(source, "wb") as f:
            f.write(layout)
        try:
            open_scene(source, cache_dir)
        except RuntimeError:
            continue
        path = sidecar_path(cache_dir)
        if path is not None:
            with open(path, "rb") as f:
                seeds.append((layout, f.read()))
    return seeds


def pack_input(layout, data):
    return struct.pack("<Q", len(layout)) + layout + data


def unpack_input(kept):
    length = _u64(kept, 0)
    return kept[8:8 + length], kept[8 + length:]


def mutate_sidecar(rng, data, mutate_bytes, others):
    data = mutate_bytes(rng, data, others)
    return seal_scene_file(data) if rng.random() < 0.5 else data


def exercise_scene(scene):
    """Every table and hierarchy method of a scene; errors must be clean, and a scene that opened
    answers consistently."""
    metadata = scene.metadata()
    cells = scene.cells()
    assert metadata["cell_count"] == len(cells)
    scene.layers()
    scene.geometry()
    scene.placements()
    scene.labels()
    scene.ports()
    scene.connections()
    scene.tree()
    for index in range(min(len(cells), 4)):
        scene.cell_bboxes(index)


def replay(kept, work):
    """Opens the layout of a kept input with its sidecar in place, and reads the scene through."""
    layout, data = unpack_input(kept)
    source = os.path.join(work, "viewport_input.layout")
    cache_dir = os.path.join(work, "viewport_cache")
    os.makedirs(cache_dir, mode=0o700, exist_ok=True)
    for name in os.listdir(cache_dir):
        os.remove(os.path.join(cache_dir, name))
    with open(source, "wb") as f:
        f.write(layout)
    # A first open names and writes the sidecar for this path; the kept file then takes its place.
    open_scene(source, cache_dir)
    target = sidecar_path(cache_dir)
    if target is None:
        return
    try:
        restamped = restamp(data, source)
    except Exception as error:
        raise HarnessFault(f"restamping the kept sidecar failed: {error!r}") from error
    with open(target, "wb") as f:
        f.write(restamped)
    exercise_scene(open_scene(source, cache_dir))
