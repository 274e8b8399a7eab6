// The tables of core-object kinds inside native values: Python types in the order the writers test
// them, and store kinds with their readers. Kinds join both tables when their bindings land.
#include "python/native_core_objects.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/interpolator.hpp"
#include "core/native.hpp"
#include "core/properties.hpp"
#include "core/random_variable.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/expression_type.hpp"
#include "python/interpolator_type.hpp"
#include "python/native_codec.hpp"
#include "python/properties_type.hpp"
#include "python/py_native.hpp"
#include "python/random_variable_type.hpp"
#include "python/wrapper.hpp"

namespace veltrix {

using tessel::ErrorHandler;
using tessel::Store;
using tessel::VxfStream;
using Json = nlohmann::json;

struct CoreObjectType {
    PyTypeObject* (*type)();
    bool (*write_vxf)(PyObject* object, VxfStream& stream, ErrorHandler& errors, uint64_t& location);
    bool (*write_json)(PyObject* object, Json& out, Store& store, ErrorHandler& errors);
};

namespace {

// --- writers ------------------------------------------------------------------------------------

template <typename Object, typename Core>
std::shared_ptr<Core> held_core(PyObject* object) {
    std::shared_ptr<Core> core = as<Object>(object)->core;
    if (!core) PyErr_SetString(PyExc_RuntimeError, "Object is not initialized.");
    return core;
}

// The stream reports why it gave no location (a record that refers back to itself, a closed
// stream); the value then has no form and its write fails with that reason.
bool raise_no_location(const ErrorHandler& errors) {
    PyErr_SetString(PyExc_RuntimeError, errors.has_error() ? errors.message.c_str()
                                                           : "Unable to write a veltrix object inside a value.");
    return false;
}

template <typename Object, typename Core>
bool record_location(PyObject* object, VxfStream& stream, ErrorHandler& errors, uint64_t& location) {
    std::shared_ptr<Core> core = held_core<Object, Core>(object);
    if (!core) return false;
    location = stream.write_object<Core>(core, false, errors);
    return location != 0 || raise_no_location(errors);
}

template <typename Object, typename Core>
bool inline_json(PyObject* object, Json& out, Store& store, ErrorHandler& errors) {
    std::shared_ptr<Core> core = held_core<Object, Core>(object);
    if (!core) return false;
    out = {{"data", Core::to_json(store, core, errors)}, {"type", "veltrix"}};
    return true;
}

template <typename Object, typename Core>
constexpr CoreObjectType inline_kind(PyTypeObject* (*type)()) {
    return {type, &record_location<Object, Core>, &inline_json<Object, Core>};
}

// Tested in this order; a subtype matches the first listed type it derives from.
constexpr CoreObjectType core_object_types[] = {
    inline_kind<PropertiesObject, tessel::Properties>(&properties_type),
    inline_kind<ExpressionObject, tessel::Expression>(&expression_type),
    inline_kind<InterpolatorObject, tessel::Interpolator>(&interpolator_type),
    inline_kind<RandomVariableObject, tessel::RandomVariable>(&random_variable_type),
};

// --- readers ------------------------------------------------------------------------------------

struct CoreObjectKind {
    tessel::StoreType kind;
    const char* name;   // for the stream's messages; null: the stream says "Object"
    bool by_reference;  // JSON: stored once in the store and read by identifier
    PyRef (*read_vxf)(VxfStream& stream, uint64_t location, const char* name, ErrorHandler& errors);
    // Given the kind's JSON object, or the identifier for kinds read by reference.
    PyRef (*read_json)(const Json& value, Store& store, ErrorHandler& errors);
};

// The Python object of a core object read; a reader's null result is passed on without a Python
// error (its reason is in the error collector).
template <typename Core, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
PyRef python_object(const std::shared_ptr<Core>& core) {
    if (!core) return {};
    PyRef object(wrap(core));
    return object ? std::move(object) : unrecognized_data();
}

template <typename Core, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
PyRef stream_object(VxfStream& stream, uint64_t location, const char* name, ErrorHandler& errors) {
    return python_object<Core, wrap>(stream.read_object<Core>(location, true, name, errors));
}

template <typename Core, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
PyRef json_object(const Json& value, Store& store, ErrorHandler& errors) {
    return python_object<Core, wrap>(Core::from_json(value, store, errors));
}

// A record of Properties without entries reads as no object; the value held a Properties all
// the same, so it gets an empty one back.
PyRef stream_properties(VxfStream& stream, uint64_t location, const char* name, ErrorHandler& errors) {
    ErrorHandler record_errors;
    auto properties = stream.read_object<tessel::Properties>(location, true, name, record_errors);
    if (record_errors.has_error()) errors.error(record_errors.message);
    for (const auto& text : record_errors.warnings) errors.warning(text);
    if (!properties && !record_errors.has_error()) properties = std::make_shared<tessel::Properties>();
    return python_object<tessel::Properties, &get_properties_object>(properties);
}

// A stored native value stands for the value it holds.
PyRef held_value(const std::shared_ptr<tessel::Native>& native) {
    auto* holder = dynamic_cast<PyNative*>(native.get());
    if (!holder || !holder->value()) return {};
    return PyRef::borrowed(holder->value());
}

PyRef stream_native(VxfStream& stream, uint64_t location, const char* name, ErrorHandler& errors) {
    return held_value(stream.read_object<tessel::Native>(location, true, name, errors));
}

PyRef json_native(const Json& value, Store& store, ErrorHandler& errors) {
    return held_value(tessel::Native::from_json(value, store, errors));
}

// By store kind.
constexpr CoreObjectKind core_object_kinds[] = {
    {tessel::StoreType::Properties, "Properties", false, &stream_properties,
     &json_object<tessel::Properties, &get_properties_object>},
    {tessel::StoreType::RandomVariable, "RandomVariable", false,
     &stream_object<tessel::RandomVariable, &get_random_variable_object>,
     &json_object<tessel::RandomVariable, &get_random_variable_object>},
    {tessel::StoreType::Expression, "Expression", false, &stream_object<tessel::Expression, &get_expression_object>,
     &json_object<tessel::Expression, &get_expression_object>},
    {tessel::StoreType::Native, nullptr, false, &stream_native, &json_native},
    {tessel::StoreType::Interpolator, "Interpolator", false,
     &stream_object<tessel::Interpolator, &get_interpolator_object>,
     &json_object<tessel::Interpolator, &get_interpolator_object>},
};

const CoreObjectKind* find_kind(uint8_t code) {
    for (const CoreObjectKind& entry : core_object_kinds)
        if (static_cast<uint8_t>(entry.kind) == code) return &entry;
    return nullptr;
}

}  // namespace

const CoreObjectType* find_core_object_type(PyObject* object) {
    for (const CoreObjectType& entry : core_object_types)
        if (PyObject_TypeCheck(object, entry.type())) return &entry;
    return nullptr;
}

bool write_core_object_vxf(const CoreObjectType& type, PyObject* object, VxfStream& stream, ErrorHandler& errors,
                           uint64_t& location) {
    return type.write_vxf(object, stream, errors, location);
}

bool write_core_object_json(const CoreObjectType& type, PyObject* object, Json& out, Store& store,
                            ErrorHandler& errors) {
    return type.write_json(object, out, store, errors);
}

PyRef read_core_object_vxf(VxfStream& stream, uint64_t location, ErrorHandler& errors) {
    const CoreObjectKind* kind = find_kind(stream.recorded_kind(location));
    if (!kind) return unrecognized_data();
    return kind->read_vxf(stream, location, kind->name, errors);
}

PyRef read_core_object_json(const Json& wrapper, bool by_reference, Store& store, ErrorHandler& errors) {
    if (by_reference) {
        const Json& id = wrapper.at("id");
        const CoreObjectKind* kind = find_kind(uint8_t(store.stored_type(id.get_ref<const std::string&>(), errors)));
        if (!kind || !kind->by_reference) return unrecognized_data();
        return kind->read_json(id, store, errors);
    }
    const Json& data = wrapper.at("data");
    const CoreObjectKind* kind = find_kind(tessel::json_store_type(data.at("type")));
    if (!kind || kind->by_reference) return unrecognized_data();
    return kind->read_json(data, store, errors);
}

}  // namespace veltrix
