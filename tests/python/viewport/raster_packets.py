"""A reader of the viewer's raster packets for the tests: the frame, its one section entry and the
raster section (an 80-byte descriptor, then RGBA pixels by grid row)."""

import struct
from dataclasses import dataclass

HEADER = struct.Struct("<4sIHHIQQ")
ENTRY = struct.Struct("<IIQQ")
DESCRIPTOR = struct.Struct("<4d3I3I4IQ")
STATUS_IMAGE = 1
STATUS_EMPTY = 3
MODES = {"outline": 0, "filled": 1, "hatched": 2}


@dataclass
class Raster:
    generation: int
    grid_box: tuple  # world (min x, min y, max x, max y) of the grid: the content plus one pixel around it
    width: int  # grid pixels, content + 2
    height: int
    content_width: int
    content_height: int
    display_mode: int
    status: int
    work_units: int
    pixels: bytes  # empty unless the status is 1

    def rgba(self, column, row):
        start = (row * self.width + column) * 4
        return tuple(self.pixels[start:start + 4])

    def alpha(self, column, row):
        return self.pixels[(row * self.width + column) * 4 + 3]

    def covered(self):
        """The grid pixels that show anything, as (column, row) pairs."""
        return {(c, r) for r in range(self.height) for c in range(self.width) if self.alpha(c, r)}


def read_raster(packet):
    """Decodes a raster packet, checking every field of the frame and the descriptor's fixed ones."""
    magic, version, kind, flags, count, generation, total = HEADER.unpack_from(packet, 0)
    assert (magic, version, kind, flags, count) == (b"VELV", 1, 3, 0, 1)
    assert total == len(packet)
    section, reserved, offset, size = ENTRY.unpack_from(packet, HEADER.size)
    assert (section, reserved, offset, size) == (11, 0, 56, len(packet) - 56)
    body = packet[offset:]
    fields = DESCRIPTOR.unpack_from(body, 0)
    box, (width, height, stride), ones = fields[0:4], fields[4:7], fields[7:10]
    content_width, content_height, mode, status, work = fields[10:15]
    assert (content_width + 2, content_height + 2, width * 4) == (width, height, stride)
    assert ones == (1, 1, 1)
    pixels = body[DESCRIPTOR.size:]
    assert len(pixels) == (width * height * 4 if status == STATUS_IMAGE else 0)
    return Raster(generation, box, width, height, content_width, content_height, mode, status, work, pixels)


def raster_of(scene, window, size, generation=0, dpr=1.0, mode="filled", max_depth=0, hidden_layers=None,
              **filters):
    """The packet of a whole viewport of `size` = (columns, rows) pixels showing the world `window`."""
    columns, rows = size
    return scene.raster(*window, generation=generation, content_width=columns, content_height=rows,
                        viewport_width=columns, viewport_height=rows, viewport_pixel_x=0, viewport_pixel_y=0,
                        effective_dpr=dpr, display_mode=mode, max_depth=max_depth, hidden_layers=hidden_layers,
                        **filters)
