"""Design, simulation and verification of photonic integrated circuits."""

# Writes, into the environment of the interpreter that runs it, a .pth file that puts the folder
# given as its argument on the path.
_STAND_IN_LINK = ('import sys, sysconfig; open(sysconfig.get_paths()["purelib"] + "/solvane-stand-in.pth", "w")'
                 '.write(sys.argv[1] + "\\n")')

try:
    from .extension import *  # noqa: F401,F403
except ModuleNotFoundError as error:
    # The module loads the electromagnetic solver package when it starts; the README's remedy, with
    # this environment's own interpreter.
    if error.name == "solvane":
        import shlex
        import sys

        error.add_note(
            "veltrix needs the electromagnetic solver package 'solvane'. Where it is not installed, the "
            "stand-in in the veltrix repository serves: put its folder stand_ins/ on PYTHONPATH, or link it "
            "into this environment once, from the repository root:\n    " + shlex.quote(sys.executable) + " -c "
            + shlex.quote(_STAND_IN_LINK) + ' "$PWD/stand_ins"')
    raise
from .extension import __version__, config  # noqa: F401

from ._solvane_bridge import _solvane_from_bytes, _solvane_to_bytes, _solvane_to_str  # noqa: F401
from ._tables import ExtrusionTable, LayerTable, PortSpecTable, _technology_html  # noqa: F401
from ._tree import _Tree  # noqa: F401
