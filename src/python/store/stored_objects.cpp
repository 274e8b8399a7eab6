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

// The object's Python type selects a table row, and that row supplies both the core object and the
// writer. The two early returns add nothing to `errors`, so the lookup or core_of has to leave the
// Python error that callers expect with false.
bool write_python_object(tessel::VxfStream& stream, PyObject* object, tessel::ErrorHandler& errors) {
    const StoredKind* kind = stored_kind_of(object);
    if (!kind) return false;
    CoreObject core = kind->core_of(object);
    if (!core) return false;
    uint64_t location = kind->write_vxf(stream, core, true, errors);
    core.reset();
    // Location 0 means no record was written. The generic message is added only when the writer
    // left no Python error, so a more precise exception raised by Python code is kept.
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
        refuse_undecodable_text(stream);
        // A reader that gives nothing has said why; make sure the caller has a reason to raise.
        if (!errors.has_error() && !PyErr_Occurred())
            errors.error("Unable to load '" + kind_name(row->kind) + "' from the vxf stream.");
        return {};
    }
    PyRef object(row->to_python(core));
    if (!object) refuse_undecodable_text(stream);
    // A conversion may fail without setting an error, and returning null with nothing pending
    // would break the contract with the caller.
    if (!object && !PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "Invalid object type found: %d.", int(core->store_type));
    return object;
}

void refuse_undecodable_text(const char* form, const std::string& file, const std::string& record) {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return;
    // Taking the exception clears the error indicator, which PyObject_Str needs, and hands over a
    // reference that must be dropped once the text is made.
    PyObject* raised = PyErr_GetRaisedException();
    PyRef reason(PyObject_Str(raised));
    Py_DECREF(raised);
    if (!reason) return;  // that error is pending instead
    std::string where = record.empty() ? std::string("A stored text") : "A text in " + record;
    if (!file.empty()) where += " of '" + file + "'";
    PyErr_Format(PyExc_RuntimeError, "%s is not UTF-8 (%U): invalid or corrupted %s data.", where.c_str(),
                 reason.borrow(), form);
}

void refuse_undecodable_text(const tessel::VxfStream& stream) {
    refuse_undecodable_text("vxf", stream.file, stream.failed_record());
}

PyRef core_object_to_python(const CoreObject& object) {
    const StoredKind* row = stored_kind(object->store_type);
    // The store type is read through the pointer, so the object must not be null.
    if (!row) return {};
    return PyRef(row->to_python(object));
}

}  // namespace veltrix
