// The material of a solid or a layer, held by the core as an opaque stored object whose bytes and
// JSON form come from the scripting layer.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base_type.hpp"

namespace tessel {

struct ErrorHandler;

// Store type 6. The core compares, hashes, copies, stores and reloads media only through these
// operations; new media are made while reading by calling the factories on the medium prototype
// of the global configuration, which ignore the object they are called on. Failures are left with
// the implementation (an empty result, false, or a null pointer) for the caller to report.
class Medium : public BaseType {
public:
    Medium() : BaseType(StoreType::Medium) {}
    ~Medium() override = default;

    // A new medium describing the same material; properties and identity are not copied.
    virtual std::shared_ptr<Medium> copy(bool deep) const = 0;
    // Same material as `other` (which may be null: then false).
    virtual bool equals(const std::shared_ptr<Medium>& other) const = 0;
    // Agrees with `equals`.
    virtual uint64_t hash() const = 0;
    // The medium's own JSON value (the payload of its stored JSON object).
    virtual bool write_json_data(nlohmann::json& out) const = 0;
    // Factory: a new medium from a value that `write_json_data` wrote.
    virtual std::shared_ptr<Medium> read_json_data(const nlohmann::json& value) const = 0;
    // The serialized form; false when it is empty.
    virtual bool to_bytes(std::vector<uint8_t>& out) const = 0;
    // Factory: a new medium from a serialized form.
    virtual std::shared_ptr<Medium> from_bytes(std::span<const uint8_t> bytes) const = 0;
    // Factory: a new medium from its JSON value encoded as CBOR.
    virtual std::shared_ptr<Medium> from_binary_json(std::span<const uint8_t> buffer) const = 0;
};

}  // namespace tessel
