// Process-wide state of the extension: module objects, registries, the package attribute cache
// and the interpreter-finalizing flag.
#pragma once

#include <Python.h>

namespace tessel {
class BaseType;
}

namespace veltrix {

// Objects of the package `veltrix` fetched on first use, all or nothing.
struct PackageAttributes {
    PyObject* tree = nullptr;
    PyObject* layer_table = nullptr;
    PyObject* extrusion_table = nullptr;
    PyObject* port_spec_table = nullptr;
    PyObject* technology_html = nullptr;
    PyObject* solvane_from_bytes = nullptr;
    PyObject* solvane_to_bytes = nullptr;
    PyObject* solvane_to_str = nullptr;
};

// Strong references held for the life of the process and never released: tearing them down at
// static destruction would touch a finalized interpreter.
struct ModuleState {
    PyObject* module = nullptr;
    PyObject* config = nullptr;
    PyObject* model_registry = nullptr;
    PyObject* time_stepper_registry = nullptr;
    PyObject* component_registry = nullptr;
    PyObject* technology_registry = nullptr;
    PyObject* re_pattern = nullptr;
    PyObject* re_compile = nullptr;
    PyObject* native_step_entry_type = nullptr;  // the tuple class of owner-keeping native step entries
    PackageAttributes package;
};

ModuleState& module_state();

// Set once the interpreter has finished finalizing; from then on Python-backed core objects leave
// their Python objects alone.
bool interpreter_finalizing();
void mark_interpreter_finalizing();

// Releases one strong reference held by a core object: nothing once the interpreter is
// finalizing; otherwise under the interpreter lock, taken here when the caller does not hold it.
void release_python_reference(PyObject* object) noexcept;

// Fills the package attribute cache; false with the import or attribute error pending.
bool load_package_attributes();
// Loads the package attributes unless they are loaded already.
bool ensure_package_attributes();

// Start-up steps that fill process-wide state, shared with the frame tests. The prototypes of the
// Python-backed kinds, in the order of the global configuration (native, solver model, model, ...);
// media are read through theirs, the other kinds through the codecs installed beside them.
void create_prototypes();
// Keeps `re.Pattern` and `re.compile`; false with the import error pending.
bool keep_re_objects();

// The Python object held by a Python-backed core object; RuntimeError "Missing base object." when
// it holds none. A new reference when asked for.
PyObject* get_base_object(const tessel::BaseType& object, bool new_reference);

}  // namespace veltrix
