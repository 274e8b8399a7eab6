// Readers of the older vxf records of technologies, extrusion specifications and media pairs.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "core/media.hpp"
#include "core/medium.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "persistence/legacy/vxf6_parametric_data.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"

namespace tessel {

namespace {

// Builds technologies, extrusion specifications and media pairs from the stream's read position.
// Fields carry no tags, so the order of the reads is the format itself and a skipped or swapped
// read shifts everything after it. Nested objects are fetched through the stream's `load`, and one
// that comes back empty makes the whole record null. Plain values that run out are not reported
// here but left to the object loader.
constexpr uint8_t optical_bit = 1;
constexpr uint8_t electrical_bit = 2;
// These two bits belong to the extrusion record's own flag byte. The media flags use the same
// values 1 and 2 in a separate byte.
constexpr uint8_t has_sidewall_angle = 1;
constexpr uint8_t has_reference = 2;

// Versions before 3 store no presence byte: their media pairs hold an optical medium only.
constexpr uint16_t first_version_with_media_flags = 3;
constexpr uint16_t first_version_with_connections = 3;

// A present slot is loaded (failing when it loads empty); an absent one is cleared.
bool read_medium_slot(Vxf6Stream& stream, bool present, std::shared_ptr<Medium>& slot, ErrorHandler& errors) {
    if (!present) {
        slot.reset();
        return true;
    }
    // An object of another type also ends up null, through the cast in `load`.
    slot = stream.load<Medium>(LegacyKind::medium, errors);
    return slot != nullptr;
}

// Name → object entries; the first object of a repeated name stays. False when one loads empty.
template <typename K>
bool read_named_entries(Vxf6Stream& stream, LegacyKind kind, std::map<std::string, std::shared_ptr<K>>& entries,
                        ErrorHandler& errors) {
    ByteReader& in = stream.input();
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) {
        std::string name = read_vxf6_string(in);
        // The loader restores the read position after the nested record, so the loop goes on with
        // the next name in this one.
        auto object = stream.load<K>(kind, errors);
        if (!object) return false;
        entries.emplace(std::move(name), std::move(object));
    }
    // Also reached when the input failed at the count or right after a load, so true means only
    // that no load came back empty.
    return true;
}

// A pair naming one layer twice is left out; a pair seen before (in either order) is kept once.
std::set<LayerConnection> read_connections(ByteReader& in) {
    std::set<LayerConnection> connections;
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) {
        const Layer first = read_vxf6_layer(in);
        const Layer second = read_vxf6_layer(in);
        LayerConnection connection;
        // The input is tested first, so a pair cut off by the end of the data never becomes a
        // connection.
        if (in && Technology::make_connection(first, second, connection)) connections.insert(connection);
    }
    return connections;
}

}  // namespace

bool Vxf6Stream::read_media(Media& media, ErrorHandler& errors) {
    ByteReader& in = input();
    // Versions 1 and 2 keep this default and read no byte: the optical slot is loaded and the
    // electrical one cleared.
    uint8_t flags = optical_bit;
    if (version >= first_version_with_media_flags) flags = static_cast<uint8_t>(in.get());
    // The optical medium comes first in the data, and if it fails the electrical one is not tried.
    // Flags of 2 clear the optical slot and load the electrical one.
    return read_medium_slot(*this, flags & optical_bit, media.optical, errors) &&
           read_medium_slot(*this, flags & electrical_bit, media.electrical, errors);
}

std::shared_ptr<Technology> Vxf6Stream::read_technology(ErrorHandler& errors) {
    ByteReader& in = input();
    auto result = std::make_shared<Technology>();
    Technology& t = *result;
    t.name = read_vxf6_string(in);
    t.version = read_vxf6_string(in);
    if (!read_named_entries(*this, LegacyKind::layer_spec, t.layers, errors)) return nullptr;

    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) {
        auto spec = load<ExtrusionSpec>(LegacyKind::extrusion_spec, errors);
        if (!spec) return nullptr;
        // Unlike the named maps, this list keeps file order and repeated specifications.
        t.extrusion_specs.push_back(std::move(spec));
    }

    if (!read_named_entries(*this, LegacyKind::port_spec, t.ports, errors)) return nullptr;
    // Version 2 data has no connection list, and reading one would consume the bytes of the
    // background medium.
    if (version >= first_version_with_connections) t.connected_layers = read_connections(in);
    if (!read_media(t.background_medium, errors)) return nullptr;

    if (!read_vxf6_parametric_data(*this, t.parametric_data, errors)) return nullptr;
    read_vxf6_base(t, in, version);
    return result;
}

std::shared_ptr<ExtrusionSpec> Vxf6Stream::read_extrusion_spec(ErrorHandler& errors) {
    ByteReader& in = input();
    auto result = std::make_shared<ExtrusionSpec>();
    ExtrusionSpec& s = *result;
    // Read ahead of the media but needed only after the limits. From version 3 on, the media's own
    // flag byte follows it directly.
    const auto flags = static_cast<uint8_t>(in.get());
    if (!read_media(s.media, errors)) return nullptr;
    s.limits[0] = read_vxf6_signed_varint(in);
    s.limits[1] = read_vxf6_signed_varint(in);
    s.sidewall_angle = flags & has_sidewall_angle ? read_vxf6_double(in) : 0.0;
    // Without a stored reference the second limit serves, so the limits must be read before this.
    // With flags of 1 and limits 0 and 220, the angle is read and the reference becomes 220.
    s.reference = flags & has_reference ? read_vxf6_signed_varint(in) : s.limits[1];
    s.mask_spec = load<MaskSpec>(LegacyKind::mask_spec, errors);
    // The mask has no presence bit: an extrusion without one is refused.
    if (!s.mask_spec) return nullptr;
    read_vxf6_base(s, in, version);
    return result;
}

}  // namespace tessel
