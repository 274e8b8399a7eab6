"""Monte Carlo and corner sweeps: random variables of parametric objects and the S-matrix sweep."""

from .extension import RandomVariable, s_matrix

__all__ = ["RandomVariable", "s_matrix"]
