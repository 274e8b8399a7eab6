"""The vxf file layout, written from the format description, for tests that read or patch files:
varints, the trailer and the configuration block at the end of a file."""

import struct

HEADER_SIZE = 26


_BIAS = [0]
for _k in range(1, 9):
    _BIAS.append(_BIAS[-1] + (1 << (7 * _k)))


def encode_varint(value):
    """Unsigned prefix varint: k leading one bits in the first byte announce k more bytes."""
    if value < 128:
        return bytes([value])
    if value >= _BIAS[8]:
        return b"\xff" + value.to_bytes(8, "little")
    k = 1
    while value >= _BIAS[k + 1]:
        k += 1
    a = value - _BIAS[k]
    first = ((0xFF << (8 - k)) & 0xFF) | (a & ((1 << (7 - k)) - 1))
    return bytes([first]) + (a >> (7 - k)).to_bytes(k, "little")


def varint_size(first_byte):
    if first_byte < 0x80:
        return 1
    if first_byte == 0xFF:
        return 9
    return 1 + (8 - (~first_byte & 0xFF).bit_length())


def encode_signed(value):
    """Sign in bit 0, magnitude above it."""
    return encode_varint(value << 1 if value >= 0 else ((-value) << 1) | 1)


def read_varint(data, position):
    """(value, position after it) of the unsigned varint at a position."""
    size = varint_size(data[position])
    if size == 1:
        return data[position], position + 1
    if size == 9:
        return int.from_bytes(data[position + 1:position + 9], "little"), position + 9
    k = size - 1
    a = (data[position] & ((1 << (7 - k)) - 1)) + (int.from_bytes(data[position + 1:position + size], "little") << (7 - k))
    return a + _BIAS[k], position + size


def trailer(data):
    """The parsed trailer of a complete vxf file: properties location, type versions, object table,
    explicit list, and where the configuration block's length field starts."""
    position = int.from_bytes(data[18:26], "little")
    properties, position = read_varint(data, position)
    count = data[position]
    versions = list(data[position + 1:position + 1 + count])
    position += 1 + count
    tables = []
    for _ in range(2):
        entries, position = read_varint(data, position)
        table = []
        for _ in range(entries):
            location, position = read_varint(data, position)
            table.append((location, data[position]))
            position += 1
        tables.append(table)
    return {"properties": properties, "versions": versions, "objects": tables[0], "explicit": tables[1],
            "config_start": position}


def config_block(data):
    """(start of the block's length field, block bytes) of a complete vxf file."""
    start = trailer(data)["config_start"]
    length, position = read_varint(data, start)
    assert position + length == len(data)
    return start, data[position:]


def split_block(block):
    """The block as (grid field, tolerance field, refinement, technology, steppers, kwargs) bytes."""
    fields = []
    position = 0
    for kind in ("v", "v", "d", "v", "v", "v"):
        size = 8 if kind == "d" else varint_size(block[position])
        fields.append(block[position:position + size])
        position += size
    assert position == len(block)
    return fields


def with_config(data, grid=None, tolerance=None, refinement=None, technology=None, time_steppers=None,
                kwargs=None):
    """The file with fields of its configuration block replaced: grid and tolerance as integers in
    length units, refinement as a float, the last three as record locations."""
    start, block = config_block(data)
    fields = split_block(block)
    if grid is not None:
        fields[0] = encode_signed(grid)
    if tolerance is not None:
        fields[1] = encode_signed(tolerance)
    if refinement is not None:
        fields[2] = struct.pack("<d", refinement)
    for index, location in ((3, technology), (4, time_steppers), (5, kwargs)):
        if location is not None:
            fields[index] = encode_varint(location)
    new_block = b"".join(fields)
    result = bytearray(data[:start] + encode_varint(len(new_block)) + new_block)
    result[10:18] = len(result).to_bytes(8, "little")
    return bytes(result)
