// The JSON store functions: objects into a document, a document back into objects, the objects an
// export would hold, and store type names.
#include "python/store/store_functions.hpp"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "persistence/store.hpp"
#include "python/store/closing_writes.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/py_ref.hpp"
#include "python/store/stored_config.hpp"
#include "python/store/stored_kinds.hpp"
#include "python/store/stored_objects.hpp"

namespace veltrix {

namespace {

using tessel::ErrorHandler;
using tessel::Store;
using tessel::StoredObjects;

std::shared_ptr<std::stringstream> byte_stream(std::string content = {}) {
    return std::make_shared<std::stringstream>(std::move(content), std::ios::in | std::ios::out | std::ios::binary);
}

PyObject* invalid_object_type(uint8_t code) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "Invalid object type found: %d.", int(code));
    return nullptr;
}

// Adds every argument as a top-level entry, as the kind its Python type selects. False at the
// first argument whose addition raised.
bool store_python_objects(Store& store, PyObject* args, ErrorHandler& errors) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
        PyObject* object = PyTuple_GET_ITEM(args, i);
        const StoredKind* kind = stored_kind_of(object);
        if (!kind) return false;
        CoreObject core = kind->core_of(object);
        if (!core) return false;
        kind->write_store(store, core, true, errors);
        core.reset();
        if (propagate_errors(errors)) return false;
    }
    return true;
}

// Store id to Python object, in the order the objects were stored.
PyObject* objects_to_dict(const StoredObjects& objects) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [id, object] : objects) {
        PyRef value = core_object_to_python(object);
        if (!value) return invalid_object_type(static_cast<uint8_t>(object->store_type));
        if (PyDict_SetItemString(dict.borrow(), id.c_str(), value.borrow()) < 0) return nullptr;
    }
    return dict.release();
}

// Walks the arguments into a writing store and closes it; a failed walk makes the close abandon
// the new file.
bool store_arguments(Store& store, PyObject* args, ErrorHandler& errors, StoredObjects& objects) {
    const bool stored = store_python_objects(store, args, errors);
    close_store_write(store, !stored, errors, &objects);
    return !propagate_errors(errors);
}

uint8_t store_type_from_name(std::string_view name) {
    for (int code = 1; code < tessel::store_type_count; ++code)
        if (tessel::store_type_name(static_cast<uint8_t>(code)) == name) return static_cast<uint8_t>(code);
    return 0;
}

PyObject* invalid_type_id() {
    PyErr_SetString(PyExc_ValueError, "Invalid 'type_id'.");
    return nullptr;
}

}  // namespace

PyObject* export_function(PyObject*, PyObject* args, PyObject* kwargs) {
    std::string path;
    bool to_file = false;
    if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
        PyObject* filename = PyDict_GET_SIZE(kwargs) == 1 ? PyDict_GetItemString(kwargs, "filename") : nullptr;
        if (!filename) {
            PyErr_SetString(PyExc_RuntimeError, "Only 'filename' is accepted as a keyword argument.");
            return nullptr;
        }
        if (filename != Py_None) {
            if (!file_path(filename, path)) return nullptr;
            to_file = true;
        }
    }
    ErrorHandler errors;
    std::shared_ptr<std::stringstream> bytes;
    std::unique_ptr<Store> store;
    if (to_file) {
        store = std::make_unique<Store>(path, Store::write_mode, errors);
    } else {
        bytes = byte_stream();
        store = std::make_unique<Store>(bytes, Store::write_mode, errors);
    }
    if (propagate_errors(errors)) return nullptr;
    StoredObjects objects;
    if (!store_arguments(*store, args, errors, objects)) return nullptr;
    store.reset();

    PyRef dict(objects_to_dict(objects));
    if (!dict || to_file) return dict.release();
    const std::string content = bytes->str();
    PyRef data(PyBytes_FromStringAndSize(content.data(), static_cast<Py_ssize_t>(content.size())));
    if (!data) return nullptr;
    return PyTuple_Pack(2, dict.borrow(), data.borrow());
}

PyObject* dependencies_function(PyObject*, PositionalArguments args) {
    ErrorHandler errors;
    Store store(errors);
    if (propagate_errors(errors)) return nullptr;
    StoredObjects objects;
    if (!store_arguments(store, args, errors, objects)) return nullptr;
    return objects_to_dict(objects);
}

PyObject* import_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"filename", "byte_repr", "set_config", nullptr};
    std::optional<std::string> path;
    PyObject* byte_repr = Py_None;
    int set_config = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O&Op:_import", const_cast<char**>(keywords),
                                     file_path_argument, &path, &byte_repr, &set_config))
        return nullptr;
    if (path.has_value() == (byte_repr != Py_None)) {
        PyErr_SetString(PyExc_RuntimeError, "One (and only one) of 'filename' or 'byte_repr' must be set.");
        return nullptr;
    }
    ErrorHandler errors;
    std::unique_ptr<Store> store;
    if (path) {
        store = std::make_unique<Store>(*path, Store::read_mode, errors);
    } else {
        if (!PyBytes_Check(byte_repr)) {
            PyErr_SetString(PyExc_TypeError, "Argument 'byte_repr' must be a bytes instance.");
            return nullptr;
        }
        std::string content(PyBytes_AS_STRING(byte_repr), static_cast<std::size_t>(PyBytes_GET_SIZE(byte_repr)));
        store = std::make_unique<Store>(byte_stream(std::move(content)), Store::read_mode, errors);
    }
    if (propagate_errors(errors)) return nullptr;

    PyRef config = config_from_json(*store, set_config != 0, errors);
    // The top-level objects, each with the kind it is listed as. Entries of kinds that stand for no
    // stored object (Void, Store, codes above the last kind) are skipped.
    std::vector<std::pair<uint8_t, CoreObject>> loaded;
    if (config) {
        for (const auto& [id, kind] : store->top_content()) {
            if (kind <= uint8_t(tessel::StoreType::Store) || kind >= tessel::store_type_count) continue;
            // A kind that this build does not store loads nothing and is refused below.
            const StoredKind* row = stored_kind(kind);
            loaded.emplace_back(kind, row ? row->read_store(*store, id, errors) : nullptr);
            if (PyErr_Occurred())
                refuse_undecodable_text("JSON", path.value_or(std::string()),
                                        std::string(tessel::store_type_name(kind)) + " '" + id + "'");
            if (errors.has_error() || PyErr_Occurred()) break;
        }
    } else {
        refuse_undecodable_text("JSON", path.value_or(std::string()), "the configuration");
    }
    store->close(errors);
    if (propagate_errors(errors)) return nullptr;
    if (!config) {
        PyErr_SetString(PyExc_RuntimeError, "Error deserializing config.");
        return nullptr;
    }
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    for (const auto& [kind, object] : loaded) {
        PyRef item = object ? core_object_to_python(object) : PyRef();
        if (!item || PyErr_Occurred()) return invalid_object_type(object ? uint8_t(object->store_type) : kind);
        if (PyList_Append(list.borrow(), item.borrow()) < 0) return nullptr;
    }
    return PyTuple_Pack(2, list.borrow(), config.borrow());
}

PyObject* store_type_function(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"type_id", nullptr};
    PyObject* type_id = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:_store_type", const_cast<char**>(keywords), &type_id))
        return nullptr;
    if (PyUnicode_Check(type_id)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(type_id, &size);
        if (!text) return nullptr;
        uint8_t code = store_type_from_name(std::string_view(text, static_cast<std::size_t>(size)));
        return code ? PyLong_FromLong(code) : invalid_type_id();
    }
    if (PyLong_Check(type_id)) {
        long long code = PyLong_AsLongLong(type_id);
        if (code == -1 && PyErr_Occurred()) return nullptr;
        if (code < 1 || code >= tessel::store_type_count) return invalid_type_id();
        std::string_view name = tessel::store_type_name(static_cast<uint8_t>(code));
        return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    }
    PyErr_SetString(PyExc_TypeError, "Expected str or int type.");
    return nullptr;
}

}  // namespace veltrix
