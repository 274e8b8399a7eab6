// Core objects inside native values, by the table of stored kinds: held by location in vxf streams
// and in place or by reference in JSON stores. Values write the kinds with a Python type and read
// back every stored kind.
#pragma once

#include <Python.h>

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "python/frame/py_ref.hpp"

namespace tessel {
struct ErrorHandler;
class Store;
class VxfStream;
}  // namespace tessel

namespace veltrix {

struct StoredKind;
using CoreObjectType = StoredKind;

// The first listed type that the object is an instance of; null when it is none of them.
const CoreObjectType* find_core_object_type(PyObject* object);

// The location of the object's record, written once per stream. False with a Python error when
// the object wraps no core object or the stream gives no location (the stream's own reason, such
// as a record that refers back to itself, is raised).
bool write_core_object_vxf(const CoreObjectType& type, PyObject* object, tessel::VxfStream& stream,
                           tessel::ErrorHandler& errors, uint64_t& location);
// {"type": "veltrix", "data": the kind's JSON object} for kinds written inline, {"type":
// "veltrix_ref", "id": identifier} for kinds stored once in the store. False with a Python error
// when the object wraps no core object.
bool write_core_object_json(const CoreObjectType& type, PyObject* object, nlohmann::json& out, tessel::Store& store,
                            tessel::ErrorHandler& errors);

// Readers give the one Python object of the core object read (a new reference), or null: with
// the "unrecognized data" RuntimeError for a location or kind that holds no readable object, or
// without a Python error when the kind's reader failed (its error is in `errors`).
PyRef read_core_object_vxf(tessel::VxfStream& stream, uint64_t location, tessel::ErrorHandler& errors);
// `wrapper` is the whole {"type": "veltrix", ...} or {"type": "veltrix_ref", ...} object; the
// JSON library's errors for missing or mistyped members propagate.
PyRef read_core_object_json(const nlohmann::json& wrapper, bool by_reference, tessel::Store& store,
                            tessel::ErrorHandler& errors);

}  // namespace veltrix
