// Reader of Python-defined models in vxf versions 1 to 6, through the registry of model classes.
#include "python/store/legacy_model_reader.hpp"

#include <string>

#include "persistence/legacy/vxf6_stream.hpp"
#include "python/store/legacy_values.hpp"
#include "python/circuit/network/model_types.hpp"
#include "python/frame/module_state.hpp"

namespace veltrix {

namespace {

// Returning the empty reference that goes with the raised error lets a caller raise and leave in
// one statement.
PyRef fail(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    return {};
}

}  // namespace

// The record is two length-prefixed byte strings, the class name and then the payload. Both are
// read before the registry is consulted, so a record whose class is not registered has still been
// consumed in full.
PyRef read_registered_model(tessel::Vxf6Stream& stream) {
    std::string name;
    std::string data;
    const bool read = read_legacy_bytes(stream, name) && read_legacy_bytes(stream, data);
    if (!read || !stream.input()) return fail(PyExc_RuntimeError, "Error reading input data.");

    PyObject* registry = module_state().model_registry;
    if (!registry || !PyDict_Check(registry))
        return fail(PyExc_RuntimeError, "Model class registry is not a dictionary.");
    // A name that is not UTF-8 matches no registered class; the message shows its bytes escaped.
    PyRef key(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
    const bool decoded = static_cast<bool>(key);
    if (!decoded) {
        PyErr_Clear();
        key = PyRef(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "backslashreplace"));
        if (!key) return {};
    }
    // The lookup is skipped for a name that failed to decode. Its key is then an escaped spelling,
    // for example the single byte FF turned into the four characters \xff, and that text could
    // equal a name somebody registered.
    PyRef model_class = decoded ? PyRef::borrowed(PyDict_GetItemWithError(registry, key.borrow())) : PyRef();
    if (!model_class) {
        // A missing key leaves no error pending, while a lookup that raised does; that error is
        // passed on instead of being covered by the message below.
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError,
                         "Model class '%U' not found in register: use the 'register_model_class' function to "
                         "register the class before loading a vxf file.",
                         key.borrow());
        return {};
    }

    PyRef from_bytes(PyObject_GetAttrString(model_class.borrow(), "from_bytes"));
    if (!from_bytes) {
        PyErr_Clear();
        PyErr_Format(PyExc_AttributeError, "Unable to get method 'from_bytes' from class '%U'.", key.borrow());
        return {};
    }
    if (!PyCallable_Check(from_bytes.borrow())) {
        PyErr_Format(PyExc_AttributeError, "Attribute 'from_bytes' from class '%U' must be callable.", key.borrow());
        return {};
    }

    // The explicit size keeps zero bytes inside the payload, and an empty payload becomes an empty
    // bytes object.
    PyRef bytes(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
    if (!bytes) {
        if (!PyErr_Occurred()) return fail(PyExc_RuntimeError, "Unable to build bytes object from loaded data.");
        return {};
    }
    // This runs Python code of the registered class. An exception it raises reaches the caller
    // unchanged.
    PyRef instance(PyObject_CallOneArg(from_bytes.borrow(), bytes.borrow()));
    if (!instance) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError, "Unable to build model from byte representation for class '%U'.",
                         key.borrow());
        return {};
    }

    // Subclasses pass this test. Anything else that from_bytes returns, None included, is refused
    // here, and its reference is dropped on return.
    if (!PyObject_TypeCheck(instance.borrow(), model_type())) {
        PyErr_Format(PyExc_RuntimeError, "Object created by '%U.from_bytes' must be an instance of 'Model'.",
                     key.borrow());
        return {};
    }
    return instance;
}

}  // namespace veltrix
