// The material of a solid or a layer, held by the core as an opaque object of the scripting layer.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base_type.hpp"

namespace tessel {

// Store type 6. The core compares, hashes and copies media only through these operations; their
// stored forms belong to the medium codec of the persistence layer, whose readers make the new
// media. Failures are left with the implementation (an empty result, false, or a null pointer) for
// the caller to report.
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
};

}  // namespace tessel
