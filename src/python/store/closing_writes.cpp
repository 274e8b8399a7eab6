// Closing writers with the failure of an earlier write taken into account.
#include "python/store/closing_writes.hpp"

#include <Python.h>

#include "core/error_handler.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Runs either kind of close with the pending Python exception taken out of the interpreter first,
// since the close may run Python code. The I/O error must be recorded before the close, which
// reads it from the same handler.
template <typename Close>
void close_after(bool failed, tessel::ErrorHandler& errors, Close&& close) {
    PyRef pending(PyErr_GetRaisedException());
    if (failed || pending) errors.error("File I/O error.");
    close();
    if (pending) {
        // An error raised during the close is dropped in favour of the earlier one.
        PyErr_Clear();
        PyErr_SetRaisedException(pending.release());
    }
}

}  // namespace

void close_vxf_write(tessel::AbstractVxfStream& stream, bool failed, tessel::ErrorHandler& errors) {
    close_after(failed, errors, [&] { stream.close(errors); });
}

void close_store_write(tessel::Store& store, bool failed, tessel::ErrorHandler& errors,
                       tessel::StoredObjects* objects) {
    close_after(failed, errors, [&] { store.close(errors, objects); });
}

}  // namespace veltrix
