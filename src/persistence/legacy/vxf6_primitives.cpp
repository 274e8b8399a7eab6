/*
 * Decodes the basic values that the legacy record readers are built from, taking the bytes from a
 * shared ByteReader. Integers, text lengths, counts and point deltas all pass through
 * read_vxf6_raw_varint, and the unsigned and signed readers then treat bit 0 in their own ways.
 * Failure travels in the state of the input rather than in return values, so loops over stored
 * counts test it on every round. No function here steps back, so callers must ask for fields in
 * stored order.
 */
#include "persistence/legacy/vxf6_primitives.hpp"

#include <memory>

#include "core/base_type.hpp"
#include "core/byte_order.hpp"
#include "core/byte_reader.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"

namespace tessel {

namespace {

// Ten groups carry 70 bits; a well-formed 64-bit value never needs more.
constexpr int max_groups = 10;

// One property value; tags other than 1 to 3 (and 4 at the top level) give the integer 0 and read
// nothing more.
PropertyScalar read_scalar(ByteReader& in, int tag) {
    switch (tag) {
        case 1: return read_vxf6_signed_varint(in);
        case 2: return read_vxf6_double(in);
        case 3: return read_vxf6_string(in);
        default: return int64_t(0);
    }
}

// An array (tag 4) stores a count and then a tag before each element, so its elements may differ
// in type. Arrays do not nest: an element tagged 4 becomes the integer 0.
PropertyValue read_property_value(ByteReader& in) {
    const int tag = in.get();
    if (tag != 4) {
        PropertyScalar scalar = read_scalar(in, tag);
        return std::visit([](auto&& v) -> PropertyValue { return std::move(v); }, std::move(scalar));
    }
    PropertyArray array;
    const uint64_t count = read_vxf6_varint(in);
    for (uint64_t i = 0; i < count && in; ++i) array.push_back(read_scalar(in, in.get()));
    return array;
}

}  // namespace

// The bytes 0x96 0x01 give 0x16 + (1 << 7) = 150, which read_vxf6_varint turns into 75. A tenth
// byte that still asks for another group fails the input.
uint64_t read_vxf6_raw_varint(ByteReader& in) {
    uint64_t value = 0;
    for (int group = 0; group < max_groups; ++group) {
        const int byte = in.get();
        if (byte < 0) return value;
        if (group < 9) value |= uint64_t(byte & 0x7F) << (7 * group);
        else value |= uint64_t(byte & 0x01) << 63;  // bits beyond 64 are dropped
        if (!(byte & 0x80)) return value;
    }
    in.fail();
    return value;
}

uint64_t read_vxf6_varint(ByteReader& in) { return read_vxf6_raw_varint(in) >> 1; }

int64_t read_vxf6_signed_varint(ByteReader& in) {
    const uint64_t raw = read_vxf6_raw_varint(in);
    // The shift leaves at most 2^63 - 1, so neither the cast nor the negation can overflow. Raw
    // 150 gives 75 and raw 151 gives -75.
    const auto magnitude = static_cast<int64_t>(raw >> 1);
    return (raw & 1) ? -magnitude : magnitude;
}

std::string read_vxf6_string(ByteReader& in) {
    const uint64_t length = read_vxf6_varint(in) & 0xFFFFFFFFu;
    std::string text;
    if (in) in.read_bytes(text, length);
    return text;
}

std::vector<Vector2i> read_vxf6_points(ByteReader& in) {
    std::vector<Vector2i> points;
    const uint64_t count = read_vxf6_varint(in);
    int64_t x = 0;
    int64_t y = 0;
    for (uint64_t i = 0; i < count && in; ++i) {
        // Deltas wrap like the writer's integers did; no sum can overflow into undefined behaviour.
        x = static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(read_vxf6_signed_varint(in)));
        y = static_cast<int64_t>(static_cast<uint64_t>(y) + static_cast<uint64_t>(read_vxf6_signed_varint(in)));
        // Deltas (3, 4) and (-1, 2) give the points (3, 4) and (2, 6). A point cut short by the
        // end of the data is not added.
        if (in) points.push_back({x, y});
    }
    return points;
}

Layer read_vxf6_layer(ByteReader& in) {
    Layer layer;
    layer.layer = static_cast<uint32_t>(read_vxf6_varint(in));
    layer.datatype = static_cast<uint32_t>(read_vxf6_varint(in));
    return layer;
}

double read_vxf6_double(ByteReader& in) {
    uint8_t bytes[8] = {};
    in.read(bytes, sizeof bytes);
    return load_le_f64(bytes);
}

Vector2d read_vxf6_double_pair(ByteReader& in) {
    const double x = read_vxf6_double(in);
    const double y = read_vxf6_double(in);
    return {x, y};
}

void read_vxf6_base(BaseType& object, ByteReader& in, uint16_t version) {
    // The texts are discarded but must be read, since their lengths are the only way to find what
    // follows.
    read_vxf6_string(in);
    if (version >= 2) read_vxf6_string(in);
    PropertyEntries entries;
    if (version == 6) {
        const uint64_t count = read_vxf6_varint(in);
        for (uint64_t i = 0; i < count && in; ++i) {
            std::string name = read_vxf6_string(in);
            PropertyValues values;
            const uint64_t value_count = read_vxf6_varint(in);
            for (uint64_t j = 0; j < value_count && in; ++j) values.push_back(read_property_value(in));
            entries.insert(std::move(name), std::move(values));  // a repeated name keeps the first
        }
    }
    if (entries.empty()) {
        object.properties.reset();
        return;
    }
    if (!object.properties) object.properties = std::make_shared<Properties>();
    object.properties->entries = std::move(entries);
}

}  // namespace tessel
