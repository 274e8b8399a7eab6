"""Builders of small component hierarchies for the viewport scene tests."""

from veltrix import Component, GaussianPort, Label, Port, Rectangle, Reference
from veltrix.extension import _ViewportScene


def fan(technology, child, count, name="top"):
    """A component that places `child` `count` times along x."""
    component = Component(name, technology)
    component.add(*(Reference(child, (3 * k, 0)) for k in range(count)))
    return component


def scene_of(component, technology=None):
    return _ViewportScene.from_component(component, technology)


def board(technology, leaf, overlays=True):
    """The design of the packet and table tests. top: a rectangle on (3, 0), a 2 x 3 array of `leaf`
    at (10, 0) with steps (5, 4) and a leaf turned by 90 degrees at (0, 20); `leaf` (its 2 x 1
    rectangle on (1, 0)) gains a label "leaf" on (2, 0). With `overlays`, what a layout file does not
    keep: leaf's planar port "in" facing 180 degrees and Gaussian port "g", and three virtual
    connections of top, of which the second names a port leaf lacks."""
    leaf.add((2, 0), Label("leaf", (1, 0.5), "S"))
    top = Component("top", technology)
    grid = Reference(leaf, (10, 0), columns=2, rows=3, spacing=(5, 4))
    turned = Reference(leaf, (0, 20), rotation=90)
    top.add(grid, turned)
    top.add((3, 0), Rectangle((-1, -1), (0, 0)))
    if overlays:
        leaf.add_port(Port((0, 0.5), 180, technology.ports["Strip"]), "in")
        leaf.add_port(GaussianPort((0, 0, 5), (0, 0, 1), 2.5), "g")
        top.add_virtual_connection(grid, "in", turned, "in", 1, 0)
        top.add_virtual_connection(grid, "missing", turned, "in", 1, 0)
        top.add_virtual_connection(turned, "in", grid, "in", 0, 5)
    return top


def damage_bulk_chunk(sidecar, section):
    """Flips one bit in the first byte of a sidecar's bulk section (by its entry in the section
    table, 24 bytes each from byte 40: kind, offset, size), which the open does not check."""
    data = bytearray(open(sidecar, "rb").read())
    entry = 40 + (section - 1) * 24
    offset = int.from_bytes(data[entry + 8:entry + 16], "little")
    assert int.from_bytes(data[entry + 16:entry + 24], "little") > 0
    data[offset] ^= 0x01
    with open(sidecar, "wb") as f:
        f.write(data)
