// Cache-key bytes of planar ports, with their specification as vxf content bytes.
#include <cstring>
#include <string>

#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

void append_le(std::string& key, uint64_t value) {
    for (int i = 0; i < 8; ++i) key.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

void append_le(std::string& key, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    append_le(key, bits);
}

}  // namespace

// Little-endian fields; a specification already met under the same ordinals is named by its
// ordinal alone.
bool Port::append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const {
    key.push_back(static_cast<char>(store_type));
    append_le(key, uint64_t(center[0]));
    append_le(key, uint64_t(center[1]));
    append_le(key, input_direction);
    append_le(key, uint64_t(bend_radius));
    key.push_back(extended ? 1 : 0);
    key.push_back(inverted ? 1 : 0);
    key.push_back(spec ? 1 : 0);
    if (!spec) return true;
    auto [entry, inserted] = ordinals.try_emplace(spec.get(), ordinals.size());
    append_le(key, entry->second);
    if (!inserted) return true;
    ErrorHandler errors;
    const std::string bytes = to_vxf_bytes(spec, false, errors);
    append_le(key, uint64_t(bytes.size()));
    key += bytes;
    return !errors.has_error();
}

}  // namespace tessel
