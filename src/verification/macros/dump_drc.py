# KLayout batch macro: klayout -b -r dump_drc.py -rd input=<lyrdb> -rd output=<json> [-rd max_results=N]
# The -rd variables arrive as string globals; coordinates are in micrometres, as the database stores them.
import json

import pya


def _num(value):
    return round(value, 9)


def _point(point):
    return [_num(point.x), _num(point.y)]


def _edge(edge):
    return [_point(edge.p1), _point(edge.p2)]


def _polygon_fields(polygon):
    holes = [[_point(p) for p in polygon.each_point_hole(n)] for n in range(polygon.holes())]
    return {"kind": "polygon", "hull": [_point(p) for p in polygon.each_point_hull()], "holes": holes}


def _placement(trans):
    return {"x": _num(trans.disp.x), "y": _num(trans.disp.y), "rotation": _num(trans.angle),
            "mirror": bool(trans.is_mirror()), "scale": _num(trans.mag)}


def _marker(value):
    if value is None:
        return {"kind": "value", "value": ""}
    if value.is_edge_pair():
        pair = value.edge_pair()
        return {"kind": "edge_pair", "edges": [_edge(pair.first), _edge(pair.second)],
                "symmetric": bool(pair.symmetric)}
    if value.is_edge():
        return {"kind": "edge", "edge": _edge(value.edge())}
    if value.is_polygon():
        return _polygon_fields(value.polygon())
    if value.is_box():
        return _polygon_fields(pya.DPolygon(value.box()))
    if value.is_path():
        return _polygon_fields(value.path().polygon())
    if value.is_text():
        text = value.text()
        return {"kind": "text", "text": text.string, "position": [_num(text.x), _num(text.y)]}
    return {"kind": "value", "value": value.to_s()}


def _walk_categories(category, parent_path, entries, paths):
    path = category.name() if parent_path is None else parent_path + "." + category.name()
    entries.append({"name": path, "description": category.description})
    paths[category.rdb_id()] = path
    for sub in category.each_sub_category():
        _walk_categories(sub, path, entries, paths)


def main():
    limit_text = globals().get("max_results", "")
    limit = int(limit_text) if limit_text else None

    database = pya.ReportDatabase("")
    database.load(input)

    categories = []
    category_paths = {}
    for category in database.each_category():
        _walk_categories(category, None, categories, category_paths)

    cells = []
    cell_names = {}
    for cell in database.each_cell():
        cell_names[cell.rdb_id()] = cell.qname()
    for cell in database.each_cell():
        references = []
        for reference in cell.each_reference():
            entry = {"parent": cell_names.get(reference.parent_cell_id)}
            entry.update(_placement(reference.trans))
            references.append(entry)
        cells.append({"name": cell.name(), "variant": cell.variant(), "references": references})

    markers = []
    for item in database.each_item():
        if limit is not None and len(markers) >= limit:
            break
        first = next(iter(item.each_value()), None)
        marker = _marker(first)
        marker["category"] = category_paths.get(item.category_id())
        marker["cell"] = cell_names.get(item.cell_id())
        markers.append(marker)

    document = {"description": database.description, "generator": database.generator,
                "top_cell": database.top_cell_name, "categories": categories, "cells": cells,
                "total": database.num_items(), "markers": markers}
    with open(output, "w", encoding="utf-8") as stream:
        json.dump(document, stream)


main()
