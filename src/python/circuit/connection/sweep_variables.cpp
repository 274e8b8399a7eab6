// Sweep variables: the argument forms of `s_matrix`, the default variables of the swept objects and
// the list of variables that are sampled.
#include "python/circuit/connection/sweep_variables.hpp"

#include <string_view>

#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/technology.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_fields.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// Turns the arguments of a sweep call into random variables filed by name under the component,
// technology or model they belong to, with reference updates kept in a separate list. Each
// argument is first tried as a variable, and a null result without a Python error sends it on to
// the reference-update parser. Default variables come from the lists held in the swept objects'
// Python parametric data. New parents are only noted in `parents` while this goes on, and
// `parent_of` reads them from there until `apply_parents` writes them into the variables. At the
// end the tables and the reference variables are flattened into one list without the fixed ones.
constexpr const char* uninitialized_model =
    "Model instance is not initialized. Ensure derived __init__ calls super().__init__(...).";

// Instances of subclasses pass too.
bool is_variable(PyObject* object) { return PyObject_TypeCheck(object, random_variable_type()); }

// The core variable of a RandomVariable instance; null with RuntimeError for an uninitialised one.
std::shared_ptr<PyRandomVariable> variable_core(PyObject* object) {
    const std::shared_ptr<PyRandomVariable>& core = as<RandomVariableObject>(object)->core;
    if (!core) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return core;
}

std::shared_ptr<tessel::Model> model_core(PyObject* object) {
    std::shared_ptr<tessel::Model> model = model_from_object(object);
    if (!model) PyErr_SetString(PyExc_RuntimeError, uninitialized_model);
    return model;
}

std::shared_ptr<tessel::Technology> technology_core(PyObject* object) {
    const std::shared_ptr<tessel::Technology>& core = as<TechnologyObject>(object)->core;
    if (!core) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return core;
}

// The Python parametric data of a Component, Technology or Model instance, or null (no error) when
// it has none of that kind; null with an error for an uninitialised instance.
std::shared_ptr<PyParametricData> python_data_of(PyObject* object, bool& failed) {
    // `failed` separates the two meanings of a null result: no Python parametric data (false) and
    // an instance without a core (true, error set).
    failed = false;
    std::shared_ptr<tessel::ParametricData> data;
    if (PyObject_TypeCheck(object, component_type())) {
        std::shared_ptr<tessel::Component> component = component_from_object(object);
        if (!component) failed = true;
        else data = component->parametric_data;
    } else if (PyObject_TypeCheck(object, technology_type())) {
        std::shared_ptr<tessel::Technology> technology = technology_core(object);
        if (!technology) failed = true;
        else data = technology->parametric_data;
    } else {
        // Whatever is neither a component nor a technology is taken for a model, so the caller
        // must pass one of the three kinds.
        std::shared_ptr<tessel::Model> model = model_core(object);
        if (!model) failed = true;
        else data = model->parametric_data;
    }
    // The cast gives null both for missing data and for data of another kind; neither is an error.
    return std::dynamic_pointer_cast<PyParametricData>(data);
}

// The name is a Python object that may be null or not a string, so it is checked before it becomes
// a table key.
bool variable_name(const PyRandomVariable& variable, std::string& name) {
    if (!variable.name || !PyUnicode_Check(variable.name)) {
        PyErr_SetString(PyExc_TypeError, "'name' must be a string.");
        return false;
    }
    return utf8_text(variable.name, name);
}

// Files a variable under the object its parent names; a parent of any other kind drops it.
bool place(SweepVariables& variables, const std::shared_ptr<PyRandomVariable>& variable, PyObject* parent) {
    // Each test excludes the earlier ones, so at most one flag is set; a null parent leaves all
    // three false.
    const bool is_component = parent && PyObject_TypeCheck(parent, component_type());
    const bool is_technology = !is_component && parent && PyObject_TypeCheck(parent, technology_type());
    const bool is_model = !is_component && !is_technology && parent && PyObject_TypeCheck(parent, model_type());
    // Dropping counts as success. It comes before the name is read, so a dropped variable needs no
    // valid name.
    if (!is_component && !is_technology && !is_model) return true;
    std::string name;
    if (!variable_name(*variable, name)) return false;
    if (is_component) {
        std::shared_ptr<tessel::Component> component = component_from_object(parent);
        if (!component) return false;
        // `put` replaces an entry of the same name, so of two arguments with one name and one
        // parent the later wins.
        variables.components.at(component).put(name, variable);
    } else if (is_technology) {
        std::shared_ptr<tessel::Technology> technology = technology_core(parent);
        if (!technology) return false;
        variables.technologies.at(technology).put(name, variable);
    } else {
        std::shared_ptr<tessel::Model> model = model_core(parent);
        if (!model) return false;
        variables.models.at(model).put(name, variable);
    }
    return true;
}

// The object a `(name, object)` argument names (borrowed), or null with TypeError.
PyObject* resolve_object(PyObject* object, const SweepObjects& objects) {
    // The match is exact and case-sensitive: "model" selects the swept model, while "Model" ends
    // in the TypeError below.
    if (PyUnicode_Check(object)) {
        if (PyUnicode_CompareWithASCIIString(object, "component") == 0) return objects.component;
        if (PyUnicode_CompareWithASCIIString(object, "technology") == 0) return objects.technology;
        if (PyUnicode_CompareWithASCIIString(object, "model") == 0) return objects.model;
        PyErr_SetString(PyExc_TypeError, "'object' string can only be 'component', 'model', or 'technology'.");
        return nullptr;
    }
    if (PyObject_TypeCheck(object, component_type()) || PyObject_TypeCheck(object, technology_type()) ||
        PyObject_TypeCheck(object, model_type()))
        return object;
    PyErr_SetString(PyExc_TypeError,
                    "'object' must be a string or an instance of 'Technology', 'Component', or 'Model'.");
    return nullptr;
}

// A new variable made as `RandomVariable(name, object, **kwargs)` would make it.
std::shared_ptr<PyRandomVariable> make_variable(PyObject* name, PyObject* object, PyObject* kwargs) {
    PyRef keywords;
    if (PyDict_Check(kwargs)) {
        keywords = PyRef::borrowed(kwargs);
    } else {
        // `PyObject_Call` needs a real dict for keywords, so any other mapping is copied into one.
        // `PyMapping_Check` also lets lists through; `PyDict_Merge` then refuses them with an
        // error of its own.
        if (!PyMapping_Check(kwargs)) {
            PyErr_SetString(PyExc_TypeError, "'random_variable_kwargs' must be a mapping.");
            return nullptr;
        }
        keywords = PyRef(PyDict_New());
        if (!keywords || PyDict_Merge(keywords.borrow(), kwargs, 1) < 0) return nullptr;
    }
    PyRef args(PyTuple_Pack(2, name, object));
    if (!args) return nullptr;
    PyRef made(PyObject_Call(reinterpret_cast<PyObject*>(random_variable_type()), args.borrow(), keywords.borrow()));
    if (!made) return nullptr;
    // The result shares ownership of the core, which therefore outlives the Python wrapper `made`
    // released here.
    return variable_core(made.borrow());
}

// The variable named `name` in the object's list of random variables, given `object` as its parent.
std::shared_ptr<PyRandomVariable> find_variable(SweepVariables& variables, PyObject* name, PyObject* object) {
    std::string_view wanted;
    if (!utf8_view(name, wanted)) return nullptr;
    bool failed = false;
    std::shared_ptr<PyParametricData> data = python_data_of(object, failed);
    if (failed) return nullptr;
    if (data && data->random_variables && PyList_Check(data->random_variables)) {
        PyRef list = PyRef::borrowed(data->random_variables);
        // The length is read again on each pass, so the index stays in range if the list changes
        // size meanwhile.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.borrow()); ++i) {
            PyObject* item = PyList_GET_ITEM(list.borrow(), i);
            // Items that are not variables, have no core or have no string name are passed over
            // here, whereas `collect_listed` fails on the last two. With duplicate names the first
            // match is returned.
            if (!is_variable(item)) continue;
            std::shared_ptr<PyRandomVariable> variable = as<RandomVariableObject>(item)->core;
            if (!variable || !variable->name || !PyUnicode_Check(variable->name)) continue;
            std::string_view found;
            if (!utf8_view(variable->name, found)) return nullptr;
            if (found != wanted) continue;
            // Parents are compared by identity, and a change is only noted, not yet written to the
            // variable.
            if (variables.parent_of(variable) != object) variables.set_parent(variable, object);
            return variable;
        }
    }
    // `wanted` is a view and need not end in a null byte, which `%s` requires, hence the copy into
    // a string.
    PyErr_Format(PyExc_KeyError, "%S does not have a random variable '%s'.", object, std::string(wanted).c_str());
    return nullptr;
}

// `parse_sweep_variable`: the variable of one argument with the parent that files it; null with no
// error for the reference-update form.
std::shared_ptr<PyRandomVariable> parse_variable(PyObject* item, const SweepObjects& objects,
                                                 SweepVariables& variables, PyObject*& parent) {
    if (is_variable(item)) {
        std::shared_ptr<PyRandomVariable> variable = variable_core(item);
        if (!variable) return nullptr;
        parent = variables.parent_of(variable);
        // A variable without a parent, or with None, goes to the swept component. `parent_of` sees
        // noted parents, so if the same variable is passed again it already has that parent.
        if (!parent || parent == Py_None) {
            variables.set_parent(variable, objects.component);
            parent = objects.component;
        }
        return variable;
    }
    // An item that is not a tuple gets size 0 and so falls into the same TypeError as a tuple of
    // wrong length.
    const Py_ssize_t size = PyTuple_Check(item) ? PyTuple_GET_SIZE(item) : 0;
    if (size != 2 && size != 3) {
        PyErr_SetString(PyExc_TypeError,
                        "Arguments must be RandomVariable instances or tuples of length 2 or 3 with '(parameter_name, "
                        "object)', '(parameter_name, object, random_variable_kwargs)', or '(ref_spec, updates)'.");
        return nullptr;
    }
    PyObject* name = PyTuple_GET_ITEM(item, 0);
    // A first item that is not a string marks the reference-update form. No error may be set here,
    // since the caller tells this case from a failure by that alone.
    if (!PyUnicode_Check(name)) return nullptr;
    PyObject* object = resolve_object(PyTuple_GET_ITEM(item, 1), objects);
    if (!object) return nullptr;
    parent = object;
    // Three items create a new variable, two look up an existing one: ("w", "component", {...})
    // calls the constructor, while ("w", "component") needs a "w" in the component's list.
    if (size == 3) return make_variable(name, object, PyTuple_GET_ITEM(item, 2));
    return find_variable(variables, name, object);
}

// `parse_reference_update` for `(ref_spec, updates[, ignored])`.
bool parse_reference_update(PyObject* item, SweepVariables& variables) {
    // Reading items 0 and 1 relies on `parse_variable` having accepted the item as a tuple of
    // length 2 or 3.
    PyObject* ref_spec = PyTuple_GET_ITEM(item, 0);
    PyObject* updates = PyTuple_GET_ITEM(item, 1);
    if (!PyTuple_Check(ref_spec) || !PyDict_Check(updates)) {
        PyErr_SetString(PyExc_TypeError,
                        "In tuple '(ref_spec, updates)', 'ref_spec' must be a tuple, and 'updates' a dictionary.");
        return false;
    }
    ReferenceUpdate entry;
    entry.ref_spec = ref_spec;
    for (int kind = 0; kind < ReferenceUpdate::kind_count; ++kind) {
        const char* key = ReferenceUpdate::keys[kind];
        // Only the names in `keys` are looked up. An absent one leaves its set empty, and other
        // keys in the dictionary are ignored.
        PyRef list = PyRef::borrowed(PyDict_GetItemString(updates, key));
        if (!list) {
            if (PyErr_Occurred()) return false;
            continue;
        }
        // An iterator or a set is refused here because items are fetched by index.
        if (!PySequence_Check(list.borrow())) {
            PyErr_Format(PyExc_TypeError, "'updates[\"%s\"]' be a sequence of 'RandomVariable' instances.", key);
            return false;
        }
        const Py_ssize_t size = PySequence_Size(list.borrow());
        if (size < 0) return false;
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyRef value(PySequence_GetItem(list.borrow(), i));
            if (!value) return false;
            if (!is_variable(value.borrow())) {
                PyErr_Format(PyExc_TypeError, "'updates[\"%s\"][%zd]' is not a 'RandomVariable' instance.", key, i);
                return false;
            }
            std::shared_ptr<PyRandomVariable> variable = variable_core(value.borrow());
            if (!variable) return false;
            entry.sets[kind].insert(variable);
            // The variable is recorded twice: in the entry, by kind, and in the common set from
            // which `sampled_variables` reads.
            variables.reference_variables.insert(variable);
        }
    }
    // The entry is stored once, at its first non-empty set, and dropped without error if all are
    // empty. The `break` is essential: the move empties the very sets being looped over.
    for (const VariableSet& set : entry.sets) {
        if (set.empty()) continue;
        variables.references.push_back(std::move(entry));
        break;
    }
    return true;
}

// The listed variables of one swept object, filed under it.
template <typename Object>
bool collect_listed(PyObject* owner, const std::shared_ptr<Object>& object, ObjectTable<Object>& table,
                    SweepVariables& variables) {
    // A missing object or owner contributes nothing and is not a failure.
    if (!object || !owner) return true;
    auto data = std::dynamic_pointer_cast<PyParametricData>(object->parametric_data);
    if (!data || !data->random_variables || !PyList_Check(data->random_variables)) return true;
    PyRef list = PyRef::borrowed(data->random_variables);
    // The entry is made before it is known whether the list holds a variable; the erase after the
    // loop removes it if nothing was filed.
    NamedVariables& entry = table.at(object);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.borrow()); ++i) {
        PyObject* item = PyList_GET_ITEM(list.borrow(), i);
        if (!is_variable(item)) continue;
        std::shared_ptr<PyRandomVariable> variable = variable_core(item);
        if (!variable) return false;
        // The object that lists a variable becomes its parent, whatever parent it had before.
        if (variables.parent_of(variable) != owner) variables.set_parent(variable, owner);
        std::string name;
        if (!variable_name(*variable, name)) return false;
        entry.put(name, variable);
    }
    // `entry` refers into the table, so it must not be used after this erase.
    if (entry.empty()) table.erase(object.get());
    return true;
}

}  // namespace

// `index_` maps a name to its position in `entries_`, which keeps the order of first insertion.
// Putting "a", "b", then "a" again leaves two entries: `try_emplace` offers position 2 for the
// last, finds "a" at 0 and only the variable there is replaced.
void NamedVariables::put(const std::string& name, std::shared_ptr<tessel::RandomVariable> variable) {
    auto [position, added] = index_.try_emplace(name, entries_.size());
    if (added) entries_.emplace_back(name, std::move(variable));
    else entries_[position->second].second = std::move(variable);
}

// A noted parent takes precedence over the variable's own field. The result is borrowed, and the
// cast requires that the variable really is a `PyRandomVariable`.
PyObject* SweepVariables::parent_of(const std::shared_ptr<tessel::RandomVariable>& variable) const {
    auto* python = static_cast<PyRandomVariable*>(variable.get());
    auto pending = parents.find(python);
    return pending != parents.end() ? pending->second.second.borrow() : python->parent;
}

// The map is keyed by raw pointer, so the value also holds the shared pointer, which keeps that
// key valid. A later call for the same variable overwrites the earlier parent.
void SweepVariables::set_parent(const std::shared_ptr<tessel::RandomVariable>& variable, PyObject* parent) {
    auto* python = static_cast<PyRandomVariable*>(variable.get());
    parents.insert_or_assign(python, std::make_pair(variable, PyRef::borrowed(parent)));
}

// Until this runs, the `parent` fields are as they were, so a parse that fails halfway has not
// moved any existing variable. Clearing the map makes `parent_of` read the fields again and a
// second call do nothing.
void SweepVariables::apply_parents() {
    for (auto& [python, change] : parents) replace_field(python->parent, change.second.new_reference());
    parents.clear();
}

// Arguments before `first` are left to the caller. On failure, `variables` keeps what was filed up
// to that point.
bool parse_sweep_variables(PyObject* args, Py_ssize_t first, const SweepObjects& objects, SweepVariables& variables) {
    for (Py_ssize_t i = first; i < PyTuple_GET_SIZE(args); ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        PyObject* parent = nullptr;
        std::shared_ptr<PyRandomVariable> variable = parse_variable(item, objects, variables, parent);
        // This test must precede the null test, because null alone also means a reference update.
        // It also requires that no Python error is pending on entry.
        if (PyErr_Occurred()) return false;
        if (!variable) {
            if (!parse_reference_update(item, variables)) return false;
            continue;
        }
        if (!place(variables, variable, parent)) return false;
    }
    return true;
}

bool collect_default_variables(const SweepObjects& objects, const std::shared_ptr<tessel::Component>& component,
                               const std::shared_ptr<tessel::Technology>& technology,
                               const std::shared_ptr<tessel::Model>& model, SweepVariables& variables) {
    // The chain stops at the first failure. A variable listed by two of the objects ends up with
    // the later one as parent, in the order component, technology, model.
    return collect_listed(objects.component, component, variables.components, variables) &&
           collect_listed(objects.technology, technology, variables.technologies, variables) &&
           collect_listed(objects.model, model, variables.models, variables);
}

// The order of the result is fixed: components, technologies, models, then reference variables,
// with names in the order they were first filed.
std::vector<std::shared_ptr<PyRandomVariable>> sampled_variables(const SweepVariables& variables) {
    std::vector<std::shared_ptr<PyRandomVariable>> sampled;
    auto take = [&](const std::shared_ptr<tessel::RandomVariable>& variable) {
        auto python = std::static_pointer_cast<PyRandomVariable>(variable);
        // Fixed variables stay in their tables and are left out of this list only.
        if (python->variable_type != PyRandomVariable::fixed) sampled.push_back(std::move(python));
    };
    // The lambda is generic because the three tables hold different object types.
    auto walk = [&](const auto& table) {
        for (const auto& [object, named] : table.entries())
            for (const auto& [name, variable] : named.entries()) take(variable);
    };
    walk(variables.components);
    walk(variables.technologies);
    walk(variables.models);
    for (const auto& variable : variables.reference_variables.items()) take(variable);
    return sampled;
}

}  // namespace veltrix
