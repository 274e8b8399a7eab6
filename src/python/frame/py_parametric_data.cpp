// Parametric data: the attributes of the owning types, copy and equality, and the vxf and JSON
// forms inside the owner's record.
#include "python/frame/py_parametric_data.hpp"

#include <array>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/random_variable.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/field_codec.hpp"
#include "python/frame/py_fields.hpp"
#include "python/store/embedded_value.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/layout/component_type.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/circuit/time_domain/py_time_stepper.hpp"
#include "python/circuit/time_domain/time_stepper_object.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

// The Python types that carry parametric data, each with the member of the core object behind an
// instance. Rows are tested in order by instance check, so a row serves the Python subclasses of
// its type too: Component, Technology, Model (whose row also serves LumpedModel), TimeStepper.
struct ParametricOwner {
    PyTypeObject* (*type)();
    // The member of the instance's core object; null with a Python error when the instance has no
    // core object (for a model: RuntimeError "Model instance is not initialized. Ensure derived
    // __init__ calls super().__init__(...).").
    std::shared_ptr<tessel::ParametricData>* (*member)(PyObject* object);
};

std::shared_ptr<tessel::ParametricData>* technology_member(PyObject* object) {
    tessel::Technology* technology = core_of<TechnologyObject>(object);
    return technology ? &technology->parametric_data : nullptr;
}

std::shared_ptr<tessel::ParametricData>* component_member(PyObject* object) {
    tessel::Component* component = core_of<ComponentObject>(object);
    return component ? &component->parametric_data : nullptr;
}

std::shared_ptr<tessel::ParametricData>* model_member(PyObject* object) {
    tessel::Model* model = as<ModelObject>(object)->core.get();
    if (!model) {
        PyErr_SetString(PyExc_RuntimeError,
                        "Model instance is not initialized. Ensure derived __init__ calls super().__init__(...).");
        return nullptr;
    }
    return &model->parametric_data;
}

std::shared_ptr<tessel::ParametricData>* time_stepper_member(PyObject* object) {
    PyTimeStepper* stepper = reinterpret_cast<PyTimeStepperObject*>(object)->stepper.get();
    if (!stepper) {
        PyErr_SetString(PyExc_RuntimeError,
                        "TimeStepper instance is not initialized. Ensure derived __init__ calls super().__init__(...).");
        return nullptr;
    }
    return &stepper->parametric_data;
}

constexpr std::array<ParametricOwner, 4> parametric_owners{{
    {&component_type, &component_member},
    {&technology_type, &technology_member},
    {&model_type, &model_member},
    {&time_stepper_type, &time_stepper_member},
}};

bool is_random_variable(PyObject* object) { return PyObject_TypeCheck(object, random_variable_type()); }

// The core variable of a RandomVariable instance; null for one made without its initializer.
PyRandomVariable* variable_of(PyObject* object) { return as<RandomVariableObject>(object)->core.get(); }

// The content bytes of a value's native record; false (error cleared) when it has none.
bool native_bytes(PyObject* value, std::string& out) {
    tessel::ErrorHandler scratch;
    std::shared_ptr<tessel::Native> native = make_native(value, PyNative::Ownership::borrow);
    out = tessel::to_vxf_bytes(native, false, scratch);
    if (PyErr_Occurred() || scratch.has_error()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// Equality of two optional parts by their native vxf bytes; a part without them is unequal to all.
bool same_native_bytes(PyObject* a, PyObject* b) {
    if (!a || !b) return !a && !b;
    std::string bytes_a, bytes_b;
    return native_bytes(a, bytes_a) && native_bytes(b, bytes_b) && bytes_a == bytes_b;
}

// A str from UTF-8 bytes up to the first zero byte; null with the decoding error.
PyObject* decode_name(const std::string& text) {
    std::size_t length = std::strlen(text.c_str());
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(length), nullptr);
}

// JSON members that stand for "absent": null, an empty array, an empty object.
bool absent_json(const nlohmann::json& value) {
    return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

// The elements of an array, or the member values of an object; the JSON library's type error 304
// for any other value.
std::vector<const nlohmann::json*> json_elements(const nlohmann::json& value) {
    if (!value.is_array() && !value.is_object()) (void)value.at(0);
    std::vector<const nlohmann::json*> elements;
    elements.reserve(value.size());
    for (const auto& element : value) elements.push_back(&element);
    return elements;
}

// The function name: a vxf text, a JSON string (null when absent).
bool write_function_vxf(PyObject* function, std::ostream& out, tessel::VxfStream&, tessel::ErrorHandler& errors) {
    std::string text;
    if (!utf8_text(function, text)) return false;
    if (!tessel::write_vxf_string(out, text)) {
        errors.error("Parametric function name too long.");
        return false;
    }
    return true;
}

bool read_function_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors, PyRef& out) {
    std::string text;
    if (!stream.read_text(text, errors)) return false;
    out.reset(decode_name(text));
    return bool(out);
}

bool write_function_json(PyObject* function, nlohmann::json& out, tessel::Store&, tessel::ErrorHandler&) {
    if (!function || !PyUnicode_Check(function)) return true;
    std::string text;
    if (!utf8_text(function, text)) return false;
    out = std::move(text);
    return true;
}

bool read_function_json(const nlohmann::json& value, tessel::Store&, tessel::ErrorHandler&, PyRef& out) {
    if (!value.is_string()) return true;
    out.reset(decode_name(value.get_ref<const std::string&>()));
    return bool(out);
}

// The keyword arguments: a native value in vxf (a dict, or None for none), [[name, value], ...] in
// JSON.
bool read_kwargs_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors, PyRef& out) {
    PyRef value = read_embedded_value(stream, errors);
    if (!value) return false;
    if (PyDict_Check(value.borrow())) {
        out = std::move(value);
    } else if (value.borrow() != Py_None) {
        PyErr_SetString(PyExc_TypeError, "Value assigned to 'parametric_kwargs' must be a dictionary.");
        return false;
    }
    return true;
}

bool write_kwargs_json(PyObject* kwargs, nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) {
    out = nlohmann::json::array();
    if (!kwargs || !PyDict_Check(kwargs)) return true;
    // A snapshot, so that code run by the value writers cannot change the dict under the loop.
    PyRef items(PyDict_Items(kwargs));
    if (!items) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(PyExc_TypeError, "'parametric_kwargs' keys must be str.");
            return false;
        }
        std::string name;
        if (!utf8_text(key, name)) return false;
        nlohmann::json value;
        PyNative held(PyTuple_GET_ITEM(pair, 1), PyNative::Ownership::borrow);
        if (!held.write_json_data(value, store, errors)) return false;
        out.push_back(nlohmann::json::array({std::move(name), std::move(value)}));
    }
    return true;
}

bool read_kwargs_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors, PyRef& out) {
    if (absent_json(value)) return true;
    PyRef dict(PyDict_New());
    if (!dict) return false;
    for (const nlohmann::json* element : json_elements(value)) {
        std::string key_text = element->at(0).get<std::string>();
        PyRef item = read_embedded_value(element->at(1), store, errors);
        if (!item) return false;
        PyRef key(PyUnicode_DecodeUTF8(key_text.data(), static_cast<Py_ssize_t>(key_text.size()), nullptr));
        if (!key || PyDict_SetItem(dict.borrow(), key.borrow(), item.borrow()) < 0) return false;
    }
    out = std::move(dict);
    return true;
}

// The random variables: a native value in vxf (kept as `parse_random_variables` takes it), a list of
// variable records in JSON.
bool read_variables_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors, PyRef& out) {
    PyRef value = read_embedded_value(stream, errors);
    if (!value) return false;
    out.reset(parse_random_variables(value.borrow()));
    return true;
}

bool write_variables_json(PyObject* variables, nlohmann::json& out, tessel::Store& store,
                          tessel::ErrorHandler& errors) {
    out = nlohmann::json::array();
    if (!variables || !PySequence_Check(variables)) return true;
    PyRef items(PySequence_Fast(variables, "'random_variables' must be a sequence."));
    if (!items) return false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.borrow()); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(items.borrow(), i);
        if (!is_random_variable(item)) {
            PyErr_SetString(PyExc_TypeError, "'random_variables' items must be RandomVariable instances.");
            return false;
        }
        const auto& variable = as<RandomVariableObject>(item)->core;
        if (!variable) {
            PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
            return false;
        }
        // A variable that cannot be written leaves null here and its error in the collector; the
        // Python error behind it is not kept, so that the write can go on.
        out.push_back(tessel::Record<tessel::RandomVariable>::to_json(store, variable, errors));
        if (PyErr_Occurred()) PyErr_Clear();
    }
    return true;
}

bool read_variables_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors,
                         PyRef& out) {
    if (absent_json(value)) return true;
    std::vector<const nlohmann::json*> elements;
    if (value.is_array() || value.is_object()) {
        elements = json_elements(value);
    } else {
        elements.push_back(&value);
    }
    PyRef list(PyList_New(0));
    if (!list) return false;
    for (const nlohmann::json* element : elements) {
        auto variable = std::dynamic_pointer_cast<PyRandomVariable>(tessel::Record<tessel::RandomVariable>::from_json(*element, store, errors));
        if (!variable) {
            if (!PyErr_Occurred() && !errors.has_error()) errors.error("Invalid random variable data.");
            return false;
        }
        PyRef object(get_random_variable_object(variable));
        if (!object || PyList_Append(list.borrow(), object.borrow()) < 0) return false;
    }
    out = std::move(list);
    return true;
}

// The parts in the order of the flags bits (function, keyword arguments, random variables).
constexpr StoredField stored_fields[] = {
    {"function", &write_function_vxf, &read_function_vxf, &write_function_json, &read_function_json},
    {"kwargs", &write_native_vxf, &read_kwargs_vxf, &write_kwargs_json, &read_kwargs_json},
    {"random_variables", &write_native_vxf, &read_variables_vxf, &write_variables_json, &read_variables_json},
};

// A record that takes over the parts read.
std::shared_ptr<PyParametricData> made_of(std::array<PyRef, 3>& parts) {
    auto result = std::make_shared<PyParametricData>();
    replace_field(result->function, parts[0].release());
    replace_field(result->kwargs, parts[1].release());
    replace_field(result->random_variables, parts[2].release());
    return result;
}

}  // namespace

// --- record ---------------------------------------------------------------------------------------

PyParametricData::~PyParametricData() {
    release_python_reference(function);
    release_python_reference(kwargs);
    release_python_reference(random_variables);
}

std::string PyParametricData::function_name() const {
    std::string text;
    if (!function || !PyUnicode_Check(function)) return text;
    if (!utf8_text(function, text)) {
        PyErr_Clear();
        text.clear();
    }
    return text;
}

std::shared_ptr<tessel::ParametricData> PyParametricData::copy(bool deep, tessel::CopyMemo& memo) const {
    auto result = std::make_shared<PyParametricData>();
    // The function name is immutable and shared by deep copies too.
    replace_field(result->function, Py_XNewRef(function));
    if (!deep) {
        replace_field(result->kwargs, Py_XNewRef(kwargs));
        replace_field(result->random_variables, Py_XNewRef(random_variables));
        return result;
    }
    // Each part under a memo of its own, built after the copies made so far.
    PyObject* PyParametricData::*parts[] = {&PyParametricData::kwargs, &PyParametricData::random_variables};
    for (PyObject* PyParametricData::*part : parts) {
        if (!(this->*part)) continue;
        PyObject* copied = deepcopy_through_memo(this->*part, memo);
        if (!copied) return nullptr;
        replace_field(result.get()->*part, copied);
        if (PyErr_Occurred()) return nullptr;
    }
    return result;
}

bool PyParametricData::equals(const std::shared_ptr<tessel::ParametricData>& other, tessel::ErrorHandler&) const {
    const auto* that = dynamic_cast<const PyParametricData*>(other.get());
    if (!that) return false;
    return same_object(function, that->function) && same_native_bytes(kwargs, that->kwargs) &&
           same_object(random_variables, that->random_variables);
}

bool PyParametricData::write_vxf_data(std::ostream& out, tessel::VxfStream& stream,
                                      tessel::ErrorHandler& errors) const {
    const std::array<PyObject*, 3> parts{function, kwargs, random_variables};
    return write_fields_vxf(parts, stored_fields, out, stream, errors);
}

std::shared_ptr<tessel::ParametricData> PyParametricData::read_vxf_data(tessel::VxfStream& stream,
                                                                        tessel::ErrorHandler& errors) {
    std::array<PyRef, 3> parts;
    if (!read_fields_vxf(stored_fields, parts, stream, errors)) return nullptr;
    return made_of(parts);
}

bool PyParametricData::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    const std::array<PyObject*, 3> parts{function, kwargs, random_variables};
    return write_fields_json(parts, stored_fields, out, store, errors);
}

std::shared_ptr<tessel::ParametricData> PyParametricData::read_json_data(const nlohmann::json& value,
                                                                         tessel::Store& store,
                                                                         tessel::ErrorHandler& errors) {
    std::array<PyRef, 3> parts;
    if (!read_fields_json(stored_fields, parts, value, store, errors)) return nullptr;
    return made_of(parts);
}

std::shared_ptr<tessel::ParametricData> make_parametric_data_prototype() {
    return std::make_shared<PyParametricData>();
}

// --- attributes -----------------------------------------------------------------------------------

PyObject* parse_random_variables(PyObject* value) {
    if (!value || value == Py_None) return nullptr;
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    PyRef iterator(PyObject_GetIter(value));
    if (!iterator) {
        PyErr_SetString(PyExc_TypeError, "Value assigned to 'random_variables' must be an iterable of RandomVariable "
                                         "instances.");
        return nullptr;
    }
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        if (!is_random_variable(item.borrow())) {
            PyErr_SetString(PyExc_TypeError, "Items in 'random_variables' must be instances of RandomVariable.");
            return nullptr;
        }
        if (PyRandomVariable* variable = variable_of(item.borrow())) replace_field(variable->parent, nullptr);
        if (PyList_Append(list.borrow(), item.borrow()) < 0) return nullptr;
    }
    if (PyErr_Occurred() || PyList_GET_SIZE(list.borrow()) == 0) return nullptr;
    return list.release();
}

std::shared_ptr<PyParametricData> parametric_data_in(std::shared_ptr<tessel::ParametricData>& member) {
    auto data = std::dynamic_pointer_cast<PyParametricData>(member);
    if (!data) {
        data = std::make_shared<PyParametricData>();
        member = data;
    }
    return data;
}

std::shared_ptr<PyParametricData> get_parametric_data(PyObject* object) {
    for (const ParametricOwner& owner : parametric_owners) {
        if (!PyObject_TypeCheck(object, owner.type())) continue;
        std::shared_ptr<tessel::ParametricData>* member = owner.member(object);
        return member ? parametric_data_in(*member) : nullptr;
    }
    PyErr_SetString(PyExc_RuntimeError, "Object does not support parametric data.");
    return nullptr;
}

PyObject* get_parametric_function(PyParametricData& data) { return Py_NewRef(data.function ? data.function : Py_None); }

int set_parametric_function(PyParametricData& data, PyObject* value) {
    if (value && value != Py_None && !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "'parametric_function' must be a string or None.");
        return -1;
    }
    replace_field(data.function, value == Py_None ? nullptr : Py_XNewRef(value));
    return 0;
}

PyObject* get_parametric_kwargs(PyParametricData& data) { return data.kwargs ? Py_NewRef(data.kwargs) : PyDict_New(); }

int set_parametric_kwargs(PyParametricData& data, PyObject* value) {
    // Checked before the old value goes, so that a rejected assignment changes nothing.
    if (value && value != Py_None && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Value assigned to 'parametric_kwargs' must be a dictionary.");
        return -1;
    }
    replace_field(data.kwargs, value == Py_None ? nullptr : Py_XNewRef(value));
    return 0;
}

PyObject* get_random_variables(PyParametricData& data, PyObject* owner) {
    if (!data.random_variables) return PyList_New(0);
    PyObject* list = data.random_variables;
    if (PyList_Check(list)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
            PyRef item = PyRef::borrowed(PyList_GET_ITEM(list, i));
            if (!is_random_variable(item.borrow())) {
                PyErr_Format(PyExc_TypeError, "Item 'random_variables[%zd]' is not a RandomVariable instance.", i);
                return nullptr;
            }
            PyRandomVariable* variable = variable_of(item.borrow());
            if (variable && variable->parent != owner) replace_field(variable->parent, Py_XNewRef(owner));
        }
    }
    return Py_NewRef(list);
}

int set_random_variables(PyParametricData& data, PyObject* value) {
    // Parsed before the old list goes, so that a rejected assignment changes nothing.
    PyObject* list = parse_random_variables(value);
    if (PyErr_Occurred()) {
        Py_XDECREF(list);
        return -1;
    }
    replace_field(data.random_variables, list);
    return 0;
}

PyObject* parametric_function_getter(PyObject* self, void*) {
    auto data = get_parametric_data(self);
    return data ? get_parametric_function(*data) : nullptr;
}

int parametric_function_setter(PyObject* self, PyObject* value, void*) {
    auto data = get_parametric_data(self);
    return data ? set_parametric_function(*data, value) : -1;
}

PyObject* parametric_kwargs_getter(PyObject* self, void*) {
    auto data = get_parametric_data(self);
    return data ? get_parametric_kwargs(*data) : nullptr;
}

int parametric_kwargs_setter(PyObject* self, PyObject* value, void*) {
    auto data = get_parametric_data(self);
    return data ? set_parametric_kwargs(*data, value) : -1;
}

PyObject* random_variables_getter(PyObject* self, void*) {
    auto data = get_parametric_data(self);
    return data ? get_random_variables(*data, self) : nullptr;
}

int random_variables_setter(PyObject* self, PyObject* value, void*) {
    auto data = get_parametric_data(self);
    return data ? set_random_variables(*data, value) : -1;
}

}  // namespace veltrix
