"""A repetition-heavy OASIS file for the layout benchmarks, written byte by byte: millions of
rectangles, polygons of 5 to 8 vertices and texts from well under a megabyte, every element record
under one of the repetition types 1 to 11 or the reuse of the last one (type 0), and placements of a
small cell under the same repetitions.

`write_repetition_file(path)` writes the file and returns the number of shapes (rectangles, polygons
and texts once their repetitions are expanded) and of placed instances in it. KLayout reads such a
file keeping each repetition as one shape array; a load that expands them makes every shape an object.
"""

import random
import struct

MAGIC = b"%SEMI-OASIS\r\n"

# Elements per repetition of each type: the lattices are large, the explicit lists (one space or
# displacement per element in the file) smaller.
LATTICE_2D = (50, 50)
LATTICE_1D = 1000
EXPLICIT = 100
# Texts take a tenth of those counts; every eighth record is a text.
TEXT_EVERY = 8
TEXT_SHARE = 10
RECORDS = 5400


def uint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def sint(value):
    return uint((-value << 1) | 1 if value < 0 else value << 1)


def string(text):
    data = text.encode()
    return uint(len(data)) + data


def g_delta(dx, dy):
    """Form 2 of a general delta (any direction)."""
    return uint((abs(dx) << 2) | ((dx < 0) << 1) | 1) + sint(dy)


class Repetitions:
    """Repetition bytes and expanded counts for each type, from a seeded generator."""

    def __init__(self, rng):
        self.rng = rng

    def make(self, kind, share=1):
        """(bytes, element count) for repetition type `kind` (1 to 11), its counts divided by `share`."""
        rng = self.rng
        if kind in (1, 8):
            n, m = (max(2, LATTICE_2D[0] // share), max(2, LATTICE_2D[1] // share))
            if kind == 1:
                return uint(1) + uint(n - 2) + uint(m - 2) + uint(300) + uint(260), n * m
            return uint(8) + uint(n - 2) + uint(m - 2) + g_delta(300, 20) + g_delta(-15, 270), n * m
        if kind in (2, 3, 9):
            n = max(2, LATTICE_1D // share)
            body = g_delta(310, 7) if kind == 9 else uint(290)
            return uint(kind) + uint(n - 2) + body, n
        n = max(2, EXPLICIT // share)
        data = uint(kind) + uint(n - 2)
        if kind in (5, 7, 11):
            data += uint(5)
        for _ in range(n - 1):
            if kind in (4, 5, 6, 7):
                data += uint(rng.randrange(40, 100) if kind in (5, 7) else rng.randrange(200, 600))
            else:
                data += g_delta(rng.randrange(40, 120), rng.randrange(-30, 30))
        return data, n


def polygon_points(rng, count):
    """A simple polygon of `count` vertices (5 to 8) as deltas from its first vertex: a star-free ring
    of points at increasing angles about a centre."""
    import math

    points = []
    for k in range(count):
        angle = 2 * math.pi * (k + rng.random() * 0.5) / count
        radius = rng.randrange(40, 80)
        points.append((int(radius * math.cos(angle)), int(radius * math.sin(angle))))
    first = points[0]
    relative = [(x - first[0], y - first[1]) for x, y in points]
    # Point-list type 4: every vertex after the first as a delta from the one before.
    data = uint(4) + uint(count - 1)
    for (ax, ay), (bx, by) in zip(relative, relative[1:]):
        data += g_delta(bx - ax, by - ay)
    return data


def write_repetition_file(path, seed=7):
    rng = random.Random(seed)
    reps = Repetitions(rng)
    kinds = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0]
    out = bytearray(MAGIC)
    # START: version, unit 1000 grid steps a micrometre, table offsets in END.
    out += uint(1) + string("1.0") + uint(0) + uint(1000) + uint(1)
    out += uint(3) + string("TOP") + uint(3) + string("UNIT")
    shapes = 0
    instances = 0

    # UNIT (reference number 1): a box, a polygon and a text, placed many times from TOP.
    out += uint(13) + uint(1)
    out += uint(20) + bytes([0x7B]) + uint(2) + uint(0) + uint(100) + uint(50) + sint(0) + sint(0)
    out += uint(21) + bytes([0x3B]) + uint(2) + uint(0) + polygon_points(rng, 6) + sint(200) + sint(0)
    out += uint(19) + bytes([0x5B]) + string("U") + uint(3) + uint(0) + sint(0) + sint(100)
    unit_shapes = 3

    # TOP (reference number 0).
    out += uint(13) + uint(0)
    last = 0
    for record in range(RECORDS):
        kind = kinds[record % len(kinds)]
        x = (record % 64) * 30_000
        y = (record // 64) * 30_000
        is_text = record % TEXT_EVERY == 3
        share = TEXT_SHARE if is_text else 1
        if kind == 0:
            rep, count = uint(0), last
        else:
            rep, count = reps.make(kind, share)
            last = count
        if is_text and kind == 0:
            # A text reuses only a text-sized repetition: the one before was a text's.
            rep, count = reps.make(10, share)
            last = count
        if is_text:
            # TEXT: C, X, Y, R, T, L; the string reused from the modal text every other time.
            if record % 16 == 3:
                out += uint(19) + bytes([0x5F]) + string(f"NET{record % 97}") + uint(3) + uint(0)
            else:
                out += uint(19) + bytes([0x1C])
            out += sint(x) + sint(y) + rep
        elif record % 3 == 0:
            # RECTANGLE: S or H, W, X, Y, R, D, L; one in five a square.
            size = 60 + record % 90
            if record % 5 == 0:
                out += uint(20) + bytes([0xDF]) + uint(1) + uint(0) + uint(size)
            else:
                out += uint(20) + bytes([0x7F]) + uint(1) + uint(0) + uint(size) + uint(size // 2 + 11)
            out += sint(x) + sint(y) + rep
        else:
            # POLYGON of 5 to 8 vertices: P, X, Y, R, D, L.
            vertices = 5 + record % 4
            out += uint(21) + bytes([0x3F]) + uint(2) + uint(0) + polygon_points(rng, vertices) + sint(x) + sint(y) + rep
        shapes += count

    # Placements of UNIT: every repetition type, some rotated or flipped.
    for k, kind in enumerate(kinds):
        if kind == 0:
            rep, count = uint(0), last
        else:
            rep, count = reps.make(kind)
            last = count
        info = 0xF8 | (((k % 4) << 1) if k % 3 else 0) | (k % 5 == 0)
        out += uint(17) + bytes([info]) + uint(1) + sint(2_000_000 + 40_000 * k) + sint(-500_000) + rep
        instances += count

    # END: table offsets (none strict), padding to 256 bytes, no validation.
    end = uint(2) + b"".join(uint(0) + uint(0) for _ in range(6))
    tail = uint(0)
    padding = 256 - len(end) - len(tail)
    pad_length = uint(padding)
    body = padding - len(pad_length)
    # The padding string's length prefix and its bytes together fill the gap.
    while len(uint(body)) + body != padding:
        body -= 1
    out += end + uint(body) + bytes(body) + tail
    with open(path, "wb") as f:
        f.write(out)
    return shapes, instances, unit_shapes
