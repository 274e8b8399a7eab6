// Models defined in Python as vxf versions 1 to 6 stored them: a registered class name and the
// bytes that the class's `from_bytes` turns back into an instance.
#pragma once

#include <Python.h>

#include "python/frame/py_ref.hpp"

namespace tessel {
class Vxf6Stream;
}

namespace veltrix {

// The instance rebuilt from the record at the stream's position (new reference); null with one
// Python error set. The class is looked up only in `_model_registry`: nothing named by the file is
// ever imported. The instance must be a `Model` (a `LumpedModel` included).
PyRef read_registered_model(tessel::Vxf6Stream& stream);

}  // namespace veltrix
