"""Path integrals of voltage and current, and the impedance calculator built on them."""

from __future__ import annotations

from . import fields as F
from .base import REQUIRED, DataModel, Field

__all__ = [
    "VoltageIntegral", "CurrentIntegral", "AxisAlignedVoltageIntegral",
    "AxisAlignedCurrentIntegral", "CustomVoltageIntegral2D", "CustomCurrentIntegral2D",
    "ImpedanceCalculator",
]


class VoltageIntegral(DataModel):
    """Base class of voltage integrals: the line integral of E along a path."""


class CurrentIntegral(DataModel):
    """Base class of current integrals: the loop integral of H around a contour."""


_sign = Field("sign", "+", F.direction)


class AxisAlignedVoltageIntegral(VoltageIntegral):
    """Voltage along a straight path: the box `size` has exactly one non-zero component."""

    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.size3),
        _sign,
        Field("extrapolate_to_endpoints", False, F.boolean),
        Field("snap_path_to_grid", False, F.boolean),
    )

    def _check(self) -> None:
        if sum(1 for s in self.size if s != 0.0) != 1:
            raise ValueError("AxisAlignedVoltageIntegral.size must have exactly one non-zero component.")


class AxisAlignedCurrentIntegral(CurrentIntegral):
    """Current around the rectangle `size`, which has exactly one zero component."""

    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.planar_size),
        _sign,
        Field("extrapolate_to_endpoints", False, F.boolean),
        Field("snap_contour_to_grid", False, F.boolean),
    )


class CustomVoltageIntegral2D(VoltageIntegral):
    """Voltage along a polyline in the plane normal to `axis` at `position`."""

    _fields = (
        Field("axis", 2, F.axis),
        Field("position", 0.0, F.finite),
        Field("vertices", REQUIRED, F.sequence(F.point2, min_length=2)),
    )


class CustomCurrentIntegral2D(CurrentIntegral):
    """Current around a closed polygon in the plane normal to `axis` at `position`."""

    _fields = (
        Field("axis", 2, F.axis),
        Field("position", 0.0, F.finite),
        Field("vertices", REQUIRED, F.sequence(F.point2, min_length=3)),
    )


class ImpedanceCalculator(DataModel):
    """Characteristic impedance from a voltage integral, a current integral or both."""

    _fields = (
        Field("voltage_integral", None, F.optional(F.instance(VoltageIntegral))),
        Field("current_integral", None, F.optional(F.instance(CurrentIntegral))),
    )

    def _check(self) -> None:
        if self.voltage_integral is None and self.current_integral is None:
            raise ValueError("ImpedanceCalculator needs a voltage integral, a current integral or both.")
