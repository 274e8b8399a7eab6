"""Mode specifications: how many modes to solve for and how to order them."""

from __future__ import annotations

from . import fields as F
from .base import DataModel, Field

__all__ = ["ModeSortSpec", "ModeSpec"]

_mode_key = F.optional(F.choice("n_eff", "k_eff", "te_fraction", "tm_fraction", "mode_area", "TE_fraction",
                                "TM_fraction"))


class ModeSortSpec(DataModel):
    """Filtering and ordering of solved modes.

    Modes whose `filter_key` value is over (or under) `filter_reference` come first; within each
    group they are sorted by `sort_key` in `sort_order` (None keeps the effective-index order).
    """

    _fields = (
        Field("filter_key", None, _mode_key),
        Field("filter_reference", 0.5, F.finite),
        Field("filter_order", "over", F.choice("over", "under")),
        Field("sort_key", None, _mode_key),
        Field("sort_order", "ascending", F.choice("ascending", "descending")),
        Field("track_freq", "central", F.optional(F.choice("central", "lowest", "highest"))),
    )


class ModeSpec(DataModel):
    _fields = (
        Field("num_modes", 1, F.integer(minimum=1)),
        Field("target_neff", None, F.optional(F.real(above=0.0))),
        Field("sort_spec", ModeSortSpec(), F.instance(ModeSortSpec)),
        Field("bend_radius", None, F.optional(F.finite)),
        Field("bend_axis", None, F.optional(F.integer(minimum=0, maximum=1))),
        Field("num_pml", (0, 0), F.sequence(F.integer(minimum=0), length=2)),
        # Tilt of the propagation direction from the plane normal (polar, azimuth), radians.
        Field("angle_theta", 0.0, F.finite),
        Field("angle_phi", 0.0, F.finite),
        Field("group_index_step", False, F.boolean),
        # Solve on the rotated (untilted) plane and turn the result back.
        Field("angle_rotation", False, F.boolean),
        Field("precision", "single", F.choice("single", "double")),
    )

    def _check(self) -> None:
        if self.bend_radius is not None:
            if self.bend_radius == 0.0:
                raise ValueError("ModeSpec.bend_radius must not be zero.")
            if self.bend_axis is None:
                raise ValueError("ModeSpec.bend_axis is required with a bend_radius.")
