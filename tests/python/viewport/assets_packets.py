"""A reader of the viewer's assets packets for the tests: the frame with its four sections, the
resident assets and the overlay definitions (the atlas recipe and nonresident edge sections are
returned as bytes)."""

import struct
from dataclasses import dataclass, field

HEADER = struct.Struct("<4sIHHIQQ")
ENTRY = struct.Struct("<IIQQ")
SECTION_IDS = (1, 4, 6, 10)
SLOT = struct.Struct("<2d4f4f")
RUN = struct.Struct("<4I")
OVERLAY_HEADER = struct.Struct("<4I4I2I8x")
CELL = struct.Struct("<8I")
LABEL = struct.Struct("<4I4dI4xQ")
PORT = struct.Struct("<4I8d")
CONNECTION = struct.Struct("<5I12x4d4d")
NOT_RESIDENT = 0xFFFFFFFF


@dataclass
class Slot:
    centre: tuple
    relative_bounds: tuple  # min x, min y, max x, max y minus the centre, single precision
    half: float
    colour: tuple
    triangle_positions: list = field(default_factory=list)  # (x, y) per vertex
    triangle_colours: list = field(default_factory=list)  # (r, g, b) per vertex
    edge_positions: list = field(default_factory=list)
    edge_colours: list = field(default_factory=list)
    runs: list = field(default_factory=list)  # (layer, datatype, triangle vertices, edge vertices)


@dataclass
class Assets:
    generation: int
    sections: list  # the four payloads, in packet order
    slots: list
    cells: list  # dicts
    labels: list
    ports: list
    connections: list
    strings: list


def _floats(body, offset, count, width):
    values = struct.unpack_from(f"<{count * width}f", body, offset)
    return [tuple(values[k:k + width]) for k in range(0, len(values), width)]


def read_resident(body):
    slot_count, t, e = struct.unpack_from("<3I", body, 0)
    firsts = struct.unpack_from(f"<{4 * slot_count}I", body, 12)
    slots = []
    at = 12 + 16 * slot_count
    for _ in range(slot_count):
        values = SLOT.unpack_from(body, at)
        slots.append(Slot(values[0:2], values[2:6], values[6], values[7:10]))
        at += SLOT.size
    positions = _floats(body, at, t, 2)
    colours = _floats(body, at + 8 * t, t, 3)
    at += 20 * t
    edge_positions = _floats(body, at, e, 2)
    edge_colours = _floats(body, at + 8 * e, e, 3)
    at += 20 * e
    (run_count,) = struct.unpack_from("<I", body, at)
    run_counts = struct.unpack_from(f"<{slot_count}I", body, at + 4)
    at += 4 + 4 * slot_count
    assert sum(run_counts) == run_count
    assert len(body) == 16 + 68 * slot_count + 20 * (t + e) + 16 * run_count
    for k, slot in enumerate(slots):
        tri_first, tri_count = firsts[2 * k], firsts[2 * k + 1]
        edge_first, edge_count = firsts[2 * slot_count + 2 * k], firsts[2 * slot_count + 2 * k + 1]
        slot.triangle_positions = positions[tri_first:tri_first + tri_count]
        slot.triangle_colours = colours[tri_first:tri_first + tri_count]
        slot.edge_positions = edge_positions[edge_first:edge_first + edge_count]
        slot.edge_colours = edge_colours[edge_first:edge_first + edge_count]
        slot.runs = [RUN.unpack_from(body, at + RUN.size * r) for r in range(run_counts[k])]
        at += RUN.size * run_counts[k]
        assert sum(run[2] for run in slot.runs) == tri_count and sum(run[3] for run in slot.runs) == edge_count
    return slots


def read_overlays(body):
    counts_and_sizes = OVERLAY_HEADER.unpack_from(body, 0)
    cells, labels, ports, connections = counts_and_sizes[0:4]
    assert counts_and_sizes[4:8] == (32, 64, 80, 96)
    string_count, string_bytes = counts_and_sizes[8:10]
    at = OVERLAY_HEADER.size
    records = []
    for count, record in ((cells, CELL), (labels, LABEL), (ports, PORT), (connections, CONNECTION)):
        records.append([record.unpack_from(body, at + record.size * k) for k in range(count)])
        at += record.size * count
    entries = struct.unpack_from(f"<{2 * string_count}I", body, at)
    text = body[at + 8 * string_count:]
    assert len(text) == string_bytes
    strings = [text[entries[2 * k]:entries[2 * k] + entries[2 * k + 1]].decode() for k in range(string_count)]
    assert all(entries[2 * k + 2] == entries[2 * k] + entries[2 * k + 1] for k in range(string_count - 1))
    cell_rows = [dict(name=strings[c[0]], label_range=(c[1], c[2]), port_range=(c[3], c[4]),
                      connection_range=(c[5], c[6]), geometry_slot=-1 if c[7] == NOT_RESIDENT else c[7])
                 for c in records[0]]
    label_rows = [dict(cell=r[0], layer=r[1], text=strings[r[2]], x_reflection=bool(r[3]), origin=r[4:6],
                       rotation=r[6], scaling=r[7], anchor=r[8], tag=r[9]) for r in records[1]]
    port_rows = [dict(cell=r[0], name=strings[r[1]], kind=r[2], flags=r[3], center=r[4:7], input_vector=r[7:10],
                      width=r[10], bend_radius=r[11]) for r in records[2]]
    connection_rows = [dict(cell=r[0], definition_id=r[1], endpoint_names=(strings[r[2]], strings[r[3]]),
                            coincident=r[4], centers=(r[5:7], r[9:11]), normals=(r[7:9], r[11:13]))
                       for r in records[3]]
    return cell_rows, label_rows, port_rows, connection_rows, strings


def read_assets(packet):
    """Decodes an assets packet, checking the frame: kind 1, flags 0, sections 1, 4, 6, 10 back to back."""
    magic, version, kind, flags, count, generation, total = HEADER.unpack_from(packet, 0)
    assert (magic, version, kind, flags, count) == (b"VELV", 1, 1, 0, 4)
    assert total == len(packet)
    sections = []
    offset = HEADER.size + 4 * ENTRY.size
    for k, expected in enumerate(SECTION_IDS):
        section, reserved, start, size = ENTRY.unpack_from(packet, HEADER.size + k * ENTRY.size)
        assert (section, reserved, start) == (expected, 0, offset)
        sections.append(packet[start:start + size])
        offset += size
    assert offset == len(packet)
    slots = read_resident(sections[0])
    cells, labels, ports, connections, strings = read_overlays(sections[1])
    return Assets(generation, sections, slots, cells, labels, ports, connections, strings)
