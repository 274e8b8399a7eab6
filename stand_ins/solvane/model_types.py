"""The one table of model classes that the dict form may name, keyed by their "type" member."""

from __future__ import annotations

from .components.base import DataModel
from .components.boundary import BoundarySpec, PeriodicBoundary
from .components.geometry import (
    Box, ClipOperation, ComplexSlabBase, Cylinder, GeometryGroup, SlabPolygon,
    TransformedGeometry, TriangleMesh,
)
from .components.grid import (
    CornerFinder, GridRefinement, GridSpec, LayerRefinementSpec, MeshOverrideStructure,
)
from .components.integrals import (
    AxisAlignedCurrentIntegral, AxisAlignedVoltageIntegral, CustomCurrentIntegral2D,
    CustomVoltageIntegral2D, ImpedanceCalculator,
)
from .components.medium import ConstantMedium, LossyMetalMedium, PECMedium, SellmeierMedium
from .components.mode import ModeSortSpec, ModeSpec
from .components.monitors import GaussianOverlapMonitor, ModeMonitor
from .components.simulation import Simulation, Structure
from .components.sources import GaussianBeam, GaussianPulse, ModeSource
from .plugins.mode import ModeSolver

__all__ = ["MODEL_TYPES"]

MODEL_TYPES: dict[str, type[DataModel]] = {
    cls.__name__: cls
    for cls in (
        # geometry
        Box, Cylinder, ComplexSlabBase, SlabPolygon, TriangleMesh, GeometryGroup, ClipOperation,
        TransformedGeometry,
        # media
        ConstantMedium, SellmeierMedium, LossyMetalMedium, PECMedium,
        # grid
        MeshOverrideStructure, CornerFinder, GridRefinement, LayerRefinementSpec, GridSpec,
        # modes, sources, monitors
        ModeSortSpec, ModeSpec, GaussianPulse, ModeSource, GaussianBeam, ModeMonitor,
        GaussianOverlapMonitor,
        # boundaries, structures, simulations
        PeriodicBoundary, BoundarySpec, Structure, Simulation, ModeSolver,
        # path integrals
        AxisAlignedVoltageIntegral, AxisAlignedCurrentIntegral, CustomVoltageIntegral2D,
        CustomCurrentIntegral2D, ImpedanceCalculator,
    )
}
