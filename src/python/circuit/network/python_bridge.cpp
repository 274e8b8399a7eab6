// The operations that the Python-backed models and time steppers share: class names, copies,
// comparison by bytes, stored payloads and rebuilds by registered class.
#include "python/circuit/network/python_bridge.hpp"

#include <ostream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/time_stepper.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/records.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_fields.hpp"
#include "python/frame/py_ref.hpp"
#include "python/store/stored_objects.hpp"

namespace veltrix {

namespace {

// A non-owning handle to an object that the caller keeps alive, for the serializers that take one.
template <typename K>
std::shared_ptr<K> unowned(const K& object) {
    // The aliasing constructor with an empty owner gives a pointer without a control block: its
    // use count is 0 and dropping it deletes nothing. It must therefore not outlive `object`. The
    // const is cast away because the handle type is a pointer to a non-const K.
    return std::shared_ptr<K>(std::shared_ptr<void>(), const_cast<K*>(&object));
}

}  // namespace

std::string python_class_name(const tessel::BaseType& object, const BridgeTexts& texts) {
    PyObject* instance = object.python_object;
    // An object without an instance takes the same path as a failed lookup, so both end in the
    // `no_class` RuntimeError. The original Python error, if there was one, is cleared and not
    // chained.
    PyRef type(instance ? PyObject_GetAttrString(instance, "__class__") : nullptr);
    if (!type) {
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
    // The conversion's own error stays pending here, unlike the two lookups above, whose errors
    // are replaced by the texts of the kind.
    if (!utf8_text(name.borrow(), text)) return {};
    return text;
}

template <typename K>
std::shared_ptr<K> copy_through_python(const K& source, bool deep, tessel::CopyMemo& memo, PyTypeObject* required,
                                       std::shared_ptr<K> (*core_of_instance)(PyObject*), const BridgeTexts& texts) {
    // The scope lives until the function returns, so it spans both the Python call and the later
    // copy of the parametric data.
    PythonMemoScope scope(memo, deep);
    // A shallow copy can go on without a memo dict. A deep one cannot, because the dict is the
    // argument passed to `__deepcopy__`.
    if (deep && !scope.installed()) return nullptr;
    PyObject* object = source.python_object;
    if (!object) {
        PyErr_SetString(PyExc_RuntimeError, texts.missing_object);
        return nullptr;
    }
    const char* method = deep ? "__deepcopy__" : "__copy__";
    // The copy goes through the instance's own method, so an override in a Python subclass decides
    // what is built. An exception raised there reaches the caller unchanged.
    PyRef result(deep ? PyObject_CallMethod(object, method, "O", scope.installed())
                      : PyObject_CallMethod(object, method, nullptr));
    if (!result) return nullptr;
    if (!PyObject_TypeCheck(result.borrow(), required)) {
        PyErr_Format(PyExc_TypeError, texts.wrong_copy, method);
        return nullptr;
    }
    // `result` gives up its reference at the return. The core keeps its instance alive through
    // `python_object`, so holding the core is enough for the caller.
    std::shared_ptr<K> copy = core_of_instance(result.borrow());
    if (!copy) {
        PyErr_SetString(PyExc_TypeError, texts.copy_without_core);
        return nullptr;
    }
    // Recorded before the parametric data is copied, so that a reference back to the source met on
    // the way can resolve to this copy. `recorded` remembers whether this call made the entry; one
    // that was already there must survive a failure below.
    const bool recorded = memo.insert<K>(&source, copy);
    if (source.parametric_data) {
        // The copied data replaces whatever the new instance's initializer stored. A source
        // without parametric data leaves the new instance's data as it is.
        std::shared_ptr<tessel::ParametricData> data = source.parametric_data->copy(deep, memo);
        if (!data) {
            // Both records of the half-made copy go, the core's and the Python one; otherwise a
            // later lookup under the same memo could return an object whose data was never copied.
            if (recorded) memo.erase<K>(&source);
            drop_python_entry(memo, object);
            return nullptr;
        }
        copy->parametric_data = std::move(data);
    }
    copy->copy_properties_from(source);
    return copy;
}

template <typename K>
bool equal_stored_bytes(const K& object, const std::shared_ptr<K>& other, PyTypeObject* type,
                        tessel::ErrorHandler& errors) {
    // Without an instance there is no class name to store, so such an object equals nothing, not
    // even itself.
    if (!other || !object.python_object || !other->python_object) return false;
    if (!PyObject_TypeCheck(object.python_object, type) || !PyObject_TypeCheck(other->python_object, type))
        return false;
    const std::string other_bytes = tessel::to_vxf_bytes<K>(other, false, errors);
    // Checked between the two passes so that the second serialization does not run Python code
    // with an error pending. False can thus mean "different" or "failed"; callers tell them apart
    // by the pending Python error and by `errors`, which is not examined here.
    if (PyErr_Occurred()) return false;
    const std::string own_bytes = tessel::to_vxf_bytes<K>(unowned(object), false, errors);
    if (PyErr_Occurred()) return false;
    return own_bytes == other_bytes;
}

// The template bodies are in this source file, so other sources can link only against the kinds
// instantiated here. A further kind needs its own pair of lines.
template std::shared_ptr<tessel::Model> copy_through_python(const tessel::Model&, bool, tessel::CopyMemo&,
                                                            PyTypeObject*,
                                                            std::shared_ptr<tessel::Model> (*)(PyObject*),
                                                            const BridgeTexts&);
template std::shared_ptr<tessel::TimeStepper> copy_through_python(
    const tessel::TimeStepper&, bool, tessel::CopyMemo&, PyTypeObject*,
    std::shared_ptr<tessel::TimeStepper> (*)(PyObject*), const BridgeTexts&);
template bool equal_stored_bytes(const tessel::Model&, const std::shared_ptr<tessel::Model>&, PyTypeObject*,
                                 tessel::ErrorHandler&);
template bool equal_stored_bytes(const tessel::TimeStepper&, const std::shared_ptr<tessel::TimeStepper>&,
                                 PyTypeObject*, tessel::ErrorHandler&);

bool write_payload_vxf(const tessel::BaseType& object, const std::shared_ptr<tessel::ParametricData>& data,
                       std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors,
                       const BridgeTexts& texts) {
    const std::string name = python_class_name(object, texts);
    // The test is on the pending error and not on an empty name, since Python allows a class whose
    // `__name__` is the empty string.
    if (PyErr_Occurred()) return false;
    tessel::write_vxf_string(out, name);
    // The byte after the name tells the reader whether content follows. The order name, flag,
    // content has to match `read_payload_vxf`.
    if (data) {
        out.put(1);
        tessel::write_vxf_content(*data, out, stream, errors);
    } else {
        out.put(0);
    }
    return !errors.has_error();
}

bool read_payload_vxf(tessel::VxfStream& stream, tessel::ErrorHandler& errors, std::string& name,
                      std::shared_ptr<PyParametricData>& data) {
    if (!stream.read_text(name, errors)) return false;
    // At the end of the input `get` returns a negative value, not 0. The stream is therefore
    // checked before the flag is used, or a truncated record would pass for one with data.
    const int flag = stream.input().get();
    if (!stream.check_input(errors)) return false;
    // Cleared first, so that flag 0 yields null even when the caller passes in a pointer that is
    // already set.
    data.reset();
    if (flag == 0) return true;
    const tessel::ParametricDataCodec* codec = tessel::codec_for_reading<tessel::ParametricData>(errors);
    if (!codec) return false;
    // The cast gives null when the codec returns another kind of parametric data, and the function
    // then returns false.
    data = std::dynamic_pointer_cast<PyParametricData>(codec->read_vxf_data(stream, errors));
    // A Python error the codec left pending is the record's failure, whatever it returned: no
    // result goes back with an error set, and text that is not UTF-8 is damaged data, refused
    // naming the file and this record.
    if (PyErr_Occurred()) {
        data.reset();
        // A record inside the payload that failed, and nothing around it read since, is the one
        // holding the text; else it is this record's own.
        const std::string inner = stream.failed_record();
        refuse_undecodable_text("vxf", stream.file, inner.empty() ? stream.reading_record() : inner);
    }
    return data != nullptr;
}

bool write_payload_json(const tessel::BaseType& object, const std::shared_ptr<tessel::ParametricData>& data,
                        nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors,
                        const BridgeTexts& texts) {
    const std::string name = python_class_name(object, texts);
    if (PyErr_Occurred()) return false;
    nlohmann::json stored;  // null without parametric data
    if (data && !tessel::write_json_content(*data, stored, store, errors)) {
        // The general text is only a fallback: an error the writer has already reported is more
        // exact and is kept.
        if (!errors.has_error()) errors.error(texts.serialize_failed);
        return false;
    }
    // `out` is first touched here, after everything that can report an error, so a failed call
    // leaves the caller's value as it was.
    out = nlohmann::json::object();
    out["name"] = name;
    out["parametric_data"] = std::move(stored);
    return true;
}

bool read_payload_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors,
                       const BridgeTexts& texts, std::string& name, std::shared_ptr<PyParametricData>& data) {
    // `at` throws for a missing key and `get_ref` for a value that is not a string. The name is
    // assigned before the data is read, so it is set even when the function returns false
    // afterwards.
    name = value.at("name").get_ref<const std::string&>();
    const nlohmann::json& stored = value.at("parametric_data");
    data.reset();
    if (stored.is_null()) return true;
    // Data that parses but is not the Python kind becomes null in the cast and is reported like a
    // parse failure.
    data = std::dynamic_pointer_cast<PyParametricData>(
        tessel::read_json_content<tessel::ParametricData>(stored, store, texts.parse_failed, errors));
    if (!data) errors.error(texts.parse_failed);
    return data != nullptr;
}

PyObject* build_registered_instance(PyObject* registry, PyTypeObject* type, const std::string& name,
                                    const std::shared_ptr<PyParametricData>& data, const RegistryTexts& texts,
                                    PyObject** key_out) {
    *key_out = nullptr;
    if (!registry || !PyDict_Check(registry)) {
        PyErr_SetString(PyExc_RuntimeError, texts.not_dict);
        return nullptr;
    }
    // A name that is not UTF-8 matches no registered class; the message shows its bytes escaped.
    PyRef key(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict"));
    // Kept apart from `key`, which is filled again below with the escaped text. An escaped name
    // must not be looked up, as it could equal the name of a class that really is registered.
    const bool decoded = static_cast<bool>(key);
    if (!decoded) {
        PyErr_Clear();
        key = PyRef(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "backslashreplace"));
        if (!key) return nullptr;
    }
    PyRef found = decoded ? PyRef::borrowed(PyDict_GetItemWithError(registry, key.borrow())) : PyRef();
    if (!found) {
        // `PyDict_GetItemWithError` returns null both for a missing key and for a failed lookup.
        // Only the missing key gets the `not_found` text.
        if (!PyErr_Occurred()) PyErr_Format(PyExc_RuntimeError, texts.not_found, key.borrow());
        return nullptr;
    }
    // Readers of older files keep whatever value they find; only a dict can be the call's keywords.
    PyObject* kwargs = data ? data->kwargs : nullptr;
    PyRef no_arguments(PyTuple_New(0));
    PyRef instance;
    // Null keywords are valid and call the class with no arguments at all. Keywords that are not a
    // dict skip the call and leave no error, which leads to `build_failed` below; an exception
    // from the class itself is passed on as it is.
    if (no_arguments && (!kwargs || PyDict_Check(kwargs)))
        instance = PyRef(PyObject_Call(found.borrow(), no_arguments.borrow(), kwargs));
    if (!instance) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_RuntimeError, texts.build_failed, key.borrow());
        return nullptr;
    }
    // Calling a class does not guarantee its type, since `__new__` may return any object.
    if (!PyObject_TypeCheck(instance.borrow(), type)) {
        PyErr_Format(PyExc_RuntimeError, texts.wrong_type, key.borrow());
        return nullptr;
    }
    *key_out = key.release();
    // The key and the instance are handed over only once every check has passed. On the failure
    // paths `*key_out` stays null and the caller has nothing to release.
    return instance.release();
}

void adopt_random_variables(const std::shared_ptr<tessel::ParametricData>& rebuilt,
                            const std::shared_ptr<PyParametricData>& stored) {
    if (!stored) return;
    // A rebuilt object with another kind of data, or with none, is left alone. Stored variables
    // that are null also replace the rebuilt ones, because `Py_XNewRef` passes null through.
    if (auto own = std::dynamic_pointer_cast<PyParametricData>(rebuilt))
        replace_field(own->random_variables, Py_XNewRef(stored->random_variables));
}

PyObject* run_parametric_update(PyObject* self, const std::shared_ptr<tessel::ParametricData>& data, PyObject* args,
                                PyObject* kwargs, const char* missing) {
    auto stored = std::dynamic_pointer_cast<PyParametricData>(data);
    if (!stored || !stored->function || !stored->kwargs || !PyDict_Check(stored->kwargs)) {
        PyErr_SetString(PyExc_RuntimeError, missing);
        return nullptr;
    }
    // Looked up on `self`, so the result is already bound and an override in a subclass is the one
    // found.
    PyRef function(PyObject_GetAttr(self, stored->function));
    if (!function) return nullptr;
    // The merge works on a copy and the call's keywords win: stored {"a": 1, "b": 2} updated with
    // b=5 calls the method with a=1, b=5. The stored dict itself is not changed here, even when
    // the call raises.
    PyRef merged(PyDict_Copy(stored->kwargs));
    if (!merged) return nullptr;
    if (kwargs && PyDict_Update(merged.borrow(), kwargs) < 0) return nullptr;
    PyRef no_arguments(args ? nullptr : PyTuple_New(0));
    PyRef result(PyObject_Call(function.borrow(), args ? args : no_arguments.borrow(), merged.borrow()));
    if (!result) return nullptr;
    // The method's own return value is dropped.
    return Py_NewRef(self);
}

// The class gets its own dict of the stored keywords, so that the copy never shares the source's
// stored dictionary.
PyObject* new_instance_from_kwargs(PyObject* self, const std::shared_ptr<tessel::ParametricData>& data,
                                   PyObject* memo, const char* missing) {
    auto stored = std::dynamic_pointer_cast<PyParametricData>(data);
    if (!stored || !stored->kwargs || !PyDict_Check(stored->kwargs)) {
        PyErr_SetString(PyExc_RuntimeError, missing);
        return nullptr;
    }
    PyRef kwargs(memo ? python_deepcopy(stored->kwargs, memo) : PyDict_Copy(stored->kwargs));
    if (!kwargs) return nullptr;
    // Checked again because a deep copy runs Python code: a dict subclass can return something
    // else from its `__deepcopy__`.
    if (!PyDict_Check(kwargs.borrow())) {
        PyErr_SetString(PyExc_RuntimeError, missing);
        return nullptr;
    }
    PyRef no_arguments(PyTuple_New(0));
    if (!no_arguments) return nullptr;
    // `Py_TYPE(self)` keeps the exact subclass. Its initializer runs in full, with keywords only.
    return PyObject_Call(reinterpret_cast<PyObject*>(Py_TYPE(self)), no_arguments.borrow(), kwargs.borrow());
}

int visit_parametric_data(const tessel::ParametricData* data, visitproc visit, void* arg) {
    // The cast also gives null for a null pointer, so an instance without parametric data needs no
    // test of its own.
    const auto* stored = dynamic_cast<const PyParametricData*>(data);
    if (!stored) return 0;
    // `Py_VISIT` skips null fields and returns from this function as soon as the visitor gives a
    // non-zero result. A new owned Python field in the data must be visited here as well, or
    // cycles through it stay hidden from the collector.
    Py_VISIT(stored->function);
    Py_VISIT(stored->kwargs);
    Py_VISIT(stored->random_variables);
    return 0;
}

PyObject* register_classes(PyObject* registry, PyTypeObject* base, const char* base_name, const char* not_dict,
                           PyObject* args) {
    if (!registry || !PyDict_Check(registry)) {
        PyErr_SetString(PyExc_RuntimeError, not_dict);
        return nullptr;
    }
    const Py_ssize_t count = PyTuple_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        // `PyObject_IsSubclass` raises its own error for something that is not a class. Testing
        // for a type first gives such an argument the same message as an unrelated class. `base`
        // counts as a subclass of itself.
        const int subclass = PyType_Check(item) ? PyObject_IsSubclass(item, reinterpret_cast<PyObject*>(base)) : 0;
        if (subclass < 0) return nullptr;
        if (subclass == 0) {
            PyErr_Format(PyExc_TypeError, "Argument %zd is not a subclass of '%s'.", i, base_name);
            return nullptr;
        }
        PyRef name(PyObject_GetAttrString(item, "__name__"));
        // The key is the bare `__name__` without the module, so a later class of the same name
        // replaces the earlier one.
        if (!name || PyDict_SetItem(registry, name.borrow(), item) < 0) return nullptr;
    }
    Py_RETURN_NONE;
}

bool store_init_kwargs(std::shared_ptr<tessel::ParametricData>& member, PyObject* kwargs) {
    // Takes over the caller's reference at once, so the early returns below release it too.
    PyRef stored(kwargs ? kwargs : PyDict_New());
    if (!stored) return false;
    std::shared_ptr<PyParametricData> data = parametric_data_in(member);
    // An existing name is kept. The new name is created before any field changes, so a failure
    // here leaves the old function and keywords in place.
    if (!data->function) {
        PyObject* name = PyUnicode_FromString("__init__");
        if (!name) return false;
        replace_field(data->function, name);
    }
    replace_field(data->kwargs, stored.release());
    return true;
}

}  // namespace veltrix
