"""Layouts of the connectivity and netlist tests: waveguides, heaters on metal and hierarchies of them.

All of them use the basic technology, whose METAL layer (5, 0) is conductive and whose waveguide
core (2, 0) is not.
"""

from veltrix import Component, Port, Rectangle, Reference, Terminal

METAL = (5, 0)
CORE = (2, 0)


def waveguide(technology, name="wg"):
    """A 10-unit straight waveguide with ports P0 at (0, 0) and P1 at (10, 0), both facing inwards."""
    strip = technology.ports["Strip"]
    c = Component(name, technology)
    c.add(CORE, Rectangle((0, -0.25), (10, 0.25)))
    c.add_port(Port((0, 0), 0, strip), "P0")
    c.add_port(Port((10, 0), 180, strip), "P1")
    return c


def heater(technology, name="heater"):
    """A metal strip from x 1 to 9 with terminals A and B on its two ends."""
    c = Component(name, technology)
    c.add(METAL, Rectangle((1, 1), (9, 3)))
    c.add_terminal(Terminal(METAL, Rectangle((1, 1), (3, 3))), "A")
    c.add_terminal(Terminal(METAL, Rectangle((7, 1), (9, 3))), "B")
    return c


def arm(technology, with_ports=True):
    """A waveguide under a heater. Its own terminals H1 and H2 sit exactly on the heater's A and B;
    with `with_ports` its ports "in" and "out" sit on the waveguide's ports."""
    strip = technology.ports["Strip"]
    c = Component("arm", technology)
    c.add(Reference(waveguide(technology)), Reference(heater(technology)))
    if with_ports:
        c.add_port(Port((0, 0), 0, strip), "in")
        c.add_port(Port((10, 0), 180, strip), "out")
    c.add_terminal(Terminal(METAL, Rectangle((1, 1), (3, 3))), "H1")
    c.add_terminal(Terminal(METAL, Rectangle((7, 1), (9, 3))), "H2")
    return c


def two_level_circuit(technology):
    """Three arms at x 0, 10 and 30: the first two abut (their waveguides connect) and a metal route
    joins the heater of the first to that of the second; the second and third are joined by a
    virtual connection. The top's port "in" stands for the first arm's input and its terminal VCC
    sits on the first arm's H1; a declared net joins the third arm's H2 with VCC.

    Returns the top component and its three references."""
    strip = technology.ports["Strip"]
    unit = arm(technology)
    top = Component("top", technology)
    a1, a2, a3 = Reference(unit), Reference(unit, (10, 0)), Reference(unit, (30, 0))
    top.add(a1, a2, a3)
    top.add(METAL, Rectangle((8, 1.5), (12, 2.5)))
    top.add_port(Port((0, 0), 0, strip), "in")
    top.add_terminal(Terminal(METAL, Rectangle((1, 1), (3, 3))), "VCC")
    top.add_virtual_connection(a2, "out", a3, "in")
    top.add_virtual_net([(a3, "H2"), "VCC"])
    return top, (a1, a2, a3)


def pad_array(technology):
    """Two metal pads, each with a CPW port whose three terminals lie on the pad, placed as one
    2 x 1 reference. Returns the top component and the reference."""
    pad = Component("pad", technology)
    pad.add(METAL, Rectangle((0, -12), (20, 12)))
    pad.add_port(Port((0, 0), 0, technology.ports["CPW"]), "E0")
    top = Component("pads", technology)
    reference = Reference(pad, columns=2, spacing=(40, 0))
    top.add(reference)
    return top, reference
