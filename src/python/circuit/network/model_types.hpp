// `veltrix.Model` and `veltrix.LumpedModel`: Python-defined circuit models and the core models
// that forward to them (`PyModel`, `PyLumpedModel`).
#pragma once

#include <Python.h>

#include <memory>

#include "core/model.hpp"
#include "network/lumped_model.hpp"
#include "python/frame/positional_arguments.hpp"
#include "python/frame/wrapper.hpp"

namespace veltrix {

// The object record of both types: `LumpedModel` derives from `Model`, so the two share one layout.
// The core model is empty until the base initialiser has run.
using ModelObject = Wrapper<tessel::Model>;

PyTypeObject* model_type();
PyTypeObject* lumped_model_type();

// The Python object of a core model (new reference): RuntimeError "Invalid model." for null,
// "Missing model class." ("Missing lumped model class.") for a Python-defined model without its
// object, "Unknown model type." for a model that was not made from Python.
PyObject* get_model_object(const std::shared_ptr<tessel::Model>& model);
// The Python object of a core lumped model (new reference): RuntimeError "Invalid lumped model."
// for null, "Missing lumped model class." when it has no Python object.
PyObject* get_lumped_model_object(const std::shared_ptr<tessel::Model>& model);
// The core model of a Python Model object (LumpedModel included); null, with no Python error, for
// any other object.
std::shared_ptr<tessel::Model> model_from_object(PyObject* object);

// A Python port-map value (a dict from port name to (signal, impedance) or (signal, reference,
// impedance)) added into `map`; None adds nothing. False with a Python error, the entries before
// the failing one left in `map` (callers parse into a fresh map).
bool parse_port_map(PyObject* value, tessel::PortMap& map);
// The Python tuple of one entry (new reference).
PyObject* port_map_entry_to_tuple(const tessel::PortMapEntry& entry);

// `register_model_class(*model_classes)`: stores each class in `_model_registry` under its name.
PyObject* register_model_class_function(PyObject* module, PositionalArguments args);
extern const char* const register_model_class_doc;
// `_mna_to_s(mna, port_map)`: an MNA matrix converted through a port map given as a Python value.
PyObject* mna_to_s_function(PyObject* module, PositionalArguments args);
extern const char* const mna_to_s_doc;

// The binding's keyword dictionary as the core passes it through, and back (borrowed).
inline tessel::ModelArguments* model_arguments(PyObject* kwargs) {
    return reinterpret_cast<tessel::ModelArguments*>(kwargs);
}
inline PyObject* model_arguments_object(tessel::ModelArguments* kwargs) { return reinterpret_cast<PyObject*>(kwargs); }

}  // namespace veltrix
