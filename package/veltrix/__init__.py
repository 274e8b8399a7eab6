"""Design, simulation and verification of photonic integrated circuits."""

from .extension import *  # noqa: F401,F403
from .extension import __version__, config  # noqa: F401

from ._solvane_bridge import _solvane_from_bytes, _solvane_to_bytes, _solvane_to_str  # noqa: F401
from ._tables import ExtrusionTable, LayerTable, PortSpecTable, _technology_html  # noqa: F401
from ._tree import _Tree  # noqa: F401
