"""The material library: material name -> dataset variant name -> medium.

Dispersion models with published coefficients:
- cSi "Measured293K": crystalline silicon at 293 K, Sellmeier fit of H. H. Li, J. Phys. Chem.
  Ref. Data 9, 561 (1980), valid from 1.2 um to 14 um.
- SiO2 "LowLoss": fused silica, Sellmeier fit of I. H. Malitson, J. Opt. Soc. Am. 55, 1205
  (1965), valid from 0.21 um to 3.71 um; taken as lossless.
- Cu "Bulk": annealed copper, conductivity 5.80e7 S/m (the International Annealed Copper
  Standard at 20 C).
"""

from __future__ import annotations

from types import MappingProxyType

from .components.medium import LossyMetalMedium, SellmeierMedium

__all__ = ["DEFAULT_MATERIAL_VARIANTS", "material_library"]

# The variant of each material that default media use.
DEFAULT_MATERIAL_VARIANTS = MappingProxyType({"cSi": "Measured293K", "SiO2": "LowLoss", "Cu": "Bulk"})

_SILICON_293K = SellmeierMedium(
    coefficients=((10.6684293, 0.301516485**2), (0.0030434748, 1.13475115**2), (1.54133408, 1104.0**2)),
    name="cSi (Measured293K)",
)

_SILICA = SellmeierMedium(
    coefficients=((0.6961663, 0.0684043**2), (0.4079426, 0.1162414**2), (0.8974794, 9.896161**2)),
    name="SiO2 (LowLoss)",
)

_COPPER = LossyMetalMedium(conductivity=58.0, name="Cu (Bulk)")  # 5.80e7 S/m in S/um

material_library = MappingProxyType({
    "cSi": MappingProxyType({"Measured293K": _SILICON_293K}),
    "SiO2": MappingProxyType({"LowLoss": _SILICA}),
    "Cu": MappingProxyType({"Bulk": _COPPER}),
})
