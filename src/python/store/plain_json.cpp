// Plain JSON to Python conversion, value by value.
#include "python/store/plain_json.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "python/store/native_codec.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using Json = nlohmann::json;

PyRef convert(const Json& value);

PyRef convert_object(const Json& value) {
    PyRef dict(PyDict_New());
    if (!dict) return {};
    for (const auto& [name, member] : value.items()) {
        PyRef key(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
        if (!key) return {};
        PyRef item = convert(member);
        if (!item || PyDict_SetItem(dict.borrow(), key.borrow(), item.borrow()) < 0) return {};
    }
    return dict;
}

PyRef convert_array(const Json& value) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(value.size())));
    if (!list) return {};
    Py_ssize_t index = 0;
    for (const Json& element : value) {
        PyRef item = convert(element);
        if (!item) return {};
        PyList_SET_ITEM(list.borrow(), index++, item.release());
    }
    return list;
}

PyRef convert_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return PyRef::borrowed(Py_None);
        case Json::value_t::object: return convert_object(value);
        case Json::value_t::array: return convert_array(value);
        case Json::value_t::string: {
            const std::string& text = value.get_ref<const std::string&>();
            return PyRef(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
        }
        case Json::value_t::boolean: return PyRef::borrowed(value.get<bool>() ? Py_True : Py_False);
        case Json::value_t::number_integer: return PyRef(PyLong_FromLongLong(value.get<int64_t>()));
        case Json::value_t::number_unsigned: return PyRef(PyLong_FromUnsignedLongLong(value.get<uint64_t>()));
        case Json::value_t::number_float: return PyRef(PyFloat_FromDouble(value.get<double>()));
        default:
            PyErr_SetString(PyExc_RuntimeError, "Unsupported JSON value.");
            return {};
    }
}

PyRef convert(const Json& value) {
    NestingLevel level;
    if (level.too_deep()) {
        PyErr_SetString(PyExc_RuntimeError, "JSON value nested too deeply.");
        return {};
    }
    return convert_kind(value);
}

}  // namespace

PyObject* json_to_python(const nlohmann::json& value) { return convert(value).release(); }

}  // namespace veltrix
