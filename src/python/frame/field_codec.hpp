// The stored forms of a Python-backed record of optional fields (parametric data, update keyword
// sets), one codec over the record's list of fields.
#pragma once

#include <Python.h>

#include <span>

// The codec interface these records are stored through, with its forward declarations.
#include "persistence/object_codecs.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

// How one field is stored. Values are borrowed references, null for an absent field; a reader
// puts a new reference into `out`, or leaves it empty for an absent field. A false return is a
// failure with a Python error pending or a message in `errors`.
struct StoredField {
    const char* json_key;
    bool (*write_vxf)(PyObject* value, std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors);
    bool (*read_vxf)(tessel::VxfStream& stream, tessel::ErrorHandler& errors, PyRef& out);
    // Called for absent fields too, whose member it writes as the kind wants it (null, an empty array).
    bool (*write_json)(PyObject* value, nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors);
    bool (*read_json)(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors, PyRef& out);
};

// Field forms that several records use: a value as a native value (vxf and JSON), and a JSON
// member read back as an embedded value (null: absent).
bool write_native_vxf(PyObject* value, std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors);
bool write_native_json(PyObject* value, nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors);
bool read_embedded_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors, PyRef& out);

// vxf: a flags byte (bit k: field k present), then each present field in field order. `values`
// and `fields` have one entry per field.
bool write_fields_vxf(std::span<PyObject* const> values, std::span<const StoredField> fields, std::ostream& out,
                      tessel::VxfStream& stream, tessel::ErrorHandler& errors);
// Bits beyond the fields are ignored; a field read with a Python error left pending fails.
bool read_fields_vxf(std::span<const StoredField> fields, std::span<PyRef> values, tessel::VxfStream& stream,
                     tessel::ErrorHandler& errors);

// JSON: an object with one member per field. The reader looks every member up before it reads any,
// so that a missing one fails first (with the JSON library's exception, which the record reader
// handles).
bool write_fields_json(std::span<PyObject* const> values, std::span<const StoredField> fields, nlohmann::json& out,
                       tessel::Store& store, tessel::ErrorHandler& errors);
bool read_fields_json(std::span<const StoredField> fields, std::span<PyRef> values, const nlohmann::json& value,
                      tessel::Store& store, tessel::ErrorHandler& errors);

}  // namespace veltrix
