// Byte-level encodings of the vxf versions 1 to 6: base-128 integers whose bit 0 is dropped
// (unsigned) or is the sign (signed), texts, point lists, layers, double pairs and the base part
// that ends most object records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

class BaseType;
class ByteReader;

// Base-128 groups, least significant first. At the end of the data, or after more groups than a
// 64-bit value holds, the input is left failed and the value read so far is used; callers test the
// input state where it matters.
uint64_t read_vxf6_raw_varint(ByteReader& in);
// The groups' value shifted right by one.
uint64_t read_vxf6_varint(ByteReader& in);
// Magnitude in the bits above bit 0, negative when bit 0 is set (so 1 reads as 0).
int64_t read_vxf6_signed_varint(ByteReader& in);
// Length (its low 32 bits) and the bytes. Memory grows only with the bytes that arrive: a text cut
// short by the end of the data is shorter than its length and leaves the input failed.
std::string read_vxf6_string(ByteReader& in);
// Count, then (dx, dy) deltas from the previous point, the first from (0, 0). Stops at the end of
// the data (the input failed) instead of trusting the count.
std::vector<Vector2i> read_vxf6_points(ByteReader& in);
Layer read_vxf6_layer(ByteReader& in);
double read_vxf6_double(ByteReader& in);
Vector2d read_vxf6_double_pair(ByteReader& in);
// The trailing base part: one (version 1) or two skipped texts, and in version 6 the property
// block. With no property read the object's properties are cleared.
void read_vxf6_base(BaseType& object, ByteReader& in, uint16_t version);

}  // namespace tessel
