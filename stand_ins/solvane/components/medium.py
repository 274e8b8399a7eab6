"""Media: constant, Sellmeier-dispersive, lossy metal and the perfect electric conductor.

Units: frequencies in Hz, lengths in micrometres, conductivities in S/um. The complex relative
permittivity follows the exp(-i omega t) convention, so losses have a positive imaginary part.
"""

from __future__ import annotations

import math
from . import fields as F
from .base import REQUIRED, DataModel, Field

__all__ = [
    "SPEED_OF_LIGHT", "EPSILON_0", "AbstractMedium", "ConstantMedium", "SellmeierMedium",
    "LossyMetalMedium", "PECMedium",
]

SPEED_OF_LIGHT = 299792458.0e6  # um/s
EPSILON_0 = 8.8541878128e-18  # F/um

_name = Field("name", None, F.optional(F.text))


class AbstractMedium(DataModel):
    """Base class of media: isotropic, so off-diagonal permittivity components are zero."""

    @property
    def is_pec(self) -> bool:
        return False

    def eps_model(self, frequency: float) -> complex:
        """Complex relative permittivity at `frequency` (Hz)."""
        raise NotImplementedError

    def eps_comp(self, row: int, col: int, frequency: float) -> complex:
        """Component (row, col) of the complex relative permittivity tensor at `frequency` (Hz)."""
        row = F.axis(row, "eps_comp.row")
        col = F.axis(col, "eps_comp.col")
        f = F.positive(frequency, "eps_comp.frequency")
        if row != col:
            return 0j
        return complex(self.eps_model(f))


def _conductivity_term(conductivity: float, frequency: float) -> float:
    return conductivity / (2.0 * math.pi * frequency * EPSILON_0)


class ConstantMedium(AbstractMedium):
    """Non-dispersive medium: eps = permittivity + i conductivity / (omega eps0)."""

    _fields = (
        Field("permittivity", 1.0, F.real(above=0.0)),
        Field("conductivity", 0.0, F.real(minimum=0.0)),
        _name,
    )

    def eps_model(self, frequency: float) -> complex:
        return complex(self.permittivity, _conductivity_term(self.conductivity, frequency))


_sellmeier_term = F.sequence(F.real(minimum=0.0), length=2)


class SellmeierMedium(AbstractMedium):
    """Lossless dispersive medium: eps = 1 + sum B lambda^2 / (lambda^2 - C), lambda in um,
    `coefficients` a sequence of (B, C) pairs with C in um^2."""

    _fields = (
        Field("coefficients", REQUIRED, F.sequence(_sellmeier_term, min_length=1)),
        _name,
    )

    def eps_model(self, frequency: float) -> complex:
        wavelength_sq = (SPEED_OF_LIGHT / frequency) ** 2
        eps = 1.0
        for b, c in self.coefficients:
            if wavelength_sq == c:
                raise ValueError(f"Frequency {frequency} Hz lies on a resonance of the medium.")
            eps += b * wavelength_sq / (wavelength_sq - c)
        return complex(eps, 0.0)


class LossyMetalMedium(AbstractMedium):
    """Good conductor described by its conductivity: eps = 1 + i conductivity / (omega eps0).
    `frequency_range` optionally records the band (Hz) the model is meant for."""

    _fields = (
        Field("conductivity", REQUIRED, F.real(above=0.0)),
        Field("frequency_range", None, F.optional(F.interval)),
        _name,
    )

    def _check(self) -> None:
        if self.frequency_range is not None and self.frequency_range[0] <= 0:
            raise ValueError("LossyMetalMedium.frequency_range must be positive.")

    def eps_model(self, frequency: float) -> complex:
        return complex(1.0, _conductivity_term(self.conductivity, frequency))


class PECMedium(AbstractMedium):
    """Perfect electric conductor: the limit of infinite conductivity, eps = 1 + i inf."""

    _fields = (_name,)

    @property
    def is_pec(self) -> bool:
        return True

    def eps_model(self, frequency: float) -> complex:
        return complex(1.0, math.inf)

