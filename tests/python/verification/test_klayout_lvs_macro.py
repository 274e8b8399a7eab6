"""The LVS batch macro run through the KLayout stand-in on LVS databases written with KLayout's own
module from small drawn layouts: the document must give back what was drawn, extracted and compared."""

import gzip
import json
import re

import pytest

db = pytest.importorskip("klayout.db")

SHEET_RHO = 10.0
# Drawn in database units: a resistor body between two terminal pads, metal over the pads.
BODY = (200, 0, 1800, 200)
PADS = [(0, 0, 200, 200), (1800, 0, 2000, 200)]
STRIP = (1800, 0, 2000, 1000)
LABELS = [("A", 100, 100), ("B", 1900, 500)]
MATCHING = ".SUBCKT RCELL 1 2\nR1 1 2 {r}\n.ENDS\n.SUBCKT TOP A B C\nX1 A B RCELL\nX2 C B RCELL\n.ENDS\n"
SHORTED = ".SUBCKT RCELL 1 2\nR1 1 2 {r}\n.ENDS\n.SUBCKT TOP A B C D\nX1 A B RCELL\nX2 C D RCELL\n.ENDS\n"


def resistance():
    length = (BODY[2] - BODY[0])
    width = (BODY[3] - BODY[1])
    return SHEET_RHO * length / width


def write_lvsdb(folder, dbu=0.001, schematic=MATCHING, compare=True, log=()):
    """Two instances of a resistor cell joined by a metal strip, extracted and compared with
    `schematic`; returns the database path."""
    layout = db.Layout()
    layout.dbu = dbu
    cell = layout.create_cell("RCELL")
    top = layout.create_cell("TOP")
    layers = {name: layout.layer(*ld) for name, ld in
              {"res": (2, 0), "term": (3, 0), "metal": (1, 0), "text": (1, 10)}.items()}
    cell.shapes(layers["res"]).insert(db.Box(*BODY))
    for pad in PADS:
        cell.shapes(layers["term"]).insert(db.Box(*pad))
        cell.shapes(layers["metal"]).insert(db.Box(*pad))
    top.insert(db.CellInstArray(cell.cell_index(), db.Trans(db.Vector(0, 0))))
    top.insert(db.CellInstArray(cell.cell_index(), db.Trans(db.Trans.M0, db.Vector(2000, 1000))))
    top.shapes(layers["metal"]).insert(db.Box(*STRIP))
    for text, x, y in LABELS:
        top.shapes(layers["text"]).insert(db.Text(text, db.Trans(db.Vector(x, y))))

    lvs = db.LayoutVsSchematic(db.RecursiveShapeIterator(layout, top, []))
    res = lvs.make_polygon_layer(layers["res"], "res")
    term = lvs.make_polygon_layer(layers["term"], "term")
    metal = lvs.make_polygon_layer(layers["metal"], "metal")
    text = lvs.make_text_layer(layers["text"], "text")
    lvs.extract_devices(db.DeviceExtractorResistor("RES", SHEET_RHO), {"R": res, "C": term})
    lvs.connect(term, metal)
    lvs.connect(metal)
    lvs.connect(metal, text)
    lvs.extract_netlist()
    lvs.netlist().make_top_level_pins()
    lvs.netlist().simplify()
    for entry in log:
        lvs.add_log_entry(entry)
    if compare:
        netlist = folder / "schematic.cir"
        netlist.write_text(schematic.format(r=resistance()))
        reference = db.Netlist()
        reference.read(str(netlist), db.NetlistSpiceReader())
        lvs.reference = reference
        lvs.compare(db.NetlistComparer())
    path = folder / "check.lvsdb"
    lvs.write(str(path))
    return path


def dump(run_macro, path, **variables):
    code, output, document = run_macro("dump_lvs.py", path, **variables)
    assert code == 0, output
    return json.loads(document.read_text(encoding="utf-8"))


def box_hull(box, scale):
    x1, y1, x2, y2 = (v * scale for v in box)
    return [[x1, y1], [x1, y2], [x2, y2], [x2, y1]]


def circuits(netlist):
    return {c["name"]: c for c in netlist["circuits"]}


def xref_of_file(path):
    """The comparison pairs as the database text lists them: {(layout, schematic): {kind: pairs}}
    and the log entries of each circuit pair."""
    text = path.read_text()
    xref = text[text.index("\nxref(") + 1:]
    pairs = {}
    messages = {}
    blocks = re.split(r"\n circuit\(", xref)[1:]
    for block in blocks:
        names = re.match(r"(\S+) (\S+) (\w+)", block).groups()
        key = tuple(None if n == "()" else n for n in names[:2])
        found = {"nets": [], "pins": [], "devices": [], "subcircuits": []}
        kinds = {"net": "nets", "pin": "pins", "device": "devices", "circuit": "subcircuits"}
        for kind, a, b, status in re.findall(r"\n   (net|pin|device|circuit)\((\S+) (\S+) (\w+)\)", block):
            found[kinds[kind]].append([None if a == "()" else int(a), None if b == "()" else int(b), status, None])
        pairs[key] = found
        messages[key] = [{"severity": s, "text": t}
                         for s, t in re.findall(r"entry\((\w+) description\('([^']*)'\)\)", block)]
    return pairs, messages


@pytest.fixture
def matching_db(tmp_path):
    return write_lvsdb(tmp_path)


def test_layout_netlist_gives_back_the_drawing(matching_db, run_macro):
    data = dump(run_macro, matching_db)
    assert list(data) == ["unit", "layout", "schematic", "comparisons", "messages", "extraction_messages"]
    assert data["unit"] == 0.001
    layout = data["layout"]
    assert layout["top_circuit"] == "TOP"
    um = 1 / 1000

    cell = circuits(layout)["RCELL"]
    assert cell["boundary"] == box_hull((0, 0, 2000, 200), um)
    # Each pad net holds its pad on both the terminal and the metal layer, and nothing else.
    pad_shapes = sorted([net["shapes"] for net in cell["nets"]], key=lambda s: s["term"][0][0][0])
    assert pad_shapes == [{"term": [box_hull(p, um)], "metal": [box_hull(p, um)]} for p in PADS]

    [device] = cell["devices"]
    assert device["device_class"] == "RES" and device["abstract"] == "D$RES"
    assert device["parameters"]["R"] == pytest.approx(resistance())
    assert device["placement"] == {"x": (BODY[0] + BODY[2]) / 2 * um, "y": (BODY[1] + BODY[3]) / 2 * um,
                                   "rotation": 0.0, "mirror": False, "scale": 1.0}
    nets_at_pins = {pin["net"] for pin in cell["pins"]}
    assert set(device["terminals"].values()) == nets_at_pins == {net["id"] for net in cell["nets"]}
    for net in cell["nets"]:
        kinds = [c["kind"] for c in net["connections"]]
        assert kinds == ["pin", "device_terminal"]

    top = circuits(layout)["TOP"]
    placements = [s["placement"] for s in top["subcircuits"]]
    assert placements == [{"x": 0.0, "y": 0.0, "rotation": 0.0, "mirror": False, "scale": 1.0},
                          {"x": 2.0, "y": 1.0, "rotation": 0.0, "mirror": True, "scale": 1.0}]
    assert all(s["circuit"] == "RCELL" for s in top["subcircuits"])
    labels = sorted(label["text"] for net in top["nets"] for label in net["labels"])
    assert labels == sorted(t for t, _, _ in LABELS)
    label_a = next(label for net in top["nets"] for label in net["labels"] if label["text"] == "A")
    assert label_a == {"layer": "text", "text": "A", "position": [0.1, 0.1]}
    strip_net = next(net for net in top["nets"] if "metal" in net["shapes"])
    assert strip_net["shapes"]["metal"] == [box_hull(STRIP, um)]

    # The abstract's terminal shapes are the pads relative to the device's location.
    centre = ((BODY[0] + BODY[2]) // 2, (BODY[1] + BODY[3]) // 2)
    relative = [(p[0] - centre[0], p[1] - centre[1], p[2] - centre[0], p[3] - centre[1]) for p in PADS]
    assert layout["device_abstracts"] == [{
        "name": "D$RES", "device_class": "RES",
        "terminal_shapes": {"A": {"term": [box_hull(relative[0], um)]}, "B": {"term": [box_hull(relative[1], um)]}}}]
    assert layout["device_classes"][0]["name"] == "RES" and layout["device_classes"][0]["template"] == "RES"

    layers = {layer["name"]: layer for layer in layout["layers"]}
    assert [layer["name"] for layer in layout["layers"]] == ["term", "metal", "text"]
    assert {name: layer["source"] for name, layer in layers.items()} == {"term": "3/0", "metal": "1/0", "text": "1/10"}
    assert set(layers["metal"]["connected_to"]) == {"term", "metal", "text"}
    assert layers["text"]["connected_to"] == ["metal"]
    assert all(layer["global_nets"] == [] for layer in layout["layers"])


@pytest.mark.parametrize("schematic", [MATCHING, SHORTED], ids=["matching", "shorted"])
def test_comparisons_follow_the_cross_reference(tmp_path, run_macro, schematic):
    path = write_lvsdb(tmp_path, schematic=schematic)
    data = dump(run_macro, path)
    pairs, messages = xref_of_file(path)
    found = {(c["layout"], c["schematic"]): c for c in data["comparisons"]}
    assert set(found) == set(pairs)
    for key, comparison in found.items():
        for kind in ("nets", "pins", "devices", "subcircuits"):
            assert comparison[kind] == pairs[key][kind], (key, kind)
        assert [{"severity": m["severity"], "text": m["text"]} for m in comparison["messages"]] == messages[key]
        assert comparison["description"] is None
    # Schematic nets are numbered 1, 2, 3 ... per circuit, the numbers the pairs refer to.
    for circuit in data["schematic"]["circuits"]:
        assert [net["id"] for net in circuit["nets"]] == list(range(1, len(circuit["nets"]) + 1))
        assert circuit["boundary"] is None
        assert all(s["placement"] is None for s in circuit["subcircuits"])
    statuses = {c["schematic"]: c["status"] for c in data["comparisons"]}
    if schematic is MATCHING:
        assert statuses["TOP"] == "match"
    else:
        assert statuses["TOP"] == "nomatch"
        assert any(m["severity"] == "error" for m in found[("TOP", "TOP")]["messages"])


def test_without_shapes_only_geometry_goes(matching_db, run_macro):
    full = dump(run_macro, matching_db)
    bare = dump(run_macro, matching_db, load_shapes="0")

    def strip(document):
        document = json.loads(json.dumps(document))
        for circuit in document["layout"]["circuits"]:
            for net in circuit["nets"]:
                net["shapes"], net["labels"] = {}, []
        for abstract in document["layout"]["device_abstracts"]:
            abstract["terminal_shapes"] = {name: {} for name in abstract["terminal_shapes"]}
        return document

    assert any(net["shapes"] for c in full["layout"]["circuits"] for net in c["nets"])
    assert bare == strip(full)
    # Only "0" leaves geometry out.
    assert dump(run_macro, matching_db, load_shapes="1") == full


def test_compressed_database_reads_the_same(matching_db, run_macro):
    packed = matching_db.with_suffix(".lvsdb.gz")
    packed.write_bytes(gzip.compress(matching_db.read_bytes()))
    assert dump(run_macro, packed) == dump(run_macro, matching_db)


def test_unit_without_integer_inverse_multiplies(tmp_path, run_macro):
    unit = 0.0003
    data = dump(run_macro, write_lvsdb(tmp_path, dbu=unit))
    assert data["unit"] == unit
    centre = ((BODY[0] + BODY[2]) // 2, (BODY[1] + BODY[3]) // 2)
    x1, y1, x2, y2 = PADS[0][0] - centre[0], PADS[0][1] - centre[1], PADS[0][2] - centre[0], PADS[0][3] - centre[1]
    terminal = data["layout"]["device_abstracts"][0]["terminal_shapes"]["A"]["term"]
    assert terminal == [[[x1 * unit, y1 * unit], [x1 * unit, y2 * unit], [x2 * unit, y2 * unit], [x2 * unit, y1 * unit]]]


def test_extraction_log_and_no_cross_reference(tmp_path, run_macro):
    hull = db.DPolygon(db.DBox(0.5, 0.25, 1.5, 2.0))
    entries = []
    for severity, message in ((db.LogEntryData.Error, "short between A and B"),
                              (db.LogEntryData.Warning, "floating net"),
                              (db.LogEntryData.NoSeverity, "")):
        entry = db.LogEntryData()
        entry.severity = severity
        entry.message = message
        entry.cell_name = "TOP" if message else ""
        entry.category_name = "shorts" if severity == db.LogEntryData.Error else ""
        entry.category_description = "Shorted nets" if severity == db.LogEntryData.Error else ""
        if message == "floating net":
            entry.geometry = hull
        entries.append(entry)
    data = dump(run_macro, write_lvsdb(tmp_path, compare=False, log=entries))
    assert data["comparisons"] == [] and data["messages"] == []
    assert data["schematic"]["circuits"] == []
    first, second, third = data["extraction_messages"]
    assert first == {"severity": "error", "text": "short between A and B", "cell": "TOP", "net": None,
                     "category": "shorts", "category_description": "Shorted nets", "geometry": None}
    assert second["severity"] == "warning"
    assert second["geometry"] == {"hull": [[0.5, 0.25], [0.5, 2.0], [1.5, 2.0], [1.5, 0.25]], "holes": []}
    assert (third["severity"], third["text"], third["cell"], third["category"]) == (None, "", None, None)


def test_text_only_parts_of_the_cross_reference(tmp_path, run_macro):
    """Descriptions and log fields that the scripting API does not give come from the text:
    quoting, octal escapes of UTF-8, short keywords, comments, polygons with holes."""
    path = write_lvsdb(tmp_path, schematic=SHORTED)
    text = path.read_text()
    pair_head = " circuit(TOP TOP nomatch\n"
    assert pair_head in text and "\nxref(\n" in text
    text = text.replace(pair_head, pair_head + "  description('Top \\303\\251 pair')\n"
                        "  L(\n   M(E B('Net \\'x\\'\\tshort') C(TOP) N('B,C') X(conn 'Connectivity')"
                        " Q('(0,0;0,1;1,1/0.2,0.2;0.4,0.25;0.4,0.4)'))\n   # a comment (\n   M(I)\n  )\n", 1)
    text = text.replace("\nxref(\n", "\nxref(\n log(entry(warning description('whole run')))\n", 1)
    path.write_text(text)

    data = dump(run_macro, path)
    top = next(c for c in data["comparisons"] if c["layout"] == "TOP")
    assert top["description"] == "Top \u00e9 pair"
    first, second = top["messages"][:2]
    assert first == {"severity": "error", "text": "Net 'x'\tshort", "cell": "TOP", "net": "B,C", "category": "conn",
                     "category_description": "Connectivity",
                     "geometry": {"hull": [[0.0, 0.0], [0.0, 1.0], [1.0, 1.0]],
                                  "holes": [[[0.2, 0.2], [0.4, 0.25], [0.4, 0.4]]]}}
    assert second == {"severity": "info", "text": "", "cell": None, "net": None, "category": None,
                      "category_description": None, "geometry": None}
    assert data["messages"] == [{"severity": "warning", "text": "whole run", "cell": None, "net": None,
                                 "category": None, "category_description": None, "geometry": None}]
    # The other pair has no record of its own text, so it keeps its file messages only.
    cell = next(c for c in data["comparisons"] if c["layout"] == "RCELL")
    assert cell["description"] is None



# Escapes inside quoted strings of the database text and the texts they stand for. A backslash
# starts a byte value only before an octal digit (at most three of them); before 8, 9 or any other
# character it keeps that character.
ESCAPES = [
    (r"pin \8 and \9", "pin 8 and 9"),
    (r"\18\079", "\x018\x079"),
    (r"\1011", "A1"),
    (r"\q\\\"", 'q\\"'),
    (r"\n\t\r", "\n\t\r"),
]


def test_backslash_escapes_of_quoted_strings(tmp_path, run_macro):
    path = write_lvsdb(tmp_path, schematic=SHORTED)
    text = path.read_text()
    pair_head = " circuit(TOP TOP nomatch\n"
    assert pair_head in text
    entries = "".join(f"   M(W B('{escaped}'))\n" for escaped, _ in ESCAPES)
    path.write_text(text.replace(pair_head, pair_head + "  L(\n" + entries + "  )\n", 1))

    data = dump(run_macro, path)
    top = next(c for c in data["comparisons"] if c["layout"] == "TOP")
    assert [m["text"] for m in top["messages"][: len(ESCAPES)]] == [t for _, t in ESCAPES]

def test_damaged_database_is_an_error(matching_db, run_macro):
    text = matching_db.read_bytes()
    matching_db.write_bytes(text[: len(text) // 2])
    code, output, document = run_macro("dump_lvs.py", matching_db)
    assert code != 0
    assert "ERROR:" in output
    assert not document.exists()
