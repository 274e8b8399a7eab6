// Core objects inside native values, through the table of stored kinds: written once per stream and
// referred to by location in vxf, written in place or by reference in JSON.
#include "python/store/native_core_objects.hpp"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/store/native_codec.hpp"
#include "python/store/stored_kinds.hpp"

namespace veltrix {

using tessel::ErrorHandler;
using tessel::Store;
using tessel::VxfStream;
using Json = nlohmann::json;

namespace {

// The stream reports why it gave no location (a record that refers back to itself, a closed
// stream); the value then has no form and its write fails with that reason.
bool raise_no_location(const ErrorHandler& errors) {
    PyErr_SetString(PyExc_RuntimeError, errors.has_error() ? errors.message.c_str()
                                                           : "Unable to write a veltrix object inside a value.");
    return false;
}

// The Python object of a core object read; a reader's null result is passed on without a Python
// error (its reason is in the error collector).
PyRef python_object(const StoredKind& kind, const CoreObject& core) {
    if (!core) return {};
    PyRef object(kind.to_python(core));
    return object ? std::move(object) : unrecognized_data();
}

}  // namespace

const CoreObjectType* find_core_object_type(PyObject* object) { return wrapper_kind_of(object); }

bool write_core_object_vxf(const CoreObjectType& type, PyObject* object, VxfStream& stream, ErrorHandler& errors,
                           uint64_t& location) {
    CoreObject core = type.core_of(object);
    if (!core) return false;
    location = type.write_vxf(stream, core, false, errors);
    return location != 0 || raise_no_location(errors);
}

bool write_core_object_json(const CoreObjectType& type, PyObject* object, Json& out, Store& store,
                            ErrorHandler& errors) {
    CoreObject core = type.core_of(object);
    if (!core) return false;
    if (type.by_reference)
        out = {{"id", type.write_store(store, core, false, errors)}, {"type", "veltrix_ref"}};
    else
        out = {{"data", type.to_json(store, core, errors)}, {"type", "veltrix"}};
    return true;
}

PyRef read_core_object_vxf(VxfStream& stream, uint64_t location, ErrorHandler& errors) {
    const StoredKind* kind = stored_kind(stream.recorded_kind(location));
    if (!kind) return unrecognized_data();
    return python_object(*kind, kind->read_vxf(stream, location, errors));
}

PyRef read_core_object_json(const Json& wrapper, bool by_reference, Store& store, ErrorHandler& errors) {
    if (by_reference) {
        const std::string& id = wrapper.at("id").get_ref<const std::string&>();
        const StoredKind* kind = stored_kind(uint8_t(store.stored_type(id, errors)));
        if (!kind || !kind->by_reference) return unrecognized_data();
        return python_object(*kind, kind->read_store(store, id, errors));
    }
    const Json& data = wrapper.at("data");
    const StoredKind* kind = stored_kind(tessel::json_store_type(data.at("type")));
    if (!kind || kind->by_reference) return unrecognized_data();
    return python_object(*kind, kind->from_json(data, store, errors));
}

}  // namespace veltrix
