// Native values in JSON: plain JSON for None, finite floats, texts and lists, wrapper objects tagged
// by "type" for every other kind, so that each value reads back as the kind it was written as.
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "core/text_utils.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/store/native_core_objects.hpp"
#include "python/frame/py_native.hpp"
#include "python/solver/solvane_model.hpp"

namespace veltrix {

namespace {

using Json = nlohmann::json;
using tessel::ErrorHandler;
using tessel::Store;

// {"type": tag}, to which the payload members are added.
Json tagged(const char* tag) {
    Json out = Json::object();
    out["type"] = tag;
    return out;
}

// --- writer ---------------------------------------------------------------------------------------

bool write_value(PyObject* object, Json& out, Store& store, ErrorHandler& errors);

// The items of a list or tuple the writer owns, appended to an array as they are written.
bool write_items(PyObject* sequence, Json& array, Store& store, ErrorHandler& errors) {
    Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
    for (Py_ssize_t i = 0; i < count; ++i) {
        Json item;
        if (!write_value(PySequence_Fast_GET_ITEM(sequence, i), item, store, errors)) return false;
        array.push_back(std::move(item));
    }
    return true;
}

bool write_dict(PyObject* dict, Json& out, Store& store, ErrorHandler& errors) {
    PyRef items(PyDict_Items(dict));
    if (!items) return false;
    Json pairs = Json::array();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.borrow(), i);
        Json key;
        Json value;
        if (!write_value(PyTuple_GET_ITEM(pair, 0), key, store, errors)) return false;
        if (!write_value(PyTuple_GET_ITEM(pair, 1), value, store, errors)) return false;
        pairs.push_back(Json::array({std::move(key), std::move(value)}));
    }
    out = tagged("dict");
    out["values"] = std::move(pairs);
    return true;
}

bool write_tuple(PyObject* tuple, Json& out, Store& store, ErrorHandler& errors) {
    Json values = Json::array();
    if (!write_items(tuple, values, store, errors)) return false;
    out = tagged("tuple");
    out["values"] = std::move(values);
    return true;
}

// Any object of the sequence protocol, item by item through its own item access.
bool write_sequence(PyObject* object, Json& out, Store& store, ErrorHandler& errors) {
    Py_ssize_t count = PySequence_Size(object);
    if (count < 0) return false;
    out = Json::array();
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        Json value;
        if (!item || !write_value(item.borrow(), value, store, errors)) return false;
        out.push_back(std::move(value));
    }
    return true;
}

void write_complex(double real, double imag, Json& out) {
    out = tagged("complex");
    out["real"] = tessel::double_to_json(real);
    out["imag"] = tessel::double_to_json(imag);
}

void write_integer(int64_t value, Json& out) {
    out = tagged("integer");
    out["value"] = value;
}

bool write_solver_object(PyObject* object, Json& out) {
    Json value;
    try {
        make_solvane_base_model(object)->write_json_data(value);
    } catch (const std::exception& e) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    if (PyErr_Occurred()) return false;
    out = tagged("solvane");
    out["value"] = std::move(value);
    return true;
}

bool write_pattern(PyObject* object, Json& out) {
    std::string text;
    int64_t flags = 0;
    if (!pattern_parts(object, text, flags)) return false;
    out = tagged("regex");
    out["pattern"] = std::move(text);
    out["flags"] = flags;
    return true;
}

// A finite float is a plain JSON number; NaN and the infinities, which JSON has no number for, are
// tagged so that they do not read back as the texts of their stored form.
void write_float(double value, Json& out) {
    if (std::isfinite(value)) {
        out = value;
        return;
    }
    out = tagged("float");
    out["value"] = tessel::double_to_json(value);
}

bool write_number(PyObject* object, Json& out) {
    NumberForm form;
    if (!number_form(object, form)) return false;
    switch (form.kind) {
        case NumberForm::Kind::integer: write_integer(form.integer, out); break;
        case NumberForm::Kind::real: write_float(form.real, out); break;
        case NumberForm::Kind::complex: write_complex(form.complex.real(), form.complex.imag(), out); break;
    }
    return true;
}

// The first step whose test the object passes writes it.
bool write_kind(PyObject* object, Json& out, Store& store, ErrorHandler& errors) {
    if (!object || object == Py_None) {
        out = nullptr;
        return true;
    }
    if (PyBool_Check(object)) {
        out = tagged("bool");
        out["value"] = object == Py_True ? 1 : 0;
        return true;
    }
    if (PyLong_Check(object)) {
        long long value = PyLong_AsLongLong(object);
        if (value == -1 && PyErr_Occurred()) return false;
        write_integer(value, out);
        return true;
    }
    if (PyFloat_Check(object)) {
        write_float(PyFloat_AS_DOUBLE(object), out);
        return true;
    }
    if (PyComplex_Check(object)) {
        Py_complex value = PyComplex_AsCComplex(object);
        if (value.real == -1.0 && PyErr_Occurred()) return false;
        write_complex(value.real, value.imag, out);
        return true;
    }
    if (PyUnicode_Check(object)) {
        std::string_view text;
        if (!utf8_view(object, text)) return false;
        out = std::string(text);
        return true;
    }
    if (PyBytes_Check(object)) {
        out = tagged("b64encoded");
        out["value"] = tessel::base64_encode(reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object)),
                                             static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
        return true;
    }
    if (PyDict_Check(object)) return write_dict(object, out, store, errors);
    if (PyTuple_Check(object)) return write_tuple(object, out, store, errors);
    if (PyList_Check(object)) {
        PyRef items(PyList_GetSlice(object, 0, PY_SSIZE_T_MAX));
        if (!items) return false;
        out = Json::array();
        return write_items(items.borrow(), out, store, errors);
    }
    if (const CoreObjectType* type = find_core_object_type(object))
        return write_core_object_json(*type, object, out, store, errors);
    int solver = is_solver_object(object);
    if (solver != 0) return solver > 0 && write_solver_object(object, out);
    int pattern = is_compiled_pattern(object);
    if (pattern != 0) return pattern > 0 && write_pattern(object, out);
    if (PySequence_Check(object)) return write_sequence(object, out, store, errors);
    if (PyNumber_Check(object)) return write_number(object, out);
    return raise_unsupported_type(object);
}

bool write_value(PyObject* object, Json& out, Store& store, ErrorHandler& errors) {
    NestingLevel level;
    if (level.too_deep()) return raise_nested_too_deeply();
    return write_kind(object, out, store, errors) && !PyErr_Occurred();
}

// --- reader ---------------------------------------------------------------------------------------

PyRef text_value(const std::string& text) {
    return made_value(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

PyRef read_value(const Json& value, Store& store, ErrorHandler& errors);

// Elements gathered into a list as they are read.
PyRef read_list(const Json::array_t& elements, Store& store, ErrorHandler& errors) {
    PyRef list(PyList_New(0));
    if (!list) return {};
    for (const Json& element : elements) {
        PyRef item = read_value(element, store, errors);
        if (!item || PyList_Append(list.borrow(), item.borrow()) < 0) return {};
    }
    return list;
}

PyRef read_dict(const Json& value, Store& store, ErrorHandler& errors) {
    PyRef dict(PyDict_New());
    if (!dict) return {};
    for (const Json& pair : value.at("values").get_ref<const Json::array_t&>()) {
        const Json& key_form = pair.at(0);
        const Json& value_form = pair.at(1);
        PyRef key = read_value(key_form, store, errors);
        if (!key) return {};
        PyRef item = read_value(value_form, store, errors);
        if (!item || PyDict_SetItem(dict.borrow(), key.borrow(), item.borrow()) < 0) return {};
    }
    return dict;
}

PyRef read_pattern(const Json& value) {
    const std::string& text = value.at("pattern").get_ref<const std::string&>();
    int64_t flags = tessel::json_to_int64(value.at("flags"));
    PyRef pattern = text_value(text);
    return pattern ? compile_pattern(pattern.borrow(), flags) : PyRef();
}

PyRef read_solver_object(const Json& value) {
    const Json& form = value.at("value");
    const auto& prototype = tessel::global_config.solver_model_prototype;
    if (!prototype) return unrecognized_data();
    return solver_object_of(SolvaneBaseModel::read_json_data(form));
}

// A wrapper object, by its "type" tag.
PyRef read_tagged(const Json& value, Store& store, ErrorHandler& errors) {
    const std::string& tag = value.at("type").get_ref<const std::string&>();
    if (tag == "bool") {
        const Json& flag = value.at("value");
        if (flag.is_number_integer() && (flag == 0 || flag == 1)) return PyRef::borrowed(flag == 1 ? Py_True : Py_False);
        errors.error("Native bool value must be integer 0 or 1.");
        return {};
    }
    if (tag == "integer") return made_value(PyLong_FromLongLong(tessel::json_to_int64(value.at("value"))));
    if (tag == "float")
        return made_value(PyFloat_FromDouble(tessel::read_json_member(value, "value", tessel::json_to_double)));
    if (tag == "complex") {
        double imag = tessel::read_json_member(value, "imag", tessel::json_to_double);
        double real = tessel::read_json_member(value, "real", tessel::json_to_double);
        return made_value(PyComplex_FromDoubles(real, imag));
    }
    if (tag == "b64encoded") {
        std::vector<uint8_t> bytes;
        const std::string& text = tessel::json_member(value, "value").get_ref<const std::string&>();
        if (!tessel::base64_decode_strict(text, bytes)) throw tessel::JsonDataError("value", "not valid base64");
        return made_value(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<Py_ssize_t>(bytes.size())));
    }
    if (tag == "dict") return read_dict(value, store, errors);
    if (tag == "tuple") {
        PyRef items = read_list(value.at("values").get_ref<const Json::array_t&>(), store, errors);
        return items ? PyRef(PyList_AsTuple(items.borrow())) : PyRef();
    }
    if (tag == "regex") return read_pattern(value);
    if (tag == "solvane") return read_solver_object(value);
    if (tag == "veltrix" || tag == "veltrix_ref")
        return read_core_object_json(value, tag == "veltrix_ref", store, errors);
    return unrecognized_data();
}

PyRef read_kind(const Json& value, Store& store, ErrorHandler& errors) {
    switch (value.type()) {
        case Json::value_t::null: return PyRef::borrowed(Py_None);
        case Json::value_t::boolean:
            errors.error("Boolean native values must be encoded as {'type': 'bool', 'value': 0|1}.");
            return {};
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return made_value(PyFloat_FromDouble(value.get<double>()));
        case Json::value_t::string: return text_value(value.get_ref<const std::string&>());
        case Json::value_t::array: return read_list(value.get_ref<const Json::array_t&>(), store, errors);
        default: return read_tagged(value, store, errors);  // objects; other kinds fail on "type"
    }
}

PyRef read_value(const Json& value, Store& store, ErrorHandler& errors) {
    NestingLevel level;
    if (level.too_deep()) return unrecognized_data();
    PyRef result = read_kind(value, store, errors);
    if (result && PyErr_Occurred()) return {};
    return result;
}

}  // namespace

bool PyNative::write_json_data(Json& out, Store& store, ErrorHandler& errors) const {
    if (!ensure_package_attributes()) return false;
    return write_value(python_object, out, store, errors);
}

std::shared_ptr<tessel::Native> PyNative::read_json_data(const Json& value, Store& store, ErrorHandler& errors) {
    PyRef result = read_value(value, store, errors);
    if (!result) return nullptr;
    return make_native(result.release(), Ownership::take);
}

}  // namespace veltrix
