// `_from_bytes`: the value that a legacy byte representation keeps in its one technology.
#include "python/store/from_bytes_function.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "layout/technology.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// The value under the key "" of the technology's parametric keyword arguments (new reference);
// null, with an error only when the lookup itself raised, when there is none.
PyRef represented_value(const tessel::Technology& technology) {
    auto data = std::dynamic_pointer_cast<PyParametricData>(technology.parametric_data);
    if (!data || !data->kwargs || !PyDict_Check(data->kwargs)) return {};
    PyRef key(PyUnicode_FromStringAndSize("", 0));
    if (!key) return {};
    return PyRef::borrowed(PyDict_GetItemWithError(data->kwargs, key.borrow()));
}

}  // namespace

PyObject* from_bytes_function(PyObject*, PositionalArguments args) {
    if (PyTuple_GET_SIZE(args) != 1) {
        PyErr_SetString(PyExc_RuntimeError, "Exactly 1 positional argument expected.");
        return nullptr;
    }
    PyObject* object = PyTuple_GET_ITEM(args, 0);
    if (!PyBytes_Check(object)) {
        PyErr_SetString(PyExc_TypeError, "Object to convert must be a bytes instance.");
        return nullptr;
    }
    // The argument tuple keeps the bytes object, and so the bytes read in place, alive for the call.
    auto input = std::make_unique<tessel::ByteReader>(std::span(
        reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object)), static_cast<std::size_t>(PyBytes_GET_SIZE(object))));

    tessel::ErrorHandler errors;
    std::vector<std::shared_ptr<tessel::Technology>> technologies;
    {
        // Destroying the stream closes it before the value is handed out.
        tessel::Vxf6Stream stream(std::move(input), errors);
        if (propagate_errors(errors)) return nullptr;
        technologies = stream.load_technologies(true, errors);
        if (propagate_errors(errors)) return nullptr;
    }
    PyRef value;
    if (technologies.size() == 1 && technologies.front()) value = represented_value(*technologies.front());
    if (!value && !PyErr_Occurred())
        PyErr_SetString(PyExc_RuntimeError, "Invalid byte-representation for Python object.");
    return value.release();
}

}  // namespace veltrix
