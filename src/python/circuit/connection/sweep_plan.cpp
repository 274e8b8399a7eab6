// The sweep's update plan: components in dependency order with the two chaining rules, the saved
// keyword arguments, one sample applied to technologies, components and models, and the restore.
#include "python/circuit/connection/sweep_plan.hpp"

#include <string>
#include <unordered_set>

#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "layout/technology.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/circuit/connection/sweep_variables.hpp"
#include "python/circuit/network/model_members.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_fields.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

constexpr const char* modified_warning =
    "Component '%s' will not be updated because it has been modified after creation.";
constexpr const char* not_a_component = "Return object from 'component' function must be a Component instance.";
// SweepMain::refresh() formats this with the component's name and then "electrical" or "optical",
// so a message handed to it needs two `%s` in that order.
constexpr const char* no_model_after_update = "Component '%s' has no active %s model after update.";
constexpr const char* technology_reset_warning =
    "Technology '%s' could not be reset after run. This can be caused by using positional arguments instead of "
    "keyword arguments when creating the parametric technology (used kwargs: %R).";
constexpr const char* component_reset_warning =
    "Component '%s' could not be reset after run. This can be caused by using positional arguments instead of "
    "keyword arguments when creating the parametric component (used kwargs: %R).";
// The first placeholder is `%S` because restore() passes the model's Python object here, while the
// technology and component messages receive a C string. The arguments are variadic, so the
// compiler may not notice a mismatch.
constexpr const char* model_reset_warning =
    "Model '%S' could not be reset after run. This can be caused by using positional arguments instead of keyword "
    "arguments when creating the parametric model (used kwargs: %R).";

// The empty tuple (borrowed; the interpreter keeps it for its lifetime).
PyObject* no_arguments() {
    static PyObject* const empty = PyTuple_New(0);
    return empty;
}

// The dictionary under `key` in `dict` (new reference), made there when missing or of another type.
PyObject* dict_entry(PyObject* dict, PyObject* key) {
    // A null result means either a missing key or a failed lookup, such as an unhashable key, and
    // only the error indicator tells them apart. A value that is not a dictionary sets no error
    // and falls through to be replaced.
    PyObject* found = PyDict_GetItemWithError(dict, key);  // borrowed
    if (found && PyDict_Check(found)) return Py_NewRef(found);
    if (PyErr_Occurred()) return nullptr;
    PyRef fresh(PyDict_New());
    if (!fresh || PyDict_SetItem(dict, key, fresh.borrow()) < 0) return nullptr;
    return fresh.release();
}

// A copy of the stored keyword arguments, or a new empty dictionary.
PyObject* saved_kwargs(const PyParametricData& data) {
    // The snapshot is a separate dictionary, so arguments recorded during the sweep do not reach
    // it. An object without stored arguments yields an empty dictionary, which lets restore() pass
    // the result on without a null check.
    if (data.kwargs && data.kwargs != Py_None) return PyDict_Copy(data.kwargs);
    return PyDict_New();
}

// Sets the object's stored keyword arguments to a copy of `kwargs`, or to a new empty dictionary
// when it is null. False with a Python error when the dictionary cannot be made.
bool store_kwargs(std::shared_ptr<tessel::ParametricData>& member, PyObject* kwargs) {
    // The new dictionary is made before the field is touched, so a failure leaves the old
    // arguments in place.
    PyObject* stored = kwargs ? PyDict_Copy(kwargs) : PyDict_New();
    if (!stored) return false;
    replace_field(parametric_data_in(member)->kwargs, stored);
    return true;
}

// Rebuilds an object from exactly its saved keyword arguments. When that fails, the saved arguments
// are recorded again (not the emptied ones the failed call leaves) and the error is cleared, for the
// caller's warning.
template <typename Rebuild>
bool reset_to(std::shared_ptr<tessel::ParametricData>& member, PyObject* saved, FirstError& errors, Rebuild rebuild) {
    // The stored arguments are emptied first so that none from the last sample remain. With {a: 1}
    // saved and {a: 2, b: 3} stored by the sweep, the rebuild starts from an empty dictionary and
    // receives only a = 1.
    if (store_kwargs(member, nullptr) && rebuild()) return true;
    PyErr_Clear();
    if (!store_kwargs(member, saved)) errors.keep();
    return false;
}

// Empties `keywords` and sets name -> value (None without one) for each variable.
bool fill_keywords(PyObject* keywords, const std::vector<std::shared_ptr<tessel::RandomVariable>>& variables) {
    // The dictionary is reused from object to object, so without the clearing one object would
    // receive the keywords of the one before. Variables without a name are skipped, and of two
    // with the same name the later one wins.
    PyDict_Clear(keywords);
    for (const auto& variable : variables) {
        auto* python = static_cast<PyRandomVariable*>(variable.get());
        if (!python->name) continue;
        if (PyDict_SetItem(keywords, python->name, python->value ? python->value : Py_None) < 0) return false;
    }
    return true;
}

// Keeps the order of the entries but drops the names they are listed under; fill_keywords() uses
// each variable's own `name`.
std::vector<std::shared_ptr<tessel::RandomVariable>> values_of(const NamedVariables& named) {
    std::vector<std::shared_ptr<tessel::RandomVariable>> out;
    for (const auto& [name, variable] : named.entries()) out.push_back(variable);
    return out;
}

// The main component made again by its function: the result must be a Component.
bool call_component_function(SweepMain& main, PyObject* kwargs) {
    // `kwargs` may be null, as it is when restore() passes on keyword arguments that the caller
    // never gave. `main.args` has to be a tuple.
    PyRef made(PyObject_Call(main.function, main.args, kwargs));
    if (!made) return false;
    if (!PyObject_TypeCheck(made.borrow(), component_type())) {
        PyErr_SetString(PyExc_TypeError, not_a_component);
        return false;
    }
    // The old object is replaced only once the result has proved to be a Component. The refresh
    // then has to follow, or `main` would go on pointing at the component, technology and model of
    // the previous call.
    main.object = std::move(made);
    return main.refresh(no_model_after_update);
}

bool update_technology(const std::shared_ptr<tessel::Technology>& technology, PyObject* kwargs) {
    // This can be null for the main component: refresh() does not check the technology, and a
    // component function may return a component that has none.
    if (!technology) {
        PyErr_SetString(PyExc_RuntimeError, "Component has no technology.");
        return false;
    }
    PyRef object(get_technology_object(technology));
    if (!object) return false;
    // The returned object is released at once, as only the success of the update matters.
    return PyRef(technology_update(object.borrow(), no_arguments(), kwargs)).borrow() != nullptr;
}

bool update_component(const std::shared_ptr<tessel::Component>& component, PyObject* args, PyObject* kwargs) {
    PyRef object(get_component_object(component));
    if (!object) return false;
    return PyRef(component_update(object.borrow(), args, kwargs)).borrow() != nullptr;
}

bool update_model(const std::shared_ptr<tessel::Model>& model, PyObject* kwargs) {
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError, "Model instance is not initialized.");
        return false;
    }
    PyRef self = PyRef::borrowed(model->python_object);
    return PyRef(run_model_update(self.borrow(), *model, no_arguments(), kwargs)).borrow() != nullptr;
}

// The component planning walk, depth first over the references, without recursion (hierarchies
// may be deeper than the call stack, and cyclic).
class ComponentPlanner {
public:
    // `variables` is held by reference and changed: each component that has variables is removed
    // from it once planned, so the caller can see which ones no walk has reached.
    ComponentPlanner(SweepVariables& variables, bool chain_technology, bool chain_component)
        : variables_(variables), chain_technology_(chain_technology), chain_component_(chain_component) {}

    // Appends to `plan` the updates that `root` needs, sub-components first. 1 when the root was
    // updated or counts as changed, 0 when not, -1 with a Python error.
    int collect(const std::shared_ptr<tessel::Component>& root, PyObject* args,
                std::vector<SweepPlan::ComponentUpdate>& plan) {
        std::vector<Frame> stack;
        push(stack, root, args);
        int result = 0;
        while (!stack.empty()) {
            Frame& top = stack.back();
            // `next` remembers where to go on in the references once a child is finished, so a
            // component is finished only after the children entered from it.
            if (top.next < top.component->references.size()) {
                const std::shared_ptr<tessel::Reference>& reference = top.component->references[top.next++];
                if (!reference || !reference->component || visited_.contains(reference->component.get())) continue;
                std::shared_ptr<tessel::Component> child = reference->component;
                // The push may reallocate the stack and leave `top` dangling, so the loop starts
                // over at once and takes the new top.
                push(stack, child, no_arguments());
                continue;
            }
            result = finish(top, plan);
            if (result < 0) return -1;
            stack.pop_back();
            // After the pop, the top is the component whose reference led here. If A holds B, B
            // holds C and only C has variables, chaining marks B and then A, so the plan is C, B,
            // A; without chaining it is C alone.
            if (result == 1 && chain_component_ && !stack.empty()) stack.back().needs = true;
        }
        // The root is finished last, so this is the root's own result.
        return result;
    }

private:
    struct Frame {
        std::shared_ptr<tessel::Component> component;
        PyObject* args;  // borrowed
        std::size_t next = 0;
        bool needs = false;
    };

    // Visited on entry, so that a component met again through a cycle ends the walk there.
    void push(std::vector<Frame>& stack, const std::shared_ptr<tessel::Component>& component, PyObject* args) {
        // The set lasts as long as the planner, so a later walk does not enter what an earlier one
        // has planned.
        visited_.insert(component.get());
        // The first of two ways to need an update: the component's technology is itself updated.
        // The other is a changed sub-component, marked by collect().
        const bool needs = chain_technology_ && component->technology &&
                           variables_.technologies.find(component->technology.get()) != nullptr;
        stack.push_back(Frame{component, args, 0, needs});
    }

    int finish(const Frame& frame, std::vector<SweepPlan::ComponentUpdate>& plan) {
        const std::shared_ptr<tessel::Component>& component = frame.component;
        // The variables are copied before the entry is erased, because `entry` points into the
        // container. Being listed with variables is reason enough for an update, whatever the
        // chaining flags say.
        if (const NamedVariables* entry = variables_.components.find(component.get())) {
            plan.push_back({component, values_of(*entry)});
            variables_.components.erase(component.get());
            return 1;
        }
        if (!frame.needs) return 0;
        auto data = std::dynamic_pointer_cast<PyParametricData>(component->parametric_data);
        // A component that is not parametric cannot be rebuilt, but it still counts as changed, so
        // that with chaining the need for an update passes through it to the component above.
        if (!data || !data->function) return 1;
        const bool unmodified = is_unmodified_parametric_component(component, frame.args);
        if (PyErr_Occurred()) return -1;
        // Rebuilt without variables: its keywords will be empty, and the update serves to pick up
        // the changed technology or sub-component.
        if (unmodified) {
            plan.push_back({component, {}});
            return 1;
        }
        // The component is left out of the plan but counts as changed. A warning filter that
        // raises makes this -1 and stops the planning.
        return PyErr_WarnFormat(PyExc_RuntimeWarning, 1, modified_warning, component->name.c_str()) < 0 ? -1 : 1;
    }

    SweepVariables& variables_;
    bool chain_technology_;
    bool chain_component_;
    std::unordered_set<const tessel::Component*> visited_;
};

}  // namespace

bool SweepMain::refresh(const char* message) {
    component = component_from_object(object.borrow());
    if (!component) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
        return false;
    }
    // The technology may be null here. resolve_main() refuses that for the starting component, and
    // update_technology() does so when an update needs it.
    technology = component->technology;
    model = component->active_model(electrical);
    if (!model) {
        PyErr_Format(PyExc_RuntimeError, message, component->name.c_str(), electrical ? "electrical" : "optical");
        return false;
    }
    return true;
}

// Takes a pending error out of the interpreter, and does nothing when there is none. Once one is
// held, later ones are cleared, so the first error is the one reported.
void FirstError::keep() {
    if (!PyErr_Occurred()) return;
    if (held_) PyErr_Clear();
    else held_ = PyErr_GetRaisedException();
}

bool FirstError::raise() {
    if (!held_) return true;
    // The call takes over the held reference, so the pointer is nulled without a release.
    PyErr_SetRaisedException(held_);
    held_ = nullptr;
    return false;
}

// Fixes the component order, then saves each object's keyword arguments and lists the variables in
// the order apply() uses them: technologies, components, models. Variables of reference updates
// come last. It has to run before the first sample, since the snapshots must show the arguments
// from before the sweep.
bool SweepPlan::build(SweepVariables& variables, SweepMain& main, bool chain_technology, bool chain_component) {
    ComponentPlanner planner(variables, chain_technology, chain_component);
    if (planner.collect(main.start_component, main.args, components_) < 0) return false;
    // Components with variables that no reference path from the main component reaches: each walk
    // goes before what is planned so far.
    while (!variables.components.empty()) {
        // Copied out, as the walk erases the entry it came from. Each walk removes at least its
        // own root, so the loop ends. With B, A planned and a walk that yields Y, X, the plan
        // becomes Y, X, B, A.
        std::shared_ptr<tessel::Component> first = variables.components.entries().front().first;
        std::vector<ComponentUpdate> earlier;
        if (planner.collect(first, no_arguments(), earlier) < 0) return false;
        components_.insert(components_.begin(), earlier.begin(), earlier.end());
    }

    for (const auto& [technology, named] : variables.technologies.entries()) {
        PyRef saved(saved_kwargs(*parametric_data_in(technology->parametric_data)));
        if (!saved) return false;
        technology_snapshots_.push_back({technology, std::move(saved)});
        for (const auto& [name, variable] : named.entries()) update_order_.push_back(variable);
    }
    // Components planned only through chaining have no variables but get a snapshot too, because
    // apply() rebuilds them as well.
    for (const ComponentUpdate& update : components_) {
        PyRef saved(saved_kwargs(*parametric_data_in(update.component->parametric_data)));
        if (!saved) return false;
        component_snapshots_.push_back({update.component, std::move(saved)});
        update_order_.insert(update_order_.end(), update.variables.begin(), update.variables.end());
    }
    for (const auto& [model, named] : variables.models.entries()) {
        PyRef saved(saved_kwargs(*parametric_data_in(model->parametric_data)));
        if (!saved) return false;
        model_snapshots_.push_back({model, std::move(saved)});
        for (const auto& [name, variable] : named.entries()) update_order_.push_back(variable);
    }
    const auto& references = variables.reference_variables.items();
    update_order_.insert(update_order_.end(), references.begin(), references.end());
    // One working dictionary for the whole sweep; apply() refills it before each update.
    keywords_ = PyRef(PyDict_New());
    return bool(keywords_);
}

// Builds the nested dictionaries without values: one entry per `ref_spec` and in it one empty
// dictionary for each kind that has variables. fill_updates() writes the values for each sample
// into this structure. A `ref_spec` that cannot be hashed fails here, before any sample is
// applied.
PyObject* SweepPlan::make_updates(const SweepVariables& variables) const {
    PyRef updates(PyDict_New());
    if (!updates) return nullptr;
    for (const ReferenceUpdate& reference : variables.references) {
        PyRef entry(PyDict_New());
        if (!entry) return nullptr;
        for (int kind = 0; kind < ReferenceUpdate::kind_count; ++kind) {
            if (reference.sets[kind].empty()) continue;
            PyRef inner(PyDict_New());
            if (!inner || PyDict_SetItemString(entry.borrow(), ReferenceUpdate::keys[kind], inner.borrow()) < 0)
                return nullptr;
        }
        if (PyDict_SetItem(updates.borrow(), reference.ref_spec, entry.borrow()) < 0) return nullptr;
    }
    return updates.release();
}

// Technologies come first, so that components are rebuilt with the new ones, and sub-components
// come before the components that hold them. Models come last, because calling the component
// function again may return a component with another model. A failure stops halfway and leaves the
// objects before it changed.
bool SweepPlan::apply(const SweepVariables& variables, SweepMain& main) {
    PyObject* keywords = keywords_.borrow();
    for (const auto& [technology, named] : variables.technologies.entries()) {
        if (!fill_keywords(keywords, values_of(named))) return false;
        // The plan lists the technology seen at the start, but a component function may since have
        // returned a component with another one. `main.technology` is the one in use after the
        // latest refresh.
        const bool is_main = technology == main.start_technology;
        if (!update_technology(is_main ? main.technology : technology, keywords)) return false;
    }
    for (const ComponentUpdate& update : components_) {
        if (!fill_keywords(keywords, update.variables)) return false;
        if (update.component != main.start_component) {
            if (!update_component(update.component, no_arguments(), keywords)) return false;
            continue;
        }
        // The caller's keyword arguments fill in what the variables leave open.
        if (main.kwargs && PyDict_Merge(keywords, main.kwargs, 0) < 0) return false;
        // The merge does not override keys that are present: a variable with a = 5 and caller
        // arguments {a: 4, b: 2} give {a: 5, b: 2}.
        if (main.function) {
            if (!call_component_function(main, keywords)) return false;
        } else {
            PyRef object = PyRef::borrowed(main.object.borrow());
            if (!PyRef(component_update(object.borrow(), main.args, keywords))) return false;
            // An update in place may give the component another technology or active model, so
            // both are read again before the models are updated and the run starts.
            if (!main.refresh(no_model_after_update)) return false;
        }
    }
    for (const auto& [model, named] : variables.models.entries()) {
        if (!fill_keywords(keywords, values_of(named))) return false;
        const bool is_main = model == main.start_model;
        if (!update_model(is_main ? main.model : model, keywords)) return false;
    }
    return true;
}

// Writes the current values into the dictionary that the run keyword arguments hold. It does not
// clear it first, unlike fill_keywords(): the named keys are overwritten at each sample and others
// stay.
bool SweepPlan::fill_updates(PyObject* updates, const SweepVariables& variables) const {
    for (const ReferenceUpdate& reference : variables.references) {
        // Models receive this dictionary and may have changed it; missing parts are made again.
        // Two reference updates with equal `ref_spec` share the later one's entry.
        PyRef entry(dict_entry(updates, reference.ref_spec));
        if (!entry) return false;
        for (int kind = 0; kind < ReferenceUpdate::kind_count; ++kind) {
            if (reference.sets[kind].empty()) continue;
            PyRef key(PyUnicode_FromString(ReferenceUpdate::keys[kind]));
            if (!key) return false;
            PyRef inner(dict_entry(entry.borrow(), key.borrow()));
            if (!inner) return false;
            for (const auto& variable : reference.sets[kind].items()) {
                auto* python = static_cast<PyRandomVariable*>(variable.get());
                if (!python->name) continue;
                if (PyDict_SetItem(inner.borrow(), python->name, python->value ? python->value : Py_None) < 0)
                    return false;
            }
        }
    }
    return true;
}

// Goes through the snapshots in the order of apply(): technologies, components with sub-components
// first, then models. One object that cannot be reset gives a warning and does not keep the rest
// from being restored; only errors put into `errors` make the caller fail.
void SweepPlan::restore(SweepMain& main, FirstError& errors) {
    // A warning that the filters turn into an error counts as a failure of the restore.
    auto warn = [&](const char* format, const auto& subject, PyObject* saved) {
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1, format, subject, saved) < 0) errors.keep();
    };
    for (const auto& snapshot : technology_snapshots_) {
        const std::shared_ptr<tessel::Technology>& technology =
            snapshot.object == main.start_technology ? main.technology : snapshot.object;
        if (!technology) continue;
        PyObject* saved = snapshot.saved.borrow();
        // When the reset fails, the text from `to_string` is a temporary that lives until the
        // warning call has returned, so the pointer passed on stays valid.
        if (!reset_to(technology->parametric_data, saved, errors, [&] { return update_technology(technology, saved); }))
            warn(technology_reset_warning, technology->to_string(false).c_str(), saved);
    }
    for (const auto& snapshot : component_snapshots_) {
        PyObject* saved = snapshot.saved.borrow();
        // A component made by a function is not reset from its snapshot. The function is called
        // once more with the caller's own arguments, which also refreshes `main`. The snapshot
        // only supplies the arguments shown in the warning.
        if (snapshot.object == main.start_component && main.function) {
            if (call_component_function(main, main.kwargs)) continue;
            // Ends a sweep that went well so far; after a failure it is one more warning.
            if (!errors.failed()) {
                errors.keep();
                continue;
            }
            PyErr_Clear();
            warn(component_reset_warning, snapshot.object->name.c_str(), saved);
            continue;
        }
        if (!reset_to(snapshot.object->parametric_data, saved, errors,
                      [&] { return update_component(snapshot.object, no_arguments(), saved); }))
            warn(component_reset_warning, snapshot.object->name.c_str(), saved);
    }
    // If the component function was called again above, `main.model` belongs to the component it
    // has just returned, and that model receives the arguments saved from the starting one.
    for (const auto& snapshot : model_snapshots_) {
        const std::shared_ptr<tessel::Model>& model =
            snapshot.object == main.start_model ? main.model : snapshot.object;
        if (!model) continue;
        PyObject* saved = snapshot.saved.borrow();
        if (!reset_to(model->parametric_data, saved, errors, [&] { return update_model(model, saved); }))
            warn(model_reset_warning, model->python_object ? model->python_object : Py_None, saved);
    }
}

}  // namespace veltrix
