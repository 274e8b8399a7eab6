"""A reader of the viewer's query packets for the tests: the frame, its six section entries and the
query result section (resident instances by geometry slot, then proxy boxes)."""

import struct
from dataclasses import dataclass, field

HEADER = struct.Struct("<4sIHHIQQ")
ENTRY = struct.Struct("<IIQQ")
QUERY_RESULT = struct.Struct("<4I2d")
SLOT = struct.Struct("<2I")
INSTANCE = struct.Struct("<6f")
PROXY = struct.Struct("<2I4f4f")
SECTION_IDS = (2, 3, 5, 7, 8, 9)
FLAG_PROXY_BOXES = 0x01
FLAG_OVERLAY_BUDGET = 0x04
FLAG_DIRECT_IMAGE = 0x08


@dataclass
class Query:
    generation: int
    flags: int
    sections: list  # payloads in the order of SECTION_IDS
    origin: tuple = (0.0, 0.0)
    represented: int = 0
    slots: list = field(default_factory=list)  # (slot, instance count)
    instances: list = field(default_factory=list)  # (linear part of 4, anchor x, anchor y), relative to the origin
    proxies: list = field(default_factory=list)  # (cell, kind, x, y, width, height, rgba)


def read_query(packet):
    """Decodes a query packet, checking every field of the frame and the sizes of section 2."""
    magic, version, kind, flags, count, generation, total = HEADER.unpack_from(packet, 0)
    assert (magic, version, kind, count) == (b"VELV", 1, 2, 6)
    assert flags & ~0x1F == 0 and total == len(packet)
    sections = []
    expected = HEADER.size + 6 * ENTRY.size
    for k in range(6):
        section, reserved, offset, size = ENTRY.unpack_from(packet, HEADER.size + k * ENTRY.size)
        assert (section, reserved, offset) == (SECTION_IDS[k], 0, expected)
        sections.append(bytes(packet[offset:offset + size]))
        expected += size
    assert expected == len(packet)
    query = Query(generation, flags, sections)
    body = sections[0]
    zero, slots, proxies, query.represented, ox, oy = QUERY_RESULT.unpack_from(body, 0)
    assert zero == 0
    query.origin = (ox, oy)
    at = QUERY_RESULT.size
    for _ in range(slots):
        query.slots.append(SLOT.unpack_from(body, at))
        at += SLOT.size
    for _ in range(sum(n for _, n in query.slots)):
        query.instances.append(INSTANCE.unpack_from(body, at))
        at += INSTANCE.size
    for _ in range(proxies):
        values = PROXY.unpack_from(body, at)
        query.proxies.append(values[:6] + (values[6:],))
        at += PROXY.size
    assert at == len(body)
    return query
