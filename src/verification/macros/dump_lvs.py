# KLayout batch macro: klayout -b -r dump_lvs.py -rd input=<lvsdb> -rd output=<json> [-rd load_shapes=0|1]
# Runs on KLayout 0.29.12 and newer. The -rd variables arrive as string globals. What the scripting
# API does not give (circuit-pair descriptions, comparison log entries, layer connectivity and
# device-abstract shapes) is read from the database text by the small parser below.
import base64
import gzip
import json
import math
import re

import pya

TEMPLATES = [
    ("DeviceClassResistorWithBulk", "RES3"), ("DeviceClassResistor", "RES"),
    ("DeviceClassCapacitorWithBulk", "CAP3"), ("DeviceClassCapacitor", "CAP"),
    ("DeviceClassInductor", "IND"), ("DeviceClassDiode", "DIODE"),
    ("DeviceClassMOS4Transistor", "MOS4"), ("DeviceClassMOS3Transistor", "MOS3"),
    ("DeviceClassBJT4Transistor", "BJT4"), ("DeviceClassBJT3Transistor", "BJT3"),
]
SEVERITY_WORDS = {"error": "error", "E": "error", "warning": "warning", "W": "warning",
                  "info": "info", "I": "info"}
CONNECTIVITY = {"connect": "connected_to", "C": "connected_to",
                "softconnect": "soft_connected_to", "CS": "soft_connected_to",
                "global": "global_nets", "G": "global_nets",
                "softglobal": "soft_global_nets", "GS": "soft_global_nets"}
LOG_FIELDS = {"description": "text", "B": "text", "cell": "cell", "C": "cell", "net": "net", "N": "net"}

load_shapes = globals().get("load_shapes", "1") != "0"


def rounded(value):
    return round(value, 9)


def point(p):
    return [rounded(p.x), rounded(p.y)]


def placement(trans):
    return {"x": rounded(trans.disp.x), "y": rounded(trans.disp.y), "rotation": rounded(trans.angle),
            "mirror": bool(trans.is_mirror()), "scale": rounded(trans.mag)}


def encode(value):
    if isinstance(value, bytes):
        return {"bytes": base64.b64encode(value).decode("ascii")}
    if isinstance(value, float) and not math.isfinite(value):
        return {"float": str(value)}
    if isinstance(value, (list, tuple)):
        return [encode(v) for v in value]
    if isinstance(value, dict):
        return {"dict": [[encode(k), encode(v)] for k, v in value.items()]}
    return value


def properties(obj):
    return [[encode(key), encode(obj.property(key))] for key in obj.property_keys()]


def text_or_none(text):
    return text if text else None


def status_text(status):
    table = pya.NetlistCrossReference
    for name, text in (("Match", "match"), ("NoMatch", "nomatch"), ("Mismatch", "mismatch"),
                       ("MatchWithWarning", "warning"), ("Skipped", "skipped")):
        if status == getattr(table, name):
            return text
    return None


# --- database text ---------------------------------------------------------------------------------

TOKEN = re.compile(r"""
    [\s,]*
    (?: (\#[^\n]*)                                # a comment
      | ([^\s(),'"\#]+)\(                          # the keyword that opens a record
      | ('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")      # a quoted string
      | ([^\s(),'"\#]+)                            # a bare word
      | (\()                                       # a group without keyword
      | (\)) )""", re.S | re.X)
ESCAPE = re.compile(rb"\\([0-7]{1,3}|.)", re.S)


def unquote(token):
    def replace(match):
        code = match.group(1)
        # Only octal digits start a byte value: a backslash before 8 or 9 keeps that character.
        if code[:1] in b"01234567":
            return bytes([int(code, 8) & 0xFF])
        return {b"n": b"\n", b"t": b"\t", b"r": b"\r"}.get(code, code)
    raw = token[1:-1].encode("utf-8", "surrogateescape")
    return ESCAPE.sub(replace, raw).decode("utf-8", "replace")


def parse(text):
    # Records become [keyword, items...], groups [None, items...], words and strings texts. An
    # explicit stack keeps deep nesting from exhausting the interpreter's recursion limit.
    root = []
    stack = [root]
    position = 0
    while position < len(text):
        match = TOKEN.match(text, position)
        if match is None or match.end() == position:
            break
        position = match.end()
        comment, keyword, quoted, word, group, close = match.groups()
        if comment is not None:
            continue
        if keyword is not None or group is not None:
            record = [keyword]
            stack[-1].append(record)
            stack.append(record)
        elif quoted is not None:
            stack[-1].append(unquote(quoted))
        elif word is not None:
            stack[-1].append(word)
        elif close is not None:
            if len(stack) > 1:
                stack.pop()
            else:
                break
    return root


def is_record(item, *keywords):
    return isinstance(item, list) and item[0] in keywords


def first_atom(items):
    return next((i for i in items if not isinstance(i, list)), None)


def section_start(text, pattern):
    match = re.search(pattern, text, re.M)
    return match.start() if match else None


def read_database_text(path):
    with open(path, "rb") as stream:
        data = stream.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data.decode("utf-8", "replace")


def header_text(text):
    end = section_start(text, r"^[ \t]*(circuit|X)\(")
    return text[:end] if end is not None else text


def make_um(unit):
    n = round(1.0 / unit) if unit > 0 else 0
    if n > 0 and abs(n * unit - 1.0) < 1e-9:
        return lambda v: v / n
    return lambda v: v * unit


def shape_points(record, current, um):
    points = []
    items = record[2:]
    index = 0
    while index < len(items):
        item = items[index]
        if isinstance(item, list) and item[0] is None and len(item) == 3:
            current[0] += int(item[1])
            current[1] += int(item[2])
            points.append([um(current[0]), um(current[1])])
            index += 1
        elif not isinstance(item, list) and index + 1 < len(items) and not isinstance(items[index + 1], list):
            if item != "*":
                current[0] = int(item)
            if items[index + 1] != "*":
                current[1] = int(items[index + 1])
            points.append([um(current[0]), um(current[1])])
            index += 2
        else:
            index += 1
    if record[0] in ("rect", "R") and len(points) == 2:
        (x1, y1), (x2, y2) = points
        points = [[x1, y1], [x1, y2], [x2, y2], [x2, y1]]
    return points


def file_polygon(text):
    text = text.strip()
    if text.startswith("(") and text.endswith(")"):
        text = text[1:-1]
    contours = []
    for contour in text.split("/"):
        points = []
        for p in contour.split(";"):
            if p.strip():
                x, y = p.split(",")
                points.append([float(x), float(y)])
        contours.append(points)
    if not contours:
        return None
    return {"hull": contours[0], "holes": contours[1:]}


def log_message(record):
    message = {"severity": SEVERITY_WORDS.get(first_atom(record[1:])), "text": "", "cell": None,
               "net": None, "category": None, "category_description": None, "geometry": None}
    for item in record[1:]:
        if not isinstance(item, list) or len(item) < 2:
            continue
        if item[0] in LOG_FIELDS:
            message[LOG_FIELDS[item[0]]] = item[1]
        elif item[0] in ("cat", "X"):
            message["category"] = item[1]
            message["category_description"] = item[2] if len(item) > 2 else None
        elif item[0] in ("polygon", "Q") and not isinstance(item[1], list):
            message["geometry"] = file_polygon(item[1])
    for key in ("cell", "net", "category", "category_description"):
        if message[key] == "" or isinstance(message[key], list):
            message[key] = None
    return message


def log_messages(items):
    messages = []
    for log in items:
        if is_record(log, "log", "L"):
            messages.extend(log_message(e) for e in log[1:] if is_record(e, "entry", "M"))
    return messages


def layout_section(text):
    """The items of the first record of the header: the layout section."""
    layout = next((r for r in parse(header_text(text)) if isinstance(r, list)), None)
    return layout[1:] if layout else []


def file_unit(section):
    # The unit as the file writes it: KLayout's reader turns 0.0003 into 0.00030000000000000003.
    for record in section:
        if is_record(record, "unit", "U") and len(record) > 1 and not isinstance(record[1], list):
            return float(record[1])
    return None


def read_text_sections(text, section, layer_names, um):
    layers = {name: {key: [] for key in CONNECTIVITY.values()} for name in layer_names}
    abstracts = []
    for record in section:
        if not isinstance(record, list) or len(record) < 2:
            continue
        if record[0] in CONNECTIVITY and not isinstance(record[1], list) and record[1] in layers:
            layers[record[1]][CONNECTIVITY[record[0]]].extend(i for i in record[2:] if not isinstance(i, list))
        elif record[0] in ("device", "D"):
            shapes = {}
            for terminal in record[2:]:
                if not is_record(terminal, "terminal", "T") or len(terminal) < 2:
                    continue
                by_layer = {}
                if load_shapes:
                    current = [0, 0]
                    for shape in terminal[2:]:
                        if is_record(shape, "rect", "R", "polygon", "Q") and len(shape) > 1:
                            by_layer.setdefault(shape[1], []).append(shape_points(shape, current, um))
                shapes[terminal[1]] = by_layer
            device_class = record[2] if len(record) > 2 and not isinstance(record[2], list) else None
            abstracts.append({"name": record[1], "device_class": device_class, "terminal_shapes": shapes})
    pairs = {}
    messages = []
    xref_start = section_start(text, r"^(xref|Z)\(")
    if xref_start is not None:
        xref = next((r for r in parse(text[xref_start:]) if isinstance(r, list)), None)
        items = xref[1:] if xref else []
        messages = log_messages(items)
        for circuit in items:
            if not is_record(circuit, "circuit", "X"):
                continue
            names = [None if isinstance(i, list) else i for i in (circuit[1:3] + [None, None])[:2]]
            description = next((r[1] for r in circuit[1:] if is_record(r, "description", "B") and len(r) > 1), None)
            pairs[tuple(names)] = (description, log_messages(circuit[1:]))
    return [layers[name] for name in layer_names], abstracts, pairs, messages


# --- netlists --------------------------------------------------------------------------------------

def template_of(device_class):
    for name, template in TEMPLATES:
        cls = getattr(pya, name, None)
        if cls is not None and isinstance(device_class, cls):
            return template
    return None


def device_classes(netlist):
    return [{"name": c.name, "template": template_of(c),
             "terminals": [t.name for t in c.terminal_definitions()],
             "parameters": [[p.name, bool(p.is_primary), p.default_value] for p in c.parameter_definitions()]}
            for c in netlist.each_device_class()]


def net_shapes(lvs, net, layer_regions, um):
    shapes = {}
    labels = []
    for name, region in layer_regions:
        found = lvs.shapes_of_net(net, region, False)
        hulls = [[[um(p.x), um(p.y)] for p in polygon.each_point_hull()] for polygon in found.each()]
        if hulls:
            shapes[name] = hulls
        target = pya.Shapes()
        lvs.shapes_of_net(net, region, False, target)
        for shape in target.each():
            if shape.is_text():
                labels.append({"layer": name, "text": shape.text_string,
                               "position": [um(shape.text_pos.x), um(shape.text_pos.y)]})
    return shapes, labels


def circuit_object(circuit, layout_side, lvs, layer_regions, um):
    nets = []
    for net in circuit.each_net():
        connections = [{"kind": "pin", "pin": ref.pin_id(), "name": text_or_none(ref.pin().name())}
                       for ref in net.each_pin()]
        connections += [{"kind": "device_terminal", "device": ref.device().id(), "name": ref.terminal_def().name}
                        for ref in net.each_terminal()]
        connections += [{"kind": "subcircuit_pin", "subcircuit": ref.subcircuit().id(), "pin": ref.pin_id(),
                         "name": text_or_none(ref.pin().name())} for ref in net.each_subcircuit_pin()]
        shapes, labels = ({}, [])
        if layout_side and load_shapes:
            shapes, labels = net_shapes(lvs, net, layer_regions, um)
        nets.append({"id": net.cluster_id, "name": text_or_none(net.name), "connections": connections,
                     "shapes": shapes, "labels": labels, "properties": properties(net)})
    pins = []
    for pin in circuit.each_pin():
        net = circuit.net_for_pin(pin)
        pins.append({"index": pin.id(), "name": text_or_none(pin.name()),
                     "net": net.cluster_id if net is not None else None, "properties": properties(pin)})
    devices = []
    for device in circuit.each_device():
        device_class = device.device_class()
        terminals = {}
        routes = []
        for terminal in device_class.terminal_definitions():
            net = device.net_for_terminal(terminal.id())
            terminals[terminal.name] = net.cluster_id if net is not None else None
            for route in device.each_reconnected_terminal_for(terminal.id()):
                routes.append([route.device_index, terminal.name,
                               device_class.terminal_definitions()[route.other_terminal_id].name])
        abstract = device.device_abstract
        devices.append({
            "id": device.id(), "device_class": device_class.name, "name": text_or_none(device.name),
            "abstract": abstract.name if abstract is not None else None,
            "placement": placement(device.trans) if layout_side else None,
            "parameters": {p.name: device.parameter(p.id()) for p in device_class.parameter_definitions()},
            "terminals": terminals,
            "parts": [{"abstract": part.abstract.name if part.abstract is not None else None,
                       "placement": placement(part.trans)} for part in device.each_combined_abstract()],
            "terminal_routes": routes, "properties": properties(device)})
    subcircuits = []
    for subcircuit in circuit.each_subcircuit():
        reference = subcircuit.circuit_ref()
        pin_nets = []
        for pin in reference.each_pin():
            net = subcircuit.net_for_pin(pin.id())
            if net is not None:
                pin_nets.append([pin.id(), net.cluster_id])
        subcircuits.append({"id": subcircuit.id(), "circuit": reference.name, "name": text_or_none(subcircuit.name),
                            "placement": placement(subcircuit.trans) if layout_side else None,
                            "pins": pin_nets, "properties": properties(subcircuit)})
    boundary = None
    if layout_side and circuit.boundary is not None:
        hull = [point(p) for p in circuit.boundary.each_point_hull()]
        boundary = hull if hull else None
    result = {"name": circuit.name}
    if layout_side:
        result["boundary"] = boundary
    else:
        result["boundary"] = None
    result.update({"nets": nets, "pins": pins, "devices": devices, "subcircuits": subcircuits,
                   "properties": properties(circuit)})
    return result


def netlist_object(netlist, layout_side, lvs, layer_regions, um):
    top = None
    if layout_side and netlist.top_circuit_count() == 1:
        top = next(iter(netlist.each_circuit_top_down())).name
    return {"top_circuit": top,
            "circuits": [circuit_object(c, layout_side, lvs, layer_regions, um) for c in netlist.each_circuit()],
            "device_classes": device_classes(netlist), "device_abstracts": [], "layers": []}


def pair_list(pairs, nets=False):
    def key(obj):
        if obj is None:
            return None
        return obj.cluster_id if nets else obj.id()
    return [[key(p.first()), key(p.second()), status_text(p.status()), None] for p in pairs]


def layer_source(lvs, region):
    # Builds whose API cannot tell a layer's origin leave the source unknown.
    try:
        return lvs.layer_info(lvs.layer_index(region)).to_s() or None
    except (AttributeError, RuntimeError):
        return None


def extraction_message(entry):
    severity = str(entry.severity).split(".")[-1].lower()
    # KLayout gives a log entry's net name from 0.30.6 on.
    net_name = getattr(entry, "net_name", None)
    geometry = entry.geometry
    polygon = None
    if geometry is not None and geometry.num_points_hull() > 0:
        polygon = {"hull": [point(p) for p in geometry.each_point_hull()],
                   "holes": [[point(p) for p in geometry.each_point_hole(n)] for n in range(geometry.holes())]}
    return {"severity": SEVERITY_WORDS.get(severity), "text": entry.message,
            "cell": text_or_none(entry.cell_name), "net": text_or_none(net_name),
            "category": text_or_none(entry.category_name),
            "category_description": text_or_none(entry.category_description), "geometry": polygon}


def main():
    lvs = pya.LayoutVsSchematic()
    lvs.read(input)
    # A database written without a comparison has no reference netlist and no cross reference.
    schematic = lvs.reference if lvs.reference is not None else pya.Netlist()
    for circuit in schematic.each_circuit():
        for number, net in enumerate(circuit.each_net(), 1):
            net.cluster_id = number

    layer_names = list(lvs.layer_names())
    layer_regions = [(name, lvs.layer_by_name(name)) for name in layer_names]
    text = read_database_text(input)
    try:
        section = layout_section(text)
        unit = file_unit(section) or lvs.internal_layout().dbu
        um = make_um(unit)
        connectivity, abstracts, pair_texts, xref_messages = read_text_sections(text, section, layer_names, um)
    except (ValueError, IndexError, TypeError) as error:
        raise RuntimeError("The LVS database '" + input + "' is invalid or corrupted: " + str(error)) from None

    layout_netlist = netlist_object(lvs.netlist(), True, lvs, layer_regions, um)
    layers = []
    for name, region, links in zip(layer_names, (r for _, r in layer_regions), connectivity):
        entry = {"name": name, "source": layer_source(lvs, region)}
        entry.update(links)
        layers.append(entry)
    layout_netlist["layers"] = layers
    layout_netlist["device_abstracts"] = abstracts

    comparisons = []
    xref = lvs.xref()
    if xref is not None:
        for pair in xref.each_circuit_pair():
            first, second = pair.first(), pair.second()
            names = (first.name if first is not None else None, second.name if second is not None else None)
            description, messages = pair_texts.get(names, (None, []))
            comparisons.append({
                "layout": names[0], "schematic": names[1], "status": status_text(pair.status()),
                "description": description, "messages": messages,
                "nets": pair_list(xref.each_net_pair(pair), nets=True),
                "pins": pair_list(xref.each_pin_pair(pair)),
                "devices": pair_list(xref.each_device_pair(pair)),
                "subcircuits": pair_list(xref.each_subcircuit_pair(pair))})

    document = {"unit": unit, "layout": layout_netlist,
                "schematic": netlist_object(schematic, False, lvs, layer_regions, um),
                "comparisons": comparisons, "messages": xref_messages,
                "extraction_messages": [extraction_message(e) for e in lvs.each_log_entry()]}
    with open(output, "w", encoding="utf-8") as stream:
        json.dump(document, stream)


main()
