"""Port specifications shared by the tests of the port types."""

from veltrix import PortSpec


def strip_spec(**kwargs):
    """An optical specification with two symmetric profiles on layer (1, 0) and (2, 0)."""
    return PortSpec("Strip", 2, (-1, 1.5), path_profiles=[(0.5, 0, (1, 0)), (2, 0, (2, 0))], **kwargs)


def asymmetric_spec(**kwargs):
    """An optical specification whose one profile sits off the axis."""
    return PortSpec("Side", 2, (-1, 1.5), path_profiles=[(0.5, 0.25, (1, 0))], **kwargs)


def electrical_spec(**kwargs):
    """A coplanar line with named profiles, integration paths and a constant impedance."""
    profiles = {"signal": (2, 0, (3, 0)), "gnd0": (4, -4, (3, 0)), "gnd1": (4, 4, (3, 0))}
    kwargs.setdefault("impedance", 50)
    return PortSpec("CPW", 12, (0, 1), path_profiles=profiles, voltage_path=[(2, 0.5), (1, 0.5)],
                    current_path=[(1.5, 1), (-1.5, 1), (-1.5, 0), (1.5, 0)], **kwargs)


def as_read(points):
    """Points in user units as the path attributes read them back: whole units / 100000."""
    return [[round(c * 100000) / 100000 for c in point] for point in points]
