"""The SPICE schematic that lvs_check writes, read by two SPICE readers: KLayout's, in the LVS run of
the KLayout stand-in, must define every subcircuit an instance line names, with its pins, also for
cell names that the ".SUBCKT" line quotes; ngspice (Debian's package, a required test peer: the test
fails where it is missing) must elaborate a hierarchy down to every leaf instance."""

import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import veltrix
from veltrix import extension

pytest.importorskip("klayout.db")
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "circuit"))
from circuit_builders import two_level_circuit  # noqa: E402

# Looked up before the engine fixture empties PATH.
NGSPICE = shutil.which("ngspice")

# Compares the exported layout with the schematic the way a runset does, and keeps a copy of the
# schematic where the variable `keep` says.
RULES = r'''
import shutil
import pya
layout = pya.Layout()
layout.read(gdsfile)
lvs = pya.LayoutVsSchematic(pya.RecursiveShapeIterator(layout, layout.top_cell(), []))
lvs.extract_netlist()
reference = pya.Netlist()
reference.read(schematicfile, pya.NetlistSpiceReader())
lvs.reference = reference
lvs.compare(pya.NetlistComparer())
lvs.write(resultsfile)
shutil.copyfile(schematicfile, keep)
'''


@pytest.fixture
def rules(tmp_path):
    path = tmp_path / "rules.lvs"
    path.write_text(RULES)
    return path


def named_hierarchy(names):
    """The two-level circuit of the netlist tests (a top holding three arms, each a waveguide under
    a heater) with its cells renamed by `names`, a map from "top", "arm", "wg" and "heater"."""
    top, (first, _, _) = two_level_circuit(veltrix.basic_technology())
    arm = first.component
    wg, heater = (reference.component for reference in arm.references)
    for cell, key in ((top, "top"), (arm, "arm"), (wg, "wg"), (heater, "heater")):
        cell.name = names[key]
    return top


def pins(component):
    """A cell's pins in the schematic: its ports, then its terminals, each in name order."""
    return sorted(component.ports) + sorted(component.terminals)


def checked(top, rules, tmp_path):
    """Runs the LVS check of `top` and returns the results with the schematic it wrote."""
    kept = tmp_path / "kept.cir"
    results = extension.lvs_check(top, rules, args={"keep": kept}, show_progress=False)
    return results, kept.read_text(encoding="utf-8")


def test_klayout_reads_quoted_cell_names(engine, rules, tmp_path):
    top = named_hierarchy({"top": "TOP", "arm": "arm-1", "wg": "r$[1]", "heater": "heat(er)"})
    results, schematic = checked(top, rules, tmp_path)
    assert '.SUBCKT "arm-1" ' in schematic and '.SUBCKT "heat(er)" ' in schematic

    circuits = results.schematic_circuits
    arm = top.references[0].component
    cells = [top, arm, *(reference.component for reference in arm.references)]
    # KLayout's SPICE names are upper case. Every cell is one circuit with one pin per port and
    # terminal, and no instance line names a circuit of its own (one the file does not define).
    assert set(circuits) == {cell.name.upper() for cell in cells}
    for cell in cells:
        assert len(circuits[cell.name.upper()]["pins"]) == len(pins(cell))
        named = sorted(s["circuit"] for s in circuits[cell.name.upper()]["subcircuits"])
        assert named == sorted(reference.component.name.upper() for reference in cell.references)


def with_leaf_bodies(schematic):
    """The schematic with a resistor from every pin of each leaf subcircuit (a block without lines)
    to ground, so that each leaf instance leaves elements named after its path in the elaborated
    circuit."""
    lines = schematic.splitlines()
    out = []
    for line, following in zip(lines, lines[1:] + [""]):
        out.append(line)
        if line.startswith(".SUBCKT ") and following == ".ENDS":
            out += [f"Rleaf{i} {pin} 0 1k" for i, pin in enumerate(line.split()[2:])]
    return "\n".join(out) + "\n"


def test_ngspice_elaborates_every_leaf(engine, rules, tmp_path):
    assert NGSPICE is not None, "ngspice (Debian package ngspice) is not installed"
    top = named_hierarchy({"top": "top", "arm": "arm.1", "wg": "r$[1]", "heater": "heater"})
    _, schematic = checked(top, rules, tmp_path)
    (tmp_path / "schematic.cir").write_text(with_leaf_bodies(schematic))
    nodes = " ".join(f"t{i}" for i in range(len(pins(top))))
    deck = tmp_path / "deck.cir"
    deck.write_text(f"schematic of {top.name}\n.include schematic.cir\nXtop {nodes} {top.name}\n.op\n"
                    ".control\nlisting e\n.endc\n.end\n")

    run = subprocess.run([NGSPICE, "-b", deck.name], cwd=tmp_path, capture_output=True, text=True,
                         timeout=120)
    output = run.stdout + run.stderr
    assert run.returncode == 0 and "error" not in output.lower(), output
    # The expanded listing names each element after the instance path it came from, in lower case.
    elements = re.findall(r"^\s*\d+ : (r\.\S+)", run.stdout, re.M)
    leaves = {name[len("r."):name.rindex(".")] for name in elements}
    arm = top.references[0].component
    assert leaves == {f"xtop.x{i}.x{j}" for i in range(len(top.references)) for j in range(len(arm.references))}
