"""OpenVAF's Verilog-A compiler front end (PyPI's `openvaf-py`, a test peer) over the modules the
tests write for the "openvaf" backend. Only its compile step is used: nothing is simulated.

OpenVAF compiles `absdelay` as a pass-through, so a compiled module says nothing about delays."""

import openvaf_py


def openvaf_module_names(path):
    """The names of the modules OpenVAF compiles from the file at `path`. A file that does not
    compile raises ValueError; the compiler prints its diagnostics to standard error, which pytest
    shows with the failure."""
    return [module.name for module in openvaf_py.compile_va(str(path))]
