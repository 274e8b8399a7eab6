// Reading one Python value that a record embeds in its own vxf or JSON form, through the readers
// of PyNative.
#pragma once

#include <Python.h>

#include <nlohmann/json_fwd.hpp>

#include "python/frame/py_ref.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

// The value at the stream's position (new reference). Null on failure, always with a reason: a
// Python error, or an error in the collector.
PyRef read_embedded_value(tessel::VxfStream& stream, tessel::ErrorHandler& errors);
// The value of a JSON native form (new reference); null on failure as above. The JSON library's
// exceptions pass.
PyRef read_embedded_value(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors);

}  // namespace veltrix
