// `_ViewportScene.pick`: the geometry under a world position as a dict, or None.
#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/viewport/viewport_request_args.hpp"
#include "python/viewport/viewport_scene_type.hpp"
#include "viewport/packets/viewport_pick.hpp"
#include "viewport/viewport_scene.hpp"

namespace veltrix {

namespace {

constexpr const char* pick_failed = "Unable to pick viewport scene.";

// Every maker here returns a new reference, or null with a Python exception set, so it can stand
// directly as a dict or list entry.
PyObject* unsigned_object(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }

PyObject* unsigned_list(const std::vector<uint64_t>& values) { return list_from(values, unsigned_object); }

// Turns a successful pick into the result dict. It creates Python objects, so it has to run with
// the interpreter lock held, after the search. `hit.cell` indexes the cell table with no range
// check, unlike `hit.layer`.
PyObject* hit_object(const tessel::ViewportScene& scene, const tessel::PickResult& hit) {
    // The walk only reports a cell of the scene; a layer index outside the table (a record that
    // names no layer) leaves the layer's own fields None.
    const tessel::ViewportCellRecord& cell = scene.cells[hit.cell];
    // With 3 layers, indices 0 to 2 give a record and 3 or more give null. `layer_id` still
    // reports the raw index in that case.
    const tessel::ViewportLayerRecord* layer = hit.layer < scene.layers.size() ? &scene.layers[hit.layer] : nullptr;
    return dict_of(
        DictItem{"cell_id", [&] { return unsigned_object(hit.cell); }},
        DictItem{"cell_name", [&] { return text_object(cell.name); }},
        DictItem{"geometry_id", [&] { return unsigned_object(hit.geometry); }},
        DictItem{"layer_id", [&] { return unsigned_object(hit.layer); }},
        DictItem{"layer",
                 [&] {
                     // None is handed out as a new reference, like the values of the other makers.
                     if (!layer) return Py_NewRef(Py_None);
                     return pair_of([&] { return unsigned_object(layer->layer.layer); },
                                    [&] { return unsigned_object(layer->layer.datatype); });
                 }},
        DictItem{"layer_name", [&] { return layer ? text_object(layer->name) : Py_NewRef(Py_None); }},
        DictItem{"depth", [&] { return unsigned_object(hit.depth); }},
        DictItem{"aabb",
                 [&] {
                     // Flat order: min x, min y, max x, max y. The numbers go out as the hit holds
                     // them, with no length conversion here.
                     const double values[4] = {hit.aabb.min[0], hit.aabb.min[1], hit.aabb.max[0], hit.aabb.max[1]};
                     return list_from(values, [](double v) { return PyFloat_FromDouble(v); });
                 }},
        DictItem{"placement_path", [&] { return unsigned_list(hit.placement_path); }},
        DictItem{"repetition_path", [&] { return unsigned_list(hit.repetition_path); }});
}

// Lets C++ exceptions pass through to `viewport_scene_pick`, which holds the handler.
PyObject* pick(PyObject* self, PyObject* args, PyObject* kwargs) {
    ViewportPickArguments arguments;
    if (!parse_pick_arguments(args, kwargs, arguments)) return nullptr;
    const tessel::ViewportScene& scene = scene_of(self);
    tessel::ErrorHandler errors;
    tessel::PickResult hit;
    bool found = false;
    // The lambda touches C++ values alone. Problems are gathered in `errors`, because a Python
    // exception may not be raised while the lock is released.
    without_interpreter_lock([&] {
        found = tessel::pick(scene, arguments.x, arguments.y, arguments.max_depth, arguments.hidden_layers,
                             arguments.filters, hit, errors);
    });
    // Checked before `found`, so that a pick that failed raises and is not mistaken for a miss,
    // which returns None.
    if (propagate_errors(errors)) return nullptr;
    if (!found) Py_RETURN_NONE;
    return hit_object(scene, hit);
}

}  // namespace

// The boundary to the interpreter: no C++ exception may unwind into its C code. The handler spans
// argument parsing and the building of the dict as well as the search.
PyObject* viewport_scene_pick(PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        return pick(self, args, kwargs);
    } catch (...) {
        set_viewport_error(pick_failed);
        return nullptr;
    }
}

}  // namespace veltrix
