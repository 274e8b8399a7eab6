// The stored forms of a Python-backed record of optional fields (parametric data, update keyword
// sets), one codec over the record's list of fields.
#pragma once

#include <Python.h>

#include <cstddef>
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

// The records have at most this many fields: the vxf form gives each one bit of a flags byte.
inline constexpr std::size_t max_stored_fields = 8;

// A record's list of fields, made only from a constant array, so that a list longer than the flags
// byte holds does not compile.
class StoredFields {
public:
    template <std::size_t N>
        requires(N <= max_stored_fields)
    consteval StoredFields(const StoredField (&fields)[N]) noexcept : fields_(fields) {}

    std::size_t size() const noexcept { return fields_.size(); }
    const StoredField& operator[](std::size_t k) const noexcept { return fields_[k]; }

private:
    std::span<const StoredField> fields_;
};

// Field forms that several records use: a value as a native value (vxf and JSON), and a JSON
// member read back as an embedded value (null: absent).
bool write_native_vxf(PyObject* value, std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors);
bool write_native_json(PyObject* value, nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors);
bool read_embedded_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors, PyRef& out);

// vxf: a flags byte (bit k: field k present), then each present field in field order. `values`
// and `fields` have one entry per field.
bool write_fields_vxf(std::span<PyObject* const> values, StoredFields fields, std::ostream& out,
                      tessel::VxfStream& stream, tessel::ErrorHandler& errors);
// Bits beyond the fields are ignored; a field read with a Python error left pending fails.
bool read_fields_vxf(StoredFields fields, std::span<PyRef> values, tessel::VxfStream& stream,
                     tessel::ErrorHandler& errors);

// JSON: an object with one member per field. The reader looks every member up before it reads any,
// so that a missing one fails first (with the JSON library's exception, which the record reader
// handles).
bool write_fields_json(std::span<PyObject* const> values, StoredFields fields, nlohmann::json& out,
                       tessel::Store& store, tessel::ErrorHandler& errors);
bool read_fields_json(StoredFields fields, std::span<PyRef> values, const nlohmann::json& value,
                      tessel::Store& store, tessel::ErrorHandler& errors);

}  // namespace veltrix
