// The five update dictionaries of a reference from Python: read as the stored dictionaries
// themselves, assigned as checked dictionaries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/copy_memo.hpp"
#include "layout/component.hpp"
#include "layout/technology.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/layout/reference_type.hpp"
#include "python/layout/technology_type.hpp"
#include "python/frame/py_update_kwargs.hpp"

namespace veltrix {

namespace {

// The names that the assignment messages have always carried, spelling included.
constexpr const char* assignment_names[PyUpdateKwargs::field_count] = {
    "technology_upadtes", "component_upadtes", "model_upadtes", "s_matrix_kwargs", "time_stepper_kwargs"};

std::size_t field_of(void* closure) { return std::size_t(reinterpret_cast<std::uintptr_t>(closure)); }

// The keyword dictionary of a parametric object's data (new reference), or a new empty one.
PyObject* parametric_record(const std::shared_ptr<tessel::ParametricData>& data) {
    auto* python_data = dynamic_cast<PyParametricData*>(data.get());
    if (python_data && python_data->kwargs) return Py_NewRef(python_data->kwargs);
    return PyDict_New();
}

bool has_function_name(const tessel::Component& c) {
    auto* data = dynamic_cast<PyParametricData*>(c.parametric_data.get());
    return data && data->function;
}

// Stored fields that are not dicts (readers of older files and of JSON keep what they find) hold no
// updates.
bool has_items(PyObject* dict) { return dict && PyDict_Check(dict) && PyDict_GET_SIZE(dict) > 0; }

// A new dictionary with the entries of `first`, then those of `second` whose keys are not taken.
PyObject* merged(PyObject* first, PyObject* second) {
    PyRef result(first ? PyDict_Copy(first) : PyDict_New());
    if (!result) return nullptr;
    if (has_items(second) && PyDict_Merge(result.borrow(), second, 0) < 0) return nullptr;
    return result.release();
}

// Appends (object, record) to the result list.
bool append_update(PyObject* result, PyObject* object, PyObject* record) {
    if (!object || !record) return false;
    PyRef pair(PyTuple_Pack(2, object, record));
    return pair && PyList_Append(result, pair.borrow()) == 0;
}

// Calls `object.update(**kwargs)` (no keyword arguments when `kwargs` is null).
bool call_update(PyObject* object, PyObject* kwargs) {
    PyRef method(PyObject_GetAttrString(object, "update"));
    if (!method) return false;
    PyRef no_args(PyTuple_New(0));
    if (!no_args) return false;
    PyRef done(PyObject_Call(method.borrow(), no_args.borrow(), kwargs));
    return bool(done);
}

constexpr const char* modified_warning = "Component '%s' will not be updated because it has been modified after creation.";

// Deeper components first, each once: those made on `technology` by a parametric function are
// rebuilt when they are as their function made them, and named in a warning otherwise.
bool chain_technology_update(const tessel::Component& component, const tessel::Technology* technology,
                             std::set<const tessel::Component*>& visited, PyObject* result) {
    for (const auto& reference : component.references) {
        if (!reference || !reference->component) continue;
        const std::shared_ptr<tessel::Component>& child = reference->component;
        if (!chain_technology_update(*child, technology, visited, result)) return false;
        if (!has_function_name(*child) || child->technology.get() != technology || !visited.insert(child.get()).second)
            continue;
        const bool unmodified = is_unmodified_parametric_component(child, nullptr);
        if (PyErr_Occurred()) return false;
        if (!unmodified) {
            if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1, modified_warning, child->name.c_str()) < 0) return false;
            continue;
        }
        PyRef object(get_component_object(child));
        PyRef record(PyDict_New());
        if (!append_update(result, object.borrow(), record.borrow())) return false;
        if (!call_update(object.borrow(), nullptr)) return false;
    }
    return true;
}

// The model updates that apply to the model `name`: a dictionary of dictionaries under text keys
// is read per model, any other dictionary applies as it is. Existing keys of `out` are kept.
bool merge_model_updates(PyObject* out, PyObject* updates, const std::string& name) {
    if (!has_items(updates)) return true;
    bool per_model = true;
    Py_ssize_t position = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (per_model && PyDict_Next(updates, &position, &key, &value))
        per_model = PyUnicode_Check(key) && PyDict_Check(value);
    if (!per_model) return PyDict_Merge(out, updates, 0) == 0;
    PyObject* entry = PyDict_GetItemString(updates, name.c_str());  // borrowed
    return !entry || PyDict_Merge(out, entry, 0) == 0;
}

}  // namespace

PyObject* reference_update(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"technology_updates", "component_updates", "model_updates",
                                     "chain_technology_updates", "classification", nullptr};
    PyObject *technology_updates = nullptr, *component_updates = nullptr, *model_updates = nullptr;
    int chain = 1;
    const char* classification = "optical";
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOps:update", const_cast<char**>(keywords), &technology_updates,
                                     &component_updates, &model_updates, &chain, &classification))
        return nullptr;
    auto* r = core_of<ReferenceObject>(self);
    if (!r) return nullptr;
    const std::pair<PyObject*, const char*> checks[] = {
        {technology_updates, "Argument 'technology_updates' must be a dictionary."},
        {component_updates, "Argument 'component_updates' must be a dictionary."},
        {model_updates, "Argument 'model_updates' must be a dictionary."}};
    for (const auto& [value, message] : checks) {
        if (value && !PyDict_Check(value)) {
            PyErr_SetString(PyExc_TypeError, message);
            return nullptr;
        }
    }
    const std::string_view range(classification);
    if (range != "electrical" && range != "optical") {
        PyErr_SetString(PyExc_ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'.");
        return nullptr;
    }
    if (!r->component) {
        PyErr_SetString(PyExc_RuntimeError, "Reference is missing a component.");
        return nullptr;
    }
    // Held for the whole call: the updates may change what the reference points at.
    const std::shared_ptr<tessel::Component> component = r->component;
    auto* stored = dynamic_cast<PyUpdateKwargs*>(r->update_kwargs.get());
    auto field = [&](PyUpdateKwargs::Field f) { return stored ? stored->fields[f] : nullptr; };
    PyRef result(PyList_New(0));
    if (!result) return nullptr;

    bool technology_updated = false;
    if (has_items(technology_updates) || has_items(field(PyUpdateKwargs::technology_updates))) {
        const std::shared_ptr<tessel::Technology> technology = component->technology;
        if (!technology) {
            PyErr_SetString(PyExc_RuntimeError, "Component has no technology.");
            return nullptr;
        }
        PyRef object(get_technology_object(technology));
        PyRef record(parametric_record(technology->parametric_data));
        if (!append_update(result.borrow(), object.borrow(), record.borrow())) return nullptr;
        PyRef updates(merged(technology_updates, field(PyUpdateKwargs::technology_updates)));
        if (!updates || !call_update(object.borrow(), updates.borrow())) return nullptr;
        technology_updated = true;
        if (chain) {
            std::set<const tessel::Component*> visited;
            if (!chain_technology_update(*component, technology.get(), visited, result.borrow())) return nullptr;
        }
    }

    bool update_component = has_items(component_updates) || has_items(field(PyUpdateKwargs::component_updates));
    if (!update_component && technology_updated && chain && has_function_name(*component)) {
        update_component = is_unmodified_parametric_component(component, nullptr);
        if (PyErr_Occurred()) return nullptr;
        if (!update_component &&
            PyErr_WarnFormat(PyExc_RuntimeWarning, 1, modified_warning, component->name.c_str()) < 0)
            return nullptr;
    }
    if (update_component) {
        PyRef object(get_component_object(component));
        PyRef record(parametric_record(component->parametric_data));
        if (!append_update(result.borrow(), object.borrow(), record.borrow())) return nullptr;
        PyRef updates(merged(component_updates, field(PyUpdateKwargs::component_updates)));
        if (!updates || !call_update(object.borrow(), updates.borrow())) return nullptr;
    }

    const bool electrical = range == "electrical";
    const std::string model_name =
        electrical ? component->active_electrical_model_name : component->active_optical_model_name;
    PyRef updates(PyDict_New());
    if (!updates || !merge_model_updates(updates.borrow(), model_updates, model_name) ||
        !merge_model_updates(updates.borrow(), field(PyUpdateKwargs::model_updates), model_name))
        return nullptr;
    if (PyDict_GET_SIZE(updates.borrow()) == 0) return result.release();
    // Only models made from Python can be updated; the circuit layer brings them.
    PyErr_Format(PyExc_RuntimeError, "Component '%s' has no active model after update.", component->name.c_str());
    return nullptr;
}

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
    // Copies of a reference share its record (the instances of a stored netlist and those handed
    // out, say), so the reference gets a new record instead of changing the shared one.
    std::shared_ptr<PyUpdateKwargs> kwargs;
    if (const auto* stored = dynamic_cast<const PyUpdateKwargs*>(r->update_kwargs.get())) {
        tessel::CopyMemo memo;
        kwargs = std::static_pointer_cast<PyUpdateKwargs>(stored->copy(false, memo));
        if (!kwargs) {  // not expected: a shallow copy only takes new references to the dicts
            Py_XDECREF(checked);
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Unable to copy update arguments.");
            return -1;
        }
    } else {
        kwargs = std::make_shared<PyUpdateKwargs>();
    }
    kwargs->assign(PyUpdateKwargs::Field(field), checked);
    r->update_kwargs = std::move(kwargs);
    return 0;
}

}  // namespace veltrix
