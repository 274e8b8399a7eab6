// Arithmetic of the routing grid shared by every part of the optical router: cells, the eight
// orientations, packed routing-state keys, the search heuristic, facing-port offsets and the cell
// pattern placement primitives. Nothing here reports errors; failures come back as flags.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.hpp"

namespace tessel {

class Port;

// Cell (i, j) stands for the database point (i × grid_size, j × grid_size).
using Cell = Vector<int32_t, 2>;
// Both corners belong to the box.
using CellBox = Box<int32_t, 2>;

// Packed keys hold x and y offset by 2^29 in 30 bits each, so cells outside
// [-2^29, 2^29 - 1] on either axis cannot be routing states.
inline constexpr int32_t min_state_coordinate = -(int32_t(1) << 29);
inline constexpr int32_t max_state_coordinate = (int32_t(1) << 29) - 1;

// Cell and the direction (degrees, one of the eight orientations) in which the route runs there.
struct RoutingState {
    Cell cell{};
    int32_t orientation = 0;
    friend constexpr bool operator==(const RoutingState&, const RoutingState&) = default;
};

// The cells of a move relative to its start cell. `bounds` is the zero box when `cells` is empty.
struct CellPattern {
    Cell exit{};
    CellBox bounds{};
    std::vector<Cell> cells;
};

struct SnappedOrientation {
    int32_t orientation = 0;
    bool exact = false;
};

struct PackedStateKey {
    bool ok = false;
    uint64_t key = 0;
};

// Relation of two facing ports; only `valid` is meaningful when it is false.
struct PortOffset {
    int64_t along = 0;
    int64_t across = 0;
    int32_t orientation = 0;
    bool valid = false;
};

// Unit step of an orientation; (0, 0) for a value that is not one of the eight.
Cell orientation_step(int32_t orientation);
// a mod 360 into [0, 360); anything but a multiple of 45 becomes 0.
int32_t normalize_orientation(int32_t degrees);
// Nearest orientation, exact when the angle (mod 360) is within 1e-16 of it. NaN is never exact.
SnappedOrientation snap_orientation(double degrees);
constexpr bool is_axis_aligned(int32_t o) { return o == 0 || o == 90 || o == 180 || o == 270; }
constexpr bool is_diagonal(int32_t o) { return o == 45 || o == 135 || o == 225 || o == 315; }
// Axis class of the line an orientation runs along: 0/180 -> 0, 45/225 -> 1, 90/270 -> 2, else 3.
constexpr int32_t axis_class(int32_t o) {
    if (o == 0 || o == 180) return 0;
    if (o == 45 || o == 225) return 1;
    if (o == 90 || o == 270) return 2;
    return 3;
}
// Whether v is a positive multiple of the unit step of o.
bool points_along(int32_t orientation, const Cell& v);
// v in the frame whose +x axis points along the axis orientation o; (0, 0) for other values.
Cell to_orientation_frame(int32_t orientation, const Cell& v);

// Unsigned key order is the order by x, then y, then orientation index. Fails (ok false) for a
// cell outside the key range or an orientation whose quotient by 45 is outside 0..7.
PackedStateKey pack_state_key(const RoutingState& state);
RoutingState unpack_state_key(uint64_t key);

// Distance estimate in cells: hypot when `euclidean`, else octile when `diagonal`, else Manhattan.
double routing_heuristic(const Cell& a, const Cell& b, bool diagonal, bool euclidean);

// How far Q lies along P's outward direction and to its left, for ports facing each other.
PortOffset port_offset(const Port& p, const Port& q);

// Inserts into an ascending vector; false (vector unchanged) when the value is already there.
bool insert_sorted_unique(std::vector<uint64_t>& values, uint64_t value);
// Whether the pattern's bounds, moved by offset, lie inside the box; true for a pattern without cells.
bool fits_within(const CellPattern& pattern, const Cell& offset, const CellBox& box);
// out = the pattern's cells plus offset, in the pattern's order.
void translate_pattern(const CellPattern& pattern, const Cell& offset, std::vector<Cell>& out);

}  // namespace tessel
