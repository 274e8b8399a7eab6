// load_vxf, load_full_vxf, write_vxf and _content_repr: each opens its own stream and finishes it
// before returning.
#include "python/store/vxf_functions.hpp"

#include <memory>
#include <optional>
#include <string>

#include "core/error_handler.hpp"
#include "core/native.hpp"
#include "persistence/vxf_stream.hpp"
#include "layout/component.hpp"
#include "layout/technology.hpp"
#include "python/store/closing_writes.hpp"
#include "python/layout/content_lists.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/list_from.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"
#include "python/store/stored_config.hpp"
#include "python/store/stored_objects.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::AbstractVxfStream;
using tessel::ErrorHandler;
using tessel::VxfStream;

}  // namespace

// Everything is read into core objects first, and Python lists are built only after the stream is
// closed. Errors are raised after each step, so the first failure ends the load and no partial
// dictionary is returned.
PyObject* load_vxf_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "only_explicit", "set_config", nullptr};
    std::optional<std::string> path;
    int only_explicit = 1;
    int set_config = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|pp:load_vxf", const_cast<char**>(keywords),
                                     file_path_argument, &path, &only_explicit, &set_config))
        return nullptr;

    ErrorHandler errors;
    std::shared_ptr<AbstractVxfStream> stream = tessel::open_vxf_stream(*path, errors);
    if (propagate_errors(errors)) return nullptr;
    // Called for its effect on the configuration, before any object is loaded. The returned object
    // serves only as a success flag here and is released at once.
    PyRef config = opened_vxf_config(*stream, set_config != 0, errors);
    if (propagate_errors(errors) || !config) return nullptr;
    config.reset();
    const auto loaded_components = stream->load_components(only_explicit != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    const auto loaded_technologies = stream->load_technologies(only_explicit != 0, errors);
    if (propagate_errors(errors)) return nullptr;
    stream->close(errors);
    if (propagate_errors(errors)) return nullptr;
    // The loaded lists hold the core objects themselves, so the stream can go before the Python
    // objects are made.
    stream.reset();

    PyRef components(components_to_list(loaded_components));
    if (!components) return nullptr;
    PyRef technologies(list_from(loaded_technologies, get_technology_object));
    if (!technologies) return nullptr;
    // The O format takes new references, so the PyRefs still release their own on return.
    return Py_BuildValue("{sOsO}", "components", components.borrow(), "technologies", technologies.borrow());
}

PyObject* load_full_vxf_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "set_config", nullptr};
    std::optional<std::string> path;
    int set_config = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|p:load_full_vxf", const_cast<char**>(keywords),
                                     file_path_argument, &path, &set_config))
        return nullptr;

    ErrorHandler errors;
    // Opened directly as a VxfStream, without the choice between format versions that
    // open_vxf_stream makes for load_vxf.
    VxfStream stream(*path, AbstractVxfStream::read_mode, errors);
    if (propagate_errors(errors)) return nullptr;
    PyRef config = read_vxf_config(stream, set_config != 0, errors);
    if (!config) refuse_undecodable_text(stream);
    if (propagate_errors(errors) || !config) return nullptr;
    config.reset();
    // A reference is enough because this local stream stays open throughout the loop.
    const auto& entries = stream.explicit_list();
    // Slots start out null, and a tuple freed early by a failing item copes with those not yet
    // filled.
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(entries.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PyRef item = stream_object_to_python(stream, entries[i].first, entries[i].second, errors);
        if (propagate_errors(errors) || !item) return nullptr;
        // PyTuple_SET_ITEM takes over the reference, hence release(). Items keep the order of the
        // explicit list, so entry 0 becomes element 0.
        PyTuple_SET_ITEM(tuple.borrow(), static_cast<Py_ssize_t>(i), item.release());
    }
    return tuple.release();
}

// Argument 0 is the file and the rest are objects. With a count of 3, the loop writes arguments 1
// and 2; with a count of 1 it writes none and the file is still finished.
PyObject* write_vxf_function(PyObject*, PositionalArguments args) {
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    if (count == 0) {
        PyErr_SetString(PyExc_TypeError, "write_vxf() missing required argument 'filename' (pos 1)");
        return nullptr;
    }
    std::string path;
    if (!file_path(PyTuple_GET_ITEM(args, 0), path)) return nullptr;

    // One collector for the writes and the close, so that a failed write keeps the file as it was.
    ErrorHandler errors;
    VxfStream stream(path, AbstractVxfStream::write_mode, errors);
    if (propagate_errors(errors)) return nullptr;
    bool failed = false;
    for (Py_ssize_t i = 1; i < count && !failed; ++i)
        failed = !write_python_object(stream, PyTuple_GET_ITEM(args, i), errors);
    // Reached after a failed write too, because the stream must be finished either way; the flag
    // tells the close which case it is. The exception of a failed write is still reported by the
    // check that follows.
    close_vxf_write(stream, failed, errors);
    if (propagate_errors(errors)) return nullptr;
    Py_RETURN_NONE;
}

PyObject* content_repr_function(PyObject*, PyObject* args, PyObject* kwargs) {
    bool include_config = true;
    // Positional arguments are all content, so the one keyword is checked by hand. Two keywords,
    // or a single one with another name, both leave value null and end in the same error.
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        PyObject* value = PyDict_GET_SIZE(kwargs) == 1 ? PyDict_GetItemString(kwargs, "include_config") : nullptr;
        if (!value) {
            PyErr_SetString(PyExc_RuntimeError, "Only 'include_config' accepted as keyword argument.");
            return nullptr;
        }
        // Any object is accepted as a flag, and -1 means its truth test raised. For example,
        // include_config=0 gives 0 and leaves the configuration out.
        int truth = PyObject_IsTrue(value);
        if (truth < 0) return nullptr;
        include_config = truth != 0;
    }
    // Built in borrow mode around the argument tuple, which the caller keeps alive during the
    // call; the native is released again before returning.
    std::shared_ptr<tessel::Native> native = make_native(args, PyNative::Ownership::borrow);
    ErrorHandler errors;
    std::string bytes = tessel::to_vxf_bytes(native, include_config, errors);
    native.reset();
    if (propagate_errors(errors)) return nullptr;
    // The length is passed explicitly because binary data may contain zero bytes.
    return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

}  // namespace veltrix
