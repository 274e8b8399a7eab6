// `veltrix.Component`: the Python face of a layout cell.
#pragma once

#include <Python.h>

#include <memory>

#include "core/vector.hpp"
#include "layout/component.hpp"
#include "python/frame/wrapper.hpp"

namespace tessel {
struct ErrorHandler;
}

namespace veltrix {

using ComponentObject = Wrapper<tessel::Component>;

PyTypeObject* component_type();

// The one live wrapper of a core component (new reference), made on first need.
PyObject* get_component_object(const std::shared_ptr<tessel::Component>& component);

// The core component of a Python Component (or of an instance of a subtype); empty with no Python
// error for any other object, empty with RuntimeError for an uninitialised Component.
std::shared_ptr<tessel::Component> component_from_object(PyObject* object);

// The component's bounding box over all layers, measured with memo tables of its own.
tessel::Box2i bounds_with_fresh_cache(const tessel::Component& component, bool include_ports, bool include_labels,
                                      tessel::ErrorHandler& errors);

// Whether running the component's parametric function again with `args` and its stored keyword
// arguments gives an equal component. False, with the function's error left set, when it raises.
bool is_unmodified_parametric_component(const std::shared_ptr<tessel::Component>& component, PyObject* args);
// Exchanges everything two components hold except their identity, identifier, store type, Python
// object and TRQ identifier.
void swap_component_contents(tessel::Component& a, tessel::Component& b);

}  // namespace veltrix
