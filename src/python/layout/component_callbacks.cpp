// Calling a user's Python function on core components, and the shared pieces of layout exports.
#include "python/layout/component_callbacks.hpp"

#include "python/layout/component_type.hpp"
#include "python/frame/properties_type.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// Connects layout reading and writing to Python: core components are wrapped as Python objects for
// user callbacks or result dicts, and a Properties argument is unwrapped to its core data.
// Failures are reported by return value, with the Python exception left pending for the caller to
// pass on.
bool call_component_callback(PyObject* callable, const std::shared_ptr<tessel::Component>& component) {
    PyRef object(get_component_object(component));
    if (!object) return false;
    PyRef result(PyObject_CallOneArg(callable, object.borrow()));
    return !PyErr_Occurred();
}

tessel::Component::PreExportFunction pre_export_callback(PyObject* callable) {
    if (!callable || callable == Py_None) return {};
    // The lambda keeps only the raw pointer and adds no reference, so the callable must outlive
    // the returned function.
    return [callable](const std::shared_ptr<tessel::Component>& component) {
        // The core calls this again only while no error is pending; keep the first one.
        if (PyErr_Occurred()) return false;
        return call_component_callback(callable, component);
    };
}

PyObject* component_map_to_dict(const std::map<std::string, std::shared_ptr<tessel::Component>>& components) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, component] : components) {
        // Names that are not valid UTF-8 still load: a stray byte 0xE9 becomes the lone surrogate
        // U+DCE9 instead of raising an error.
        PyRef key(PyUnicode_DecodeUTF8(name.data(), Py_ssize_t(name.size()), "surrogateescape"));
        if (!key) return nullptr;
        PyRef object(get_component_object(component));
        if (!object || PyDict_SetItem(dict.borrow(), key.borrow(), object.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

bool library_properties_argument(PyObject* object, std::shared_ptr<tessel::Properties>& out) {
    if (object == Py_None) return true;
    if (!PyObject_TypeCheck(object, properties_type())) {
        PyErr_SetString(PyExc_TypeError, "'library_properties' must be a Properties instance.");
        return false;
    }
    out = as<PropertiesObject>(object)->core;
    return true;
}

}  // namespace veltrix
