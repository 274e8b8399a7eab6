"""The table methods of `_ViewportScene`: one record per table entry, keys in their fixed order,
lengths in µm, indices as stored."""

import math

import numpy as np
import pytest

from veltrix import Component
import viewport_scenes
from viewport_scenes import scene_of

METADATA_KEYS = [
    "name", "bounds", "bounds_valid", "file_backed", "cache_hit", "sidecar_path", "top_cell", "cell_count",
    "hierarchy_depth", "layer_count", "geometry_count", "placement_count", "instance_count",
    "effective_geometry_count", "coordinate_count", "mesh_vertex_count", "triangle_count", "edge_count",
    "mapped_geometry_bytes", "retained_geometry_bytes", "mapped_placement_bytes", "retained_placement_bytes",
    "direct_field_path", "direct_field_cache_hit", "direct_field_width", "direct_field_height",
    "direct_field_plane_count", "mapped_direct_field_bytes", "retained_direct_field_bytes", "label_count",
    "port_count", "connection_count",
]
CELL_KEYS = ["id", "name", "bounds", "bounds_valid", "geometry_slot", "geometry_range", "placement_range",
             "label_range", "port_range", "connection_range", "effective_geometry_count", "effective_instance_count"]
LAYER_KEYS = ["id", "layer", "name", "description", "color", "pattern"]
GEOMETRY_KEYS = ["records", "coordinates", "ring_ends", "mesh_vertices", "triangles", "edges"]
RECORD_KEYS = ["id", "cell", "layer", "source_type", "bounds", "coordinate_range", "ring_range",
               "mesh_vertex_range", "triangle_range", "edge_range"]
PLACEMENT_KEYS = ["id", "parent_cell", "child_cell", "origin", "rotation", "scaling", "x_reflection", "columns",
                  "rows", "spacing"]
LABEL_KEYS = ["id", "cell", "layer", "text", "origin", "rotation", "scaling", "anchor", "x_reflection"]
PORT_KEYS = ["id", "cell", "name", "kind", "center", "input_vector", "input_direction", "bend_radius", "width",
             "electrical", "extended", "inverted"]
CONNECTION_KEYS = ["id", "cell", "definition_id", "endpoint_names", "centers", "normals"]


@pytest.fixture
def board(technology, leaf):
    return scene_of(viewport_scenes.board(technology, leaf))


def test_every_table_keeps_its_key_order(board):
    assert list(board.metadata()) == METADATA_KEYS
    assert list(board.geometry()) == GEOMETRY_KEYS
    for table, keys in [(board.cells(), CELL_KEYS), (board.layers(), LAYER_KEYS),
                        (board.geometry()["records"], RECORD_KEYS), (board.placements(), PLACEMENT_KEYS),
                        (board.labels(), LABEL_KEYS), (board.ports(), PORT_KEYS),
                        (board.connections(), CONNECTION_KEYS)]:
        assert table
        for position, record in enumerate(table):
            assert list(record) == keys
            assert record["id"] == position


def test_metadata_counts_agree_with_the_tables(board):
    metadata = board.metadata()
    geometry = board.geometry()
    assert metadata["name"] == "top" and metadata["top_cell"] == 0
    assert metadata["bounds"] == ((-1.0, -1.0), (17.0, 22.0)) and metadata["bounds_valid"] is True
    assert (metadata["file_backed"], metadata["cache_hit"], metadata["sidecar_path"]) == (False, False, "")
    assert (metadata["direct_field_path"], metadata["mapped_direct_field_bytes"]) == ("", 0)
    assert metadata["hierarchy_depth"] == 1
    assert metadata["instance_count"] == 2 * 3 + 1
    assert metadata["effective_geometry_count"] == 1 + 7 * 1
    assert (metadata["mapped_geometry_bytes"], metadata["mapped_placement_bytes"]) == (0, 0)
    assert metadata["retained_geometry_bytes"] > 0 and metadata["retained_placement_bytes"] > 0
    for key, table in [("cell_count", board.cells()), ("layer_count", board.layers()),
                       ("geometry_count", geometry["records"]), ("placement_count", board.placements()),
                       ("coordinate_count", geometry["coordinates"]), ("mesh_vertex_count", geometry["mesh_vertices"]),
                       ("triangle_count", geometry["triangles"]), ("edge_count", geometry["edges"]),
                       ("label_count", board.labels()), ("port_count", board.ports()),
                       ("connection_count", board.connections())]:
        assert metadata[key] == len(table), key


def test_cells_and_their_ranges(board):
    top, leaf = board.cells()
    assert (top["name"], leaf["name"]) == ("top", "leaf")
    assert leaf["bounds"] == ((0.0, 0.0), (2.0, 1.0))
    assert top["geometry_range"] == (0, 1) and leaf["geometry_range"] == (1, 1)
    assert top["placement_range"] == (0, 2) and leaf["placement_range"] == (2, 0)
    assert leaf["label_range"] == (0, 1) and leaf["port_range"] == (0, 2)
    assert top["connection_range"] == (0, 2) and leaf["connection_range"] == (2, 0)
    assert (top["effective_geometry_count"], top["effective_instance_count"]) == (8, 8)
    assert all(cell["geometry_slot"] >= 0 for cell in (top, leaf))


def test_a_component_without_content(technology):
    scene = scene_of(Component("empty", technology))
    (cell,) = scene.cells()
    assert cell["geometry_slot"] == -1 and cell["bounds_valid"] is False
    assert cell["effective_geometry_count"] == cell["effective_instance_count"] == 0
    assert scene.layers() == scene.labels() == scene.ports() == scene.connections() == scene.placements() == []
    geometry = scene.geometry()
    assert geometry["records"] == []
    shapes = {key: (geometry[key].shape, geometry[key].dtype) for key in GEOMETRY_KEYS[1:]}
    assert shapes == {"coordinates": ((0, 2), np.float64), "ring_ends": ((0,), np.uint64),
                      "mesh_vertices": ((0, 2), np.float64), "triangles": ((0, 3), np.uint64),
                      "edges": ((0, 2), np.uint64)}


def test_layers_come_in_ascending_order_with_their_technology_records(board, technology):
    layers = board.layers()
    assert [layer["layer"] for layer in layers] == [(1, 0), (2, 0), (3, 0)]
    by_pair = {spec.layer: (name, spec.description) for name, spec in technology.layers.items()}
    for layer in layers:
        assert (layer["name"], layer["description"]) == by_pair[layer["layer"]]
        assert len(layer["color"]) == 4 and all(0 <= value <= 255 for value in layer["color"])
        assert layer["pattern"] in {"solid", "hollow", "\\", "\\\\", "/", "//", "|", "||", "-", "=", "x", "xx",
                                    "+", "++", ".", ":"}


def test_geometry_buffers_hold_every_record_with_absolute_indices(board):
    geometry = board.geometry()
    records = geometry["records"]
    coordinates, ring_ends = geometry["coordinates"], geometry["ring_ends"]
    vertices, triangles, edges = geometry["mesh_vertices"], geometry["triangles"], geometry["edges"]
    for array in (coordinates, ring_ends, vertices, triangles, edges):
        assert array.flags.c_contiguous and array.flags.owndata
    assert [(r["cell"], r["layer"], r["source_type"]) for r in records] == [(0, 2, "rectangle"), (1, 0, "rectangle")]
    assert [r["bounds"] for r in records] == [((-1.0, -1.0), (0.0, 0.0)), ((0.0, 0.0), (2.0, 1.0))]
    for record in records:
        (x0, y0), (x1, y1) = record["bounds"]
        first, count = record["coordinate_range"]
        assert first + count <= len(coordinates)
        points = coordinates[first:first + count]
        assert points[:, 0].min() == x0 and points[:, 0].max() == x1
        assert points[:, 1].min() == y0 and points[:, 1].max() == y1
        ring_first, ring_count = record["ring_range"]
        assert ring_ends[ring_first + ring_count - 1] == first + count
        vertex_first, vertex_count = record["mesh_vertex_range"]
        for name, table in (("triangle_range", triangles), ("edge_range", edges)):
            element_first, element_count = record[name]
            used = table[element_first:element_first + element_count]
            assert used.min() >= vertex_first and used.max() < vertex_first + vertex_count
        # The two triangles of a rectangle cover its area.
        corners = vertices[triangles[record["triangle_range"][0]:sum(record["triangle_range"])].astype(np.int64)]
        u, v = corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0]
        area = 0.5 * np.abs(u[:, 0] * v[:, 1] - u[:, 1] * v[:, 0]).sum()
        assert area == pytest.approx((x1 - x0) * (y1 - y0))


def test_placements_labels_ports_and_connections(board, technology):
    grid, turned = board.placements()
    assert grid == {"id": 0, "parent_cell": 0, "child_cell": 1, "origin": (10.0, 0.0), "rotation": 0.0,
                    "scaling": 1.0, "x_reflection": False, "columns": 2, "rows": 3, "spacing": (5.0, 4.0)}
    assert turned["origin"] == (0.0, 20.0) and turned["rotation"] == 90.0
    assert (turned["columns"], turned["rows"]) == (1, 1)

    (label,) = board.labels()
    assert label == {"id": 0, "cell": 1, "layer": 1, "text": "leaf", "origin": (1.0, 0.5), "rotation": 0.0,
                     "scaling": 1.0, "anchor": "S", "x_reflection": False}

    planar, gaussian = board.ports()
    strip = technology.ports["Strip"]
    assert (planar["name"], planar["kind"], planar["cell"]) == ("in", "planar", 1)
    assert planar["center"] == (0.0, 0.5, 0.0)
    assert planar["input_vector"] == pytest.approx((-1.0, 0.0, 0.0), abs=1e-12)
    assert planar["input_direction"] == pytest.approx(180.0)
    assert planar["width"] == strip.width and planar["electrical"] is False
    assert (gaussian["name"], gaussian["kind"], gaussian["center"]) == ("g", "gaussian", (0.0, 0.0, 5.0))
    assert gaussian["input_vector"] == (0.0, 0.0, 1.0)
    assert (gaussian["bend_radius"], gaussian["width"], gaussian["extended"]) == (0.0, 0.0, False)

    # The second connection names a port leaf lacks: dropped, but still counted by definition_id.
    first, second = board.connections()
    assert [c["definition_id"] for c in (first, second)] == [0, 2]
    assert first["endpoint_names"] == ("in", "in") and first["cell"] == 0
    # Repetition 1 of the grid is column 1; repetition 5 is column 1, row 2.
    assert np.allclose(first["centers"], ((15.0, 0.5), (-0.5, 20.0)))
    assert np.allclose(second["centers"], ((-0.5, 20.0), (15.0, 8.5)))
    assert np.allclose(first["normals"], ((-1.0, 0.0), (0.0, -1.0)))


def test_results_are_new_on_every_call(board):
    first, second = board.cells(), board.cells()
    assert first == second and first is not second and first[0] is not second[0]
    a, b = board.geometry()["coordinates"], board.geometry()["coordinates"]
    a[0, 0] = math.pi
    assert b[0, 0] != math.pi
