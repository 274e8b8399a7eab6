// The five update dictionaries of a reference from Python: read as the stored dictionaries
// themselves, assigned as checked dictionaries.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "python/py_ref.hpp"
#include "python/reference_methods.hpp"
#include "python/reference_type.hpp"
#include "python/update_kwargs.hpp"

namespace veltrix {

namespace {

// The names that the assignment messages have always carried, spelling included.
constexpr const char* assignment_names[PyUpdateKwargs::field_count] = {
    "technology_upadtes", "component_upadtes", "model_upadtes", "s_matrix_kwargs", "time_stepper_kwargs"};

std::size_t field_of(void* closure) { return std::size_t(reinterpret_cast<std::uintptr_t>(closure)); }

}  // namespace

PyObject* reference_get_update_dict(PyObject* self, void* closure) {
    auto* r = core_of<ReferenceObject>(self);
    if (!r) return nullptr;
    auto* kwargs = dynamic_cast<PyUpdateKwargs*>(r->update_kwargs.get());
    PyObject* stored = kwargs ? kwargs->fields[field_of(closure)] : nullptr;
    return stored ? Py_NewRef(stored) : PyDict_New();
}

int reference_set_update_dict(PyObject* self, PyObject* value, void* closure) {
    auto* r = core_of<ReferenceObject>(self);
    if (!r) return -1;
    const std::size_t field = field_of(closure);
    PyObject* checked = parse_update_dict(value, assignment_names[field]);  // new reference or null
    if (!checked && PyErr_Occurred()) return -1;
    auto kwargs = std::dynamic_pointer_cast<PyUpdateKwargs>(r->update_kwargs);
    if (!kwargs) {
        kwargs = std::make_shared<PyUpdateKwargs>();
        r->update_kwargs = kwargs;
    }
    kwargs->assign(PyUpdateKwargs::Field(field), checked);
    return 0;
}

}  // namespace veltrix
