"""lvs_check and load_lvs_results from Python through the KLayout stand-in: the rule script extracts
the exported layout with KLayout's own LayoutVsSchematic, compares it with the SPICE schematic the
extension wrote and saves a real LVS database; the results must carry both netlists, the verdict the
script got, and the placements of the schematic's instances."""

import json
import os
import re
import sys
from pathlib import Path

import pytest

import veltrix
from veltrix import Component, Reference, extension

pytest.importorskip("klayout.db")
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "circuit"))
from circuit_builders import waveguide  # noqa: E402

RULES = r'''
import json
import pya
layout = pya.Layout()
layout.read(gdsfile)
top = layout.top_cell()
lvs = pya.LayoutVsSchematic(pya.RecursiveShapeIterator(layout, top, []))
core = lvs.make_polygon_layer(layout.layer(2, 0), "core")
lvs.connect(core)
lvs.extract_netlist()
reference = pya.Netlist()
reference.read(schematicfile, pya.NetlistSpiceReader())
lvs.reference = reference
matched = lvs.compare(pya.NetlistComparer())
lvs.write(resultsfile)
with open(record, "w") as stream:
    json.dump({"matched": matched, "gdsfile": gdsfile, "schematicfile": schematicfile,
               "schematic": open(schematicfile).read(), "top": top.name,
               "reference": sorted(c.name for c in reference.each_circuit())}, stream)
'''


@pytest.fixture
def rules(tmp_path):
    path = tmp_path / "rules.lvs"
    path.write_text(RULES)
    return path


@pytest.fixture
def technology():
    return veltrix.basic_technology()


def chain(technology, name, placements):
    top = Component(name, technology)
    wg = waveguide(technology)
    top.add(*[Reference(wg, origin, rotation) for origin, rotation in placements])
    return top


PLACEMENTS = [((0, 0), 0), ((10, 0), 0), ((40, 5), 90)]


def placements_of(results, circuit):
    subcircuits = results.schematic_circuits[circuit]["subcircuits"]
    return sorted(((s["placement"]["x"], s["placement"]["y"]), s["placement"]["rotation"]) for s in subcircuits)


def test_component_is_its_own_schematic(engine, rules, technology, tmp_path, capsys):
    top = chain(technology, "TOP", PLACEMENTS)
    record = tmp_path / "record.json"
    results = extension.lvs_check(top, rules, args={"record": record})
    written = json.loads(record.read_text())
    assert isinstance(results, veltrix.verification.LVSResults)
    assert written["top"] == "TOP"
    assert os.path.dirname(written["schematicfile"]) == os.path.dirname(written["gdsfile"])
    assert os.path.basename(written["schematicfile"]) == "schematic.cir"
    assert results.passed == written["matched"]
    assert set(results.schematic_circuits) == set(written["reference"]) == {"TOP", "WG"}
    assert "TOP" in results.layout_circuits
    assert {c["schematic"] for c in results.comparisons} == {"TOP", "WG"}
    # Every instance of the schematic carries the placement of the reference it was written from.
    assert placements_of(results, "TOP") == sorted(
        ((float(x), float(y)), float(rotation)) for (x, y), rotation in PLACEMENTS)
    assert re.fullmatch(r"Starting\u2026\r.*\rKLayout LVS finished in \d+ s\n", capsys.readouterr().out, re.S)


def test_schematic_component_is_exported_again_and_pre_export_sees_both(engine, rules, technology, tmp_path):
    layout = chain(technology, "TOP", PLACEMENTS)
    schematic = chain(technology, "OTHER", PLACEMENTS[:2])
    seen = []
    record = tmp_path / "record.json"
    results = extension.lvs_check(layout, rules, schematic=schematic, args={"record": record},
                                  pre_export_function=lambda c: seen.append(c.name), show_progress=False)
    assert sorted(seen) == ["OTHER", "TOP", "wg", "wg"]
    assert json.loads(record.read_text())["top"] == "TOP"
    assert placements_of(results, "OTHER") == [((0.0, 0.0), 0.0), ((10.0, 0.0), 0.0)]
    assert not results.passed


def test_file_source_with_a_netlist_file_and_the_kept_database(engine, rules, technology, tmp_path):
    top = chain(technology, "TOP", PLACEMENTS)
    gds = tmp_path / "top.gds"
    top.write_gds(str(gds))
    record = tmp_path / "record.json"
    first = extension.lvs_check(top, rules, args={"record": record}, show_progress=False)
    netlist = tmp_path / "top.cir"
    netlist.write_text(json.loads(record.read_text())["schematic"])
    kept = tmp_path / "kept.lvsdb"
    results = extension.lvs_check(gds, rules, schematic=netlist, args={"record": record}, results_file=kept,
                                  show_progress=False)
    written = json.loads(record.read_text())
    assert written["gdsfile"] == str(gds) and written["schematicfile"] == str(netlist)
    assert results.comparisons == first.comparisons
    # A netlist file has no placements to add.
    assert all(s["placement"] is None for s in results.schematic_circuits["TOP"]["subcircuits"])
    loaded = extension.load_lvs_results(kept, show_progress=False)
    assert loaded.comparisons == results.comparisons and loaded.log == "" and loaded.exit_code == 0
    assert loaded.layout == results.layout
    bare = extension.load_lvs_results(kept, load_shapes=False, show_progress=False)
    assert all(net["shapes"] == {} for c in bare.layout["circuits"] for net in c["nets"])
    assert any(net["shapes"] for c in loaded.layout["circuits"] for net in c["nets"])


def test_file_source_needs_a_schematic(engine, rules, tmp_path):
    with pytest.raises(TypeError, match=r"^'schematic' is required when 'source' is a file\.$"):
        extension.lvs_check(tmp_path / "top.gds", rules)
    with pytest.raises(TypeError, match=r"^'args' must be a dict with str keys\.$"):
        extension.lvs_check(tmp_path / "top.gds", rules, schematic="top.cir", args=["-x"])
