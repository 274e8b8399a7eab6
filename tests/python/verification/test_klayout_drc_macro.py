"""The DRC batch macro run through the KLayout stand-in on report databases written with KLayout's
own module: the document must give back what the database holds."""

import json

import pytest

db = pytest.importorskip("klayout.db")
rdb = pytest.importorskip("klayout.rdb")


def r9(value):
    return round(value, 9)


def point(p):
    return [r9(p.x), r9(p.y)]


def expected_marker(value):
    """The marker of one database value, built from KLayout's own objects."""
    if value.is_edge_pair():
        pair = value.edge_pair()
        return {"kind": "edge_pair", "edges": [[point(e.p1), point(e.p2)] for e in (pair.first, pair.second)],
                "symmetric": pair.symmetric}
    if value.is_edge():
        return {"kind": "edge", "edge": [point(value.edge().p1), point(value.edge().p2)]}
    polygon = None
    if value.is_polygon():
        polygon = value.polygon()
    elif value.is_box():
        polygon = db.DPolygon(value.box())
    elif value.is_path():
        polygon = value.path().polygon()
    if polygon is not None:
        return {"kind": "polygon", "hull": [point(p) for p in polygon.each_point_hull()],
                "holes": [[point(p) for p in polygon.each_point_hole(n)] for n in range(polygon.holes())]}
    if value.is_text():
        return {"kind": "text", "text": value.text().string, "position": [r9(value.text().x), r9(value.text().y)]}
    return {"kind": "value", "value": value.to_s()}


@pytest.fixture
def report(tmp_path):
    """A database with nested categories, a cell variant placed in the top cell and one item of
    every value kind, coordinates chosen off the binary grid."""
    database = rdb.ReportDatabase("checks")
    database.description = "Deck \u00b5 checks"
    database.generator = "drc: script='deck.drc'"
    database.top_cell_name = "TOP"
    top = database.create_cell("TOP")
    sub = database.create_cell("SUB", "1")
    sub.add_reference(rdb.RdbReference(db.DCplxTrans(1.25, 90.0, True, 0.1, -2.3), top.rdb_id()))
    space = database.create_category("space")
    space.description = "Spacing"
    m1 = database.create_category(space, "m1")
    wide = database.create_category(m1, "wide")
    wide.description = "wide metal 1"
    width = database.create_category("width")

    hole = db.DPolygon([db.DPoint(0, 0), db.DPoint(0, 3), db.DPoint(3, 3), db.DPoint(3, 0)])
    hole.insert_hole([db.DPoint(1, 1), db.DPoint(2, 1), db.DPoint(2, 2), db.DPoint(1, 2)])
    values = [
        (top, space, db.DEdgePair(db.DEdge(0.1, 0.2, 1.1, 0.2), db.DEdge(0.1, 0.3, 1.1, 0.3), True)),
        (sub, wide, db.DEdge(0.3, 0.1, 0.7, 0.9)),
        (top, width, hole),
        (top, width, db.DBox(0.1, 0.2, 0.4, 0.7)),
        (top, m1, db.DPath([db.DPoint(0, 0), db.DPoint(1, 0)], 0.2)),
        (top, space, db.DText("label", db.DTrans(db.DVector(0.7, 0.3)))),
        (sub, space, "a plain string"),
        (top, width, None),
    ]
    for cell, category, value in values:
        item = database.create_item(cell.rdb_id(), category.rdb_id())
        if value is not None:
            item.add_value(value)
    path = tmp_path / "report.lyrdb"
    database.save(str(path))
    return path


def read_back(path):
    database = rdb.ReportDatabase("")
    database.load(str(path))
    return database


def test_document_holds_the_database(report, run_macro):
    code, output, document = run_macro("dump_drc.py", report)
    assert code == 0, output
    data = json.loads(document.read_text(encoding="utf-8"))
    database = read_back(report)

    assert list(data) == ["description", "generator", "top_cell", "categories", "cells", "total", "markers"]
    assert (data["description"], data["generator"], data["top_cell"]) == (
        database.description, database.generator, database.top_cell_name)
    # Depth first, each category before its sub-categories.
    assert data["categories"] == [
        {"name": "space", "description": "Spacing"}, {"name": "space.m1", "description": ""},
        {"name": "space.m1.wide", "description": "wide metal 1"}, {"name": "width", "description": ""}]

    cells = {c.rdb_id(): c for c in database.each_cell()}
    assert data["cells"] == [
        {"name": c.name(), "variant": c.variant(),
         "references": [dict({"parent": cells[r.parent_cell_id].qname()},
                             x=r9(r.trans.disp.x), y=r9(r.trans.disp.y), rotation=r9(r.trans.angle),
                             mirror=r.trans.is_mirror(), scale=r9(r.trans.mag)) for r in c.each_reference()]}
        for c in database.each_cell()]
    assert data["cells"][1]["references"][0]["parent"] == "TOP"
    assert data["cells"][1]["references"][0]["mirror"] is True

    paths = {c["name"].split(".")[-1]: c["name"] for c in data["categories"]}
    expected = []
    for item in database.each_item():
        values = list(item.each_value())
        marker = expected_marker(values[0]) if values else {"kind": "value", "value": ""}
        marker["category"] = paths[database.category_by_id(item.category_id()).name()]
        marker["cell"] = cells[item.cell_id()].qname()
        expected.append(marker)
    assert data["total"] == database.num_items() == 8
    assert data["markers"] == expected
    kinds = [m["kind"] for m in data["markers"]]
    assert kinds == ["edge_pair", "edge", "polygon", "polygon", "polygon", "text", "value", "value"]
    assert data["markers"][1]["cell"] == "SUB:1"
    # A box becomes four hull points; the polygon keeps its hole.
    assert len(data["markers"][3]["hull"]) == 4 and data["markers"][3]["holes"] == []
    assert len(data["markers"][2]["holes"]) == 1


@pytest.mark.parametrize("limit, count", [("3", 3), ("1", 1), ("100", 8), ("", 8)])
def test_max_results_cuts_markers_not_total(report, run_macro, limit, count):
    code, output, document = run_macro("dump_drc.py", report, max_results=limit)
    assert code == 0, output
    data = json.loads(document.read_text(encoding="utf-8"))
    full_code, _, full_document = run_macro("dump_drc.py", report)
    full = json.loads(full_document.read_text(encoding="utf-8"))
    assert data["total"] == 8
    assert data["markers"] == full["markers"][:count]


def test_missing_database_fails_with_output(tmp_path, run_macro):
    code, output, document = run_macro("dump_drc.py", tmp_path / "absent.lyrdb")
    assert code != 0
    assert "ERROR:" in output
    assert not document.exists()
