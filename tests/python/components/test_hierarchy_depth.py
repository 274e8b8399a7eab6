"""One nesting limit for hierarchies: a chain of references as deep as the limit can be measured,
gathered, drawn, stored in both forms and written to and read from both layout formats; one level
more is refused by all of them, and layout files deeper than the limit (written by KLayout) are
refused when loaded, so that nothing loads that cannot be stored and measured. Deep walks run in
a child process, where a walk that overflowed the stack could not take the test run with it."""

import json

import klayout.db as kdb
import pytest

from limited_child import GIB, run_limited

LIMIT = 1000
TOO_DEEP = f"References nested more than {LIMIT} levels deep."
NOT_STORED = f"Components nested more than {LIMIT} levels deep cannot be stored."

CHAIN = """
import json, os, threading
import veltrix
import veltrix.extension as ext
from veltrix import Component, Rectangle, Reference
tech = veltrix.basic_technology()
top = Component("c0", technology=tech)
top.add((1, 0), Rectangle((0, 0), (1, 1)))
for level in range(1, LEVELS):
    parent = Component(f"c{level}", technology=tech)
    parent.add(Reference(top, (1, 0)))
    top = parent

def outcome(call):
    try:
        result = call()
        return ["ok", result]
    except Exception as error:
        return [type(error).__name__, str(error)]

def deepest(component):
    depth = 1
    while component.references:
        component = component.references[0].component
        depth += 1
    return depth

def vxf_round_trip():
    veltrix.write_vxf("deep.vxf", top)
    return deepest(next(c for c in veltrix.load_vxf("deep.vxf")["components"] if c.name == top.name))

def json_round_trip():
    loaded = ext._import(byte_repr=ext._export(top)[1])[0]
    return deepest(next(c for c in (loaded.values() if isinstance(loaded, dict) else loaded)
                        if isinstance(c, Component) and c.name == top.name))

def layout_round_trip(name):
    veltrix.write_layout(name, top)
    return deepest(veltrix.load_layout(name)[top.name])

def run():
    results = {
        "bounds": outcome(lambda: [list(p) for p in top.bounds()]),
        "structures": outcome(lambda: len(top.get_structures((1, 0)))),
        "svg": outcome(lambda: len(top._repr_svg_()) > 0),
        "vxf": outcome(vxf_round_trip),
        "json": outcome(json_round_trip),
        "gds": outcome(lambda: layout_round_trip("deep.gds")),
        "oas": outcome(lambda: layout_round_trip("deep.oas")),
    }
    print(json.dumps(results))

# A thread of its own with the stack a thread gets by default, as a user's worker thread would.
worker = threading.Thread(target=run)
worker.start()
worker.join()
"""


def run_chain(levels, tmp_path):
    script = f"import os\nos.chdir({str(tmp_path)!r})\n" + CHAIN.replace("LEVELS", str(levels))
    run = run_limited(script, seconds=120, memory=2 * GIB)
    assert run.returncode == 0, run.stderr
    return json.loads(run.lines[-1])


def test_a_hierarchy_as_deep_as_the_limit_is_measured_stored_and_written(tmp_path):
    results = run_chain(LIMIT, tmp_path)
    status, bounds = results["bounds"]
    assert status == "ok" and sum(bounds, []) == pytest.approx([LIMIT - 1, 0, LIMIT, 1])
    assert results["structures"] == ["ok", 1]
    assert results["svg"] == ["ok", True]
    for form in ("vxf", "json", "gds", "oas"):
        assert results[form] == ["ok", LIMIT], form


def test_one_level_more_is_refused_everywhere(tmp_path):
    results = run_chain(LIMIT + 1, tmp_path)
    for operation in ("bounds", "structures", "svg", "gds", "oas"):
        assert results[operation] == ["RuntimeError", TOO_DEEP], operation
    for form in ("vxf", "json"):
        assert results[form] == ["RuntimeError", NOT_STORED], form
    assert not (tmp_path / "deep.gds").exists() and not (tmp_path / "deep.oas").exists()


def klayout_chain(path, levels):
    layout = kdb.Layout()
    layout.dbu = 0.001
    cells = [layout.create_cell(f"c{level}") for level in range(levels)]
    cells[0].shapes(layout.layer(1, 0)).insert(kdb.Box(0, 0, 1000, 1000))
    for below, cell in zip(cells, cells[1:]):
        cell.insert(kdb.CellInstArray(below.cell_index(), kdb.Trans(1000, 0)))
    layout.write(str(path))


@pytest.mark.parametrize("suffix", ["gds", "oas"])
@pytest.mark.parametrize("levels", [LIMIT, LIMIT + 1])
def test_layout_files_deeper_than_the_limit_are_refused(tmp_path, suffix, levels):
    path = tmp_path / f"chain.{suffix}"
    klayout_chain(path, levels)
    script = f"""
import json, veltrix
try:
    loaded = veltrix.load_layout({str(path)!r})
    top = loaded["c{levels - 1}"]
    print(json.dumps(["ok", len(loaded), [list(p) for p in top.bounds()]]))
except RuntimeError as error:
    print(json.dumps(["RuntimeError", str(error)]))
"""
    run = run_limited(script, seconds=120, memory=2 * GIB)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.lines[-1])
    if levels <= LIMIT:
        assert result[:2] == ["ok", levels]
        assert sum(result[2], []) == pytest.approx([levels - 1, 0, levels, 1])
    else:
        assert result == ["RuntimeError", f"{path}: {TOO_DEEP}"]
