// `_electrical_mesh`: the routing mesh over a component's metal, returned as its leaf cells.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "electrical/electrical_mesh.hpp"
#include "layout/component.hpp"
#include "python/electrical/electrical_functions.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/routing/obstacle_polygons.hpp"
#include "routing/route_builder.hpp"

namespace veltrix {

namespace {

// A pair of user lengths as a new tuple of floats.
PyObject* point_object(int64_t x, int64_t y) {
    PyRef px(length_object(x));
    if (!px) return nullptr;
    PyRef py(length_object(y));
    if (!py) return nullptr;
    return PyTuple_Pack(2, px.borrow(), py.borrow());
}

// Meshes run to hundreds of thousands of cells and Python objects are most of the cost of
// returning them, so each dict is made directly, with keys made once per call.
struct CellKeys {
    PyRef bounds;
    PyRef depth;
    PyRef target;
    // False with the error pending; stops at the first failure.
    bool make() {
        bounds = PyRef(PyUnicode_InternFromString("bounds"));
        if (!bounds) return false;
        depth = PyRef(PyUnicode_InternFromString("depth"));
        if (!depth) return false;
        target = PyRef(PyUnicode_InternFromString("target"));
        return bool(target);
    }
};

PyObject* cell_object(const tessel::MeshCell& cell, const CellKeys& keys) {
    PyRef low(point_object(cell.bounds.min[0], cell.bounds.min[1]));
    if (!low) return nullptr;
    PyRef high(point_object(cell.bounds.max[0], cell.bounds.max[1]));
    if (!high) return nullptr;
    PyRef bounds(PyTuple_Pack(2, low.borrow(), high.borrow()));
    if (!bounds) return nullptr;
    PyRef depth(PyLong_FromLong(cell.depth));
    if (!depth) return nullptr;
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    if (PyDict_SetItem(dict.borrow(), keys.bounds.borrow(), bounds.borrow()) < 0 ||
        PyDict_SetItem(dict.borrow(), keys.depth.borrow(), depth.borrow()) < 0 ||
        PyDict_SetItem(dict.borrow(), keys.target.borrow(), cell.target ? Py_True : Py_False) < 0)
        return nullptr;
    return dict.release();
}

}  // namespace

PyObject* electrical_mesh_function(PyObject*, PositionalArguments args) {
    PyObject* component_object = nullptr;
    PyObject* rules_object = nullptr;
    PyObject* targets_object = nullptr;
    int depth = 0;
    if (!PyArg_ParseTuple(args, "OOOi:_electrical_mesh", &component_object, &rules_object, &targets_object, &depth))
        return nullptr;
    if (!PyObject_TypeCheck(component_object, component_type())) {
        PyErr_SetString(PyExc_TypeError, "Argument 'component' must be a Component instance.");
        return nullptr;
    }
    std::shared_ptr<tessel::Component> component = component_from_object(component_object);
    if (!component) return nullptr;
    std::vector<tessel::ElectricalRule> rules;
    if (!parse_routing_rules(rules_object, component_technology(component), rules)) return nullptr;

    // One collector for the whole call; each warning is issued once.
    tessel::ErrorHandler errors;
    std::size_t issued = 0;
    tessel::BoundsMemo bounds_memo;
    tessel::HullMemo hull_memo;
    tessel::Box2i bounds = component->bounds(false, false, nullptr, bounds_memo, hull_memo, errors);
    if (propagate_errors(errors, issued)) return nullptr;
    // Nothing to bound comes back as the zero box; inverted, it lets the targets alone span the area.
    if (bounds == tessel::Box2i{}) {
        constexpr int64_t low = std::numeric_limits<int64_t>::min();
        constexpr int64_t high = std::numeric_limits<int64_t>::max();
        bounds = tessel::Box2i{{high, high}, {low, low}};
    }

    PyRef targets_items(PySequence_Fast(targets_object, "'targets' must be a sequence."));
    if (!targets_items) return nullptr;
    const Py_ssize_t target_count = PySequence_Fast_GET_SIZE(targets_items.borrow());
    std::vector<tessel::Vector2i> targets;
    targets.reserve(static_cast<std::size_t>(target_count));
    for (Py_ssize_t i = 0; i < target_count; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(targets_items.borrow(), i);  // borrowed
        const tessel::Vector2d point = parse_vector2(item, "targets", true);
        if (PyErr_Occurred()) return nullptr;
        tessel::Vector2i target;
        if (!to_integer_point(point, target)) return nullptr;
        for (int axis = 0; axis < 2; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], target[axis]);
            bounds.max[axis] = std::max(bounds.max[axis], target[axis]);
        }
        targets.push_back(target);
    }

    // A negative depth wraps to a large unsigned value and fails the mesh's depth check.
    tessel::ElectricalMesh mesh(rules, bounds, static_cast<uint32_t>(depth), errors);
    if (propagate_errors(errors, issued)) return nullptr;
    for (const tessel::ElectricalRule& rule : rules) {
        std::vector<tessel::Polygon> polygons = tessel::collision_polygons(*component, {rule.layer}, errors);
        if (propagate_errors(errors, issued)) return nullptr;
        mesh.add_obstacles(rule.layer, polygons, errors);
        if (propagate_errors(errors, issued)) return nullptr;
    }
    for (const tessel::Vector2i& target : targets) {
        mesh.add_target(target[0], target[1], errors);
        if (propagate_errors(errors, issued)) return nullptr;
    }
    mesh.build(errors);
    if (propagate_errors(errors, issued)) return nullptr;

    CellKeys keys;
    if (!keys.make()) return nullptr;
    PyRef result(PyList_New(static_cast<Py_ssize_t>(mesh.cells.size())));
    if (!result) return nullptr;
    for (std::size_t i = 0; i < mesh.cells.size(); ++i) {
        PyObject* cell = cell_object(mesh.cells[i], keys);
        if (!cell) return nullptr;
        PyList_SET_ITEM(result.borrow(), static_cast<Py_ssize_t>(i), cell);  // steals the cell
    }
    return result.release();
}

}  // namespace veltrix
