"""What a load makes of layout files as other tools write them: zero reals with an exponent (which
polygons load as circles is in `test_circle_recognition.py`)."""

import struct

import pytest

import veltrix

kdb = pytest.importorskip("klayout.db")

# Loads without a technology use the default one, made on first use with a warning.
pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")


def record(kind, data_type, payload=b""):
    return struct.pack(">HBB", 4 + len(payload), kind, data_type) + payload


def text(name):
    return name + (b"\0" if len(name) % 2 else b"")


def placement_library(mag, angle):
    """TOP places A at (1, 0) µm with the given 8-byte MAG and ANGLE reals (1 nm database unit)."""
    box = (record(0x08, 0) + record(0x0D, 2, struct.pack(">h", 1)) + record(0x0E, 2, struct.pack(">h", 0))
           + record(0x10, 3, struct.pack(">10i", 0, 0, 0, 100, 100, 100, 100, 0, 0, 0)) + record(0x11, 0))
    sref = (record(0x0A, 0) + record(0x12, 6, text(b"A")) + record(0x1A, 1, struct.pack(">H", 0))
            + record(0x1B, 5, bytes.fromhex(mag)) + record(0x1C, 5, bytes.fromhex(angle))
            + record(0x10, 3, struct.pack(">2i", 1000, 0)) + record(0x11, 0))
    return (record(0, 2, struct.pack(">h", 600)) + record(1, 2, bytes(24)) + record(2, 6, text(b"LIB"))
            + record(3, 5, bytes.fromhex("3E4189374BC6A7EF3944B82FA09B5A54"))
            + record(5, 2, bytes(24)) + record(6, 6, text(b"A")) + box + record(7, 0)
            + record(5, 2, bytes(24)) + record(6, 6, text(b"TOP")) + sref + record(7, 0) + record(4, 0))


# Zero as other writers put it (exponent 64, or a sign), next to our own eight zero bytes.
@pytest.mark.parametrize("zero", ["4000000000000000", "C000000000000000", "0000000000000000"])
def test_a_zero_real_with_any_exponent_reads_as_zero(tmp_path, zero):
    target = tmp_path / "zero.gds"
    target.write_bytes(placement_library("4120000000000000", zero))
    layout = kdb.Layout()
    layout.read(str(target))
    (theirs,) = list(layout.cell("TOP").each_inst())
    for compact in (False, True):
        (reference,) = veltrix.load_layout(target, compact=compact)["TOP"].references
        assert reference.component.name == "A"
        assert reference.origin.tolist() == pytest.approx([theirs.dcplx_trans.disp.x, theirs.dcplx_trans.disp.y])
        assert (reference.rotation, reference.scaling) == (theirs.dcplx_trans.angle, theirs.dcplx_trans.mag)
        assert (reference.rotation, reference.scaling, reference.x_reflection) == (0, 2, False)


def test_a_zero_magnification_written_so_is_still_refused(tmp_path):
    target = tmp_path / "zero-mag.gds"
    target.write_bytes(placement_library("4000000000000000", "0000000000000000"))
    with pytest.raises(RuntimeError, match="magnification must be positive"):
        veltrix.load_layout(target)
