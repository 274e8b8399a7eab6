// Finishing vxf streams and stores opened for writing: a write that failed leaves the target file
// as it was, with no temporary file behind.
#pragma once

#include "persistence/store.hpp"

namespace tessel {
class AbstractVxfStream;
struct ErrorHandler;
}  // namespace tessel

namespace veltrix {

// Close the writer with `errors`. When `failed` is set or a Python error is pending, "File I/O
// error." is recorded first (unless an error is recorded already), so that the writer abandons its
// new file. A pending Python error is set aside while the writer finishes (finishing converts the
// configuration's dictionaries, which runs Python code) and stays the error raised.
void close_vxf_write(tessel::AbstractVxfStream& stream, bool failed, tessel::ErrorHandler& errors);
void close_store_write(tessel::Store& store, bool failed, tessel::ErrorHandler& errors,
                       tessel::StoredObjects* objects = nullptr);

}  // namespace veltrix
