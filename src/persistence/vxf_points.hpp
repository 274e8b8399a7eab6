// Point lists of vxf records: a vertex count, then each vertex as the signed differences of x and y
// from the previous vertex, the first taken from (0, 0).
#pragma once

#include <ostream>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

struct ErrorHandler;
class VxfStream;

// Differences wrap around the int64 range, so every list reads back exactly.
void write_vxf_points(std::ostream& out, const std::vector<Vector2i>& points);
// Reads a list at the stream's input position. The count is bounded by the bytes left (two bytes
// per vertex at least); false, with the error reported, when the data is damaged or ends early.
bool read_vxf_points(VxfStream& stream, std::vector<Vector2i>& points, ErrorHandler& errors);

}  // namespace tessel
