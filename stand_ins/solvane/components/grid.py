"""Grid specification and local refinement: override structures, corner and layer refinement."""

from __future__ import annotations

from typing import Any

from . import fields as F
from .base import REQUIRED, DataModel, Field
from .geometry import Geometry

__all__ = [
    "MeshOverrideStructure", "CornerFinder", "GridRefinement", "LayerRefinementSpec", "GridSpec",
]

_optional_step = F.optional(F.real(above=0.0))


class MeshOverrideStructure(DataModel):
    """A region whose grid steps along x, y, z are at most `dl` (None: not constrained)."""

    _fields = (
        Field("geometry", REQUIRED, F.instance(Geometry)),
        Field("dl", REQUIRED, F.sequence(_optional_step, length=3)),
        Field("enforce", False, F.boolean),
    )


class CornerFinder(DataModel):
    """Finds the corners of structures of one kind of medium for local refinement."""

    _fields = (
        Field("medium", "metal", F.choice("metal", "dielectric")),
        Field("angle_threshold", 0.1, F.real(above=0.0)),
    )


class GridRefinement(DataModel):
    """Refinement around a feature: `num_cells` cells of at most `dl` (None: automatic)."""

    _fields = (
        Field("num_cells", 3, F.integer(minimum=1)),
        Field("dl", None, _optional_step),
    )


class LayerRefinementSpec(DataModel):
    """Refinement of the grid inside one layer along `axis`."""

    _fields = (
        Field("axis", 2, F.axis),
        Field("bounds", REQUIRED, F.interval),
        Field("bounds_snapping", "lower", F.choice("lower", "upper", "center", "bounds")),
        Field("min_steps_along_axis", None, F.optional(F.real(above=0.0))),
        Field("corner_finder", None, F.optional(F.instance(CornerFinder))),
        Field("corner_refinement", None, F.optional(F.instance(GridRefinement))),
        Field("refinement_inside_sim_only", True, F.boolean),
    )

    @classmethod
    def from_layer_bounds(cls, *, axis: int, bounds: Any, bounds_snapping: str = "lower",
                          min_steps_along_axis: float | None = None,
                          corner_finder: CornerFinder | None = None,
                          corner_refinement: GridRefinement | None = None,
                          refinement_inside_sim_only: bool | None = None) -> LayerRefinementSpec:
        """Refinement of the layer between `bounds` (lower, upper) along `axis`;
        `refinement_inside_sim_only` None takes the class default."""
        kwargs = dict(axis=axis, bounds=bounds, bounds_snapping=bounds_snapping,
                      min_steps_along_axis=min_steps_along_axis, corner_finder=corner_finder,
                      corner_refinement=corner_refinement)
        if refinement_inside_sim_only is not None:
            kwargs["refinement_inside_sim_only"] = refinement_inside_sim_only
        return cls(**kwargs)


class GridSpec(DataModel):
    """Grid of a simulation: `min_steps_per_wvl` steps per wavelength in each medium and at least
    `min_steps_per_sim_size` steps across the simulation, refined by override structures and layer
    refinements; `wavelength` None means the sources' one."""

    _fields = (
        Field("min_steps_per_wvl", 10.0, F.real(above=0.0)),
        Field("wavelength", None, F.optional(F.real(above=0.0))),
        Field("override_structures", (), F.sequence(F.instance(MeshOverrideStructure))),
        Field("layer_refinement_specs", (), F.sequence(F.instance(LayerRefinementSpec))),
        Field("min_steps_per_sim_size", 10.0, F.real(above=0.0)),
        Field("max_scale", 1.4, F.real(above=1.0)),
    )

    @classmethod
    def auto(cls, *, min_steps_per_wvl: float = 10.0, wavelength: float | None = None,
             override_structures: Any = (), layer_refinement_specs: Any = (),
             min_steps_per_sim_size: float = 10.0, max_scale: float = 1.4) -> GridSpec:
        """Automatic non-uniform grid; neighbouring cells grow by at most `max_scale`."""
        return cls(min_steps_per_wvl=min_steps_per_wvl, wavelength=wavelength,
                   override_structures=override_structures,
                   layer_refinement_specs=layer_refinement_specs,
                   min_steps_per_sim_size=min_steps_per_sim_size, max_scale=max_scale)
