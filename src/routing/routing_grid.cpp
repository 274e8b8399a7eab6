// Orientation arithmetic, routing-state keys, the search heuristic, facing-port offsets and cell
// pattern placement of the routing grid.
#include "routing/routing_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layout/port.hpp"

namespace tessel {

namespace {

// Shifts the signed range to start at zero: -2^29 becomes 0 and 2^29 - 1 becomes 2^30 - 1, which
// is `state_mask`. The mask thus serves both as the range limit when packing and as the field mask
// when unpacking.
constexpr uint32_t state_offset = uint32_t(1) << 29;
constexpr uint32_t state_mask = (uint32_t(1) << 30) - 1;
constexpr double sqrt2 = 1.4142135623730951;

// llround guarded against values that do not fit an int64; false leaves `out` alone.
bool round_diagonal(double value, int64_t& out) {
    // The limit lies just below 2^63, about 9.223e18; `llround` gives no usable result beyond the
    // int64 range.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
    out = std::llround(value);
    return true;
}

}  // namespace

Cell orientation_step(int32_t orientation) {
    switch (orientation) {
        case 0: return Cell{{1, 0}};
        case 45: return Cell{{1, 1}};
        case 90: return Cell{{0, 1}};
        case 135: return Cell{{-1, 1}};
        case 180: return Cell{{-1, 0}};
        case 225: return Cell{{-1, -1}};
        case 270: return Cell{{0, -1}};
        case 315: return Cell{{1, -1}};
        default: return Cell{};
    }
}

int32_t normalize_orientation(int32_t degrees) {
    int32_t r = degrees % 360;
    // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 here.
    if (r < 0) r += 360;
    return r % 45 == 0 ? r : 0;
}

SnappedOrientation snap_orientation(double degrees) {
    if (!std::isfinite(degrees)) return {};
    // Angles this large are reduced first: their multiple of 45 would not fit the integer steps
    // below, and reduction by 360 is exact, so the snapped direction is the same.
    double angle = std::fabs(degrees) < 1e9 ? degrees : std::fmod(degrees, 360.0);
    // Rounds to the nearest multiple of 45, then wraps: 350 / 45 rounds to 8, giving 360 and so
    // orientation 0; 100 gives 90.
    int32_t o = normalize_orientation(static_cast<int32_t>(static_cast<double>(std::llround(angle / 45.0)) * 45.0));
    double c = std::fmod(degrees, 360.0);
    if (c < 0) c += 360.0;
    // Doubles near 45 and above are spaced wider than 1e-16, so for the nonzero orientations the
    // angle has to be equal.
    return {o, std::fabs(c - o) <= 1e-16};
}

// Each case demands a strict sign on a component, so the zero vector points along nothing. The
// opposite diagonals negate in 64 bits because the smallest int32 has no 32-bit negative.
bool points_along(int32_t orientation, const Cell& v) {
    switch (orientation) {
        case 0: return v[1] == 0 && v[0] > 0;
        case 45: return v[0] > 0 && v[0] == v[1];
        case 90: return v[0] == 0 && v[1] > 0;
        case 135: return v[1] > 0 && int64_t(v[0]) == -int64_t(v[1]);
        case 180: return v[1] == 0 && v[0] < 0;
        case 225: return v[0] < 0 && v[0] == v[1];
        case 270: return v[0] == 0 && v[1] < 0;
        case 315: return v[0] > 0 && int64_t(v[0]) == -int64_t(v[1]);
        default: return false;
    }
}

// Rotates v back by the orientation: for 90 the vector (0, 3) becomes (3, 0).
Cell to_orientation_frame(int32_t orientation, const Cell& v) {
    switch (orientation) {
        case 0: return v;
        case 90: return Cell{{v[1], -v[0]}};
        case 180: return Cell{{-v[0], -v[1]}};
        case 270: return Cell{{-v[1], v[0]}};
        default: return Cell{};
    }
}

PackedStateKey pack_state_key(const RoutingState& state) {
    uint32_t x = static_cast<uint32_t>(state.cell[0]) + state_offset;
    uint32_t y = static_cast<uint32_t>(state.cell[1]) + state_offset;
    int32_t index = state.orientation / 45;
    // The sums are unsigned, so one comparison catches both ends: -2^29 - 1 wraps to 2^32 - 1 and
    // exceeds the mask.
    if (x > state_mask || y > state_mask || index < 0 || index > 7) return {};
    // x takes the top 30 bits, y the next 30 and the index the low 4. The index was truncated, so
    // orientation 50 packs like 45.
    return {true, (uint64_t(x) << 34) | (uint64_t(y) << 4) | uint64_t(index)};
}

RoutingState unpack_state_key(uint64_t key) {
    RoutingState state;
    // Nothing lies above x, so the shift alone isolates it, while y needs the mask.
    state.cell[0] = static_cast<int32_t>(static_cast<uint32_t>(key >> 34) - state_offset);
    state.cell[1] = static_cast<int32_t>(static_cast<uint32_t>((key >> 4) & state_mask) - state_offset);
    state.orientation = normalize_orientation(static_cast<int32_t>(key & 15) * 45);
    return state;
}

double routing_heuristic(const Cell& a, const Cell& b, bool diagonal, bool euclidean) {
    // 64-bit differences: two extreme cells would overflow 32 bits.
    double dx = static_cast<double>(std::llabs(int64_t(a[0]) - int64_t(b[0])));
    double dy = static_cast<double>(std::llabs(int64_t(a[1]) - int64_t(b[1])));
    if (euclidean) return std::hypot(dx, dy);
    // The shorter distance is covered diagonally, each such step costing √2 - 1 more than a
    // straight one. For distances 3 and 5 this gives 3 × 0.414 + 5 ≈ 6.24, that is three diagonal
    // and two straight steps.
    if (diagonal) return std::min(dx, dy) * 0.41421356237309515 + std::max(dx, dy);
    return dx + dy;
}

PortOffset port_offset(const Port& p, const Port& q) {
    PortOffset result;
    SnappedOrientation sp = snap_orientation(p.input_direction);
    SnappedOrientation sq = snap_orientation(q.input_direction);
    if (!sp.exact || !sq.exact) return result;
    int64_t dx = 0;
    int64_t dy = 0;
    // Centres far enough apart to overflow the difference cannot face each other on any grid.
    if (__builtin_sub_overflow(p.center[0], q.center[0], &dx) || __builtin_sub_overflow(p.center[1], q.center[1], &dy))
        return result;
    // This value has no positive counterpart, and the cases below negate both differences.
    if (dx == INT64_MIN || dy == INT64_MIN) return result;
    int64_t along = 0;
    int64_t across = 0;
    // The differences are P minus Q, so `along` is positive when Q lies against P's input
    // direction. P at (100, 20) with input 0 and Q at (40, 0) with input 180 give along 60 and
    // across 20.
    switch (sp.orientation) {
        case 0:
            if (sq.orientation != 180) return result;
            along = dx, across = dy;
            break;
        case 90:
            if (sq.orientation != 270) return result;
            along = dy, across = -dx;
            break;
        case 180:
            if (sq.orientation != 0) return result;
            along = -dx, across = -dy;
            break;
        case 270:
            if (sq.orientation != 90) return result;
            along = -dy, across = dx;
            break;
        // Diagonal ports must lie on one common diagonal, so `across` stays 0 and `along` is the
        // rounded length of that line: differences of 100 and 100 give 141.
        case 45:
            if (sq.orientation != 225 || dx != dy || !round_diagonal(sqrt2 * double(dx), along)) return result;
            break;
        case 135:
            if (sq.orientation != 315 || dy != -dx || !round_diagonal(-sqrt2 * double(dx), along)) return result;
            break;
        case 225:
            if (sq.orientation != 45 || dx != dy || !round_diagonal(-sqrt2 * double(dx), along)) return result;
            break;
        case 315:
            if (sq.orientation != 135 || dy != -dx || !round_diagonal(sqrt2 * double(dx), along)) return result;
            break;
        default: return result;
    }
    // `along` may be zero or negative here; `valid` says only that the directions oppose each
    // other, not that Q lies in front of P.
    return {along, across, sp.orientation, true};
}

bool insert_sorted_unique(std::vector<uint64_t>& values, uint64_t value) {
    auto at = std::lower_bound(values.begin(), values.end(), value);
    if (at != values.end() && *at == value) return false;
    values.insert(at, value);
    return true;
}

bool fits_within(const CellPattern& pattern, const Cell& offset, const CellBox& box) {
    // Without this, the zero box of an empty pattern would be tested as if it held the cell at the
    // offset.
    if (pattern.cells.empty()) return true;
    auto inside = [](int64_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; };
    for (int axis = 0; axis < 2; ++axis) {
        // The sums are 64-bit so that a large offset cannot wrap back into the box.
        int64_t lo = int64_t(pattern.bounds.min[axis]) + offset[axis];
        int64_t hi = int64_t(pattern.bounds.max[axis]) + offset[axis];
        if (!inside(lo, box.min[axis], box.max[axis]) || !inside(hi, box.min[axis], box.max[axis])) return false;
    }
    return true;
}

void translate_pattern(const CellPattern& pattern, const Cell& offset, std::vector<Cell>& out) {
    out.clear();
    out.reserve(pattern.cells.size());
    // This addition is in 32 bits; a pattern that passed `fits_within` stays in range, as the box
    // corners are int32 themselves. `out` is cleared first and so must not be the pattern's own
    // cell vector.
    for (const Cell& c : pattern.cells) out.push_back(c + offset);
}

}  // namespace tessel
