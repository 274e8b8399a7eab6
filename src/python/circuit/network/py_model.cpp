// PyModel and PyLumpedModel: the core operations that forward to a Python model instance, and the
// rebuild of a stored model by its registered class.
#include "python/circuit/network/py_model.hpp"

#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/time_stepper.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/records.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/errors.hpp"
#include "python/store/legacy_model_reader.hpp"
#include "python/circuit/network/model_run.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/circuit/network/python_bridge.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

const BridgeTexts model_texts = {
    "Unable to get class from model.",
    "Unable to get attribute '__name__' from model class.",
    "Method '%s' from model did not return a 'Model' subclass.",
    "Error serializing model parametric data.",
    "Error parsing component parametric data.",
    "Missing model class.",
    "Model copy did not return a model.",
};

const BridgeTexts lumped_model_texts = {
    "Unable to get class from lumped model.",
    "Unable to get attribute '__name__' from lumped model class.",
    "Method '%s' from lumped model did not return a 'LumpedModel' subclass.",
    "Error serializing lumped model parametric data.",
    "Error parsing lumped model parametric data.",
    "Missing model class.",
    "Model copy did not return a model.",
};

namespace {

const RegistryTexts model_registry_texts = {
    "Model class registry is not a dictionary.",
    "Model class '%U' not found in register: use the 'register_model_class' function to register the class "
    "before loading a vxf file.",
    "Unable to build model from byte representation for class '%U'.",
    "Object created by '%U' must be an instance of 'Model'.",
};

void take_reference(tessel::BaseType& model, PyObject* object) {
    Py_XINCREF(object);
    model.python_object = object;
}

void release_reference(tessel::BaseType& model) {
    release_python_reference(model.python_object);
    model.python_object = nullptr;
}

std::shared_ptr<tessel::Model> read_model_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    std::string name;
    std::shared_ptr<PyParametricData> data;
    if (!read_payload_vxf(stream, errors, name, data)) return nullptr;
    return rebuild_model(name, data);
}

// Models look their default stepper up by their full class name.
std::shared_ptr<tessel::TimeStepper> default_stepper_of(const tessel::Model& model, const BridgeTexts& texts) {
    std::string name = python_class_name(model, texts);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        name.clear();
    }
    return configured_time_stepper(name);
}

}  // namespace

// --- shared operations ----------------------------------------------------------------------------

std::string short_model_name(const tessel::BaseType& model, const BridgeTexts& texts, const std::string& suffix,
                             const char* fallback) {
    std::string name = python_class_name(model, texts);
    if (PyErr_Occurred() || name.empty()) {
        PyErr_Clear();
        return fallback;
    }
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

std::shared_ptr<PyParametricData> python_parametric_data(const tessel::Model& model) {
    return std::dynamic_pointer_cast<PyParametricData>(model.parametric_data);
}

bool copy_model_time_stepper(const tessel::Model& source, PyObject* instance, PyObject* memo) {
    if (!source.time_stepper) return true;
    std::shared_ptr<tessel::Model> target = model_from_object(instance);
    if (!target) {
        PyErr_SetString(PyExc_TypeError, model_texts.copy_without_core);
        return false;
    }
    tessel::CopyMemo copy_memo;
    copy_memo.python_memo = memo;
    std::shared_ptr<tessel::TimeStepper> copy = source.time_stepper->copy(memo != nullptr, copy_memo);
    target->time_stepper = copy;
    if (!copy && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Unable to copy the model's time stepper.");
    return copy != nullptr;
}

std::shared_ptr<tessel::Model> rebuild_model(const std::string& name, const std::shared_ptr<PyParametricData>& data) {
    PyObject* key_object = nullptr;
    PyRef instance(build_registered_instance(module_state().model_registry, model_type(), name, data,
                                             model_registry_texts, &key_object));
    PyRef key(key_object);
    if (!instance) return nullptr;
    std::shared_ptr<tessel::Model> model = model_from_object(instance.borrow());
    if (!model) {
        PyErr_Format(PyExc_RuntimeError,
                     "Object created by '%U' is not initialized: its '__init__' must call super().__init__(...).",
                     key.borrow());
        return nullptr;
    }
    adopt_random_variables(model->parametric_data, data);
    return model;
}

// --- PyModel --------------------------------------------------------------------------------------

PyModel::PyModel(PyObject* object) : tessel::Model(tessel::StoreType::Model) { take_reference(*this, object); }

PyModel::~PyModel() { release_reference(*this); }

std::string PyModel::to_string(bool) const { return "Abstract model"; }

std::string PyModel::name() const { return short_model_name(*this, model_texts, "Model", "Model"); }

std::shared_ptr<tessel::Model> PyModel::copy(bool deep, tessel::CopyMemo& memo) const {
    return copy_through_python<tessel::Model>(*this, deep, memo, model_type(), &model_from_object, model_texts);
}

std::shared_ptr<tessel::SMatrix> PyModel::s_matrix(tessel::Component* component, const std::vector<double>& frequencies,
                                                   bool show_progress, tessel::ModelArguments* kwargs,
                                                   tessel::ErrorHandler&) {
    return run_model_s_matrix(*this, component, frequencies, show_progress, model_arguments_object(kwargs));
}

std::shared_ptr<tessel::TimeStepper> PyModel::default_time_stepper() const {
    return default_stepper_of(*this, model_texts);
}

bool PyModel::has_port_map() const {
    auto data = python_parametric_data(*this);
    if (!data || !data->kwargs || !PyDict_Check(data->kwargs)) return false;
    PyObject* value = PyDict_GetItemString(data->kwargs, "port_map");  // borrowed, raises nothing
    return value && value != Py_None;
}

bool PyModel::equals(const std::shared_ptr<tessel::Model>& other, tessel::ErrorHandler& errors) const {
    return equal_stored_bytes<tessel::Model>(*this, other, model_type(), errors);
}

bool PyModel::write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const {
    return write_payload_vxf(*this, parametric_data, out, stream, errors, model_texts);
}

bool PyModel::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    return write_payload_json(*this, parametric_data, out, store, errors, model_texts);
}

std::shared_ptr<tessel::Model> PyModel::read_vxf_data(tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    return read_model_vxf(stream, errors);
}

std::shared_ptr<tessel::Model> PyModel::read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                       tessel::ErrorHandler& errors) {
    std::string name;
    std::shared_ptr<PyParametricData> data;
    if (!read_payload_json(value, store, errors, model_texts, name, data)) return nullptr;
    return rebuild_model(name, data);
}

// The legacy stream goes on reading after a failed record, so the Python error is moved into the
// handler rather than left pending.
std::shared_ptr<tessel::Model> PyModel::read_vxf6_data(tessel::Vxf6Stream& stream, tessel::ErrorHandler& errors) {
    PyRef instance = read_registered_model(stream);
    std::shared_ptr<tessel::Model> model = instance ? model_from_object(instance.borrow()) : nullptr;
    if (instance && !model)
        PyErr_SetString(PyExc_RuntimeError,
                        "Model created by 'from_bytes' is not initialized: its '__init__' must call "
                        "super().__init__(...).");
    if (!model) report_python_error(errors);
    return model;
}

// --- PyLumpedModel --------------------------------------------------------------------------------

PyLumpedModel::PyLumpedModel(PyObject* object) { take_reference(*this, object); }

PyLumpedModel::~PyLumpedModel() { release_reference(*this); }

std::string PyLumpedModel::to_string(bool) const { return "Abstract lumped model"; }

std::string PyLumpedModel::name() const {
    return short_model_name(*this, lumped_model_texts, "LumpedModel", "LumpedModel");
}

std::shared_ptr<tessel::Model> PyLumpedModel::copy(bool deep, tessel::CopyMemo& memo) const {
    return copy_through_python<tessel::Model>(*this, deep, memo, lumped_model_type(), &model_from_object,
                                              lumped_model_texts);
}

std::shared_ptr<tessel::TimeStepper> PyLumpedModel::default_time_stepper() const {
    return default_stepper_of(*this, lumped_model_texts);
}

bool PyLumpedModel::equals(const std::shared_ptr<tessel::Model>& other, tessel::ErrorHandler& errors) const {
    if (!std::dynamic_pointer_cast<PyLumpedModel>(other)) return false;
    return equal_stored_bytes<tessel::Model>(*this, other, lumped_model_type(), errors);
}

bool PyLumpedModel::write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const {
    return write_payload_vxf(*this, parametric_data, out, stream, errors, lumped_model_texts);
}

bool PyLumpedModel::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    return write_payload_json(*this, parametric_data, out, store, errors, lumped_model_texts);
}

}  // namespace veltrix
