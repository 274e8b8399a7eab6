// Stored bytes of cache-key sub-objects.
#include "persistence/cache_keys.hpp"

#include <memory>
#include <string>

#include "core/error_handler.hpp"
#include "layout/port_spec.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// False for null or another type, with `bytes` left alone. After a failed write `bytes` has
// already been assigned, so use it only on true. Messages stay in the local handler; the caller
// learns only the outcome.
bool port_spec_bytes(const std::shared_ptr<const BaseType>& object, std::string& bytes) {
    auto spec = std::dynamic_pointer_cast<const PortSpec>(object);
    if (!spec) return false;
    ErrorHandler errors;
    bytes = to_vxf_bytes(std::const_pointer_cast<PortSpec>(spec), false, errors);
    return !errors.has_error();
}

}  // namespace

CacheKeyOrdinals cache_key_ordinals() {
    CacheKeyOrdinals ordinals;
    ordinals.stored_bytes = port_spec_bytes;
    return ordinals;
}

}  // namespace tessel
