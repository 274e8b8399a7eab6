// Conversions between Python objects and the records of vxf streams, by the table of stored kinds.
#include "python/store/stored_objects.hpp"

#include <string>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/errors.hpp"

namespace veltrix {

namespace {

constexpr const char* unsupported_message = "Unsupported type in vxf stream.";

std::string kind_name(tessel::StoreType kind) { return std::string(tessel::store_type_name(kind)); }

}  // namespace

bool write_python_object(tessel::VxfStream& stream, PyObject* object, tessel::ErrorHandler& errors) {
    const StoredKind* kind = stored_kind_of(object);
    if (!kind) return false;
    CoreObject core = kind->core_of(object);
    if (!core) return false;
    uint64_t location = kind->write_vxf(stream, core, true, errors);
    core.reset();
    if (location == 0 && !PyErr_Occurred())
        errors.error("Unable to write '" + kind_name(kind->kind) + "' into the vxf stream.");
    return !propagate_errors(errors);
}

PyRef stream_object_to_python(tessel::VxfStream& stream, uint64_t location, uint8_t kind,
                              tessel::ErrorHandler& errors) {
    const StoredKind* row = stored_kind(kind);
    if (!row) {
        PyErr_SetString(PyExc_RuntimeError, unsupported_message);
        return {};
    }
    CoreObject core = row->read_vxf(stream, location, errors);
    if (!core) {
        // A reader that gives nothing has said why; make sure the caller has a reason to raise.
        if (!errors.has_error() && !PyErr_Occurred())
            errors.error("Unable to load '" + kind_name(row->kind) + "' from the vxf stream.");
        return {};
    }
    PyRef object(row->to_python(core));
    if (!object && !PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "Invalid object type found: %d.", int(core->store_type));
    return object;
}

PyRef core_object_to_python(const CoreObject& object) {
    const StoredKind* row = stored_kind(object->store_type);
    if (!row) return {};
    return PyRef(row->to_python(object));
}

}  // namespace veltrix
