// What the core objects behind Python instances (models and time steppers) share: class names,
// copies through `__copy__` and `__deepcopy__`, comparison by stored bytes, the stored payload
// (class name and parametric data) and the rebuild of a stored object by its registered class.
#pragma once

#include <Python.h>

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessel {
class BaseType;
class CopyMemo;
class ParametricData;
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

class PyParametricData;

// The texts in which the bridges of the kinds differ.
struct BridgeTexts {
    const char* no_class;          // "Unable to get class from model."
    const char* no_class_name;     // "Unable to get attribute '__name__' from model class."
    const char* wrong_copy;        // "Method '%s' from model did not return a 'Model' subclass."
    const char* serialize_failed;  // "Error serializing model parametric data."
    const char* parse_failed;      // "Error parsing component parametric data."
    const char* missing_object;    // RuntimeError of an object without its instance: "Missing model class."
    const char* copy_without_core;  // TypeError of a copy whose instance holds no core object
};

// The full `__class__.__name__` of the object's Python instance; empty with a Python error pending
// when it cannot be read (a name that is not a str leaves the conversion error).
std::string python_class_name(const tessel::BaseType& object, const BridgeTexts& texts);

// Slot `copy` of a bridge of kind K (`tessel::Model`, `tessel::TimeStepper`): the instance's
// `__copy__()` or `__deepcopy__(memo)`, which must return an instance of `required`; the copy is
// recorded in the memo, then takes a copy of the source's parametric data and its Properties. Null
// with a Python error on failure (a memo entry this call made is taken back).
template <typename K>
std::shared_ptr<K> copy_through_python(const K& source, bool deep, tessel::CopyMemo& memo, PyTypeObject* required,
                                       std::shared_ptr<K> (*core_of_instance)(PyObject*), const BridgeTexts& texts);

// Slot `equals` of a bridge of kind K: both objects have instances of `type` and the same stored
// bytes (the other serialized first).
template <typename K>
bool equal_stored_bytes(const K& object, const std::shared_ptr<K>& other, PyTypeObject* type,
                        tessel::ErrorHandler& errors);

// The stored payload: the class name as a vxf text, then 1 and the parametric data's content, or
// 0 without parametric data. False with a Python error, or with the error reported.
bool write_payload_vxf(const tessel::BaseType& object, const std::shared_ptr<tessel::ParametricData>& data,
                       std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors,
                       const BridgeTexts& texts);
// The class name and the parametric data (null for flag 0); false after a reported error.
bool read_payload_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors, std::string& name,
                      std::shared_ptr<PyParametricData>& data);
// {"name": class name, "parametric_data": its JSON or null}, moved into `out` on success.
bool write_payload_json(const tessel::BaseType& object, const std::shared_ptr<tessel::ParametricData>& data,
                        nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors,
                        const BridgeTexts& texts);
// "name" (a string) and "parametric_data" (required; null gives none); false after reporting
// `texts.parse_failed` or the reader's error. The JSON library's exceptions pass.
bool read_payload_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors,
                       const BridgeTexts& texts, std::string& name, std::shared_ptr<PyParametricData>& data);

// The texts of a registry of classes; the "%U" of the formats is the class name.
struct RegistryTexts {
    const char* not_dict;      // "Model class registry is not a dictionary."
    const char* not_found;     // "Model class '%U' not found in register: ..."
    const char* build_failed;  // "Unable to build model from byte representation for class '%U'."
    const char* wrong_type;    // "Object created by '%U' must be an instance of 'Model'."
};

// A new instance (new reference) of the class registered under `name` in `registry`, called with
// no positional arguments and the stored keyword arguments, checked to be an instance of `type`.
// `key` receives the name as a str (escaped when it is not UTF-8) for the caller's messages. Null
// with a Python error.
PyObject* build_registered_instance(PyObject* registry, PyTypeObject* type, const std::string& name,
                                    const std::shared_ptr<PyParametricData>& data, const RegistryTexts& texts,
                                    PyObject** key);

// The stored random variables replace those of a rebuilt object's parametric data.
void adopt_random_variables(const std::shared_ptr<tessel::ParametricData>& rebuilt,
                            const std::shared_ptr<PyParametricData>& stored);

// `update(*args, **kwargs)` of a parametric instance: the method named by the stored function name
// (the bound `__init__`) called with the positional arguments and the stored keywords merged with
// the call's. Returns `self` (new reference); RuntimeError `missing` when the parametric data is
// not the Python kind or lacks its function name or keyword dict.
PyObject* run_parametric_update(PyObject* self, const std::shared_ptr<tessel::ParametricData>& data, PyObject* args,
                                PyObject* kwargs, const char* missing);
// A new instance of `self`'s class called with the stored keywords (new reference): a dict of its
// own, deep-copied under the memo dict when one is given. RuntimeError `missing` without a stored
// keyword dict.
PyObject* new_instance_from_kwargs(PyObject* self, const std::shared_ptr<tessel::ParametricData>& data,
                                   PyObject* memo, const char* missing);

// The base initializer's part that every parametric kind shares: the parametric data becomes the
// Python kind (kept when it is one already), named "__init__" unless it has a name, and stores
// `kwargs` (a new reference is stolen; null stores a new empty dict). False with a Python error.
bool store_init_kwargs(std::shared_ptr<tessel::ParametricData>& member, PyObject* kwargs);

// Garbage-collector support of an instance whose core object holds a strong reference to it (the
// core's `python_object`) while the instance owns the core. While the instance is the core's only
// owner the pair is a cycle, which the collector sees through these and may break; shared with a
// component, a copy or a reader, the core keeps the instance alive on its own account.
int visit_parametric_data(const tessel::ParametricData* data, visitproc visit, void* arg);
template <typename Core>
int traverse_backed_core(const std::shared_ptr<Core>& core, visitproc visit, void* arg) {
    if (!core || core.use_count() != 1) return 0;
    Py_VISIT(core->python_object);
    return visit_parametric_data(core->parametric_data.get(), visit, arg);
}
// Releases a core that only this instance owns: its hold on the instance first, then the core
// with everything it holds.
template <typename Core>
void clear_backed_core(std::shared_ptr<Core>& member) {
    if (!member || member.use_count() != 1) return;
    std::shared_ptr<Core> core = std::move(member);
    PyObject* owned = core->python_object;
    core->python_object = nullptr;
    core.reset();
    Py_XDECREF(owned);  // the instance itself: the collector holds its own reference while it clears
}

// Registers each positional argument, a subclass of `base`, under its `__name__`: TypeError
// "Argument %zd is not a subclass of '<base name>'." for any other. Classes before a failing
// argument stay registered. None, or null with a Python error.
PyObject* register_classes(PyObject* registry, PyTypeObject* base, const char* base_name, const char* not_dict,
                           PyObject* args);

}  // namespace veltrix
