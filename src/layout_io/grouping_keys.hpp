// Canonical byte keys of compaction groups: two items get equal keys exactly when they differ only
// in their origin, so the builder can group them with an ordinary string map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {
class Properties;
}

namespace tessel::layout {

// Unsigned 64-bit values are written as 8 bytes, most significant first; signed ones as their
// two's-complement bits; doubles as their IEEE bits (so 0.0 and -0.0 differ); texts as a length
// and their bytes.
void append_key_u64(std::string& key, uint64_t value);

// Whether the properties count in a key: not null and not an empty map.
bool has_key_properties(const std::shared_ptr<Properties>& properties);

// Null properties and an empty map give 8 zero bytes; otherwise the entry count and the entries in
// ascending byte order of their names, each with its values in list order.
std::string property_set_key(const std::shared_ptr<Properties>& properties);

// Key of a piece of geometry: the caller's two codes, the layer and datatype, the item count and
// the items (x then y), then the property-set key, left out entirely when there are no properties
// (null or an empty map). Without properties the key is 26 + 16 × items bytes.
std::string element_group_key(uint8_t code_a, uint8_t code_b, Layer layer, const std::vector<Vector2i>& items,
                              const std::shared_ptr<Properties>& properties);

// Key of a placement: the byte 2, the cell name, rotation and magnification bits, x_reflection as
// one byte and the property-set key.
std::string reference_group_key(const std::string& cell_name, double rotation, double magnification,
                                bool x_reflection, const std::shared_ptr<Properties>& properties);

}  // namespace tessel::layout
