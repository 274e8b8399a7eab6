// One codec for the Python-backed records of optional fields: flags and fields in vxf, one member a
// field in JSON.
#include "python/frame/field_codec.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <ostream>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/py_native.hpp"
#include "python/store/embedded_value.hpp"

namespace veltrix {

// Stores a record's optional fields by walking two parallel lists, the values and their
// StoredField rows, and calling the row's function for each. Absence is a null value in memory, a
// clear flag bit in vxf and, through the shared JSON helpers here, a JSON null. The first field
// that fails ends the walk, and its error stays where the field function left it.
bool write_native_vxf(PyObject* value, std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    PyNative held(value, PyNative::Ownership::borrow);
    return held.write_vxf_data(out, stream, errors);
}

// An absent value leaves `out` untouched; write_fields_json passes a fresh JSON null, so that is
// what gets stored.
bool write_native_json(PyObject* value, nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) {
    if (!value) return true;
    PyNative held(value, PyNative::Ownership::borrow);
    return held.write_json_data(out, store, errors);
}

// JSON null succeeds with `out` left as it was, so success alone does not mean a value was read.
bool read_embedded_json(const nlohmann::json& value, tessel::Store& store, tessel::ErrorHandler& errors, PyRef& out) {
    if (value.is_null()) return true;
    out = read_embedded_value(value, store, errors);
    return bool(out);
}

bool write_fields_vxf(std::span<PyObject* const> values, StoredFields fields, std::ostream& out,
                      tessel::VxfStream& stream, tessel::ErrorHandler& errors) {
    assert(values.size() == fields.size());
    uint8_t flags = 0;
    // The flags must be complete before any field is written, because the reader needs them first.
    // With fields 0 and 2 present, flags is 1 | 4 = 5.
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (values[k]) flags |= static_cast<uint8_t>(1u << k);
    out.put(static_cast<char>(flags));
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (values[k] && !fields[k].write_vxf(values[k], out, stream, errors)) return false;
    }
    return true;
}

bool read_fields_vxf(StoredFields fields, std::span<PyRef> values, tessel::VxfStream& stream,
                     tessel::ErrorHandler& errors) {
    assert(values.size() == fields.size());
    const int flags = stream.input().get();
    // At end of input get() returns -1, which has every bit set, so this check must precede any
    // use of flags as presence bits.
    if (!stream.check_input(errors)) return false;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (!(flags & (1 << k))) continue;
        if (!fields[k].read_vxf(stream, errors, values[k]) || PyErr_Occurred()) return false;
    }
    return true;
}

bool write_fields_json(std::span<PyObject* const> values, StoredFields fields, nlohmann::json& out,
                       tessel::Store& store, tessel::ErrorHandler& errors) {
    assert(values.size() == fields.size());
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        nlohmann::json member;
        if (!fields[k].write_json(values[k], member, store, errors)) return false;
        object[fields[k].json_key] = std::move(member);
    }
    // `out` is replaced only once all members are written; a failure leaves it unchanged.
    out = std::move(object);
    return true;
}

bool read_fields_json(StoredFields fields, std::span<PyRef> values, const nlohmann::json& value,
                      tessel::Store& store, tessel::ErrorHandler& errors) {
    assert(values.size() == fields.size());
    std::array<const nlohmann::json*, max_stored_fields> members{};
    // at() throws on a missing key, before any entry of `values` has been filled. The pointers
    // refer into `value`, so nothing is copied.
    for (std::size_t k = 0; k < fields.size(); ++k) members[k] = &value.at(fields[k].json_key);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (!fields[k].read_json(*members[k], store, errors, values[k])) return false;
    }
    return true;
}

}  // namespace veltrix
