"""DRCResults and LVSResults as the bindings make them: from the macros' documents, the engine's
output and its exit code."""

import json

import pytest

from veltrix.verification import DRCCategory, DRCResults, LVSResults

rdb = pytest.importorskip("klayout.rdb")
db = pytest.importorskip("klayout.db")


def test_drc_results_from_a_macro_document(tmp_path, run_macro):
    database = rdb.ReportDatabase("run")
    database.description = "Rules"
    database.top_cell_name = "CHIP"
    cell = database.create_cell("CHIP")
    width = database.create_category("width")
    space = database.create_category("space")
    for category, count in ((width, 3), (space, 2)):
        for i in range(count):
            database.create_item(cell.rdb_id(), category.rdb_id()).add_value(db.DBox(i, 0, i + 0.5, 1))
    path = tmp_path / "run.lyrdb"
    database.save(str(path))
    code, output, document = run_macro("dump_drc.py", path, max_results="4")
    assert code == 0, output

    results = DRCResults._from_dump(json.loads(document.read_text()), "engine said hi\n", 0)
    assert (results.description, results.top_cell, results.total) == ("Rules", "CHIP", database.num_items())
    assert results.categories == [DRCCategory("width", ""), DRCCategory("space", "")]
    assert len(results.markers) == 4 and results.truncated and not results.passed
    assert {k: len(v) for k, v in results.markers_by_category().items()} == {"width": 3, "space": 1}
    assert (results.log, results.exit_code) == ("engine said hi\n", 0)


def test_clean_drc_results_pass():
    results = DRCResults._from_dump({"categories": [], "cells": [], "total": 0, "markers": []}, "", 0)
    assert results.passed and not results.truncated


def test_lvs_results_status_and_circuit_lookup():
    document = {
        "unit": 0.001,
        "layout": {"circuits": [{"name": "TOP"}, {"name": None}, {"name": 5}, "junk"]},
        "schematic": {"circuits": [{"name": "TOP"}, {"nets": []}]},
        "comparisons": [{"layout": "TOP", "schematic": "TOP", "status": "match"},
                        {"layout": "A", "schematic": None, "status": "warning"}],
        "messages": [], "extraction_messages": [],
    }
    results = LVSResults._from_dump(document, "log", 1)
    assert results.passed and results.mismatches == []
    # Circuits without a text name cannot be looked up and are left out.
    assert list(results.layout_circuits) == ["TOP"] and list(results.schematic_circuits) == ["TOP"]
    assert (results.unit, results.log, results.exit_code) == (0.001, "log", 1)
    document["comparisons"][1]["status"] = "nomatch"
    failed = LVSResults._from_dump(document, "", 0)
    assert not failed.passed and failed.mismatches == [document["comparisons"][1]]
    assert not LVSResults._from_dump(dict(document, comparisons=[]), "", 0).passed


@pytest.mark.parametrize("cls", [DRCResults, LVSResults])
def test_documents_must_be_dicts(cls):
    with pytest.raises(TypeError, match="results document must be a dict"):
        cls._from_dump(None, "", 0)
