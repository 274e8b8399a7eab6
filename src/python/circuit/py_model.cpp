// PyModel and PyLumpedModel: the core operations that forward to a Python model instance, with the
// class-name lookups, copies, comparison, stored payloads and rebuilds the two share.
#include "python/circuit/py_model.hpp"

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
#include "python/circuit/model_run.hpp"
#include "python/circuit/model_types.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/parametric_data.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// Lets the core treat a model written in Python like one of its own, by forwarding copies,
// comparison, naming and storage to the instance held in `python_object`. The two bridge classes
// pass their own type object or message table to shared helpers, so the logic exists once and only
// the checks and texts differ. A stored model is its class name plus optional parametric data;
// reading it back looks the class up in the module's registry and calls it again with the stored
// keywords. Failures show as null, false or an empty string, with either a Python error pending or
// a message in the error handler, so a caller has to consider both channels.
const ModelBridgeTexts model_texts = {
    "Unable to get class from model.",
    "Unable to get attribute '__name__' from model class.",
    "Method '%s' from model did not return a 'Model' subclass.",
    "Error serializing model parametric data.",
    "Error parsing component parametric data.",
};

// The fields are filled by position, in the same order as the table above. The third text is used
// as a PyErr_Format format and must keep exactly one %s, which receives the name of the copy
// method.
const ModelBridgeTexts lumped_model_texts = {
    "Unable to get class from lumped model.",
    "Unable to get attribute '__name__' from lumped model class.",
    "Method '%s' from lumped model did not return a 'LumpedModel' subclass.",
    "Error serializing lumped model parametric data.",
    "Error parsing lumped model parametric data.",
};

namespace {

constexpr const char* copy_without_model = "Model copy did not return a model.";

// The bridge owns one strong reference to its Python object from here until release_reference runs
// in the destructor. A null object is accepted and stored as null.
void take_reference(tessel::BaseType& model, PyObject* object) {
    Py_XINCREF(object);
    model.python_object = object;
}

// Clearing the pointer after the release keeps the base class destructor, which runs later, from
// seeing a reference that has already been given up.
void release_reference(tessel::BaseType& model) {
    release_python_reference(model.python_object);
    model.python_object = nullptr;
}

// A non-owning handle to a model that the caller keeps alive, for the serializers that take one.
std::shared_ptr<tessel::Model> unowned(const tessel::Model& model) {
    // The aliasing constructor is given an empty owner, so the handle has no control block and
    // never deletes the model. It must not outlive the call it is made for. The const_cast is
    // there because the serializers take a pointer to a non-const model.
    return std::shared_ptr<tessel::Model>(std::shared_ptr<void>(), const_cast<tessel::Model*>(&model));
}

// Slot `copy` of both bridges: the Python `__copy__` or `__deepcopy__`, then the core parts that
// the class's initialiser does not make (parametric data, Properties).
std::shared_ptr<tessel::Model> copy_through_python(const tessel::Model& source, bool deep, tessel::CopyMemo& memo,
                                                   PyTypeObject* required, const ModelBridgeTexts& texts) {
    // The scope ties the core memo to a Python memo for the length of this call, so objects
    // already copied on one side can be found from the other. A deep copy cannot go on without the
    // Python memo, because `__deepcopy__` receives it as its argument.
    PythonMemoScope scope(memo, deep);
    if (deep && !scope.installed()) return nullptr;
    PyObject* object = source.python_object;
    if (!object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing model class.");
        return nullptr;
    }
    const char* method = deep ? "__deepcopy__" : "__copy__";
    PyRef result(deep ? PyObject_CallMethod(object, method, "O", scope.installed())
                      : PyObject_CallMethod(object, method, nullptr));
    if (!result) return nullptr;
    // A user class may return anything from its copy method, so the result is checked against the
    // type the bridge stands for before its core model is taken.
    if (!PyObject_TypeCheck(result.borrow(), required)) {
        PyErr_Format(PyExc_TypeError, texts.wrong_copy, method);
        return nullptr;
    }
    // This is null when the returned object has the right type but holds no core model.
    std::shared_ptr<tessel::Model> copy = model_from_object(result.borrow());
    if (!copy) {
        PyErr_SetString(PyExc_TypeError, copy_without_model);
        return nullptr;
    }
    // The copy is recorded before its parametric data is copied, so data that refers back to the
    // source model finds this copy instead of starting another one. The result tells whether this
    // call made the entry, and only then may the failure path below erase it.
    const bool recorded = memo.insert<tessel::Model>(&source, copy);
    if (source.parametric_data) {
        std::shared_ptr<tessel::ParametricData> data = source.parametric_data->copy(deep, memo);
        if (!data) {
            // A half-finished copy must not stay reachable in either memo, or a later lookup would
            // hand it out as complete. Both the core entry and the Python entry are taken back.
            if (recorded) memo.erase<tessel::Model>(&source);
            drop_python_entry(memo, object);
            return nullptr;
        }
        copy->parametric_data = std::move(data);
    }
    copy->copy_properties_from(source);
    return copy;
}

// Slot `equals` of both bridges: the serialized bytes, which hold the full class name, the
// parametric data and (for lumped models) the port map.
bool equal_bytes(const tessel::Model& model, const std::shared_ptr<tessel::Model>& other, PyTypeObject* type,
                 tessel::ErrorHandler& errors) {
    // A model without a Python object has no class name to write, so it compares unequal, even to
    // another one like it.
    if (!other || !model.python_object || !other->python_object) return false;
    if (!PyObject_TypeCheck(model.python_object, type) || !PyObject_TypeCheck(other->python_object, type)) return false;
    // Serializing can raise in Python. The result is then false with the error still pending, so a
    // caller has to check for an error before reading false as "different".
    const std::string other_bytes = tessel::to_vxf_bytes<tessel::Model>(other, false, errors);
    if (PyErr_Occurred()) return false;
    const std::string own_bytes = tessel::to_vxf_bytes<tessel::Model>(unowned(model), false, errors);
    if (PyErr_Occurred()) return false;
    return own_bytes == other_bytes;
}

// The record is the class name, then one byte that is 1 or 0, then the parametric data if the byte
// is 1. read_payload_vxf depends on this exact order.
bool write_payload_vxf(const tessel::Model& model, std::ostream& out, tessel::VxfStream& stream,
                       tessel::ErrorHandler& errors, const ModelBridgeTexts& texts) {
    // An empty name alone does not prove a failure, so the pending Python error is what decides.
    const std::string name = python_class_name(model, texts);
    if (PyErr_Occurred()) return false;
    tessel::write_vxf_string(out, name);
    if (model.parametric_data) {
        out.put(1);
        tessel::write_vxf_content(*model.parametric_data, out, stream, errors);
    } else {
        out.put(0);
    }
    return !errors.has_error();
}

// Reads what write_payload_vxf wrote and passes the two parts to rebuild_model. Any nonzero flag
// counts as "data follows".
std::shared_ptr<tessel::Model> read_payload_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    std::string name;
    if (!stream.read_text(name, errors)) return nullptr;
    // At the end of the input get() returns -1, which would pass for a set flag, so the stream is
    // checked before the flag is used.
    const int flag = stream.input().get();
    if (!stream.check_input(errors)) return nullptr;
    std::shared_ptr<PyParametricData> data;
    if (flag != 0) {
        const tessel::ParametricDataCodec* codec = tessel::object_codecs.parametric_data.get();
        if (!codec) {
            errors.error("Parametric data cannot be read: no parametric data prototype.");
            return nullptr;
        }
        // The codec returns the core type. The cast gives null both for a failed read and for data
        // that is not the Python kind, and either ends the read.
        data = std::dynamic_pointer_cast<PyParametricData>(codec->read_vxf_data(stream, errors));
        if (!data) return nullptr;
    }
    return rebuild_model(name, data);
}

bool write_payload_json(const tessel::Model& model, nlohmann::json& out, tessel::Store& store,
                        tessel::ErrorHandler& errors, const ModelBridgeTexts& texts) {
    const std::string name = python_class_name(model, texts);
    if (PyErr_Occurred()) return false;
    nlohmann::json data;  // null without parametric data
    // The codec may fail without saying why; the general text is added only then, so a more exact
    // message is kept.
    if (model.parametric_data && !tessel::write_json_content(*model.parametric_data, data, store, errors)) {
        if (!errors.has_error()) errors.error(texts.serialize_failed);
        return false;
    }
    // `out` is assigned only after both parts succeeded, so a failure leaves the caller's value as
    // it was. A model without parametric data is stored with an explicit null, which the reader
    // expects to find under the key.
    out = nlohmann::json::object();
    out["name"] = name;
    out["parametric_data"] = std::move(data);
    return true;
}

std::shared_ptr<tessel::Model> read_payload_json(const nlohmann::json& value, tessel::Store& store,
                                                 tessel::ErrorHandler& errors, const ModelBridgeTexts& texts) {
    // at() throws for a missing key and get_ref() for a value that is not a string; neither goes
    // through `errors`.
    const std::string& name = value.at("name").get_ref<const std::string&>();
    const nlohmann::json& stored = value.at("parametric_data");
    std::shared_ptr<PyParametricData> data;
    if (!stored.is_null()) {
        const tessel::ParametricDataCodec* codec = tessel::object_codecs.parametric_data.get();
        // A missing codec, a failed read and data of another type all leave `data` null and share
        // the error path below.
        if (codec) data = std::dynamic_pointer_cast<PyParametricData>(codec->read_json_data(stored, store, errors));
        if (!data) {
            if (!errors.has_error()) errors.error(texts.parse_failed);
            return nullptr;
        }
    }
    return rebuild_model(name, data);
}

}  // namespace

// --- shared operations ----------------------------------------------------------------------------

std::string python_class_name(const tessel::BaseType& model, const ModelBridgeTexts& texts) {
    PyObject* object = model.python_object;
    PyRef type(object ? PyObject_GetAttrString(object, "__class__") : nullptr);
    if (!type) {
        // The lookup error is replaced by the bridge's fixed text. With no Python object nothing
        // was raised, and the clear does nothing.
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, texts.no_class);
        return {};
    }
    PyRef name(PyObject_GetAttrString(type.borrow(), "__name__"));
    if (!name) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, texts.no_class_name);
        return {};
    }
    std::string text;
    if (!utf8_text(name.borrow(), text)) return {};
    return text;
}

// Gives a display name and never fails: errors from the class lookup are cleared and the fallback
// is returned. With suffix "Model", a class `RingModel` becomes "Ring".
std::string short_model_name(const tessel::BaseType& model, const ModelBridgeTexts& texts, const std::string& suffix,
                             const char* fallback) {
    std::string name = python_class_name(model, texts);
    if (PyErr_Occurred() || name.empty()) {
        PyErr_Clear();
        return fallback;
    }
    // The strict size test keeps a class named exactly like the suffix from being cut to an empty
    // string: "Model" stays "Model".
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

std::shared_ptr<PyParametricData> python_parametric_data(const tessel::Model& model) {
    return std::dynamic_pointer_cast<PyParametricData>(model.parametric_data);
}

// A null `memo` asks for a shallow copy of the time stepper, any other for a deep one. A source
// without a time stepper succeeds and leaves the target untouched.
bool copy_model_time_stepper(const tessel::Model& source, PyObject* instance, PyObject* memo) {
    if (!source.time_stepper) return true;
    std::shared_ptr<tessel::Model> target = model_from_object(instance);
    if (!target) {
        PyErr_SetString(PyExc_TypeError, copy_without_model);
        return false;
    }
    tessel::CopyMemo copy_memo;
    copy_memo.python_memo = memo;
    std::shared_ptr<tessel::TimeStepper> copy = source.time_stepper->copy(memo != nullptr, copy_memo);
    // The assignment comes before the check, so after a failed copy the target has no time stepper
    // rather than an earlier one.
    target->time_stepper = copy;
    if (!copy && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Unable to copy the model's time stepper.");
    return copy != nullptr;
}

// Calls the registered class with the stored keywords and no positional arguments, so the class's
// own `__init__` runs again. The instance's core model is returned only after the type and
// initialization checks pass.
std::shared_ptr<tessel::Model> rebuild_model(const std::string& name, const std::shared_ptr<PyParametricData>& data) {
    PyObject* registry = module_state().model_registry;
    if (!registry || !PyDict_Check(registry)) {
        PyErr_SetString(PyExc_RuntimeError, "Model class registry is not a dictionary.");
        return nullptr;
    }
    // A name that is not UTF-8 matches no registered class; the message shows its bytes escaped.
    PyRef key(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
    const bool decoded = static_cast<bool>(key);
    if (!decoded) {
        PyErr_Clear();
        key = PyRef(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "backslashreplace"));
        if (!key) return nullptr;
    }
    // The escaped form of an undecodable name serves the message only. It is not looked up, since
    // a class could by chance be registered under that very text.
    PyRef model_class = decoded ? PyRef::borrowed(PyDict_GetItemWithError(registry, key.borrow())) : PyRef();
    if (!model_class) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError,
                         "Model class '%U' not found in register: use the 'register_model_class' function to "
                         "register the class before loading a vxf file.",
                         key.borrow());
        return nullptr;
    }
    // Readers of older files keep whatever value they find; only a dict can be the call's keywords.
    PyObject* kwargs = data ? data->kwargs : nullptr;
    PyRef no_arguments(PyTuple_New(0));
    PyRef instance;
    // Keywords that are not a dict skip the call, leaving `instance` empty with no error set, so
    // the general message below is raised.
    if (no_arguments && (!kwargs || PyDict_Check(kwargs)))
        instance = PyRef(PyObject_Call(model_class.borrow(), no_arguments.borrow(), kwargs));
    if (!instance) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError, "Unable to build model from byte representation for class '%U'.",
                         key.borrow());
        return nullptr;
    }
    // Calling a class can yield an object of another type, for example through its `__new__`.
    if (!PyObject_TypeCheck(instance.borrow(), model_type())) {
        PyErr_Format(PyExc_RuntimeError, "Object created by '%U' must be an instance of 'Model'.", key.borrow());
        return nullptr;
    }
    std::shared_ptr<tessel::Model> model = model_from_object(instance.borrow());
    if (!model) {
        PyErr_Format(PyExc_RuntimeError,
                     "Object created by '%U' is not initialized: its '__init__' must call super().__init__(...).",
                     key.borrow());
        return nullptr;
    }
    // The constructor call restored the keywords but knows nothing of the random variables, so
    // they are carried over to the new model's own data. The new reference is needed because
    // `data` keeps its own.
    if (data) {
        if (auto own = python_parametric_data(*model))
            PyParametricData::assign(own->random_variables, Py_XNewRef(data->random_variables));
    }
    return model;
}

// --- PyModel --------------------------------------------------------------------------------------

PyModel::PyModel(PyObject* object) : tessel::Model(tessel::StoreType::Model) { take_reference(*this, object); }

PyModel::~PyModel() { release_reference(*this); }

std::string PyModel::to_string(bool) const { return "Abstract model"; }

std::string PyModel::name() const { return short_model_name(*this, model_texts, "Model", "Model"); }

std::shared_ptr<tessel::Model> PyModel::copy(bool deep, tessel::CopyMemo& memo) const {
    return copy_through_python(*this, deep, memo, model_type(), model_texts);
}

// The unnamed error handler is not used; the core arguments are turned into a Python object and
// the run helper does the rest.
std::shared_ptr<tessel::SMatrix> PyModel::s_matrix(tessel::Component* component, const std::vector<double>& frequencies,
                                                   bool show_progress, tessel::ModelArguments* kwargs,
                                                   tessel::ErrorHandler&) {
    return run_model_s_matrix(*this, component, frequencies, show_progress, model_arguments_object(kwargs));
}

// No Python time-stepper type exists in this build, so no value of `config.default_time_steppers`
// can be a time stepper.
std::shared_ptr<tessel::TimeStepper> PyModel::default_time_stepper() const { return nullptr; }

// True when the stored keywords hold a `port_map` other than None. With {"port_map": None}, or
// with keywords that are not a dict, the answer is false.
bool PyModel::has_port_map() const {
    auto data = python_parametric_data(*this);
    if (!data || !data->kwargs || !PyDict_Check(data->kwargs)) return false;
    PyObject* value = PyDict_GetItemString(data->kwargs, "port_map");  // borrowed, raises nothing
    return value && value != Py_None;
}

bool PyModel::equals(const std::shared_ptr<tessel::Model>& other, tessel::ErrorHandler& errors) const {
    return equal_bytes(*this, other, model_type(), errors);
}

bool PyModel::write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const {
    return write_payload_vxf(*this, out, stream, errors, model_texts);
}

bool PyModel::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    return write_payload_json(*this, out, store, errors, model_texts);
}

std::shared_ptr<tessel::Model> PyModel::read_vxf_data(tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    return read_payload_vxf(stream, errors);
}

std::shared_ptr<tessel::Model> PyModel::read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                       tessel::ErrorHandler& errors) {
    return read_payload_json(value, store, errors, model_texts);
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
    // This covers both an error raised while reading and the one set just above.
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
    return copy_through_python(*this, deep, memo, lumped_model_type(), lumped_model_texts);
}

// As for `PyModel`: no configured value can be a time stepper in this build.
std::shared_ptr<tessel::TimeStepper> PyLumpedModel::default_time_stepper() const { return nullptr; }

bool PyLumpedModel::equals(const std::shared_ptr<tessel::Model>& other, tessel::ErrorHandler& errors) const {
    // The cast also turns away a null `other`, and any model that is not held by this bridge
    // class, before the bytes are produced.
    if (!std::dynamic_pointer_cast<PyLumpedModel>(other)) return false;
    return equal_bytes(*this, other, lumped_model_type(), errors);
}

bool PyLumpedModel::write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const {
    return write_payload_vxf(*this, out, stream, errors, lumped_model_texts);
}

bool PyLumpedModel::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    return write_payload_json(*this, out, store, errors, lumped_model_texts);
}

}  // namespace veltrix
