// The update plan of an S-matrix sweep: which technologies, components and models are rebuilt for
// each sample and in which order, the keyword arguments they had before, and their restore.
#pragma once

#include <Python.h>

#include <memory>
#include <vector>

#include "python/frame/py_ref.hpp"

namespace tessel {
class Component;
class Model;
class RandomVariable;
class Technology;
}  // namespace tessel

namespace veltrix {

struct SweepVariables;

// The swept component: as it was when the sweep began and as the updates have left it.
struct SweepMain {
    PyRef object;                          // the current main component object
    PyObject* function = nullptr;          // the component function, or null (borrowed)
    PyObject* args = nullptr;              // `component_args`, a tuple (borrowed)
    PyObject* kwargs = nullptr;            // `component_kwargs`, a dict or null (borrowed)
    bool electrical = false;               // which active model runs
    std::shared_ptr<tessel::Component> start_component, component;
    std::shared_ptr<tessel::Technology> start_technology, technology;
    std::shared_ptr<tessel::Model> start_model, model;

    // Takes the current object's component, technology and active model. False with RuntimeError
    // `message` (component name, "electrical" or "optical") when there is no active model.
    bool refresh(const char* message);
};

// Holds the first Python error of a sequence of steps that go on after a failure.
class FirstError {
public:
    FirstError() = default;
    FirstError(const FirstError&) = delete;
    FirstError& operator=(const FirstError&) = delete;
    ~FirstError() { Py_XDECREF(held_); }
    // Takes the pending error aside when it is the first, or drops it.
    void keep();
    bool failed() const { return held_ != nullptr; }
    // Sets the first error pending again; false when there was one.
    bool raise();

private:
    PyObject* held_ = nullptr;
};

class SweepPlan {
public:
    struct ComponentUpdate {
        std::shared_ptr<tessel::Component> component;
        std::vector<std::shared_ptr<tessel::RandomVariable>> variables;
    };

    // The component plan (sub-components first, with the chaining rules; it empties the component
    // table), then the saved keyword arguments of every object to update and the update order of
    // the variables. Parametric data of the Python kind is installed where it is missing. False
    // with a Python error.
    bool build(SweepVariables& variables, SweepMain& main, bool chain_technology, bool chain_component);

    // The dictionary that circuit models receive under "updates": `ref_spec` -> {key: {}}. New
    // reference, or null.
    PyObject* make_updates(const SweepVariables& variables) const;
    // Rebuilds the technologies, components and models from the variables' current values. False
    // with a Python error.
    bool apply(const SweepVariables& variables, SweepMain& main);
    // Writes the variables' current values into the updates dictionary.
    bool fill_updates(PyObject* updates, const SweepVariables& variables) const;
    // Rebuilds every object with the keyword arguments saved before the sweep, going on after each
    // failure (a RuntimeWarning names the object). Errors that end a sweep are kept in `errors`
    // (the first one only); while `errors` already holds one, every failure is only a warning.
    void restore(SweepMain& main, FirstError& errors);

    const std::vector<std::shared_ptr<tessel::RandomVariable>>& update_order() const { return update_order_; }

private:
    template <typename Object>
    struct Snapshot {
        std::shared_ptr<Object> object;
        PyRef saved;
    };

    std::vector<ComponentUpdate> components_;
    std::vector<Snapshot<tessel::Technology>> technology_snapshots_;
    std::vector<Snapshot<tessel::Component>> component_snapshots_;
    std::vector<Snapshot<tessel::Model>> model_snapshots_;
    std::vector<std::shared_ptr<tessel::RandomVariable>> update_order_;
    PyRef keywords_;  // emptied and refilled for each update call
};

}  // namespace veltrix
