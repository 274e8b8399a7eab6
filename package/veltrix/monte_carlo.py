"""Monte Carlo and corner sweeps: random variables of parametric objects."""

from .extension import RandomVariable

__all__ = ["RandomVariable"]
