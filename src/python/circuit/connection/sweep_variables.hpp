// The random variables of an S-matrix sweep: parsed from the arguments of `s_matrix` or collected
// from the swept objects, grouped by the object they drive, in the order they were met.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/frame/py_ref.hpp"

namespace tessel {
class Component;
class Model;
class RandomVariable;
class Technology;
}  // namespace tessel

namespace veltrix {

class PyRandomVariable;

// Tables of the sweep iterate in insertion order, never in hash order, so that a seed maps to the
// same samples of the same variables on every build.

// Variables by name; a later variable of a name replaces an earlier one in its place.
class NamedVariables {
public:
    void put(const std::string& name, std::shared_ptr<tessel::RandomVariable> variable);
    bool empty() const { return entries_.empty(); }
    const std::vector<std::pair<std::string, std::shared_ptr<tessel::RandomVariable>>>& entries() const {
        return entries_;
    }

private:
    std::vector<std::pair<std::string, std::shared_ptr<tessel::RandomVariable>>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Objects (by address) to the variables that drive them.
template <typename Object>
class ObjectTable {
public:
    using Entry = std::pair<std::shared_ptr<Object>, NamedVariables>;

    NamedVariables& at(const std::shared_ptr<Object>& object) {
        auto [position, added] = index_.try_emplace(object.get(), entries_.size());
        if (added) entries_.emplace_back(object, NamedVariables{});
        return entries_[position->second].second;
    }
    const NamedVariables* find(const Object* object) const {
        auto position = index_.find(object);
        return position == index_.end() ? nullptr : &entries_[position->second].second;
    }
    void erase(const Object* object) {
        auto position = index_.find(object);
        if (position == index_.end()) return;
        entries_.erase(entries_.begin() + std::ptrdiff_t(position->second));
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first.get(), i);
    }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<const Object*, std::size_t> index_;
};

// Variables by address, each once.
class VariableSet {
public:
    void insert(const std::shared_ptr<tessel::RandomVariable>& variable) {
        if (seen_.insert(variable.get()).second) items_.push_back(variable);
    }
    bool empty() const { return items_.empty(); }
    const std::vector<std::shared_ptr<tessel::RandomVariable>>& items() const { return items_; }

private:
    std::vector<std::shared_ptr<tessel::RandomVariable>> items_;
    std::unordered_set<const tessel::RandomVariable*> seen_;
};

// One `(ref_spec, updates)` argument: the variables whose values a circuit model receives for the
// references that `ref_spec` names.
struct ReferenceUpdate {
    enum Kind { technology, component, model, kind_count };
    static constexpr const char* keys[kind_count] = {"technology_updates", "component_updates", "model_updates"};

    PyObject* ref_spec = nullptr;  // borrowed: the argument tuple keeps it alive
    VariableSet sets[kind_count];
};

// The Python objects that the words "component", "technology" and "model" name (borrowed).
struct SweepObjects {
    PyObject* component = nullptr;
    PyObject* technology = nullptr;
    PyObject* model = nullptr;
};

struct SweepVariables {
    ObjectTable<tessel::Component> components;
    ObjectTable<tessel::Technology> technologies;
    ObjectTable<tessel::Model> models;
    std::vector<ReferenceUpdate> references;
    VariableSet reference_variables;

    // The parents that parsing gives to the caller's variables, set only once the sweep is known to
    // be acceptable (`apply_parents`), so that a refused sweep leaves every object as it was.
    std::unordered_map<PyRandomVariable*, std::pair<std::shared_ptr<tessel::RandomVariable>, PyRef>> parents;

    // The parent a variable has or will have (borrowed; null when it has none).
    PyObject* parent_of(const std::shared_ptr<tessel::RandomVariable>& variable) const;
    void set_parent(const std::shared_ptr<tessel::RandomVariable>& variable, PyObject* parent);
    void apply_parents();
};

// The variables of the positional arguments `args[first:]`: random variables, `(name, object)`,
// `(name, object, kwargs)` and `(ref_spec, updates)`. False with a Python error.
bool parse_sweep_variables(PyObject* args, Py_ssize_t first, const SweepObjects& objects, SweepVariables& variables);

// The variables listed by the main component, its technology and its model, when no argument names
// any. False with a Python error.
bool collect_default_variables(const SweepObjects& objects, const std::shared_ptr<tessel::Component>& component,
                               const std::shared_ptr<tessel::Technology>& technology,
                               const std::shared_ptr<tessel::Model>& model, SweepVariables& variables);

// The variables that receive a coordinate of each sample: those that are not fixed, by table
// (components, technologies, models, then the reference updates). A variable reachable twice is
// listed twice.
std::vector<std::shared_ptr<PyRandomVariable>> sampled_variables(const SweepVariables& variables);

}  // namespace veltrix
