// The table methods of `_ViewportScene`: the scene's records as plain Python data, lengths in µm.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/units.hpp"
#include "layout/layer_spec.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/viewport/viewport_scene_type.hpp"
#include "viewport/scene/scene_metadata.hpp"
#include "viewport/viewport_scene.hpp"

namespace veltrix {

namespace {

using tessel::ViewportScene;

// The small makers below all return a new reference, or null with an exception set. The list, pair
// and dict builders call them lazily through lambdas, so values are created while the container is
// being filled.
PyObject* unsigned_object(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* bool_object(bool value) { return PyBool_FromLong(value); }
PyObject* float_object(double value) { return PyFloat_FromDouble(value); }
// For lengths already held as a double. The integer coordinates of this file go through
// `length_object` instead.
PyObject* real_length_object(double units) { return PyFloat_FromDouble(to_user_length(units)); }

// Integer grid coordinates become a pair of user lengths (x, y).
PyObject* point_object(const tessel::Vector2i& point) {
    return pair_of([&] { return length_object(point[0]); }, [&] { return length_object(point[1]); });
}

// The counterpart of `point_object` for positions held as doubles, so a fractional grid position
// is converted without being rounded to an integer first.
PyObject* real_point_object(const tessel::Vector2d& point) {
    return pair_of([&] { return real_length_object(point[0]); }, [&] { return real_length_object(point[1]); });
}

// Nested pairs, ((min x, min y), (max x, max y)), unlike the flat four-number list that `pick`
// returns for its box.
PyObject* box_object(const tessel::Box2i& box) {
    return pair_of([&] { return point_object(box.min); }, [&] { return point_object(box.max); });
}

// Gives (first, count), not (first, end): a range with first 10 and count 3 is reported as (10,
// 3). Both are plain indices and take no unit conversion.
PyObject* range_object(const tessel::ViewportRange& range) {
    return pair_of([&] { return unsigned_object(range.first); }, [&] { return unsigned_object(range.count); });
}

// A list of `count` items, item i made by `make(i)`.
template <typename Make>
PyObject* indexed_list(uint64_t count, Make make) {
    // Has to come before the cast: a count above the signed maximum would turn into a wrong,
    // possibly negative, size for `PyList_New`.
    if (count > uint64_t(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    // The guard owns the list until `release`. If an item fails halfway, the early return drops
    // the list together with the items already stored, and the slots not yet filled are null,
    // which list deallocation accepts.
    PyRef list(PyList_New(Py_ssize_t(count)));
    if (!list) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        // A null item means that `make` has set an exception, and the bare null return passes it
        // on unchanged.
        PyObject* item = make(i);
        if (!item) return nullptr;
        // The macro neither checks bounds nor releases an earlier entry. That suits a fresh list
        // whose slots are filled once each, but it must not be used to replace an item.
        PyList_SET_ITEM(list.borrow(), Py_ssize_t(i), item);  // steals item
    }
    // Gives up ownership to the caller. Without it the guard would destroy the finished list on
    // return.
    return list.release();
}

// A new C-ordered array of `rows` × `columns` (`columns` 0: one dimension) whose element (i, k) is
// `value(table[i], k)`.
template <typename Element, typename Value>
PyObject* table_array(const std::vector<Element>& table, int columns, int type_number, Value value) {
    // With `columns` 0 the array has one dimension and the second entry of `shape` is not used. A
    // table of 5 elements gives shape (5,) for `columns` 0 and (5, 2) for `columns` 2.
    const Py_ssize_t shape[2] = {Py_ssize_t(table.size()), columns};
    PyRef array(make_array(columns == 0 ? 1 : 2, shape, type_number));
    if (!array) return nullptr;
    // The pointer type is deduced from what `value` returns, so that type must match
    // `type_number`: double for NPY_FLOAT64, a 64-bit unsigned integer for NPY_UINT64. A mismatch
    // would compile and write elements of the wrong size or meaning. `table[0]` sits inside
    // `decltype` and is never evaluated, so an empty table is fine.
    auto* data =
        static_cast<decltype(value(table[0], 0))*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.borrow())));
    // A one-dimensional array still stores one value per element, so the inner loop has to run
    // once, with k = 0.
    const int width = columns == 0 ? 1 : columns;
    // One running pointer is enough because a new C-ordered array is contiguous, row after row.
    // For 2 triangles with 3 columns it writes 6 values, and the first index of the second
    // triangle lands at position 3.
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (int k = 0; k < width; ++k) *data++ = value(table[i], k);
    }
    return array.release();
}

// The result of a table method that read the mapped tables: given up once a read failed.
PyObject* checked_result(const ViewportScene& scene, PyObject* result) {
    // Takes ownership of `result` at once, so that it is released if the check fails. A null
    // `result` skips the check, and the exception already set by the builder stays in place.
    // Callers may therefore pass a builder's return value without testing it.
    PyRef owned(result);
    if (!owned || !check_viewport_scene(scene)) return nullptr;
    return owned.release();
}

}  // namespace

// Sums up the scene in one flat dict. Values come from three places: the top cell's record, the
// scene's own members, and the totals computed by `tessel::viewport_scene_metadata`.
PyObject* viewport_scene_metadata(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    // Comes before any table is touched. A scene that fails the check ends the call with null, as
    // in the other methods here.
    if (!check_viewport_scene(scene)) return nullptr;
    // `name`, `bounds`, `bounds_valid` and `effective_geometry_count` describe this cell. The
    // `top_cell` entry is its index in the cell table, not its name.
    const tessel::ViewportCellRecord& top = scene.cells[scene.top_cell];
    // Computed once and kept, since many of the entries below read from it.
    const tessel::ViewportSceneMetadata counts = tessel::viewport_scene_metadata(scene);
    return dict_of(
        DictItem{"name", [&] { return text_object(top.name); }},
        DictItem{"bounds", [&] { return box_object(top.bounds); }},
        DictItem{"bounds_valid", [&] { return bool_object(top.bounds_valid); }},
        DictItem{"file_backed", [&] { return bool_object(scene.file_backed); }},
        DictItem{"cache_hit", [&] { return bool_object(scene.cache_hit); }},
        DictItem{"sidecar_path", [&] { return text_object(scene.sidecar_path); }},
        DictItem{"top_cell", [&] { return unsigned_object(scene.top_cell); }},
        DictItem{"cell_count", [&] { return unsigned_object(scene.cells.size()); }},
        DictItem{"hierarchy_depth", [&] { return unsigned_object(scene.hierarchy_depth); }},
        DictItem{"layer_count", [&] { return unsigned_object(scene.layers.size()); }},
        DictItem{"geometry_count", [&] { return unsigned_object(counts.geometry_count); }},
        DictItem{"placement_count", [&] { return unsigned_object(counts.placement_count); }},
        DictItem{"instance_count", [&] { return unsigned_object(scene.instance_count); }},
        DictItem{"effective_geometry_count", [&] { return unsigned_object(top.effective_geometry_count); }},
        DictItem{"coordinate_count", [&] { return unsigned_object(counts.coordinate_count); }},
        DictItem{"mesh_vertex_count", [&] { return unsigned_object(counts.mesh_vertex_count); }},
        DictItem{"triangle_count", [&] { return unsigned_object(counts.triangle_count); }},
        DictItem{"edge_count", [&] { return unsigned_object(counts.edge_count); }},
        DictItem{"mapped_geometry_bytes", [&] { return unsigned_object(counts.mapped_geometry_bytes); }},
        DictItem{"retained_geometry_bytes", [&] { return unsigned_object(counts.retained_geometry_bytes); }},
        DictItem{"mapped_placement_bytes", [&] { return unsigned_object(counts.mapped_placement_bytes); }},
        DictItem{"retained_placement_bytes", [&] { return unsigned_object(counts.retained_placement_bytes); }},
        DictItem{"direct_field_path", [&] { return text_object(scene.direct_field_path); }},
        DictItem{"direct_field_cache_hit", [&] { return bool_object(scene.direct_field_cache_hit); }},
        DictItem{"direct_field_width", [&] { return unsigned_object(counts.direct_field_width); }},
        DictItem{"direct_field_height", [&] { return unsigned_object(counts.direct_field_height); }},
        DictItem{"direct_field_plane_count", [&] { return unsigned_object(counts.direct_field_plane_count); }},
        DictItem{"mapped_direct_field_bytes", [&] { return unsigned_object(counts.mapped_direct_field_bytes); }},
        DictItem{"retained_direct_field_bytes", [&] { return unsigned_object(counts.retained_direct_field_bytes); }},
        DictItem{"label_count", [&] { return unsigned_object(scene.labels.size()); }},
        DictItem{"port_count", [&] { return unsigned_object(scene.ports.size()); }},
        DictItem{"connection_count", [&] { return unsigned_object(scene.connections.size()); }});
}

// One dict per cell record, in table order.
PyObject* viewport_scene_cells(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    // The id is the position in `scene.cells`, the same number that `pick` reports as `cell_id`.
    // Reordering or filtering this list would break that match.
    return indexed_list(scene.cells.size(), [&](uint64_t id) {
        const tessel::ViewportCellRecord& cell = scene.cells[id];
        // `geometry_slot` is the one number here made by the signed constructor, so a negative
        // value reaches Python as it is. The unsigned maker would turn -1 into a huge number. The
        // ranges are (first, count) pairs.
        return dict_of(
            DictItem{"id", [&] { return unsigned_object(id); }},
            DictItem{"name", [&] { return text_object(cell.name); }},
            DictItem{"bounds", [&] { return box_object(cell.bounds); }},
            DictItem{"bounds_valid", [&] { return bool_object(cell.bounds_valid); }},
            DictItem{"geometry_slot", [&] { return PyLong_FromLongLong(cell.geometry_slot); }},
            DictItem{"geometry_range", [&] { return range_object(cell.geometry_range); }},
            DictItem{"placement_range", [&] { return range_object(cell.placement_range); }},
            DictItem{"label_range", [&] { return range_object(cell.label_range); }},
            DictItem{"port_range", [&] { return range_object(cell.port_range); }},
            DictItem{"connection_range", [&] { return range_object(cell.connection_range); }},
            DictItem{"effective_geometry_count", [&] { return unsigned_object(cell.effective_geometry_count); }},
            DictItem{"effective_instance_count", [&] { return unsigned_object(cell.effective_instance_count); }});
    });
}

// One dict per layer record, in table order.
PyObject* viewport_scene_layers(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    // The id is the position in `scene.layers`, which is also the index behind `layer_id` in a
    // pick result.
    return indexed_list(scene.layers.size(), [&](uint64_t id) {
        const tessel::ViewportLayerRecord& layer = scene.layers[id];
        return dict_of(
            DictItem{"id", [&] { return unsigned_object(id); }},
            DictItem{"layer",
                     [&] {
                         // The (layer, datatype) pair has the same form as the `layer` entry of a
                         // pick, so the two can be compared directly.
                         return pair_of([&] { return unsigned_object(layer.layer.layer); },
                                        [&] { return unsigned_object(layer.layer.datatype); });
                     }},
            DictItem{"name", [&] { return text_object(layer.name); }},
            DictItem{"description", [&] { return text_object(layer.description); }},
            DictItem{"color", [&] { return tuple_from(layer.color, [](uint8_t v) { return PyLong_FromLong(v); }); }},
            DictItem{"pattern", [&] { return text_object(tessel::layer_pattern_name(layer.pattern)); }});
    });
}

// Returns the per-geometry records beside flat arrays for the whole scene. The records carry
// (first, count) ranges, while the arrays hold the coordinates, ring ends, mesh vertices,
// triangles and edges. The six parts are lambdas, so their reads happen inside `dict_of`, after
// the opening check. That is why the result goes through `checked_result` at the end.
PyObject* viewport_scene_geometry(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    // Records are fetched one at a time by id and held by value, so no table of records is built
    // on the C++ side.
    auto records = [&] {
        return indexed_list(scene.geometry_count(), [&](uint64_t id) {
            const tessel::ViewportGeometryRecord record = scene.geometry_record(id);
            return dict_of(DictItem{"id", [&] { return unsigned_object(id); }},
                           DictItem{"cell", [&] { return unsigned_object(record.cell); }},
                           DictItem{"layer", [&] { return unsigned_object(record.layer); }},
                           DictItem{"source_type",
                                    [&] { return text_object(tessel::viewport_source_type_text(record.source_type)); }},
                           DictItem{"bounds", [&] { return box_object(record.bounds); }},
                           DictItem{"coordinate_range", [&] { return range_object(record.coordinate_range); }},
                           DictItem{"ring_range", [&] { return range_object(record.ring_range); }},
                           DictItem{"mesh_vertex_range", [&] { return range_object(record.mesh_vertex_range); }},
                           DictItem{"triangle_range", [&] { return range_object(record.triangle_range); }},
                           DictItem{"edge_range", [&] { return range_object(record.edge_range); }});
        });
    };
    // An N × 2 array of user lengths. The integer coordinate is widened to double before the
    // conversion.
    auto coordinates = [&] {
        return table_array(scene.materialize_coordinates(), 2, NPY_FLOAT64,
                           [](const tessel::Vector2i& p, int k) { return to_user_length(double(p[std::size_t(k)])); });
    };
    // `columns` 0 makes this a one-dimensional array, and the component argument is ignored. The
    // values are indices and stay unconverted.
    auto ring_ends = [&] {
        return table_array(scene.materialize_ring_ends(), 0, NPY_UINT64, [](uint64_t end, int) { return end; });
    };
    // Mesh vertices are held as doubles, so they need no cast and keep any fraction of a grid
    // unit.
    auto mesh_vertices = [&] {
        return table_array(scene.materialize_mesh_vertices(), 2, NPY_FLOAT64,
                           [](const tessel::Vector2d& p, int k) { return to_user_length(p[std::size_t(k)]); });
    };
    // An N × 3 array of indices, copied as they stand with no unit conversion.
    auto triangles = [&] {
        return table_array(scene.materialize_triangles(), 3, NPY_UINT64,
                           [](const tessel::ViewportTriangle& t, int k) { return t[std::size_t(k)]; });
    };
    // An N × 2 array of indices, one row per edge.
    auto edges = [&] {
        return table_array(scene.materialize_edges(), 2, NPY_UINT64,
                           [](const tessel::ViewportEdge& e, int k) { return e[std::size_t(k)]; });
    };
    // The second check of the scene catches a read that failed while the parts were being built.
    // Without it, arrays filled from a failed read could be returned as valid data.
    return checked_result(scene, dict_of(DictItem{"records", records}, DictItem{"coordinates", coordinates},
                                         DictItem{"ring_ends", ring_ends}, DictItem{"mesh_vertices", mesh_vertices},
                                         DictItem{"triangles", triangles}, DictItem{"edges", edges}));
}

// Lists the placement records, with the scene checked both before and after the table is read.
PyObject* viewport_scene_placements(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    // The table is obtained once, ahead of the loop, rather than for each record.
    const std::vector<tessel::ViewportPlacementRecord>& placements = scene.materialize_placements();
    // May be null if an item failed. It is passed on untested because `checked_result` deals with
    // that case.
    PyObject* result = indexed_list(placements.size(), [&](uint64_t id) {
        const tessel::ViewportPlacementRecord& placement = placements[id];
        // `origin` and `spacing` are lengths and are converted by `point_object`. `rotation` and
        // `scaling` go out exactly as the record holds them, and `columns` and `rows` are plain
        // counts.
        return dict_of(DictItem{"id", [&] { return unsigned_object(id); }},
                       DictItem{"parent_cell", [&] { return unsigned_object(placement.parent_cell); }},
                       DictItem{"child_cell", [&] { return unsigned_object(placement.child_cell); }},
                       DictItem{"origin", [&] { return point_object(placement.origin); }},
                       DictItem{"rotation", [&] { return float_object(placement.rotation); }},
                       DictItem{"scaling", [&] { return float_object(placement.scaling); }},
                       DictItem{"x_reflection", [&] { return bool_object(placement.x_reflection); }},
                       DictItem{"columns", [&] { return unsigned_object(placement.columns); }},
                       DictItem{"rows", [&] { return unsigned_object(placement.rows); }},
                       DictItem{"spacing", [&] { return point_object(placement.spacing); }});
    });
    // Needed because the table was read after the opening check, so a failure in that read would
    // otherwise go unnoticed.
    return checked_result(scene, result);
}

// Reads `scene.labels` directly and materializes no table, so the single check at the start is the
// only one made.
PyObject* viewport_scene_labels(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    return indexed_list(scene.labels.size(), [&](uint64_t id) {
        const tessel::ViewportLabelRecord& label = scene.labels[id];
        // `origin` is converted to user lengths; `rotation` and `scaling` are not. The anchor is
        // given as text rather than as its enum value.
        return dict_of(DictItem{"id", [&] { return unsigned_object(id); }},
                       DictItem{"cell", [&] { return unsigned_object(label.cell); }},
                       DictItem{"layer", [&] { return unsigned_object(label.layer); }},
                       DictItem{"text", [&] { return text_object(label.text); }},
                       DictItem{"origin", [&] { return point_object(label.origin); }},
                       DictItem{"rotation", [&] { return float_object(label.rotation); }},
                       DictItem{"scaling", [&] { return float_object(label.scaling); }},
                       DictItem{"anchor", [&] { return text_object(tessel::viewport_anchor_text(label.anchor)); }},
                       DictItem{"x_reflection", [&] { return bool_object(label.x_reflection); }});
    });
}

// One dict per port record, with the direction given both as the stored vector and as an angle
// derived from it.
PyObject* viewport_scene_ports(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    return indexed_list(scene.ports.size(), [&](uint64_t id) {
        const tessel::ViewportPortRecord& port = scene.ports[id];
        const tessel::Vector3d& input = port.input_vector;
        // `input_direction` is the angle of the vector's first two components in degrees, from
        // -180 to 180; the third component plays no part. A vector (0, 1, 0) gives 90 and (-1, 0,
        // 0) gives 180, while (0, 0, 0) gives 0 rather than an error. `center`, `bend_radius` and
        // `width` are lengths and get converted, but `input_vector` is passed on as stored.
        return dict_of(
            DictItem{"id", [&] { return unsigned_object(id); }},
            DictItem{"cell", [&] { return unsigned_object(port.cell); }},
            DictItem{"name", [&] { return text_object(port.name); }},
            DictItem{"kind", [&] { return text_object(tessel::viewport_port_kind_text(port.kind)); }},
            DictItem{"center", [&] { return tuple_from(port.center.c, [](int64_t v) { return length_object(v); }); }},
            DictItem{"input_vector", [&] { return tuple_from(input.c, float_object); }},
            DictItem{"input_direction",
                     [&] { return float_object(std::atan2(input[1], input[0]) * 180.0 / std::numbers::pi); }},
            DictItem{"bend_radius", [&] { return length_object(port.bend_radius); }},
            DictItem{"width", [&] { return length_object(port.width); }},
            DictItem{"electrical", [&] { return bool_object(port.electrical); }},
            DictItem{"extended", [&] { return bool_object(port.extended); }},
            DictItem{"inverted", [&] { return bool_object(port.inverted); }});
    });
}

// One dict per connection record. `id` is the position in this list, whereas `definition_id` is a
// value stored in the record, so the two should not be interchanged.
PyObject* viewport_scene_connections(PyObject* self) {
    const ViewportScene& scene = scene_of(self);
    if (!check_viewport_scene(scene)) return nullptr;
    return indexed_list(scene.connections.size(), [&](uint64_t id) {
        const tessel::ViewportConnectionRecord& connection = scene.connections[id];
        return dict_of(DictItem{"id", [&] { return unsigned_object(id); }},
                       DictItem{"cell", [&] { return unsigned_object(connection.cell); }},
                       DictItem{"definition_id", [&] { return unsigned_object(connection.definition_id); }},
                       DictItem{"endpoint_names",
                                [&] {
                                    // The tuples for names, centers and normals each follow the
                                    // order of their own container in the record, so entries keep
                                    // their positions.
                                    return tuple_from(connection.endpoint_names,
                                                      [](const std::string& n) { return text_object(n); });
                                }},
                       DictItem{"centers", [&] { return tuple_from(connection.centers, real_point_object); }},
                       DictItem{"normals", [&] {
                                    // Normals are directions, so they use `float_object` where the
                                    // centers use `real_point_object`. Sending them through the
                                    // length conversion would rescale them.
                                    return tuple_from(connection.normals, [](const tessel::Vector2d& n) {
                                        return pair_of([&] { return float_object(n[0]); },
                                                       [&] { return float_object(n[1]); });
                                    });
                                }});
    });
}

}  // namespace veltrix
