// Reading values embedded in records: the native value readers, and a reason for every failure.
#include "python/store/embedded_value.hpp"

#include <memory>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_native.hpp"

namespace veltrix {

namespace {

// The Python value held by a native read back (new reference), or null with a reason.
PyRef value_of(const std::shared_ptr<tessel::Native>& read, tessel::ErrorHandler& errors) {
    auto native = std::dynamic_pointer_cast<PyNative>(read);
    if (!native) {
        // The codec may fail quietly (an object record it could not load); the record reader
        // that gives up must still say why.
        if (!PyErr_Occurred() && !errors.has_error()) errors.error(tessel::vxf_messages::corrupted_suffix);
        return {};
    }
    return PyRef(get_base_object(*native, true));
}

}  // namespace

PyRef read_embedded_value(tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    PyRef value = value_of(PyNative::read_vxf_data(stream, errors), errors);
    if (value && !stream.check_input(errors)) return {};
    return value;
}

PyRef read_embedded_value(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors) {
    return value_of(PyNative::read_json_data(value, store, errors), errors);
}

}  // namespace veltrix
