"""Source time dependence and the mode and Gaussian-beam sources."""

from __future__ import annotations

from typing import Any

from . import fields as F
from .base import REQUIRED, DataModel, Field
from .mode import ModeSpec

__all__ = ["GaussianPulse", "Source", "ModeSource", "GaussianBeam"]


class GaussianPulse(DataModel):
    """Gaussian-modulated carrier at `freq0` (Hz) with spectral half-width `fwidth` (Hz)."""

    _fields = (
        Field("freq0", REQUIRED, F.positive),
        Field("fwidth", REQUIRED, F.positive),
        Field("offset", 5.0, F.real(minimum=0.0)),
        Field("phase", 0.0, F.finite),
    )

    @classmethod
    def from_frequency_range(cls, *, fmin: Any, fmax: Any) -> GaussianPulse:
        """Pulse centred on the band [fmin, fmax] whose half-width spans it."""
        fmin = F.positive(fmin, "GaussianPulse.fmin")
        fmax = F.positive(fmax, "GaussianPulse.fmax")
        if fmax <= fmin:
            raise ValueError("GaussianPulse.from_frequency_range requires fmin < fmax.")
        return cls(freq0=(fmin + fmax) / 2, fwidth=(fmax - fmin) / 2)


class Source(DataModel):
    """Base class of sources: a plane at `center` with `size`, radiating along `direction`."""


_name = Field("name", None, F.optional(F.text))


class ModeSource(Source):
    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.planar_size),
        Field("source_time", REQUIRED, F.instance(GaussianPulse)),
        Field("direction", "+", F.direction),
        Field("mode_spec", ModeSpec(), F.instance(ModeSpec)),
        Field("mode_index", 0, F.integer(minimum=0)),
        Field("num_freqs", 1, F.integer(minimum=1)),
        _name,
    )

    def _check(self) -> None:
        if self.mode_index >= self.mode_spec.num_modes:
            raise ValueError("ModeSource.mode_index must be below mode_spec.num_modes.")


class GaussianBeam(Source):
    """Gaussian beam with waist radius `waist_radius` (um) at `waist_distance` from the plane;
    angles in radians."""

    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.planar_size),
        Field("source_time", REQUIRED, F.instance(GaussianPulse)),
        Field("direction", "+", F.direction),
        Field("waist_radius", 1.0, F.positive),
        Field("waist_distance", 0.0, F.finite),
        Field("angle_theta", 0.0, F.finite),
        Field("angle_phi", 0.0, F.finite),
        Field("pol_angle", 0.0, F.finite),
        Field("num_freqs", 1, F.integer(minimum=1)),
        _name,
    )
