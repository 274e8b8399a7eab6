"""References whose lattices are too large to place element by element: the operations that
expand every element refuse them quickly with one error, while bounds, copies, stored forms and
pictures keep working without expanding them. Each probe runs in a child process with a memory
limit, since the fault it guards against takes the machine."""

import json
import re

import pytest

from limited_child import GIB, run_limited

# 31,623 x 31,623 is about 10^9 elements: far past the bound, with working bounds.
SIDE = 31623
REFUSED = re.escape("Reference repetitions expand to more than ") + r"\d+" + re.escape(
    " elements, the limit of what can be placed one by one.")

SETUP = f"""
import json, time
import veltrix
import veltrix.extension as ext
from veltrix import Component, MaskSpec, Port, Rectangle, Reference, Terminal
tech = veltrix.basic_technology()
cell = Component("cell", technology=tech)
cell.add((1, 0), Rectangle((0, 0), (1, 1)))
cell.add_port(Port((0, 0.5), 0, "Strip"), "P")
cell.add_terminal(Terminal((1, 0), Rectangle((0, 0), (1, 1))), "T")
top = Component("top", technology=tech)
ref = Reference(cell, columns={SIDE}, rows={SIDE}, spacing=(2, 2))
top.add(ref)

def probe(call):
    start = time.monotonic()
    try:
        call()
        outcome = "ok"
    except Exception as error:
        outcome = type(error).__name__ + ": " + str(error)
    print(json.dumps([outcome, time.monotonic() - start]))
"""

EXPANDING = {
    "get_netlist": "top.get_netlist()",
    "flatten": "top.flatten()",
    "reference ports": "ref.get_ports()",
    "reference port by name": "ref.get_ports('P')",
    "reference terminals": "ref.get_terminals()",
    "reference subscript": "ref['P']",
    "disconnected_reference_ports": "top.disconnected_reference_ports()",
    "add_reference_ports": "top.add_reference_ports()",
    "extract_connectivity": "top.extract_connectivity()",
    "component structures": "top.get_structures()",
    "component structures on a layer": "top.get_structures((1, 0))",
    "component labels": "top.get_labels()",
    "reference structures": "ref.get_structures()",
    "repetition elements": "ref.get_repetition()",
    "instance maps": "top.get_instance_maps()",
    "reference query": "ref.query('P')",
    "detect_ports": "top.detect_ports(['Strip'])",
    "build_mask": "top.build_mask(MaskSpec((1, 0)))",
    "slice_profile": "top.slice_profile('x', (0.5, 0))",
    "set_bounds": "top.set_bounds(((0.5, 0.5), (3, 3)))",
}


# Refusals come at once; what the probes guard against (placing every element) runs into the child's
# memory or time limit instead, which is what the tests check, rather than a time of their own.
def run_probe(statement, memory=GIB):
    run = run_limited(SETUP + f"probe(lambda: {statement})\n", seconds=60, memory=memory)
    assert run.returncode == 0, run.stderr
    outcome, seconds = json.loads(run.lines[-1])
    return outcome, seconds


@pytest.mark.parametrize("statement", EXPANDING.values(), ids=EXPANDING.keys())
def test_expanding_operations_refuse_the_lattice(statement):
    outcome, seconds = run_probe(statement)
    assert re.fullmatch("RuntimeError: " + REFUSED, outcome)


# Lattices of 4097 x 1 and 1 x 4097 elements, each within the bound, nested below a single
# placement: the paths through them place 4097^2 elements, past it.
NESTED = SETUP.replace(f"columns={SIDE}, rows={SIDE}", "columns=4097, rows=1") + """
middle = Component("middle", technology=tech)
middle.add(Reference(top, columns=1, rows=4097, spacing=(0, 2)))
top = Component("outer", technology=tech)
top.add(Reference(middle))
"""


@pytest.mark.parametrize("setup", [SETUP, NESTED], ids=["one lattice", "nested lattices"])
@pytest.mark.parametrize("statement", ["top.flatten()", "top.set_bounds(((0.5, 0.5), (3, 3)))"],
                         ids=["flatten", "set_bounds"])
def test_refused_edits_leave_the_component_as_it_was(setup, statement):
    script = setup + f"""
before = (len(top.references), top.structure_count(), top.label_count())
probe(lambda: {statement})
print(json.dumps([before, (len(top.references), top.structure_count(), top.label_count())]))
"""
    run = run_limited(script, seconds=60, memory=GIB)
    assert run.returncode == 0, run.stderr
    outcome, _ = json.loads(run.lines[-2])
    assert re.fullmatch("RuntimeError: " + REFUSED, outcome)
    before, after = json.loads(run.lines[-1])
    assert before == after


@pytest.mark.parametrize("statement", [
    "top.bounds()",
    "top.convex_hull()",
    "top.copy(True)",
    "ref.connect('P', Port((100, 100), 90, 'Strip'), repetition_index=12345)",
    "veltrix.write_layout('large.gds', top)",
    "(veltrix.write_vxf('large.vxf', top), veltrix.load_vxf('large.vxf'))",
    "ext._import(byte_repr=ext._export(top)[1])",
], ids=["bounds", "convex hull", "deep copy", "connect one element", "GDSII", "vxf", "JSON store"])
def test_operations_without_expansion_keep_working(statement, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    outcome, _ = run_probe(statement)
    assert outcome == "ok"


def test_connect_places_the_element_asked_for():
    # Element (1, 1) of the large lattice lands where element (1, 1) of a 3 x 3 lattice does.
    script = SETUP + """
small = Reference(cell, columns=3, rows=3, spacing=(2, 2))
for reference, index in ((ref, SIDE + 1), (small, 4)):
    reference.connect('P', Port((100, 100), 90, 'Strip'), repetition_index=index)
    print(json.dumps([list(reference.origin), reference.rotation, reference.x_reflection]))
""".replace("SIDE", str(SIDE))
    run = run_limited(script, seconds=60, memory=GIB)
    assert run.returncode == 0, run.stderr
    large, small = (json.loads(line) for line in run.lines[-2:])
    assert large[0] == pytest.approx(small[0]) and large[1:] == small[1:]
    assert large[0] != pytest.approx([0, 0])


def test_pictures_draw_a_large_lattice_by_its_corners():
    script = SETUP + """
top.add_virtual_connection(ref, 'P', ref, 'P', SIDE * SIDE - 1)
for svg in (top._repr_svg_(), ref._repr_svg_()):
    print(json.dumps([svg.count('<use transform='), svg.count('<rect class="reference" stroke-dasharray'),
                      svg.count('class="virtual-connection"'), len(svg)]))
""".replace("SIDE", str(SIDE))
    run = run_limited(script, seconds=60, memory=GIB)
    assert run.returncode == 0, run.stderr
    # The component draws the virtual connection from the last element to the first as well.
    for line, connections in zip(run.lines[-2:], (1, 0)):
        uses, outlines, drawn, size = json.loads(line)
        assert (uses, outlines, drawn) == (4, 1, connections)
        assert size < 100_000


def test_stored_lattices_of_nearly_two_to_the_62_elements_load_and_refuse_expansion():
    # The stored forms hold the counts the constructor and the count attributes take, up to
    # 2^31 - 1; what loads is a valid reference whose expansions are refused like those of any
    # other large lattice.
    script = SETUP + """
side = 2 ** 31 - 1
document = json.loads(ext._export(top)[1])
for value in document["data"].values():
    for stored in value.get("references", []):
        stored["columns"] = stored["rows"] = side
loaded = ext._import(byte_repr=json.dumps(document).encode())[0]
new_top = next(c for c in (loaded.values() if isinstance(loaded, dict) else loaded)
               if isinstance(c, Component) and c.name == "top")
stored = new_top.references[0]
print(json.dumps([stored.columns, stored.rows, [list(p) for p in new_top.bounds()]]))
probe(lambda: new_top.get_netlist())
probe(lambda: stored.get_ports())
"""
    run = run_limited(script, seconds=60, memory=GIB)
    assert run.returncode == 0, run.stderr
    columns, rows, bounds = json.loads(run.lines[-3])
    assert columns == rows == 2 ** 31 - 1
    assert bounds[1] == pytest.approx([2 * (2 ** 31 - 2) + 1] * 2)
    for line in run.lines[-2:]:
        outcome, seconds = json.loads(line)
        assert re.fullmatch("RuntimeError: " + REFUSED, outcome)
    

@pytest.mark.parametrize("statement", [
    "top.get_structures()", "top.flatten()", "top.extract_connectivity()", "top.build_mask(MaskSpec((1, 0)))",
], ids=["structures", "flatten", "extract_connectivity", "build_mask"])
def test_nested_lattices_multiply(statement):
    run = run_limited(NESTED + f"probe(lambda: {statement})\n", seconds=60, memory=GIB)
    assert run.returncode == 0, run.stderr
    outcome, seconds = json.loads(run.lines[-1])
    assert re.fullmatch("RuntimeError: " + REFUSED, outcome)
