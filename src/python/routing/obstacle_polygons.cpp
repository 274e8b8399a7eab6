// Obstacle values of the routing and matching bindings made into polygons on chosen layers.
#include "python/routing/obstacle_polygons.hpp"

#include <iterator>

#include "core/error_handler.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/structures/structure_binding.hpp"
#include "routing/route_builder.hpp"

namespace veltrix {

namespace {

constexpr const char* obstacle_error = "Obstacles must be 2D structures, components, references, or sequences of those.";

void append(std::vector<tessel::Polygon>& out, std::vector<tessel::Polygon>&& polygons) {
    out.insert(out.end(), std::make_move_iterator(polygons.begin()), std::make_move_iterator(polygons.end()));
}

bool collect(PyObject* value, const std::vector<tessel::Layer>& layers, std::vector<tessel::Polygon>& polygons,
             tessel::ErrorHandler& errors) {
    if (std::shared_ptr<tessel::Structure> structure = structure_from_object(value)) {
        polygons.push_back(structure->to_polygon(errors));
        return !errors.has_error();
    }
    if (PyObject_TypeCheck(value, component_type())) {
        std::shared_ptr<tessel::Component> component = component_from_object(value);
        if (!component) return false;
        append(polygons, tessel::collision_polygons(*component, layers, errors));
        return !errors.has_error();
    }
    if (PyObject_TypeCheck(value, reference_type())) {
        tessel::Reference* reference = core_of<ReferenceObject>(value);
        if (!reference) return false;
        append(polygons, tessel::collision_polygons(*reference, layers, errors));
        return !errors.has_error();
    }
    // A str is a sequence of one-character strs, each again a sequence: it would never end.
    if (PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, obstacle_error);
        return false;
    }
    PyRef items(PySequence_Fast(value, obstacle_error));
    if (!items) return false;
    // Nesting is the caller's to choose; the interpreter's recursion limit keeps the C stack safe.
    if (Py_EnterRecursiveCall(" while collecting obstacles")) return false;
    bool ok = true;
    for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        // Held: converting an element may run code that changes the sequence.
        PyRef item = PyRef::borrowed(PySequence_Fast_GET_ITEM(items.borrow(), i));
        ok = collect(item.borrow(), layers, polygons, errors);
    }
    Py_LeaveRecursiveCall();
    return ok;
}

}  // namespace

bool collect_obstacle_polygons(PyObject* value, const std::vector<tessel::Layer>& layers,
                               std::vector<tessel::Polygon>& polygons, tessel::ErrorHandler& errors) {
    return collect(value, layers, polygons, errors);
}

const tessel::Technology& component_technology(const std::shared_ptr<tessel::Component>& component) {
    if (component && component->technology) return *component->technology;
    // Made on first use and kept until exit: its store type and empty tables never change.
    static const auto* empty = new tessel::Technology();
    return *empty;
}

}  // namespace veltrix
