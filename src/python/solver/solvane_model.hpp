// The medium backed by an object of the solver package: comparison, copies and stored forms by way
// of the object's serialized bytes.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/medium.hpp"

namespace veltrix {

// Owns one strong reference to a solver object (null for the prototype of the configuration) and
// caches its serialized bytes, filled at most once and never invalidated: the object
// is treated as immutable once it is a medium. The serialized form is either two zero bytes and a
// JSON text, or opaque binary bytes. Every operation needs the interpreter lock; failures leave a
// Python error pending together with an empty result.
class SolvaneBaseModel : public tessel::Medium {
public:
    // Takes a reference of its own to `model` (borrowed, may be null).
    explicit SolvaneBaseModel(PyObject* model);
    ~SolvaneBaseModel() override;
    SolvaneBaseModel(const SolvaneBaseModel&) = delete;
    SolvaneBaseModel& operator=(const SolvaneBaseModel&) = delete;

    // The package's text of the object, the same for repr and str; "<null>" without an object.
    // Empty, with the Python error pending, when the package gives no text.
    std::string to_string(bool repr) const override;

    // A medium around the object's own `copy(deep)`, sharing this medium's bytes.
    std::shared_ptr<tessel::Medium> copy(bool deep) const override;
    // Byte-wise equality of the serialized forms. False, with the error pending, when the bytes of
    // either medium cannot be had.
    bool equals(const std::shared_ptr<tessel::Medium>& other) const override;
    // The shared combining rule over the serialized bytes; 0 for empty bytes.
    uint64_t hash() const override;
    // The stored forms, which the medium codec (store/py_object_codecs.cpp) and the stored solver
    // objects of native values use. The readers are factories of new media.

    // The JSON document itself for the JSON shape, otherwise a base64 text of all the bytes.
    // Throws the JSON library's exception when the JSON shape does not parse.
    bool write_json_data(nlohmann::json& out) const;
    // A base64 text keeps its exact bytes; any other value is handed to the package as its JSON
    // shape and the bytes are recomputed when first needed.
    static std::shared_ptr<tessel::Medium> read_json_data(const nlohmann::json& value);
    // The serialized form; false when it is empty.
    bool to_bytes(std::vector<uint8_t>& out) const;
    static std::shared_ptr<tessel::Medium> from_bytes(std::span<const uint8_t> bytes);
    // The JSON value encoded as CBOR (the older vxf versions): strict, the whole buffer, no tags,
    // nesting within the native nesting bound.
    static std::shared_ptr<tessel::Medium> from_binary_json(std::span<const uint8_t> buffer);

    // Fills the byte cache from the package (the cache stays as it was on failure).
    void cache_bytes() const;
    // A new medium around the object rebuilt by the package from `bytes`; the bytes become its
    // cache when `keep` is set. Null with a Python error pending on failure.
    static std::shared_ptr<SolvaneBaseModel> from_serialized(std::span<const uint8_t> bytes, bool keep);

    const std::vector<uint8_t>& cached_bytes() const { return bytes_; }

private:
    mutable std::vector<uint8_t> bytes_;
};

// A new medium holding its own reference to `model` (borrowed, may be null), with an empty cache.
// Whatever it is given is wrapped; callers test the object's class first.
std::shared_ptr<SolvaneBaseModel> make_solvane_base_model(PyObject* model);

// The solver object of a medium; RuntimeError "Missing base model." when it holds none. A new
// reference when asked for.
PyObject* base_model_object(const tessel::BaseType& medium, bool new_reference);

}  // namespace veltrix
