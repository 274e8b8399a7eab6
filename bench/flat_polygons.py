"""A flat GDSII file for the layout benchmarks, written record by record: one cell of random 5- to
8-gons scattered over a millimetre square, no two alike, so that compaction finds nothing to share.

`write_random_polygons(path, count)` writes the file and returns the number of polygons in it.
"""

import math
import struct


def _record(kind, data=b""):
    return struct.pack(">HH", len(data) + 4, kind) + data


def _real8(value):
    """An 8-byte GDSII real: sign, excess-64 base-16 exponent, 56-bit mantissa."""
    if value == 0:
        return bytes(8)
    sign = 0x80 if value < 0 else 0
    value = abs(value)
    exponent = 64
    while value >= 1:
        value /= 16
        exponent += 1
    while value < 1 / 16:
        value *= 16
        exponent -= 1
    mantissa = int(round(value * (1 << 56)))
    if mantissa == 1 << 56:
        mantissa >>= 4
        exponent += 1
    return bytes([sign | exponent]) + mantissa.to_bytes(7, "big")


def write_random_polygons(path, count, seed=3):
    import numpy

    rng = numpy.random.default_rng(seed)
    stamp = struct.pack(">12h", 2026, 1, 1, 0, 0, 0, 2026, 1, 1, 0, 0, 0)
    head = bytearray()
    head += _record(0x0002, struct.pack(">h", 600)) + _record(0x0102, stamp) + _record(0x0206, b"RANDOM")
    head += _record(0x0305, _real8(1e-3) + _real8(1e-9))
    head += _record(0x0502, stamp) + _record(0x0606, b"TOP\0")
    element_head = _record(0x0800) + _record(0x0D02, struct.pack(">h", 1)) + _record(0x0E02, struct.pack(">h", 0))
    element_tail = _record(0x1100)
    with open(path, "wb") as f:
        f.write(head)
        block = 100_000
        for first in range(0, count, block):
            size = min(block, count - first)
            sides = rng.integers(5, 9, size)
            centres = rng.integers(0, 10**9, (size, 2))
            chunks = []
            for n in range(5, 9):
                chosen = numpy.nonzero(sides == n)[0]
                angles = 2 * math.pi * numpy.arange(n) / n
                ring = (300 * numpy.stack([numpy.cos(angles), numpy.sin(angles)], axis=1)).astype(numpy.int64)
                points = centres[chosen, None, :] + ring[None, :, :] + rng.integers(-50, 50, (len(chosen), n, 2))
                closed = numpy.concatenate([points, points[:, :1, :]], axis=1).astype(">i4")
                xy = struct.pack(">HH", 4 + 8 * (n + 1), 0x1003)
                chunks.append((chosen, [element_head + xy + row.tobytes() + element_tail for row in closed]))
            # Back in the order drawn, so that the sides vary from element to element.
            ordered = [b""] * size
            for chosen, records in chunks:
                for k, record in zip(chosen.tolist(), records):
                    ordered[k] = record
            f.write(b"".join(ordered))
        f.write(_record(0x0700) + _record(0x0400))
    return count
