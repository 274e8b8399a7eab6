// The core models behind Python-defined circuit models (`PyModel`, `PyLumpedModel`): their
// texts, default time steppers, copies of their steppers and the rebuild of a stored model by its
// registered class.
#pragma once

#include <Python.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model.hpp"
#include "network/lumped_model.hpp"
#include "python/circuit/network/python_bridge.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
class Vxf6Stream;
}  // namespace tessel

namespace veltrix {

class PyParametricData;

// A `tessel::Model` whose operations are those of its Python `Model` instance. It owns one strong
// reference to that instance (null for the model prototype, which only serves as a factory); the
// instance in turn shares ownership of this model. The Python type sees that pair as a cycle, so
// the garbage collector frees a model that nothing else holds. Every operation needs the
// interpreter lock; a failing one leaves its Python error pending and returns null or false.
class PyModel : public tessel::Model {
public:
    // Takes a reference of its own to `object` (borrowed, may be null).
    explicit PyModel(PyObject* object);
    ~PyModel() override;
    PyModel(const PyModel&) = delete;
    PyModel& operator=(const PyModel&) = delete;

    std::string to_string(bool repr) const override;
    std::string name() const override;
    std::shared_ptr<tessel::Model> copy(bool deep, tessel::CopyMemo& memo) const override;
    // The run protocol with its progress line; the handler stays untouched (the Python error says
    // what failed).
    std::shared_ptr<tessel::SMatrix> s_matrix(tessel::Component* component, const std::vector<double>& frequencies,
                                              bool show_progress, tessel::ModelArguments* kwargs,
                                              tessel::ErrorHandler& errors) override;
    std::shared_ptr<tessel::TimeStepper> default_time_stepper() const override;
    // True when the keyword arguments hold a "port_map" that is not None.
    bool has_port_map() const override;
    bool equals(const std::shared_ptr<tessel::Model>& other, tessel::ErrorHandler& errors) const override;

    // The stored payload, which the model codec (store/py_object_codecs.cpp) forwards to: the full
    // class name and the parametric data. The readers rebuild a model of either kind by its
    // registered class.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::Model> read_vxf_data(tessel::VxfStream& stream, tessel::ErrorHandler& errors);
    static std::shared_ptr<tessel::Model> read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                         tessel::ErrorHandler& errors);
    // A class name and a byte block: the registered class's `from_bytes` builds the instance.
    static std::shared_ptr<tessel::Model> read_vxf6_data(tessel::Vxf6Stream& stream, tessel::ErrorHandler& errors);
};

// The lumped twin of `PyModel`: the same ownership, its MNA stamp from the Python `start_mna`.
class PyLumpedModel : public tessel::LumpedModel {
public:
    explicit PyLumpedModel(PyObject* object);
    ~PyLumpedModel() override;
    PyLumpedModel(const PyLumpedModel&) = delete;
    PyLumpedModel& operator=(const PyLumpedModel&) = delete;

    std::string to_string(bool repr) const override;
    std::string name() const override;
    std::shared_ptr<tessel::Model> copy(bool deep, tessel::CopyMemo& memo) const override;
    std::shared_ptr<tessel::TimeStepper> default_time_stepper() const override;
    bool equals(const std::shared_ptr<tessel::Model>& other, tessel::ErrorHandler& errors) const override;
    // The stored payload as `PyModel` writes it (with the lumped texts); `PyModel`'s readers make
    // both kinds.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    // Calls `start_mna` and waits for its result, with the progress line (lumped_model_runner.cpp).
    // Records only a missing result in `errors`; every other failure is a pending Python error.
    std::shared_ptr<tessel::MNAMatrix> mna_matrix(tessel::Component* component, const std::vector<double>& frequencies,
                                                  bool show_progress, tessel::ModelArguments* kwargs,
                                                  tessel::ErrorHandler& errors) override;
};

// The texts of the two bridges (python_bridge.hpp).
extern const BridgeTexts model_texts;
extern const BridgeTexts lumped_model_texts;

// The parametric data of a Python-defined model when it is the Python kind; null otherwise.
std::shared_ptr<PyParametricData> python_parametric_data(const tessel::Model& model);

// Makes `instance` (a new Python `Model` or `LumpedModel`) hold a copy of `source`'s explicit time
// stepper: shallow without a memo, deep with the memo dict. Nothing to do without one. False with
// TypeError "Model copy did not return a model." when the instance holds no core model.
bool copy_model_time_stepper(const tessel::Model& source, PyObject* instance, PyObject* memo);

// The core model of a new instance of the class registered under `name`, called with the stored
// keyword arguments; the stored random variables replace the instance's. Null with a Python error.
std::shared_ptr<tessel::Model> rebuild_model(const std::string& name, const std::shared_ptr<PyParametricData>& data);

// The class name of a model's Python object with a trailing `suffix` dropped from longer names;
// `fallback` when the name cannot be read (the error is cleared).
std::string short_model_name(const tessel::BaseType& model, const BridgeTexts& texts, const std::string& suffix,
                             const char* fallback);

}  // namespace veltrix
