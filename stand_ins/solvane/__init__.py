"""Stand-in of the electromagnetic solver package `solvane`, for tests and demos.

It holds the solver's data objects (geometries, media, grids, sources, monitors, simulations) as
immutable keyword-built models with value equality and a data-only dict form; it solves nothing.
Units: micrometres, seconds, hertz, radians, S/um.

Every name that the veltrix extension takes from this package is listed in INTERFACE below, role
by role; the extension's start-up table follows the same roles.
"""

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
from .components.medium import (
    AbstractMedium, ConstantMedium, LossyMetalMedium, PECMedium, SellmeierMedium,
)
from .components.mode import ModeSortSpec, ModeSpec
from .components.monitors import GaussianOverlapMonitor, ModeMonitor
from .components.simulation import Simulation, Structure
from .components.sources import GaussianBeam, GaussianPulse, ModeSource
from .materials import DEFAULT_MATERIAL_VARIANTS, material_library
from . import config, plugins  # noqa: F401  (solvane.config.logging, solvane.plugins.mode)
from .plugins import mode  # noqa: F401

__version__ = "0.1.0+standin"

# The medium made without arguments (permittivity 1), used wherever no medium is given.
DEFAULT_MEDIUM = ConstantMedium()

# The perfect electric conductor.
PEC = PECMedium()

# role -> name, relative to this package. The three default (material, variant) pairs are in
# DEFAULT_MATERIAL_VARIANTS.
INTERFACE = {
    "mode solver class": "plugins.mode.ModeSolver",
    "logging settings (attribute level)": "config.logging",
    "base-model class": "components.base.DataModel",
    "complex slab-polygon base class": "components.geometry.ComplexSlabBase",
    "box geometry": "Box",
    "cylinder geometry": "Cylinder",
    "slab-polygon geometry": "SlabPolygon",
    "triangle-mesh geometry (classmethod from_triangles)": "TriangleMesh",
    "geometry group": "GeometryGroup",
    "clip operation": "ClipOperation",
    "transformed geometry": "TransformedGeometry",
    "mesh-override structure": "MeshOverrideStructure",
    "grid specification (classmethod auto)": "GridSpec",
    "layer refinement (classmethod from_layer_bounds)": "LayerRefinementSpec",
    "corner finder": "CornerFinder",
    "grid refinement": "GridRefinement",
    "mode specification": "ModeSpec",
    "mode sort specification": "ModeSortSpec",
    "structure": "Structure",
    "simulation": "Simulation",
    "mode monitor": "ModeMonitor",
    "Gaussian-overlap monitor": "GaussianOverlapMonitor",
    "mode source": "ModeSource",
    "Gaussian beam": "GaussianBeam",
    "Gaussian pulse (classmethod from_frequency_range)": "GaussianPulse",
    "constant medium": "ConstantMedium",
    "default constant medium": "DEFAULT_MEDIUM",
    "lossy-metal medium": "LossyMetalMedium",
    "material library": "material_library",
    "perfect electric conductor": "PEC",
    "boundary specification (classmethod all_sides)": "BoundarySpec",
    "periodic boundary": "PeriodicBoundary",
    "axis-aligned voltage integral": "AxisAlignedVoltageIntegral",
    "axis-aligned current integral": "AxisAlignedCurrentIntegral",
    "custom 2D voltage integral": "CustomVoltageIntegral2D",
    "custom 2D current integral": "CustomCurrentIntegral2D",
    "impedance calculator": "ImpedanceCalculator",
}

__all__ = sorted({name for name in INTERFACE.values() if "." not in name} | {
    "DataModel", "AbstractMedium", "PECMedium", "SellmeierMedium", "DEFAULT_MATERIAL_VARIANTS",
    "INTERFACE",
})
