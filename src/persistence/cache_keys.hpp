// Cache-key ordinals that write sub-objects without a compact key as their vxf content bytes.
#pragma once

#include "core/base_type.hpp"

namespace tessel {

// Empty ordinals whose `stored_bytes` writes the vxf content bytes (no configuration) of a port
// specification, the one sub-object kind that cache keys embed this way today.
CacheKeyOrdinals cache_key_ordinals();

}  // namespace tessel
