// The holder of one Python value inside the core object graph.
#pragma once

#include <Python.h>

#include <iosfwd>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/native.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

// Owns exactly one strong reference to its value (null counts as None). Its last owner must hold
// the interpreter lock or let the release rule of the module state take it.
class PyNative : public tessel::Native {
public:
    enum class Ownership { take, borrow };
    PyNative(PyObject* value, Ownership ownership);
    ~PyNative() override;
    PyNative(const PyNative&) = delete;
    PyNative& operator=(const PyNative&) = delete;

    std::shared_ptr<tessel::Native> from_string(const std::string& text) const override;
    // The tagged vxf form of the held value (native_vxf.cpp), and a new native holding the value
    // read at the stream's position; the native codec (store/py_object_codecs.cpp) forwards here.
    bool write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::Native> read_vxf_data(tessel::VxfStream& stream, tessel::ErrorHandler& errors);
    // The JSON form of the held value (native_json.cpp), and a new native from such a form.
    bool write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const;
    static std::shared_ptr<tessel::Native> read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                          tessel::ErrorHandler& errors);

    PyObject* value() const { return python_object; }
};

std::shared_ptr<PyNative> make_native(PyObject* value, PyNative::Ownership ownership);

}  // namespace veltrix
