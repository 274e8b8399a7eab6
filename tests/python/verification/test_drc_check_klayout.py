"""drc_check and load_drc_results from Python through the KLayout stand-in: a rule script (a Python
macro, as the application runs one) checks the exported layout with KLayout's own module and writes
a real report database; the results must be what the script wrote."""

import json
import os
import re
import shutil
import subprocess
import sys

import pytest

import veltrix
from veltrix import Component, Rectangle, extension

db = pytest.importorskip("klayout.db")
rdb = pytest.importorskip("klayout.rdb")

# Flags every shape on 1/0 narrower than `limit` (a runset variable from 'args') as a width marker,
# and records what it was given and what it wrote in `record` beside the database.
RULES = r'''
import json, os
import pya
layout = pya.Layout()
layout.read(gdsfile)
top = layout.top_cell()
database = pya.ReportDatabase("width check")
database.top_cell_name = top.name
database.generator = "rules.drc"
cell = database.create_cell(top.name)
width = database.create_category("width")
width.description = "narrower than " + limit
written = []
layer = layout.find_layer(1, 0)
for shape in top.each_shape(layer):
    box = shape.dbbox()
    if min(box.width(), box.height()) < float(limit):
        item = database.create_item(cell.rdb_id(), width.rdb_id())
        item.add_value(pya.DPolygon(box))
        written.append([box.left, box.bottom, box.right, box.top])
database.save(resultsfile)
with open(record, "w") as stream:
    json.dump({"gdsfile": gdsfile, "resultsfile": resultsfile, "markers": written,
               "files": sorted(os.listdir(os.path.dirname(gdsfile)))}, stream)
'''


@pytest.fixture
def rules(tmp_path):
    path = tmp_path / "rules.drc"
    path.write_text(RULES)
    return path


@pytest.fixture
def chip():
    c = Component("CHIP")
    c.add((1, 0), Rectangle((0, 0), (10, 0.25)), Rectangle((0, 5), (10, 7)), Rectangle((-3, -4), (-2.5, 1)))
    c.add((2, 0), Rectangle((20, 0), (20.1, 9)))
    return c


def hull(box):
    return [[round(p.x, 9), round(p.y, 9)] for p in db.DPolygon(db.DBox(*box)).each_point_hull()]


def test_component_check_reports_what_the_rules_wrote(engine, rules, chip, tmp_path, work_tmp, capsys):
    record = tmp_path / "record.json"
    results = extension.drc_check(chip, rules, args={"limit": 1, "record": record})
    written = json.loads(record.read_text())
    # The narrow shapes of layer 1/0, from the component itself.
    narrow = sorted([[0, 0, 10, 0.25], [-3, -4, -2.5, 1]])
    assert sorted(written["markers"]) == narrow
    assert isinstance(results, veltrix.verification.DRCResults)
    assert results.top_cell == "CHIP" and results.generator == "rules.drc"
    assert [(c.name, c.description) for c in results.categories] == [("width", "narrower than 1")]
    assert results.total == 2 and not results.passed and results.exit_code == 0
    assert sorted(m["hull"] for m in results.markers) == sorted(hull(b) for b in written["markers"])
    assert {m["category"] for m in results.markers} == {"width"}
    # The run saw the exported layout in a private folder under TMPDIR, which is gone now.
    folder = os.path.dirname(written["gdsfile"])
    assert os.path.dirname(folder) == str(work_tmp)
    assert re.fullmatch(r"veltrix_verify_\d+_\d+", os.path.basename(folder))
    assert written["files"][:1] == ["layout.gds"]
    assert not os.path.exists(folder)
    out = capsys.readouterr().out
    assert out.startswith("Starting\u2026\r")
    assert re.search(r"\rKLayout DRC finished in \d+ s\n$", out)


def test_limit_kept_database_and_its_load(engine, rules, chip, tmp_path, capsys):
    record = tmp_path / "record.json"
    kept = tmp_path / "kept.lyrdb"
    results = extension.drc_check(chip, rules, args={"limit": 1, "record": record}, max_results=1,
                                  results_file=kept, show_progress=False)
    assert results.total == 2 and len(results.markers) == 1 and results.truncated
    assert capsys.readouterr().out == ""
    database = rdb.ReportDatabase("")
    database.load(str(kept))
    assert database.num_items() == 2
    loaded = extension.load_drc_results(kept, show_progress=True)
    assert loaded.log == "" and loaded.exit_code == 0
    assert loaded.total == 2 and sorted(m["hull"] for m in loaded.markers) == sorted(
        hull(b) for b in json.loads(record.read_text())["markers"])
    assert re.search(r"\rKLayout DRC results finished in \d+ s\n$", capsys.readouterr().out)


def test_file_source_is_checked_where_it_is(engine, rules, chip, tmp_path):
    gds = tmp_path / "chip.gds"
    chip.write_gds(str(gds))
    record = tmp_path / "record.json"
    results = extension.drc_check(str(gds), rules, args={"limit": 0.3, "record": record}, show_progress=False)
    assert json.loads(record.read_text())["gdsfile"] == str(gds)
    assert results.total == 1


def test_pre_export_function_sees_each_component_and_its_error_stops_the_call(engine, rules, chip, tmp_path):
    leaf = Component("LEAF")
    leaf.add((1, 0), Rectangle((0, 0), (0.5, 0.5)))
    chip.add(veltrix.Reference(leaf, (100, 100)))
    seen = []

    def rename(component):
        seen.append(component.name)
        component.name = "RENAMED_" + component.name

    record = tmp_path / "record.json"
    results = extension.drc_check(chip, rules, args={"limit": 1, "record": record}, pre_export_function=rename,
                                  show_progress=False)
    assert sorted(seen) == ["CHIP", "LEAF"] and chip.name == "CHIP"
    assert results.top_cell == "RENAMED_CHIP"

    def fail(component):
        raise KeyError("no export today")

    with pytest.raises(KeyError, match="no export today"):
        extension.drc_check(chip, rules, args={"limit": 1, "record": record}, pre_export_function=fail)
    with pytest.raises(TypeError, match=r"^'pre_export_function' must be callable\.$"):
        extension.drc_check(chip, rules, pre_export_function=1)


@pytest.mark.parametrize("keywords, error, message", [
    ({"args": ("-x",)}, TypeError, "'args' must be a dict with str keys."),
    ({"args": {1: "a"}}, TypeError, "'args' must be a dict with str keys."),
    ({"variable_names": ["gdsfile"]}, TypeError, "'variable_names' must be a dict with str keys."),
    ({"timeout": 0}, ValueError, "'timeout' must be positive."),
    ({"timeout": float("nan")}, ValueError, "'timeout' must be positive."),
    ({"timeout": "1"}, TypeError, "must be real number, not str"),
    ({"max_results": 0}, ValueError, "'max_results' must be a positive integer."),
    ({"max_results": -1}, ValueError, "'max_results' must be a positive integer."),
    ({"max_results": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
    ({"max_results": 2**64}, OverflowError, None),
    ({"top_level": b"TOP"}, TypeError, "'top_level' must be a str or None."),
    ({"top_level": "TOP"}, ValueError, "'top_level' sets Calibre's LAYOUT PRIMARY. A KLayout runset chooses its own "
                                       "top cell, for example with source($gdsfile, $topcell) and the name in 'args'."),
])
def test_argument_errors(engine, rules, chip, keywords, error, message):
    with pytest.raises(error) as raised:
        extension.drc_check(chip, rules, **keywords)
    if message is not None:
        assert str(raised.value) == message


def test_max_results_true_counts_as_one(engine, rules, chip, tmp_path):
    results = extension.drc_check(chip, rules, args={"limit": 1, "record": tmp_path / "r.json"}, max_results=True,
                                  show_progress=False)
    assert results.total == 2 and len(results.markers) == 1


def test_engine_failures_raise_after_removing_the_work_directory(engine, rules, chip, tmp_path, capsys):
    broken = tmp_path / "broken.drc"
    broken.write_text("raise ValueError('deck exploded')\n")
    with pytest.raises(RuntimeError, match=r"(?s)^KLayout DRC exited with code 1.*deck exploded"):
        extension.drc_check(chip, broken)
    # A stage that outlasts half a second shows timed lines of its own (one per refresh), cleared
    # again before the next one; on a slow machine (or under the sanitizers) they appear, so they
    # are taken out first.
    out = re.sub(r"(\r[^\r\n]*\u2026 \d+ s)+\r +\r", "", capsys.readouterr().out)
    assert out.endswith("Starting\u2026\r\n")
    with pytest.raises(RuntimeError, match=r"^Layout '.*missing\.gds' not found\.$"):
        extension.drc_check(tmp_path / "missing.gds", rules)
    with pytest.raises(RuntimeError, match=r"^Results database '.*missing\.lyrdb' not found\.$"):
        extension.load_drc_results(tmp_path / "missing.lyrdb")


def test_timeout_stops_the_engine_with_the_runners_own_error(engine, chip, tmp_path):
    slow = tmp_path / "slow.drc"
    slow.write_text("import time\ntime.sleep(60)\n")
    with pytest.raises(TimeoutError, match="KLayout DRC did not finish within"):
        extension.drc_check(chip, slow, timeout=3, show_progress=False)


def test_work_directory_that_cannot_be_removed_is_one_warning(engine, chip, tmp_path, work_tmp):
    chattr = shutil.which("chattr", path="/usr/bin:/bin:/usr/sbin:/sbin")
    if chattr is None:
        pytest.skip("chattr is not installed")
    pinned = tmp_path / "pin.drc"
    pinned.write_text(RULES + "\nimport subprocess\n"
                      f"subprocess.run([{chattr!r}, '+i', os.path.join(os.path.dirname(gdsfile), 'layout.gds')], "
                      "check=True)\n")
    try:
        with pytest.warns(RuntimeWarning) as warned:
            try:
                extension.drc_check(chip, pinned, args={"limit": 1, "record": tmp_path / "r.json"},
                                    show_progress=False)
            except RuntimeError as error:
                if "chattr" in str(error):
                    pytest.skip("immutable files are not available here")
                raise
        left = [w for w in warned if "working directory" in str(w.message)]
        assert len(left) == 1
        folder = json.loads((tmp_path / "r.json").read_text())["gdsfile"]
        folder = os.path.dirname(folder)
        assert str(left[0].message).startswith(f"Unable to remove the working directory '{folder}'")
        assert os.path.isdir(folder)
    finally:
        for leftover in work_tmp.iterdir():
            subprocess.run([chattr, "-R", "-i", str(leftover)], check=False)
            shutil.rmtree(leftover, ignore_errors=True)


def test_missing_temporary_directory_stops_the_call_before_any_file(engine, rules, chip, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path / "gone"))
    with pytest.raises(RuntimeError, match="^Unable to find the temporary directory: "):
        extension.drc_check(chip, rules, args={"limit": 1, "record": tmp_path / "r.json"})
    assert not (tmp_path / "r.json").exists()
