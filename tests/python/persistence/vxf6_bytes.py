"""Builds streams of the vxf versions 1 to 6 byte by byte, for the legacy reader's tests."""

import struct


class Vxf6Bytes:
    """The fields of one record, or of any stretch of a legacy stream, in the legacy encodings."""

    def __init__(self):
        self.data = bytearray()

    def byte(self, value):
        self.data.append(value & 0xFF)
        return self

    def raw_varint(self, value):
        """Base-128 groups of the value itself, least significant first."""
        while True:
            group = value & 0x7F
            value >>= 7
            self.data.append(group | (0x80 if value else 0))
            if not value:
                return self

    def unsigned(self, value):
        """An unsigned legacy integer n is stored as 2n."""
        return self.raw_varint(value << 1)

    def signed(self, value):
        """A signed legacy integer s is stored as 2|s|, plus 1 when negative."""
        return self.raw_varint(abs(value) << 1 | (1 if value < 0 else 0))

    def location(self, value):
        return self.unsigned(value)

    def fixed_location(self, value):
        """A location padded to five groups, for records written before their target's place."""
        value <<= 1
        for i in range(5):
            self.data.append((value & 0x7F) | (0x80 if i < 4 else 0))
            value >>= 7
        return self

    def text(self, value):
        raw = value.encode() if isinstance(value, str) else bytes(value)
        self.unsigned(len(raw))
        self.data += raw
        return self

    def real(self, value):
        self.data += struct.pack("<d", value)
        return self

    def pair(self, x, y):
        return self.real(x).real(y)

    def points(self, values):
        self.unsigned(len(values))
        x = y = 0
        for px, py in values:
            self.signed(px - x).signed(py - y)
            x, y = px, py
        return self

    def layer(self, layer, datatype):
        return self.unsigned(layer).unsigned(datatype)

    def base(self, version):
        """A base part without properties."""
        self.text("")
        if version >= 2:
            self.text("")
        if version == 6:
            self.unsigned(0)
        return self

    def value(self, obj):
        """A plain Python value in the tagged encoding of stored Python values: None, bool, int,
        float, complex, str, bytes, dict, tuple and list, containers holding such values."""
        if obj is None:
            return self.byte(0)
        if isinstance(obj, bool):
            return self.byte(1).byte(1 if obj else 0)
        if isinstance(obj, int):
            return self.byte(2).signed(obj)
        if isinstance(obj, float):
            return self.byte(3).real(obj)
        if isinstance(obj, complex):
            return self.byte(4).real(obj.real).real(obj.imag)
        if isinstance(obj, str):
            return self.byte(5).text(obj)
        if isinstance(obj, bytes):
            return self.byte(6).text(obj)
        if isinstance(obj, dict):
            self.byte(7).unsigned(len(obj))
            for key, item in obj.items():
                self.value(key).value(item)
            return self
        if isinstance(obj, (tuple, list)):
            self.byte(8 if isinstance(obj, tuple) else 9).unsigned(len(obj))
            for item in obj:
                self.value(item)
            return self
        raise TypeError(f"no legacy value encoding for {type(obj).__name__}")

    def append(self, other):
        self.data += other.data if isinstance(other, Vxf6Bytes) else bytes(other)
        return self

    def __bytes__(self):
        return bytes(self.data)

    def __len__(self):
        return len(self.data)


class Vxf6File:
    """A whole legacy stream: header, grid and tolerance, records, tables, the stream's base part.

    Records are appended in order; ``add`` returns each one's location.
    """

    header_size = 26

    def __init__(self, version, grid=100, tolerance=500):
        self.version = version
        self.body = Vxf6Bytes().unsigned(grid).unsigned(tolerance)
        self.components = []
        self.technologies = []
        self.stream_base = None

    def next_location(self):
        return self.header_size + len(self.body)

    def add(self, record):
        at = self.next_location()
        self.body.append(record)
        return at

    def component(self, location, name, explicit=True):
        self.components.append((location, explicit, name))

    def technology(self, location, name, version, explicit=True):
        self.technologies.append((location, explicit, name, version))

    def __bytes__(self):
        tail = Vxf6Bytes().unsigned(len(self.components))
        for location, explicit, name in self.components:
            tail.location(location).byte(1 if explicit else 0).text(name)
        tail.unsigned(len(self.technologies))
        for location, explicit, name, version in self.technologies:
            tail.location(location).byte(1 if explicit else 0).text(name).text(version)
        tail.append(self.stream_base if self.stream_base is not None else Vxf6Bytes().base(self.version))
        table_offset = self.next_location()
        total = table_offset + len(tail)
        header = b"QUORVXF\0" + struct.pack("<HQQ", self.version, total, table_offset)
        return header + bytes(self.body) + bytes(tail)
